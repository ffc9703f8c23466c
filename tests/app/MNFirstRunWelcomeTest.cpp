/*
 * Tests of the first-run welcome sheet. It is built with three counted callbacks for import,
 * connect and later, and with a recording link opener, so the test sees every action and link.
 * Choosing a source changes the steps text and the visibility of the Gemini note. The instructions
 * link opens a URL but is not a choice, and each choice button calls only its own callback. A
 * second test checks, for every source, that its instructions link is https and that its steps
 * differ between the two flag values.
 */
#include "app/MNFirstRunWelcome.h"

#include "app/MNWindowTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(FirstRunWelcome, StartsOnChatGPTAndEachChoiceCallsItsActionOnce)
{
    MNRecordingLinks links;
    MNPlatformServices::setLinksForTests(&links);
    int imports = 0, connects = 0, laters = 0;
    // The lambdas are the import, connect and later actions, in that order, as the counts checked
    // at the end show.
    MNFirstRunWelcome welcome(false, [&] { ++imports; }, [&] { ++connects; }, [&] { ++laters; });
    // A widget is visible only once its window is shown, so showing the sheet first is what makes
    // the note's visibility checks meaningful.
    welcome.show();
    EXPECT_EQ(welcome.selectedSource(), MNFirstRunSource::chatgpt);
    auto *note = welcome.findChild<QLabel *>(u"mn-first-run-gemini-note"_s);
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->isVisible());

    QTest::mouseClick(welcome.findChild<QPushButton *>(u"mn-first-run-source-gemini"_s),
                      Qt::LeftButton);
    EXPECT_EQ(welcome.selectedSource(), MNFirstRunSource::gemini);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(welcome.findChild<QLabel *>(u"mn-first-run-steps"_s)->text().startsWith(u"Open Google Takeout"_s));

    QTest::mouseClick(welcome.findChild<QPushButton *>(u"mn-first-run-instructions"_s),
                      Qt::LeftButton);
    ASSERT_EQ(links.opened.size(), 1);
    EXPECT_EQ(links.opened.first().scheme(), u"https"_s);
    // The sum stays 0, which shows that opening the instructions link triggers none of the three
    // choices.
    EXPECT_EQ(imports + connects + laters, 0) << "the link is not a choice";

    QTest::mouseClick(welcome.findChild<QPushButton *>(u"mn-first-run-import"_s), Qt::LeftButton);
    QTest::mouseClick(welcome.findChild<QPushButton *>(u"mn-first-run-connect"_s), Qt::LeftButton);
    QTest::mouseClick(welcome.findChild<QPushButton *>(u"mn-first-run-later"_s), Qt::LeftButton);
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(laters, 1);
    // The width is exact, while the height only has an upper bound.
    EXPECT_EQ(welcome.width(), 650);
    EXPECT_LE(welcome.height(), 690);
    MNPlatformServices::setLinksForTests(nullptr);
}

TEST(FirstRunWelcome, LinkTargetsDependOnTheSourceNotTheLanguage)
{
    // instructionsLink takes only the source, so the target cannot depend on the language; only
    // the steps text must differ between true and false.
    for (const auto source : MNFirstRunSources::allCases()) {
        const QUrl url(MNFirstRunSources::instructionsLink(source));
        EXPECT_EQ(url.scheme(), u"https"_s);
        EXPECT_NE(MNFirstRunSources::steps(source, true), MNFirstRunSources::steps(source, false));
    }
}
