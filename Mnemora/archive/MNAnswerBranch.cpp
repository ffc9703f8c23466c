/*
 * Indexes a conversation's nodes once, in the constructor, and answers branch queries from that
 * index. The constructor counting-sorts the nodes by parent into contiguous sibling groups in
 * m_members. It also records each node's child group, a number shared by every node with the same
 * id, and the root. visiblePositions walks from the root through chosen or first children,
 * visibleNodes copies the nodes at those positions, and variant finds a node among its siblings.
 * The const methods only read the index.
 */
#include "archive/MNAnswerBranch.h"

#include "core/MNText.h"

using namespace Qt::StringLiterals;

MNAnswerBranch::MNAnswerBranch(QList<MNRealMessageNode> nodes)
    : m_nodes(std::move(nodes))
{
    const qsizetype count = m_nodes.size();
    if (count == 0)
        return;
    m_lastWithId.reserve(count);
    // A repeated id overwrites its earlier entry, so each id maps to its last position.
    for (qsizetype i = 0; i < count; ++i)
        m_lastWithId.insert(m_nodes.at(i).id, i);

    // Groups numbered in order of first appearance; a counting pass then lays
    // the members out group by group, each in reader order.
    m_groupOfParent.reserve(count);
    m_parentGroup.resize(size_t(count));
    // Group 0 is the roots' group and exists even when no node is a root.
    std::vector<qsizetype> sizes{0};
    for (qsizetype i = 0; i < count; ++i) {
        const std::optional<QString> &parent = m_nodes.at(i).parent;
        qsizetype index = rootGroup;
        if (parent) {
            // A new key reads rootGroup, which no parent value ever maps to.
            qsizetype &slot = m_groupOfParent[*parent];
            if (slot == rootGroup) {
                // For example, a root followed by nodes with parents a, b, a gives group 1 for a
                // and group 2 for b, so sizes becomes {1, 2, 1}.
                slot = qsizetype(sizes.size());
                sizes.push_back(0);
            }
            index = slot;
        }
        m_parentGroup[size_t(i)] = index;
        ++sizes[size_t(index)];
    }
    m_groups.resize(sizes.size());
    qsizetype begin = 0;
    for (size_t g = 0; g < sizes.size(); ++g) {
        // end starts at begin and is advanced by the placing loop below. With sizes {1, 2, 1} the
        // groups finish as [0,1), [1,3) and [3,4).
        m_groups[g] = {begin, begin};
        begin += sizes[g];
    }
    m_members.resize(size_t(count));
    for (qsizetype i = 0; i < count; ++i)
        m_members[size_t(m_groups[size_t(m_parentGroup[size_t(i)])].end++)] = i;

    m_childGroup.resize(size_t(count));
    m_idNumber.resize(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        const MNRealMessageNode &node = m_nodes.at(i);
        // An id that no node names as its parent gets noGroup, which reads as an empty group.
        m_childGroup[size_t(i)] = m_groupOfParent.value(node.id, noGroup);
        // Every node sharing an id gets that id's last position, so the walk's visited mark stops
        // on a repeated id even across duplicates.
        m_idNumber[size_t(i)] = m_lastWithId.value(node.id);
        // The first node with no parent, or with a parent id that matches no node, becomes the
        // root.
        if (m_root < 0 && (!node.parent || !m_lastWithId.contains(*node.parent)))
            m_root = i;
    }
}

qsizetype MNAnswerBranch::memberWithId(Group siblings, const QString &id, qsizetype fallback) const
{
    for (qsizetype m = siblings.begin; m < siblings.end; ++m) {
        const qsizetype index = m_members[size_t(m)];
        if (m_nodes.at(index).id == id)
            return index;
    }
    return fallback;
}

QList<MNRealMessageNode> MNAnswerBranch::visibleNodes(const Choices &choices) const
{
    const QList<qsizetype> positions = visiblePositions(choices);
    QList<MNRealMessageNode> result;
    result.reserve(positions.size());
    for (const qsizetype position : positions)
        result.append(m_nodes.at(position));
    return result;
}

QList<qsizetype> MNAnswerBranch::visiblePositions(const Choices &choices) const
{
    if (m_root < 0)
        return {};
    qsizetype current = m_root;

    // A root whose parent names a missing node shares that parent with the other
    // roots under it, and its switcher chooses among them.
    if (const std::optional<QString> &parent = m_nodes.at(current).parent) {
        const auto choice = choices.constFind(*parent);
        if (choice != choices.cend())
            current = memberWithId(group(m_parentGroup[size_t(current)]), *choice, current);
    }

    QList<qsizetype> result;
    result.reserve(qMin(m_nodes.size(), maxVisibleNodes));
    std::vector<bool> visited(size_t(m_nodes.size()), false);
    // The walk stops on a repeated id, which ends a cycle, or at maxVisibleNodes.
    while (!visited[size_t(m_idNumber[size_t(current)])] && result.size() < maxVisibleNodes) {
        const MNRealMessageNode &node = m_nodes.at(current);
        result.append(current);
        visited[size_t(m_idNumber[size_t(current)])] = true;

        const Group children = group(m_childGroup[size_t(current)]);
        if (children.begin == children.end)
            break;
        const qsizetype first = m_members[size_t(children.begin)];
        const auto choice = choices.constFind(node.id);
        // A choice that names no child falls back to the first child.
        current = choice == choices.cend() ? first : memberWithId(children, *choice, first);
    }
    return result;
}

std::optional<MNAnswerBranch::Variant> MNAnswerBranch::variant(const MNRealMessageNode &node) const
{
    if (!node.parent)
        return std::nullopt;
    const Group siblings = group(m_groupOfParent.value(*node.parent, noGroup));
    const qsizetype count = siblings.end - siblings.begin;
    if (count < 2)
        return std::nullopt;
    qsizetype index = -1;
    for (qsizetype i = 0; i < count; ++i) {
        if (m_nodes.at(m_members[size_t(siblings.begin + i)]).id == node.id) {
            index = i;
            break;
        }
    }
    // A node whose id is not among its parent's group gets no switcher.
    if (index < 0)
        return std::nullopt;
    const auto sibling = [&](qsizetype i) -> const QString & {
        return m_nodes.at(m_members[size_t(siblings.begin + (i % count))]).id;
    };
    Variant variant;
    variant.index = index;
    variant.count = count;
    variant.parent = *node.parent;
    // Adding count - 1 before the modulo avoids a negative remainder. For index 0 of 3, (0 + 2) %
    // 3 = 2, the last sibling.
    variant.previousId = sibling(index + count - 1);
    variant.nextId = sibling(index + 1);
    return variant;
}

MNAnswerBranch::Grouping MNAnswerBranch::grouped() const
{
    Grouping grouping;
    for (const MNRealMessageNode &node : m_nodes)
        grouping[node.parent].append(node);
    return grouping;
}

QString MNAnswerBranch::variantLabel(const Variant &variant, bool isPL)
{
    // The index is shown counted from 1, so index 1 of 3 reads "2/3".
    return MNText{u"Wariant ", u"Variant "}.in(isPL) + QString::number(variant.index + 1) + u'/'
        + QString::number(variant.count);
}
