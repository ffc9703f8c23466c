/*
 * Tests of the information sheet, with link opening intercepted. The fixture installs a recording
 * link opener through MNPlatformServices before each test and removes it after. Every URL the view
 * asks to open is then captured instead of leaving the process. The tests check which links the
 * view's rule lets through, how the version line falls back when values are missing or not text,
 * what the sheet shows on opening, and that each page's link button opens one URL of the expected
 * scheme without closing the sheet.
 */
#include "app/MNAppInformationView.h"

#include "app/MNWindowTestSupport.h"
#include "ui/MNExactSegmented.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {


class AppInformationTest : public ::testing::Test
{
protected:
    // The recorder is installed before any test body runs and reset to nullptr in TearDown, so no
    // later test writes into this fixture's member after it is destroyed.
    void SetUp() override { MNPlatformServices::setLinksForTests(&links); }
    void TearDown() override { MNPlatformServices::setLinksForTests(nullptr); }
    MNRecordingLinks links;
};

} // namespace

TEST_F(AppInformationTest, LinkRuleOpensOnlyHttpsAndMailto)
{
    struct Case
    {
        QString link;
        bool opens;
    };
    const Case cases[] = {
        {u"https://telvik.pl/mnemora"_s, true},
        {u"mailto:mnemora@telvik.pl"_s, true},
        {u"http://telvik.pl/"_s, false},
        {u"HTTPS://telvik.pl/"_s, false},  // exact, case-sensitive scheme
        {u"file:///etc/passwd"_s, false},
        {u"telvik.pl/mnemora"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u""_s, false},
        {u"https://exa mple.com/"_s, false},  // does not parse strictly
    };
    for (const auto &c : cases) {
        // Clearing before each case makes the count belong to that case alone; without it, the
        // first accepted link would leave a 1 behind for every case after it.
        links.opened.clear();
        MNAppInformationView::open(c.link);
        EXPECT_EQ(links.opened.size(), c.opens ? 1 : 0) << c.link.toStdString();
    }
}

// The public version is taken from MNPublicVersion only when it is text, and otherwise from
// CFBundleShortVersionString. In the second case the integer 3 is skipped and "2.0" is used. A
// missing value shows as "—", but an empty text value is used as it is, which gives the double
// space in the last case.
TEST_F(AppInformationTest, VersionLineFallsThroughNonTextValues)
{
    struct Case
    {
        QVariantMap info;
        QString english;
        QString polish;
    };
    const Case cases[] = {
        {{{u"MNPublicVersion"_s, u"1.4"_s}, {u"CFBundleShortVersionString"_s, u"9"_s},
          {u"CFBundleVersion"_s, u"27"_s}},
         u"Public beta 1.4 · build 27"_s, u"Wersja testowa 1.4 · kompilacja 27"_s},
        {{{u"MNPublicVersion"_s, 3}, {u"CFBundleShortVersionString"_s, u"2.0"_s},
          {u"CFBundleVersion"_s, u"5"_s}},
         u"Public beta 2.0 · build 5"_s, u"Wersja testowa 2.0 · kompilacja 5"_s},
        {{{u"CFBundleVersion"_s, u"27"_s}}, u"Public beta — · build 27"_s,
         u"Wersja testowa — · kompilacja 27"_s},
        {{{u"MNPublicVersion"_s, u""_s}}, u"Public beta  · build —"_s,
         u"Wersja testowa  · kompilacja —"_s},
    };
    for (const auto &c : cases) {
        // The first argument selects the language: false gives the English line and true gives the
        // Polish one.
        EXPECT_EQ(MNAppInformationView::versionLine(false, c.info), c.english);
        EXPECT_EQ(MNAppInformationView::versionLine(true, c.info), c.polish);
    }
}

// A fresh view shows the compile-time version and build number, starts on the About page, lists
// its three sections in this order, and has a fixed size of 600 by 605.
TEST_F(AppInformationTest, ShowsTheBuildVersionAndStartsOnAbout)
{
    MNAppInformationView view(false);
    const auto *version = view.findChild<QLabel *>(u"mn-app-information-version"_s);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->text(), u"Public beta "_s + QString::fromUtf8(MNEMORA_PUBLIC_VERSION)
                                   + u" · build "_s + QString::fromUtf8(MNEMORA_BUILD_NUMBER));
    EXPECT_EQ(view.page(), MNAppInformationView::Page::about);
    auto *sections = view.findChild<MNExactSegmented *>(u"mn-app-information-sections"_s);
    ASSERT_TRUE(sections);
    QStringList titles;
    for (const auto &option : sections->options())
        titles << option.title;
    EXPECT_EQ(titles, (QStringList{u"About"_s, u"Privacy"_s, u"Beta terms"_s}));
    EXPECT_EQ(view.size(), QSize(600, 605));
}

// After each setPage, the single link button opens exactly one URL: https on About and Privacy,
// mailto on Beta terms. None of these clicks emits closeRequested; only the footer's close button
// does, once.
TEST_F(AppInformationTest, EachPageHasItsOutboundLinkAndTheSheetStaysOpen)
{
    MNAppInformationView view(true);
    int closes = 0;
    QObject::connect(&view, &MNAppInformationView::closeRequested, [&] { ++closes; });
    const std::pair<MNAppInformationView::Page, QString> pages[] = {
        {MNAppInformationView::Page::about, u"https"_s},
        {MNAppInformationView::Page::privacy, u"https"_s},
        {MNAppInformationView::Page::beta, u"mailto"_s},
    };
    for (const auto &[page, scheme] : pages) {
        view.setPage(page);
        // The button is looked up again after each page change, so the test keeps no pointer
        // across pages.
        auto *link = view.findChild<QPushButton *>(u"mn-app-information-link"_s);
        ASSERT_TRUE(link);
        links.opened.clear();
        QTest::mouseClick(link, Qt::LeftButton);
        ASSERT_EQ(links.opened.size(), 1);
        EXPECT_EQ(links.opened.first().scheme(), scheme);
    }
    EXPECT_EQ(closes, 0);
    QTest::mouseClick(view.findChild<QPushButton *>(u"mn-app-information-close-footer"_s),
                      Qt::LeftButton);
    EXPECT_EQ(closes, 1);
}
