/*
 * Tests the tools page against a stub engine and, in the first test, a file-panel service that
 * always cancels. The first test checks that the demo report shows only while the test-data box is
 * ticked, that its lines come from the engine's report map with zero for keys the map lacks, and
 * that the trial import button clears an earlier preview error. The second builds a database copy
 * whose title holds markup and checks that the title reaches its label as plain text. The third
 * starts a fixture service, loads demo history in Polish, switches to English, and checks that the
 * wording changes while the search text and the selection stay.
 */
#include "app/MnemoraToolsPage.h"

#include "app/MNEngineControl.h"
#include "app/MNSharedFlag.h"
#include "app/MnemoraWindowState.h"
#include "import/MnemoraHistoryBrowser.h"
#include "import/SQLitePreviewSelection.h"
#include "platform/MNPlatformServices.h"
#include "platform/MNServiceProcess.h"
#include "support/MNArchiveFixture.h"
#include "support/MNTestEnvironment.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Stub engine whose readiness and report the test sets directly; phase is always checkFailed and
// no service connection is ever offered, and stop() empties the report.
class ReportEngine : public MNEngineControl
{
public:
    void start() override {}
    void stop() override { report.clear(); }
    bool isReady() const override { return ready; }
    MnemoraDemoPhase phase() const override { return MnemoraDemoPhase::checkFailed; }
    MNOptionalServiceConnection connection() const override { return std::nullopt; }
    QMap<QString, qint64> demoReport() const override { return report; }
    QMap<QString, qint64> report;
    bool ready = false;
};

// Collects the text of every QLabel and then every QPushButton under root, searching recursively
// and including hidden widgets, so a test can look for wording without knowing the block's layout.
QStringList labelTexts(const QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>())
        texts.append(label->text());
    for (const QPushButton *button : root->findChildren<QPushButton *>())
        texts.append(button->text());
    return texts;
}

// Stands in for a person who cancels every panel: chooseFiles counts each opening and returns an
// empty list, and chooseSaveFile returns an empty path.
class CancelledPanels : public MNFilePanels
{
public:
    QStringList chooseFiles(QWidget *, const MNOpenPanelOptions &) override
    {
        ++opened;
        return {};
    }
    QString chooseSaveFile(QWidget *, const MNSavePanelOptions &) override { return {}; }
    int opened = 0;
};

} // namespace

TEST(ToolsPage, DemoReportFollowsTheCheckBoxAndTheTrialButtonClearsThePreviewError)
{
    ReportEngine engine;
    // Only two keys are set; the three other report lines expected below read 0 because the map
    // does not hold them.
    engine.report = {{u"source_conversations"_s, 3}, {u"messages"_s, 16}};
    MNSharedFlag info;
    MnemoraWindowState state(engine, info);
    state.setLang(MnemoraLanguage::en);
    CancelledPanels panels;
    // Installed globally, so it is reset to nullptr at the end of this test to keep later tests
    // from getting the cancelling stub.
    MNPlatformServices::setPanelsForTests(&panels);

    MnemoraToolsPage page(state);
    page.resize(720, 760);
    page.show();
    auto *report = page.findChild<QWidget *>(u"mn-tools-demo-report"_s);
    EXPECT_FALSE(report->isVisibleTo(&page));
    EXPECT_EQ(page.findChild<QLabel *>(u"mn-tools-preview-source"_s)->text(), u"No file selected"_s);
    // This text follows from ReportEngine::phase always returning checkFailed.
    EXPECT_EQ(page.findChild<QLabel *>(u"mn-tools-engine-phase"_s)->text(), u"Couldn't establish a connection"_s);

    page.findChild<QCheckBox *>(u"mn-tools-show-test-data"_s)->click();
    EXPECT_TRUE(state.showTestData());
    EXPECT_TRUE(report->isVisibleTo(&page));
    // The last label under the report holds one figure per line: "Conversations found: 3" comes
    // from source_conversations and "Messages: 16" from messages.
    const QStringList lines = report->findChildren<QLabel *>().last()->text().split(u'\n');
    EXPECT_EQ(lines, (QStringList{u"Conversations found: 3"_s, u"Conversations: 0"_s, u"Messages: 16"_s,
                                  u"Repeated entries skipped: 0"_s, u"Invalid entries skipped: 0"_s}));
    // The history block stays hidden here, while in the third test, with engine.ready set, it is
    // visible.
    EXPECT_FALSE(page.findChild<QWidget *>(u"mn-history"_s)->isVisibleTo(&page));

    // Previewing a path that does not exist leaves the preview in an error state, which the page
    // shows as a label.
    state.preview().preview(QDir::temp().filePath(u"no-such-file.sqlite"_s));
    EXPECT_TRUE(page.findChild<QLabel *>(u"mn-tools-preview-error"_s)->isVisibleTo(&page));
    // The trial button opens the file panel once; even though the panel is cancelled, the earlier
    // preview error is cleared.
    page.findChild<QPushButton *>(u"mn-tools-import-synthetic"_s)->click();
    EXPECT_EQ(panels.opened, 1);
    EXPECT_FALSE(state.preview().error());
    EXPECT_FALSE(page.findChild<QLabel *>(u"mn-tools-preview-error"_s)->isVisibleTo(&page));

    // The export check opens its own panel; nothing is inspected when it is cancelled.
    page.findChild<QPushButton *>(u"mn-tools-inspect"_s)->click();
    EXPECT_EQ(panels.opened, 2);
    EXPECT_FALSE(page.findChild<QLabel *>(u"mn-tools-inspect-lines"_s)->isVisibleTo(&page));

    // Lets pending layout and paint events run so the screenshot shows the settled page.
    QCoreApplication::processEvents();
    MNTestEnvironment::saveScreenshot(&page, u"tools-page.png"_s);
    MNPlatformServices::setPanelsForTests(nullptr);
}

