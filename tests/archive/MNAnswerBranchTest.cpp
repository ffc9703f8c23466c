/*
 * Tests the answer-branch model, which orders message nodes linked by parent ids into one visible
 * thread and offers a wrapping switcher over sibling answers. Cases come from a shared JSON table,
 * from small hand-built trees and from random forests. The random forests are checked against
 * ReferenceBranch, a direct grouping-and-walk version that the indexed branch must match on
 * visible nodes, grouping, variants and indexOf. Choices map a parent id to the child id to
 * follow; a parent without a choice leads to its first child in input order.
 */
#include "archive/MNAnswerBranch.h"

#include "support/MNSharedCases.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Node = MNRealMessageNode;

// Role and text are fixed; only id and parent matter to the branch.
Node node(const QString &id, std::optional<QString> parent)
{
    return {id, std::move(parent), u"user"_s, u"text of "_s + id};
}

QStringList walk(const QList<Node> &nodes, const MNAnswerBranch::Choices &choices = {})
{
    QStringList ids;
    for (const Node &visible : MNAnswerBranch(nodes).visibleNodes(choices))
        ids.append(visible.id);
    return ids;
}

// The shared table the MCP server's walk follows too.
TEST(MNAnswerBranchTest, Walks)
{
    // Each case lists nodes as [id, parent] pairs, with null for no parent, plus a choices object
    // from parent id to child id and the expected visible ids in order.
    const QJsonArray cases = MNSharedCases::load("answer_branch_cases.json").value(u"cases").toArray();
    ASSERT_FALSE(cases.isEmpty());
    for (const QJsonValue value : cases) {
        const QJsonObject c = value.toObject();
        SCOPED_TRACE(c.value(u"name").toString().toStdString());
        QList<Node> nodes;
        for (const QJsonValue pair : c.value(u"nodes").toArray()) {
            const QJsonValue parent = pair.toArray().at(1);
            nodes.append(node(pair.toArray().at(0).toString(),
                              parent.isNull() ? std::nullopt : std::optional<QString>(parent.toString())));
        }
        MNAnswerBranch::Choices choices;
        const QJsonObject chosen = c.value(u"choices").toObject();
        for (auto it = chosen.constBegin(); it != chosen.constEnd(); ++it)
            choices.insert(it.key(), it.value().toString());
        QStringList visible;
        for (const QJsonValue id : c.value(u"visible").toArray())
            visible.append(id.toString());
        EXPECT_EQ(walk(nodes, choices), visible);
    }
}

TEST(MNAnswerBranchTest, WalkStopsAtTheCap)
{
    // This is a chain of 10001 nodes, each the only child of the one before. The walk keeps the
    // first maxVisibleNodes, and the last being 9999 pins that cap at 10000.
    QList<Node> chain{node(u"0"_s, std::nullopt)};
    for (int i = 1; i <= 10000; ++i)
        chain.append(node(QString::number(i), QString::number(i - 1)));
    const QList<Node> visible = MNAnswerBranch(chain).visibleNodes({});
    ASSERT_EQ(visible.size(), MNAnswerBranch::maxVisibleNodes);
    EXPECT_EQ(visible.last().id, u"9999"_s);
}

