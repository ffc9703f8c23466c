/*
 * Drives the main window's import flows from the top bar, the cleanup page's import panel, the
 * tools page's trial button and the catalogue. The WindowImport fixture resets stored window
 * settings, marks the first-run welcome as seen, shows the window in English and writes a small
 * export.zip into a temporary folder. Scripted panels, alerts and links answer prompts from queues
 * the test fills before clicking, and a fake importer returns canned reports. Most tests then wait
 * on the export inspection model and check what the window shows. Two tests step outside this
 * set-up: one builds its own window to check the trial import's temporary folder, and one removes
 * the scripted alerts to answer the desktop's real alert.
 */
#include "app/MnemoraView.h"

#include "app/MNNavigationTab.h"
#include "app/MNSharedFlag.h"
#include "app/MNWindowTestSupport.h"
#include "app/MnemoraCleanupPage.h"
#include "app/MnemoraTopBar.h"
#include "catalog/MnemoraRealCatalogView.h"
#include "import/ExportInspection.h"
#include "import/ImportSelection.h"
#include "import/MNImportTestSupport.h"
#include "import/MnemoraClaudeGuideSheet.h"
#include "import/MnemoraImportPanel.h"
#include "support/MNTestEnvironment.h"
#include "ui/MNSheet.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using Page = MnemoraWindowState::Page;

namespace {

// Thin wrapper so screenshot names are given in one place per call.
void saveShot(QWidget *widget, const QString &name)
{
    MNTestEnvironment::saveScreenshot(widget, name);
}

// The window as a person meets it, with the import's panel and alerts answered
// in advance and a fake importer behind it.
class WindowImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Settings are reset and the welcome flag set before the view is built, so the view starts
        // from that state.
        mnResetWindowSettings();
        MNSettings::shared().setFlag(MNSettings::Key::FirstRunWelcomeSeen, true);
        view = std::make_unique<MnemoraView>(engine, infoFlag);
        view->state().setLang(MnemoraLanguage::en);
        view->resize(1100, 720);
        view->show();
        // Lets the shown window finish its pending events before any test clicks it.
        mnDrainEvents();
        QFile file(folder.filePath(u"export.zip"_s));
        file.open(QIODevice::WriteOnly);
        // Gives the scripted panel a real, non-empty file to return as the chosen export.
        file.write("PK\x05\x06");
    }
    void TearDown() override
    {
        // The view goes first, then settings are reset again so the next test starts from
        // defaults.
        view.reset();
        mnResetWindowSettings();
    }

    // Returns null unless the current page is the cleanup page, so asserting on it also checks
    // which page is open.
    MnemoraImportPanel *panel() const
    {
        auto *cleanup = qobject_cast<MnemoraCleanupPage *>(view->currentPage());
        return cleanup ? cleanup->importPanel() : nullptr;
    }

    QTemporaryDir folder;
    MNFakeImporter importer;
    MNScriptedPanels panels;
    MNScriptedAlerts alerts;
    MNScriptedLinks links;
    MNFakeEngine engine;
    MNSharedFlag infoFlag;
    // Declared last, so it is destroyed before the engine, flag and stubs it was built with, even
    // without TearDown.
    std::unique_ptr<MnemoraView> view;
};

} // namespace

TEST_F(WindowImport, TopBarImportShowsTheReportOnTheCleanupPage)
{
    QTest::mouseClick(view->topBar()->tab(Page::Cleanup), Qt::LeftButton);
    mnDrainEvents();
    ASSERT_TRUE(panel());
    // Extra fields are appended to the base report; the provider count of 3 shows in the sources
    // row while the two providers without a field read 0.
    importer.answer(importReportJson("1", R"(,"provider_chatgpt":3,"attachments":4,"media_candidates":6)"));
    // The panel answer and the consent answer are used in that order when the import button is
    // clicked.
    panels.answers << QStringList{folder.filePath(u"export.zip"_s)};
    alerts.answers << consent();
    QTest::mouseClick(view->topBar()->importButton(), Qt::LeftButton);
    ExportInspection &model = view->state().exportInspection();
    ASSERT_TRUE(waitForImport(model));
    mnDrainEvents();
    // The first finished import brings the revision from 0 to 1.
    EXPECT_EQ(model.importRevision(), 1);
    ASSERT_TRUE(panel());
    EXPECT_EQ(panel()->row(MnemoraImportPanel::Row::sources)->text(),
              u"Sources: ChatGPT 3 · Claude 0 · Gemini 0"_s);
    EXPECT_TRUE(panel()->row(MnemoraImportPanel::Row::totals)->isVisibleTo(panel()));
    saveShot(view.get(), u"window-import-report.png"_s);
}

