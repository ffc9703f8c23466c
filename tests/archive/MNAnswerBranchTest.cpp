#include "archive/MNAnswerBranch.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Node = MNRealMessageNode;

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

TEST(MNAnswerBranchTest, Walks)
{
    const QList<Node> tree{
        node(u"r"_s, std::nullopt), node(u"q"_s, u"r"_s), node(u"a1"_s, u"q"_s), node(u"a2"_s, u"q"_s),
        node(u"a3"_s, u"q"_s),      node(u"f1"_s, u"a2"_s), node(u"f2"_s, u"a2"_s),
    };
    struct Case
    {
        const char *name;
        QList<Node> nodes;
        MNAnswerBranch::Choices choices;
        QStringList visible;
    };
    const Case cases[] = {
        {"empty", {}, {}, {}},
        {"first children", tree, {}, {u"r"_s, u"q"_s, u"a1"_s}},
        {"chosen child, then its first child", tree, {{u"q"_s, u"a2"_s}}, {u"r"_s, u"q"_s, u"a2"_s, u"f1"_s}},
        {"choices below", tree, {{u"q"_s, u"a2"_s}, {u"a2"_s, u"f2"_s}}, {u"r"_s, u"q"_s, u"a2"_s, u"f2"_s}},
        {"choice off the walk stays unused", tree, {{u"a2"_s, u"f2"_s}}, {u"r"_s, u"q"_s, u"a1"_s}},
        {"unknown choice takes the first child", tree, {{u"q"_s, u"nope"_s}}, {u"r"_s, u"q"_s, u"a1"_s}},
        {"several roots: the first in reader order",
         {node(u"b"_s, std::nullopt), node(u"a"_s, std::nullopt), node(u"b1"_s, u"b"_s), node(u"a1"_s, u"a"_s)},
         {},
         {u"b"_s, u"b1"_s}},
        {"parent not loaded makes a root",
         {node(u"c"_s, u"orphan"_s), node(u"orphan"_s, u"missing"_s)},
         {},
         {u"orphan"_s, u"c"_s}},
        {"cycle without a root", {node(u"a"_s, u"b"_s), node(u"b"_s, u"a"_s)}, {}, {}},
        {"cycle below the root",
         {node(u"r"_s, std::nullopt), node(u"a"_s, u"r"_s), node(u"b"_s, u"a"_s), node(u"a"_s, u"b"_s)},
         {},
         {u"r"_s, u"a"_s, u"b"_s}},
        {"a repeated id ends the walk",
         {node(u"r"_s, std::nullopt), node(u"d"_s, u"r"_s), node(u"d"_s, u"d"_s)},
         {},
         {u"r"_s, u"d"_s}},
        // A node with an empty id has as children only nodes whose parent is "",
        // never the roots.
        {"empty id does not capture the roots",
         {node(u"r"_s, std::nullopt), node(u""_s, u"r"_s), node(u"x"_s, u""_s)},
         {},
         {u"r"_s, u""_s, u"x"_s}},
        {"roots sharing a missing parent follow its choice",
         {node(u"e1"_s, u"gone"_s), node(u"e2"_s, u"gone"_s), node(u"e2a"_s, u"e2"_s)},
         {{u"gone"_s, u"e2"_s}},
         {u"e2"_s, u"e2a"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk(c.nodes, c.choices), c.visible);
    }
}

TEST(MNAnswerBranchTest, WalkStopsAtTheCap)
{
    QList<Node> chain{node(u"0"_s, std::nullopt)};
    for (int i = 1; i <= 10000; ++i)
        chain.append(node(QString::number(i), QString::number(i - 1)));
    const QList<Node> visible = MNAnswerBranch(chain).visibleNodes({});
    ASSERT_EQ(visible.size(), MNAnswerBranch::maxVisibleNodes);
    EXPECT_EQ(visible.last().id, u"9999"_s);
}

TEST(MNAnswerBranchTest, SwitcherWrapsAround)
{
    const MNAnswerBranch branch({node(u"r"_s, std::nullopt), node(u"a"_s, u"r"_s), node(u"b"_s, u"r"_s),
                                 node(u"c"_s, u"r"_s), node(u"only"_s, u"c"_s)});
    EXPECT_FALSE(branch.variant(branch.nodes().at(0)));  // no parent
    EXPECT_FALSE(branch.variant(branch.nodes().at(4)));  // no sibling

    const auto last = branch.variant(branch.nodes().at(3));
    ASSERT_TRUE(last);
    EXPECT_EQ(MNAnswerBranch::variantLabel(*last, false), u"Variant 3/3"_s);
    EXPECT_EQ(last->parent, u"r"_s);
    EXPECT_EQ(last->nextId, u"a"_s);
    EXPECT_EQ(last->previousId, u"b"_s);

    const auto first = branch.variant(branch.nodes().at(1));
    ASSERT_TRUE(first);
    EXPECT_EQ(MNAnswerBranch::variantLabel(*first, true), u"Wariant 1/3"_s);
    EXPECT_EQ(first->previousId, u"c"_s);
    EXPECT_EQ(first->nextId, u"b"_s);

    // Following the right button from the last sibling shows the first again.
    const QList<Node> visible = branch.visibleNodes({{last->parent, last->nextId}});
    ASSERT_EQ(visible.size(), 2);
    EXPECT_EQ(visible.at(1).id, u"a"_s);
}

TEST(MNAnswerBranchTest, EmptyParentIsNotARoot)
{
    // Parent "" and no parent are different keys: no switcher joins them.
    const MNAnswerBranch branch({node(u"r"_s, std::nullopt), node(u"x"_s, u""_s)});
    EXPECT_FALSE(branch.variant(branch.nodes().at(1)));
    EXPECT_EQ(branch.grouped().at(std::nullopt).size(), 1);
    EXPECT_EQ(branch.grouped().at(u""_s).size(), 1);
}

} // namespace