// Titles of a chosen database copy are the file's data, never markup.
TEST(ToolsPage, PreviewShowsTitlesVerbatim)
{
    QTemporaryDir folder;
    const QString copy = folder.filePath(u"copy.sqlite"_s);
    {
        MNArchiveFixture archive(copy);
        archive.addConversation(u"c1"_s, u"<b>bold</b> <a href=\"https://example.invalid\">link</a>"_s);
    }
    ReportEngine engine;
    MNSharedFlag info;
    MnemoraWindowState state(engine, info);
    state.setLang(MnemoraLanguage::en);

    MnemoraToolsPage page(state);
    page.resize(720, 760);
    page.show();
    state.preview().preview(copy);
    ASSERT_FALSE(state.preview().rows().isEmpty());
    // Called by hand so the page rebuilds its rows from the preview that was just loaded.
    page.updateInputs();

    auto *rows = page.findChild<QWidget *>(u"mn-tools-preview-rows"_s);
    ASSERT_NE(rows, nullptr);
    bool shown = false;
    for (QLabel *label : rows->findChildren<QLabel *>()) {
        // A label that rendered rich text would still return the tags from text(), so the text
        // format is what proves the title is shown verbatim.
        if (!label->text().contains(u"<b>bold</b>"_s))
            continue;
        shown = true;
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    // Guards against the loop passing with no matching label at all.
    EXPECT_TRUE(shown);
}

// The demonstration history block is drawn in the window's language, and redrawn at once on a switch.
TEST(ToolsPage, TheHistoryBlockFollowsALanguageSwitch)
{
    // Starts a Python fixture server as a service process; its first handshake chunk is a JSON
    // object holding the port and token used below.
    auto service = MNServiceProcess::launch(MNTestEnvironment::python3(),
                                            MNTestEnvironment::sourceResources() + u"/engine/fixture_server.py"_s);
    ASSERT_TRUE(service);
    QSignalSpy handshake(service.get(), &MNServiceProcess::handshakeChunk);
    // Waits up to 20 seconds for the handshake before giving up.
    ASSERT_TRUE(handshake.wait(20000));
    const QJsonObject address = QJsonDocument::fromJson(handshake.at(0).at(0).toByteArray()).object();

    ReportEngine engine;
    // A ready engine together with showTestData is what makes the history block visible here.
    engine.ready = true;
    MNSharedFlag info;
    MnemoraWindowState state(engine, info);
    state.setLang(MnemoraLanguage::pl);
    state.setShowTestData(true);
    MnemoraToolsPage page(state);
    page.resize(900, 900);
    page.show();
    auto *history = page.findChild<QWidget *>(u"mn-history"_s);
    ASSERT_TRUE(history->isVisibleTo(&page));
    MnemoraHistoryBrowser &browser = state.history();
    browser.connect(address.value(u"port").toInt(), address.value(u"token").toString());
    // Conversations load asynchronously, so the test waits up to 15 seconds for loading to end
    // with a non-empty list, then does the same for the selected conversation's nodes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.loading() && !browser.conversations().isEmpty(); }, 15000));
    browser.select(u"demo-002"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.loading() && !browser.nodes().isEmpty(); }, 15000));
    auto *search = history->findChild<QLineEdit *>(u"mn-history-search"_s);
    // Typing into the search box; the wait below lasts until the variant label appears in the
    // block.
    QTest::keyClicks(search, u"gory"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelTexts(history).contains(u"Wariant 1/3"_s); }));
    const QStringList polish{u"Rozmowy demonstracyjne (3)"_s, u"Szukaj"_s, u"Wyczyść"_s,
                             u"Wiadomości i warianty odpowiedzi"_s, u"Użytkownik"_s, u"Asystent"_s, u"Wariant 1/3"_s,
                             u"To tylko przykładowe rozmowy. Twoja historia nie jest podłączona."_s};
    for (const QString &text : polish)
        EXPECT_TRUE(labelTexts(history).contains(text)) << text.toStdString();

    state.setLang(MnemoraLanguage::en);
    // Called so the page redraws its inputs in the new language.
    page.updateInputs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelTexts(history).contains(u"Variant 1/3"_s); }));
    const QStringList texts = labelTexts(history);
    for (const QString &text : {u"Demo conversations (3)"_s, u"Search"_s, u"Clear"_s, u"Messages and answer variants"_s,
                                u"User"_s, u"Assistant"_s, u"Sample conversation about planning"_s,
                                u"Only sample conversations are shown. Your history is not connected."_s})
        EXPECT_TRUE(texts.contains(text)) << text.toStdString();
    // Every Polish string checked earlier must now be gone from the block.
    for (const QString &text : polish)
        EXPECT_FALSE(texts.contains(text)) << text.toStdString();
    EXPECT_EQ(search->placeholderText(), u"Search only 3 demo conversations"_s);
    // What the person typed and the selection stay.
    EXPECT_EQ(search->text(), u"gory"_s);
    EXPECT_EQ(browser.selectedID(), u"demo-002"_s);
    // Ends the fixture server so it does not outlive the test.
    service->terminate();
}