TEST_F(WindowImport, FailureShowsTheWindowAlert)
{
    // A failing answer whose error code the window turns into the security-check message checked
    // below.
    importer.answer(R"({"error_code":"unsafe_zip_member"})", 1);
    panels.answers << QStringList{folder.filePath(u"export.zip"_s)};
    alerts.answers << consent();
    QTest::mouseClick(view->topBar()->importButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForImport(view->state().exportInspection()));
    // Two alerts are expected, consent first and the failure second, and the second can come after
    // the import model finishes, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return alerts.shown.size() == 2; }, 5000));
    ASSERT_EQ(alerts.shown.size(), 2);
    EXPECT_EQ(alerts.shown[1].title, u"Import failed"_s);
    EXPECT_EQ(alerts.shown[1].message,
              u"The file failed a security check. Select an unmodified export from the provider."_s);
}

TEST_F(WindowImport, ManifestWithMissingPartsOpensTheGuideSheet)
{
    QJsonArray files;
    // Three data files; each URL ends in i as 32 hexadecimal digits padded with zeros, so i = 1
    // gives 31 zeros followed by 1.
    for (int i = 0; i < 3; ++i) {
        files.append(QJsonObject{
            {u"category"_s, u"conversations"_s},
            {u"filename"_s, u"conversations-00%1.zip"_s.arg(i)},
            {u"export_url"_s,
             u"https://claude.ai/export/12345678-abcd-ef01-2345-6789abcdef01/download/%1"_s.arg(
                 i, 32, 16, QChar(u'0'))}});
    }
    const QString manifest = folder.filePath(u"manifest.json"_s);
    QFile file(manifest);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(QJsonObject{{u"version"_s, u"1.0"_s}, {u"data_files"_s, files}}).toJson());
    file.close();

    // Only a panel answer is queued: the manifest leads to the guide sheet, not to an import, and
    // the test ends by checking that no alert was shown.
    panels.answers << QStringList{manifest};
    QTest::mouseClick(view->topBar()->importButton(), Qt::LeftButton);
    // The sheet is a top-level window, so it is looked for among the application's top-level
    // widgets.
    EXPECT_TRUE(QTest::qWaitFor([] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<MNSheet *>(widget) && widget->isVisible())
                return true;
        }
        return false;
    }, 5000));
    MNSheet *sheet = nullptr;
    // If several sheets are visible, the last one found is used.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<MNSheet *>(widget); found && found->isVisible())
            sheet = found;
    }
    ASSERT_TRUE(sheet);
    auto *guide = sheet->findChild<MnemoraClaudeGuideSheet *>();
    ASSERT_TRUE(guide);
    guide->findChild<QPushButton *>(u"mn-claude-guide-download"_s)->click();
    // The download button asks the links service to open exactly one link.
    EXPECT_EQ(links.asked.size(), 1);
    mnDrainEvents();
    saveShot(sheet, u"window-claude-guide.png"_s);

    // The open sheet follows a language switch of its window.
    auto *close = guide->findChild<QPushButton *>(u"mn-claude-guide-close"_s);
    // Switches to whichever language is not active, so the check holds from either starting
    // language.
    const bool wasPL = view->state().isPL();
    view->state().setLang(wasPL ? MnemoraLanguage::en : MnemoraLanguage::pl);
    EXPECT_EQ(close->text(), wasPL ? u"Close"_s : u"Zamknij"_s);
    EXPECT_EQ(guide->findChild<QPushButton *>(u"mn-claude-guide-check"_s)->text(),
              wasPL ? u"2. Check and import"_s : u"2. Sprawdź i importuj"_s);

    close->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet->isVisible(); }, 5000));
    // Closing the sheet clears the model's pending-guide state.
    EXPECT_FALSE(view->state().exportInspection().claudeGuidePending());
    EXPECT_TRUE(alerts.shown.isEmpty());
}

// The trial import's working folder goes with the script's end even when the
// window that started it has closed meanwhile.
TEST(WindowTrialImport, TheWorkingFolderGoesWhenTheWindowClosesMidRun)
{
    QTemporaryDir tmp;
    const QByteArray savedTmp = qgetenv("TMPDIR");
    // Points TMPDIR at this test's folder so the trial import's working folder can be watched; the
    // old value is put back at the end.
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const QString json = tmp.filePath(u"demo.json"_s);
    QFile file(json);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"([{"id":"a","title":"A","created_at":"2025-01-01T00:00:00Z",
        "nodes":[{"id":"u","parent":null,"role":"user","text":"Q"}]}])");
    file.close();
    // Counts entries named mnemora-selected-* in the folder, hidden ones included.
    const auto leftovers = [&] {
        return QDir(tmp.path()).entryList({u"mnemora-selected-*"_s}, QDir::AllEntries | QDir::Hidden);
    };

    mnResetWindowSettings();
    MNSettings::shared().setFlag(MNSettings::Key::FirstRunWelcomeSeen, true);
    MNScriptedPanels panels;
    panels.answers << QStringList{json};
    MNFakeEngine engine;
    MNSharedFlag infoFlag;
    auto view = std::make_unique<MnemoraView>(engine, infoFlag);
    view->resize(1100, 720);
    view->show();
    QTest::mouseClick(view->topBar()->tab(Page::Tools), Qt::LeftButton);
    auto *button = view->currentPage()->findChild<QPushButton *>(u"mn-tools-import-synthetic"_s);
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    // The click has started the trial import, and exactly one working folder exists while it runs.
    ASSERT_TRUE(view->state().selectedImport().running());
    EXPECT_EQ(leftovers().size(), 1);
    // Destroys the window while the import is still running.
    view.reset();

    // The folder must disappear within 20 seconds after the window is gone; on failure the
    // remaining names are printed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return leftovers().isEmpty(); }, 20000)) << leftovers().join(u' ').toStdString();
    qputenv("TMPDIR", savedTmp);
    mnResetWindowSettings();
}