TEST(MNAnswerBranchTest, SwitcherWrapsAround)
{
    // r has the children a, b and c in that order, and c has the single child only.
    const MNAnswerBranch branch({node(u"r"_s, std::nullopt), node(u"a"_s, u"r"_s), node(u"b"_s, u"r"_s),
                                 node(u"c"_s, u"r"_s), node(u"only"_s, u"c"_s)});
    EXPECT_FALSE(branch.variant(branch.nodes().at(0)));  // no parent
    EXPECT_FALSE(branch.variant(branch.nodes().at(4)));  // no sibling

    // The index is zero-based and the label adds one; from the last sibling, next wraps to the
    // first, and from the first, previous wraps to the last.
    const auto last = branch.variant(branch.nodes().at(3));
    ASSERT_TRUE(last);
    EXPECT_EQ(MNAnswerBranch::variantLabel(*last, false), u"Variant 3/3"_s);
    EXPECT_EQ(last->parent, u"r"_s);
    EXPECT_EQ(last->nextId, u"a"_s);
    EXPECT_EQ(last->previousId, u"b"_s);

    const auto first = branch.variant(branch.nodes().at(1));
    ASSERT_TRUE(first);
    // With the flag set, the label uses the word Wariant instead.
    EXPECT_EQ(MNAnswerBranch::variantLabel(*first, true), u"Wariant 1/3"_s);
    EXPECT_EQ(first->previousId, u"c"_s);
    EXPECT_EQ(first->nextId, u"b"_s);

    // Following the right button from the last sibling shows the first again.
    const QList<Node> visible = branch.visibleNodes({{last->parent, last->nextId}});
    // Choosing a under r shows r and then a, which has no children, so the walk stops at two
    // nodes.
    ASSERT_EQ(visible.size(), 2);
    EXPECT_EQ(visible.at(1).id, u"a"_s);
}

TEST(MNAnswerBranchTest, EmptyParentIsNotARoot)
{
    // Parent "" and no parent are different keys: no switcher joins them.
    const MNAnswerBranch branch({node(u"r"_s, std::nullopt), node(u"x"_s, u""_s)});
    // x's parent "" names no node and the group under "" holds only x, so x gets no variant.
    EXPECT_FALSE(branch.variant(branch.nodes().at(1)));
    EXPECT_EQ(branch.grouped().at(std::nullopt).size(), 1);
    EXPECT_EQ(branch.grouped().at(u""_s).size(), 1);
}

// The walk and the switcher as first written, over a grouping by parent value:
// the indexed branch must give the same answers.
struct ReferenceBranch
{
    // Groups keep input order within each parent key, which fixes both the default child and the
    // order of siblings.
    explicit ReferenceBranch(const QList<Node> &nodes) : nodes(nodes)
    {
        for (const Node &n : nodes)
            grouped[n.parent].append(n);
    }

