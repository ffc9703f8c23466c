#pragma once

#include "archive/MNRealMessageNode.h"

#include <QHash>
#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <vector>

// The answer branch of one conversation: which nodes the message sheet shows
// and how a variant switcher moves between siblings. Pure: derived from the
// nodes (in reader order) and the user's choices. The tree is indexed once, by
// node position (sibling groups, each node's children, ids numbered), so a walk
// over 10,000 nodes neither copies nor hashes them again.
class MNAnswerBranch
{
public:
    // Parent id → id of the child chosen with a variant switcher.
    using Choices = QHash<QString, QString>;
    // Nodes by their parent, each group in reader order. Roots (no parent) sit
    // under the absent key, apart from nodes whose parent is the empty string, so
    // a node with an empty id or parent cannot capture the roots.
    using Grouping = std::map<std::optional<QString>, QList<MNRealMessageNode>>;

    struct Variant
    {
        qsizetype index = 0;  // position among the siblings, from 0
        qsizetype count = 0;  // number of siblings, at least 2
        QString parent;       // the key of the choice the buttons write
        QString previousId;   // the sibling before, wrapping to the last
        QString nextId;       // the sibling after, wrapping to the first
    };

    static constexpr qsizetype maxVisibleNodes = 10000;

    explicit MNAnswerBranch(QList<MNRealMessageNode> nodes);

    const QList<MNRealMessageNode> &nodes() const { return m_nodes; }
    // Built on each call (for inspection; the walk uses the index).
    Grouping grouped() const;

    // The branch from the root down: the root is the first node whose parent is
    // absent or not loaded; each node is followed by its chosen child, or its
    // first child. Each id at most once (cycles end the walk), at most
    // maxVisibleNodes nodes. Empty when no node can be the root.
    QList<MNRealMessageNode> visibleNodes(const Choices &choices) const;
    // The same branch as positions in nodes().
    QList<qsizetype> visiblePositions(const Choices &choices) const;

    // The switcher of a node with a parent and at least one sibling.
    std::optional<Variant> variant(const MNRealMessageNode &node) const;

    // "Wariant 2/3" | "Variant 2/3".
    static QString variantLabel(const Variant &variant, bool isPL);

    // The position of the last node with this id, or -1.
    qsizetype indexOf(const QString &id) const { return m_lastWithId.value(id, -1); }

private:
    static constexpr qsizetype rootGroup = 0;  // the nodes without a parent
    static constexpr qsizetype noGroup = -1;

    struct Group
    {
        qsizetype begin = 0;  // into m_members
        qsizetype end = 0;
    };
    Group group(qsizetype index) const { return index == noGroup ? Group{} : m_groups[size_t(index)]; }
    // The member of `siblings` with this id, or `fallback`.
    qsizetype memberWithId(Group siblings, const QString &id, qsizetype fallback) const;

    QList<MNRealMessageNode> m_nodes;
    QHash<QString, qsizetype> m_lastWithId;
    // Sibling groups by parent value (roots under rootGroup), members in reader order.
    QHash<QString, qsizetype> m_groupOfParent;
    std::vector<Group> m_groups;
    std::vector<qsizetype> m_members;
    std::vector<qsizetype> m_parentGroup;  // per node: the group it belongs to
    std::vector<qsizetype> m_childGroup;   // per node: the group under its id, or noGroup
    std::vector<qsizetype> m_idNumber;     // per node: one position shared by all nodes of its id
    qsizetype m_root = -1;                 // the first node whose parent is absent or not loaded
};