// The desktop's own consent alert, answered with Cancel.
TEST_F(WindowImport, DesktopConsentAlertCancelledImportsNothing)
{
    // Removes the scripted alerts so the desktop's own message box is shown.
    MNPlatformServices::setAlertsForTests(nullptr);
    // Two chosen paths give the "Import 2 files" wording checked below.
    panels.answers << QStringList{folder.filePath(u"export.zip"_s), folder.filePath(u"export.zip"_s)};
    QString shownText;
    // The alert runs its own event loop inside chooseAndImport, so a timer started beforehand
    // polls every 20 ms for the visible box, records its text, saves a screenshot and clicks
    // Cancel.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &shownText] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            timer->stop();
            // The timer has no parent and deletes itself once it has answered the box.
            timer->deleteLater();
            shownText = box->text();
            saveShot(box, u"consent-alert.png"_s);
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == u"Cancel"_s)
                    button->click();
            }
            return;
        }
    });
    timer->start();
    view->state().chooseAndImport();
    EXPECT_EQ(shownText, u"Import 2 files into Mnemora?"_s);
    EXPECT_FALSE(view->state().exportInspection().importRunning());
    // After Cancel no import runs and the fake importer was never called.
    EXPECT_EQ(importer.runs(), 0);
}

TEST_F(WindowImport, AnImportWithNotesOpensTheNotesPage)
{
    QTest::mouseClick(view->topBar()->tab(Page::Cleanup), Qt::LeftButton);
    // A report with notes added is what sends the window to the notes page once the import ends.
    importer.answer(importReportJson("1", R"(,"notes_total":2,"notes_added":2)"));
    panels.answers << QStringList{folder.filePath(u"export.zip"_s)};
    alerts.answers << consent();
    ASSERT_TRUE(panel());
    panel()->findChild<QPushButton *>(u"mn-import-panel-import"_s)->click();
    ASSERT_TRUE(waitForImport(view->state().exportInspection()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->state().currentPage() == Page::Notes; }, 5000));
}

// The real importer behind the catalogue's own import action: the catalogue is
// told to read the archive again, and the archive holds the conversations.
TEST_F(WindowImport, CatalogueImportWithTheRealImporterReloadsTheCatalogue)
{
    // Resets resources so the catalogue reads a fresh archive.
    MNTestEnvironment::resetResources();
    const QString exportPath = folder.filePath(u"conversations.json"_s);
    QFile file(exportPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A one-conversation export whose mapping runs root, then the user message, then the assistant
    // reply, with current_node on the reply.
    file.write(R"([{"id":"window-conv","title":"Window import","create_time":1700000000.0,
        "update_time":1700000100.0,"current_node":"a1","mapping":{
        "root":{"id":"root","message":null,"parent":null,"children":["u1"]},
        "u1":{"id":"u1","parent":"root","children":["a1"],"message":{"id":"u1","author":{"role":"user"},
              "create_time":1700000000.0,"content":{"content_type":"text","parts":["Hello"]}}},
        "a1":{"id":"a1","parent":"u1","children":[],"message":{"id":"a1","author":{"role":"assistant"},
              "create_time":1700000001.0,"content":{"content_type":"text","parts":["Hi"]}}}}}])");
    file.close();

    // The catalogue is found on the page that is open at start-up.
    auto *catalog = view->currentPage()->findChild<MnemoraRealCatalogView *>();
    ASSERT_TRUE(catalog);
    const int tokenBefore = catalog->reloadToken();
    panels.answers << QStringList{exportPath};
    alerts.answers << consent();
    catalog->findChild<QPushButton *>(u"mn-catalog-import"_s)->click();
    ExportInspection &model = view->state().exportInspection();
    // The click starts the import at once, before any event processing.
    ASSERT_TRUE(model.importRunning());
    ASSERT_TRUE(waitForImport(model));
    // On failure the import's error text is printed.
    ASSERT_FALSE(model.importError().has_value()) << model.importError()->toStdString();
    mnDrainEvents();
    // Looked up again after the import rather than reusing the earlier pointer.
    catalog = view->currentPage()->findChild<MnemoraRealCatalogView *>();
    ASSERT_TRUE(catalog);
    // The catalogue was told to reload exactly once.
    EXPECT_EQ(catalog->reloadToken(), tokenBefore + 1);
    EXPECT_TRUE(catalogueTitles().contains(u"Window import"_s));
}