    QList<Node> visible(const MNAnswerBranch::Choices &choices) const
    {
        QSet<QString> loaded;
        for (const Node &n : nodes)
            loaded.insert(n.id);
        // The root is the first node in input order whose parent is absent or names no loaded
        // node; when there is none, as in a pure cycle, nothing is visible.
        const Node *root = nullptr;
        for (const Node &n : nodes) {
            if (!n.parent || !loaded.contains(*n.parent)) {
                root = &n;
                break;
            }
        }
        if (!root)
            return {};
        // Only a root with a dangling parent can be swapped: a choice under that parent value
        // selects the matching sibling among the other nodes with the same missing parent.
        if (root->parent) {
            const auto choice = choices.constFind(*root->parent);
            const auto siblings = grouped.find(root->parent);
            if (choice != choices.cend() && siblings != grouped.end()) {
                for (const Node &sibling : siblings->second) {
                    if (sibling.id == *choice) {
                        root = &sibling;
                        break;
                    }
                }
            }
        }
        QList<Node> result;
        QSet<QString> visited;
        const Node *current = root;
        // The walk ends on a repeated id, at the cap, or at a node with no children. Ids can
        // repeat across nodes, so visited and the child lookup go by id, and the children of all
        // nodes sharing an id are merged.
        while (current && !visited.contains(current->id) && result.size() < MNAnswerBranch::maxVisibleNodes) {
            result.append(*current);
            visited.insert(current->id);
            const auto group = grouped.find(std::optional<QString>(current->id));
            if (group == grouped.end() || group->second.isEmpty())
                break;
            // The first child in input order is the default; a choice naming no child of this node
            // is ignored.
            const Node *next = &group->second.first();
            const auto choice = choices.constFind(current->id);
            if (choice != choices.cend()) {
                for (const Node &child : group->second) {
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

    std::optional<MNAnswerBranch::Variant> variant(const Node &node) const
    {
        if (!node.parent)
            return std::nullopt;
        const auto group = grouped.find(node.parent);
        if (group == grouped.end() || group->second.size() < 2)
            return std::nullopt;
        const QList<Node> &siblings = group->second;
        const qsizetype count = siblings.size();
        for (qsizetype i = 0; i < count; ++i) {
            // With duplicate ids, the first sibling carrying the id decides the index.
            if (siblings.at(i).id == node.id) {
                // Adding count before subtracting keeps the modulus non-negative: at i = 0 with
                // count 3, previous is (0 + 3 − 1) % 3 = 2.
                return MNAnswerBranch::Variant{i, count, *node.parent, siblings.at((i + count - 1) % count).id,
                                               siblings.at((i + 1) % count).id};
            }
        }
        return std::nullopt;
    }

    QList<Node> nodes;
    MNAnswerBranch::Grouping grouped;
};

// Random forests over a small id alphabet: repeated ids, cycles, parents that
// name no node, the empty id and parent, several roots, and random choices.
TEST(MNAnswerBranchTest, AgreesWithTheReferenceWalk)
{
    QRandomGenerator random(20261215);
    // Returns the empty id with a chance of 1 in alphabet + 1, otherwise one of alphabet ids, so
    // small alphabets repeat ids often.
    const auto pickId = [&](int alphabet) {
        const int n = int(random.bounded(alphabet + 1));
        return n == alphabet ? QString() : u"n"_s + QString::number(n);
    };
    for (int round = 0; round < 400; ++round) {
        const int alphabet = 2 + int(random.bounded(30));
        const int size = int(random.bounded(60));
        QList<Node> nodes;
        for (int i = 0; i < size; ++i) {
            std::optional<QString> parent;
            // One node in six has no parent; of the rest, one in ten points at an id that no node
            // has.
            if (random.bounded(6) != 0)
                parent = random.bounded(10) == 0 ? u"gone"_s + QString::number(random.bounded(2)) : pickId(alphabet);
            nodes.append(node(pickId(alphabet), parent));
        }
        MNAnswerBranch::Choices choices;
        const int choiceCount = int(random.bounded(8));
        for (int c = 0; c < choiceCount; ++c)
            choices.insert(random.bounded(5) == 0 ? u"gone0"_s : pickId(alphabet), pickId(alphabet));
        // Choices taken from real parent-child pairs are sure to name an existing sibling,
        // alongside the random ones, which may name nothing.
        for (const Node &n : nodes) {
            if (n.parent && random.bounded(3) == 0)
                choices.insert(*n.parent, n.id);
        }

        SCOPED_TRACE(round);
        const MNAnswerBranch branch(nodes);
        const ReferenceBranch reference(nodes);
        EXPECT_EQ(branch.visibleNodes(choices), reference.visible(choices));
        EXPECT_EQ(branch.visibleNodes({}), reference.visible({}));
        EXPECT_EQ(branch.grouped(), reference.grouped);
        for (const Node &n : nodes) {
            const auto got = branch.variant(n);
            const auto expected = reference.variant(n);
            ASSERT_EQ(got.has_value(), expected.has_value());
            if (got) {
                EXPECT_EQ(got->index, expected->index);
                EXPECT_EQ(got->count, expected->count);
                EXPECT_EQ(got->parent, expected->parent);
                EXPECT_EQ(got->previousId, expected->previousId);
                EXPECT_EQ(got->nextId, expected->nextId);
            }
            // indexOf must return the last position holding the id.
            qsizetype last = -1;
            for (qsizetype i = 0; i < nodes.size(); ++i)
                last = nodes.at(i).id == n.id ? i : last;
            EXPECT_EQ(branch.indexOf(n.id), last);
        }
        EXPECT_EQ(branch.indexOf(u"absent"_s), -1);
    }
}

} // namespace
