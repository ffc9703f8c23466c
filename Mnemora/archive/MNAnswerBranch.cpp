#include "archive/MNAnswerBranch.h"

#include <QSet>

using namespace Qt::StringLiterals;

MNAnswerBranch::MNAnswerBranch(QList<MNRealMessageNode> nodes)
    : m_nodes(std::move(nodes))
{
    for (const MNRealMessageNode &node : std::as_const(m_nodes))
        m_grouped[node.parent].append(node);
}

QList<MNRealMessageNode> MNAnswerBranch::visibleNodes(const Choices &choices) const
{
    QSet<QString> loaded;
    loaded.reserve(m_nodes.size());
    for (const MNRealMessageNode &node : m_nodes)
        loaded.insert(node.id);

    const MNRealMessageNode *root = nullptr;
    for (const MNRealMessageNode &node : m_nodes) {
        if (!node.parent || !loaded.contains(*node.parent)) {
            root = &node;
            break;
        }
    }
    if (!root)
        return {};

    // A root whose parent names a missing node shares that parent with the other
    // roots under it, and its switcher chooses among them.
    if (root->parent) {
        const auto choice = choices.constFind(*root->parent);
        const auto siblings = m_grouped.find(root->parent);
        if (choice != choices.cend() && siblings != m_grouped.end()) {
            for (const MNRealMessageNode &sibling : siblings->second) {
                if (sibling.id == *choice) {
                    root = &sibling;
                    break;
                }
            }
        }
    }

    QList<MNRealMessageNode> result;
    result.reserve(qMin(m_nodes.size(), maxVisibleNodes));
    QSet<QString> visited;
    visited.reserve(result.capacity());
    const MNRealMessageNode *current = root;
    while (current && !visited.contains(current->id) && result.size() < maxVisibleNodes) {
        result.append(*current);
        visited.insert(current->id);

        const auto group = m_grouped.find(std::optional<QString>(current->id));
        if (group == m_grouped.end() || group->second.isEmpty())
            break;
        const QList<MNRealMessageNode> &children = group->second;
        const MNRealMessageNode *next = &children.first();
        const auto choice = choices.constFind(current->id);
        if (choice != choices.cend()) {
            for (const MNRealMessageNode &child : children) {
                if (child.id == *choice) {
                    next = &child;
                    break;
                }
            }
        }
        current = next;
    }
    return result;
}

std::optional<MNAnswerBranch::Variant> MNAnswerBranch::variant(const MNRealMessageNode &node) const
{
    if (!node.parent)
        return std::nullopt;
    const auto group = m_grouped.find(node.parent);
    if (group == m_grouped.end())
        return std::nullopt;
    const QList<MNRealMessageNode> &siblings = group->second;
    const qsizetype count = siblings.size();
    if (count < 2)
        return std::nullopt;
    qsizetype index = -1;
    for (qsizetype i = 0; i < count; ++i) {
        if (siblings.at(i).id == node.id) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return std::nullopt;
    Variant variant;
    variant.index = index;
    variant.count = count;
    variant.parent = *node.parent;
    variant.previousId = siblings.at((index + count - 1) % count).id;
    variant.nextId = siblings.at((index + 1) % count).id;
    return variant;
}

QString MNAnswerBranch::variantLabel(const Variant &variant, bool isPL)
{
    return (isPL ? u"Wariant "_s : u"Variant "_s) + QString::number(variant.index + 1) + u'/'
        + QString::number(variant.count);
}
