#pragma once

#include "archive/MNRealMessageNode.h"

#include <QHash>
#include <QList>
#include <QString>

#include <map>
#include <optional>

// The answer branch of one conversation: which nodes the message sheet shows
// and how a variant switcher moves between siblings. Pure: derived from the
// nodes (in reader order) and the user's choices, nothing cached across calls.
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
    const Grouping &grouped() const { return m_grouped; }

    // The branch from the root down: the root is the first node whose parent is
    // absent or not loaded; each node is followed by its chosen child, or its
    // first child. Each id at most once (cycles end the walk), at most
    // maxVisibleNodes nodes. Empty when no node can be the root.
    QList<MNRealMessageNode> visibleNodes(const Choices &choices) const;

    // The switcher of a node with a parent and at least one sibling.
    std::optional<Variant> variant(const MNRealMessageNode &node) const;

    // "Wariant 2/3" | "Variant 2/3".
    static QString variantLabel(const Variant &variant, bool isPL);

private:
    QList<MNRealMessageNode> m_nodes;
    Grouping m_grouped;
};
