/*
 * Checks the history view's static helpers and its empty state without any service. visibleBranch
 * starts at a root and takes the chosen child at each fork, or the first child when no choice
 * names a known child. It must also end on cycles, yield nothing when there is no root, and stop
 * at a length cap. variants lists the alternatives at a node's fork, and localizedDemoTitle
 * translates only a known demo id with its exact title.
 */
#include "import/MnemoraHistoryBrowserView.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

MnemoraHistoryNode node(const char *id, std::optional<QString> parent = std::nullopt, const char *role = "user")
{
    // A node's text is set to its id, so a rendered message shows which node it came from.
    return {QString::fromLatin1(id), parent, QString::fromLatin1(role), QString::fromLatin1(id)};
}

QStringList nodeIds(const QList<MnemoraHistoryNode> &nodes)
{
    QStringList result;
    for (const auto &n : nodes)
        result.append(n.id);
    return result;
}

} // namespace

TEST(HistoryBrowserView, TheVisibleBranchFollowsChoicesAndStops)
{
    const QList<MnemoraHistoryNode> tree{node("A"), node("B", u"A"_s), node("C", u"A"_s), node("D", u"C"_s)};
    // With no choices each fork takes its first child. A choice of C at A follows C on to D. A
    // choice naming an unknown child Z falls back to the first child.
    EXPECT_EQ(nodeIds(MnemoraHistoryBrowserView::visibleBranch(tree, {})), (QStringList{u"A"_s, u"B"_s}));
    EXPECT_EQ(nodeIds(MnemoraHistoryBrowserView::visibleBranch(tree, {{u"A"_s, u"C"_s}})),
              (QStringList{u"A"_s, u"C"_s, u"D"_s}));
    EXPECT_EQ(nodeIds(MnemoraHistoryBrowserView::visibleBranch(tree, {{u"A"_s, u"Z"_s}})),
              (QStringList{u"A"_s, u"B"_s}));

    // Parents pointing at each other only: no root.
    EXPECT_TRUE(MnemoraHistoryBrowserView::visibleBranch({node("X", u"Y"_s), node("Y", u"X"_s)}, {}).isEmpty());
    // An unknown parent makes a root; a cycle below it stops before repeating.
    EXPECT_EQ(nodeIds(MnemoraHistoryBrowserView::visibleBranch(
                  {node("R", u"gone"_s), node("S", u"R"_s), node("R", u"S"_s)}, {})),
              (QStringList{u"R"_s, u"S"_s}));

    // A straight chain of 6000 nodes is cut at 5000 in the visible branch.
    QList<MnemoraHistoryNode> chain{node("n0")};
    for (int i = 1; i < 6000; ++i)
        chain.append({u"n%1"_s.arg(i), u"n%1"_s.arg(i - 1), u"user"_s, QString()});
    EXPECT_EQ(MnemoraHistoryBrowserView::visibleBranch(chain, {}).size(), 5000);

    // The root and D, an only child, have no variants. C shares parent A with B, which gives two.
    EXPECT_TRUE(MnemoraHistoryBrowserView::variants(tree, tree.at(0)).isEmpty());
    EXPECT_EQ(MnemoraHistoryBrowserView::variants(tree, tree.at(2)).size(), 2);
    EXPECT_TRUE(MnemoraHistoryBrowserView::variants(tree, tree.at(3)).isEmpty());
}

TEST(HistoryBrowserView, EnglishTitlesOnlyForTheKnownDemoConversations)
{
    const MnemoraLanguage en(MnemoraLanguage::en);
    // Only demo-002 with its exact original title gets the English title. A different title, or
    // Polish as the language, returns the title unchanged.
    EXPECT_EQ(MnemoraHistoryBrowserView::localizedDemoTitle({u"demo-002"_s, u"Przykładowa rozmowa o planowaniu"_s, 6}, en),
              u"Sample conversation about planning"_s);
    EXPECT_EQ(MnemoraHistoryBrowserView::localizedDemoTitle({u"demo-002"_s, u"Inny"_s, 6}, en), u"Inny"_s);
    EXPECT_EQ(MnemoraHistoryBrowserView::localizedDemoTitle({u"demo-002"_s, u"Przykładowa rozmowa o planowaniu"_s, 6},
                                                           MnemoraLanguage::pl),
              u"Przykładowa rozmowa o planowaniu"_s);
}

TEST(HistoryBrowserView, ShowsTheEmptyListTextWhenNothingIsLoaded)
{
    // With no connection the view shows the empty-list text, and its header already counts 3 demo
    // conversations.
    MnemoraHistoryBrowser browser;
    MnemoraHistoryBrowserView view(browser, MnemoraLanguage::en);
    view.resize(600, 400);
    view.show();
    QStringList texts;
    for (auto *l : view.findChildren<QLabel *>())
        texts.append(l->text());
    EXPECT_TRUE(texts.contains(u"No matching conversations."_s));
    EXPECT_TRUE(texts.contains(u"Demo conversations (3)"_s));
}
