/*
 * Tests the import panel built over an ExportInspection model. A scripted file chooser, consent
 * alert and fake importer feed it canned reports, and the tests read which report rows are visible
 * and what they say. The fixture's publish step queues one chosen file, one consent and one
 * importer answer, clicks Import and waits for the model, so each call is one complete import. Two
 * end-to-end tests run the real importer instead: one on a small JSON export, the other on a ZIP
 * with attachment files built by the engine test helpers.
 */
#include "import/MnemoraImportPanel.h"

#include "import/ExportInspection.h"
#include "import/MNImportTestSupport.h"

#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Row = MnemoraImportPanel::Row;

namespace {

class ImportPanel : public ::testing::Test
{
protected:
    // panel is the last member declared, so model and the scripted helpers already exist when the
    // panel is built over them. The callback counts how often the guide is opened. The file
    // written here holds an empty JSON array and is the path the scripted chooser hands back.
    ImportPanel() : panel(model, MnemoraLanguage::en, [this] { ++guideOpened; })
    {
        model.setIsPolish(false);
        panel.resize(640, 320);
        panel.show();
        QFile file(folder.filePath(u"export.json"_s));
        file.open(QIODevice::WriteOnly);
        file.write("[]");
    }

    // Queues exactly one answer for each scripted helper before the click, because a single import
    // uses up the chosen path, the consent and the importer reply.
    void publish(const QByteArray &report, int exitCode = 0)
    {
        importer.answer(report, exitCode);
        panels.answers << QStringList{folder.filePath(u"export.json"_s)};
        alerts.answers << consent();
        button(u"mn-import-panel-import"_s)->click();
        ASSERT_TRUE(waitForImport(model));
    }

    QPushButton *button(const QString &name) { return panel.findChild<QPushButton *>(name); }

    // The texts of the visible report rows, in order.
    QStringList visibleRows()
    {
        QStringList texts;
        // Walks the rows from index 0 through Row::explanation, so the result keeps the panel's
        // row order and holds only rows visible within the panel.
        for (int i = 0; i <= int(Row::explanation); ++i) {
            if (panel.row(Row(i))->isVisibleTo(&panel))
                texts << panel.row(Row(i))->text();
        }
        return texts;
    }

    QTemporaryDir folder;
    MNFakeImporter importer;
    MNScriptedPanels panels;
    MNScriptedAlerts alerts;
    ExportInspection model;
    int guideOpened = 0;
    MnemoraImportPanel panel;
};

// Expected lines that several cases share. The source counts follow the provider fields each case
// adds to the report.
const QString sourcesChatGPT = u"Sources: ChatGPT 4 · Claude 0 · Gemini 0"_s;
const QString totals = u"Added: 2 · Updated: 1 · Restored: 0 · Skipped deleted: 0"_s;

} // namespace

TEST_F(ImportPanel, BeforeAnyImportOnlyTitleAndActions)
{
    EXPECT_TRUE(visibleRows().isEmpty());
    EXPECT_TRUE(button(u"mn-import-panel-import"_s)->isEnabled());
    EXPECT_EQ(button(u"mn-import-panel-import"_s)->text(), u"Import AI data"_s);
    EXPECT_EQ(button(u"mn-import-panel-guide"_s)->accessibleDescription(),
              u"Opens the ChatGPT, Claude and Gemini import guide"_s);
    button(u"mn-import-panel-guide"_s)->click();
    EXPECT_EQ(guideOpened, 1);
    EXPECT_FALSE(panel.findChild<QProgressBar *>()->isVisibleTo(&panel));
}

TEST_F(ImportPanel, RowsFollowTheReport)
{
    struct Case
    {
        const char *name;
        QByteArray extra;
        QStringList rows;
    };
    // Each case appends fields to the base report. Memory-note fields replace the whole report
    // with one line. provider_claude alone gives a text-only line and no media counts, even when
    // media_status is partial. Media fields pick the explanation line. 1234567 shows that counts
    // print without grouping.
    const QList<Case> cases{
        {"memory notes hide the report",
         R"(,"provider_chatgpt":4,"notes_total":3,"notes_added":2,"notes_updated":1)",
         {u"Claude memory: added 2, updated 1. Open Knowledge."_s}},
        {"Claude only: text-only line, partial not looked at",
         R"(,"provider_claude":5,"media_status":"partial")",
         {u"Sources: ChatGPT 0 · Claude 5 · Gemini 0"_s, totals,
          u"Claude/Gemini import: available text only. Attachments and missing replies are not reconstructed."_s}},
        {"ChatGPT partial",
         R"(,"provider_chatgpt":4,"media_status":"partial","media_candidates":5)",
         {sourcesChatGPT, totals, u"Some attachments could not be indexed."_s,
          u"ZIP candidates: 5 · DAT files: 0 · Matched DAT: 0 · Stored files: 0 · Skipped: 0"_s,
          u"ZIP contains files but no recognized conversation media identifiers."_s}},
        {"ChatGPT with links",
         R"(,"provider_chatgpt":4,"attachments":12,"media_candidates":1234567,"media_files":12)",
         {sourcesChatGPT, totals, u"Attachments: 12 conversation links"_s,
          u"ZIP candidates: 1234567 · DAT files: 0 · Matched DAT: 0 · Stored files: 12 · Skipped: 0"_s}},
        {"ChatGPT without media",
         R"(,"provider_chatgpt":4)",
         {sourcesChatGPT, totals, u"No attachments could be linked to conversations. See counts below."_s,
          u"ZIP candidates: 0 · DAT files: 0 · Matched DAT: 0 · Stored files: 0 · Skipped: 0"_s,
          u"The ZIP contains no separate supported files; message markers cannot reconstruct them."_s}},
        {"ChatGPT with references",
         R"(,"provider_chatgpt":4,"attachments":0,"media_candidates":5,"media_references":7)",
         {sourcesChatGPT, totals, u"No attachments could be linked to conversations. See counts below."_s,
          u"ZIP candidates: 5 · DAT files: 0 · Matched DAT: 0 · Stored files: 0 · Skipped: 0"_s,
          u"The ZIP contains files and IDs, but no unambiguous matches. Files are not assigned to unrelated conversations."_s}},
    };
    // SCOPED_TRACE names the failing case. Each publish replaces the previous report, so rows from
    // the last case do not carry over.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        publish(importReportJson("1", c.extra));
        EXPECT_EQ(visibleRows(), c.rows);
    }
}

TEST_F(ImportPanel, RunningDisablesImportAndARejectionShowsOnlyTheError)
{
    // Starts with a successful import, so that the later checks show the rejection hides those
    // rows.
    publish(importReportJson("1", R"(,"provider_chatgpt":4)"));
    // The delay keeps the second run going long enough to see the disabled button and the visible
    // progress bar.
    importer.delay("0.2");
    importer.answer(R"({"error_code":"empty_export"})", 1);
    panels.answers << QStringList{folder.filePath(u"export.json"_s)};
    alerts.answers << consent();
    button(u"mn-import-panel-import"_s)->click();
    EXPECT_FALSE(button(u"mn-import-panel-import"_s)->isEnabled());
    EXPECT_TRUE(panel.findChild<QProgressBar *>()->isVisibleTo(&panel));
    // While an import runs, no report rows show, not even those of the previous report.
    EXPECT_TRUE(visibleRows().isEmpty());
    ASSERT_TRUE(waitForImport(model));
    EXPECT_TRUE(button(u"mn-import-panel-import"_s)->isEnabled());
    EXPECT_EQ(visibleRows(),
              (QStringList{u"No conversations were found in this export. Request a full conversation export and select the original ZIP or JSON."_s}));
    // The error row's text colour is checked exactly, not just its text.
    EXPECT_EQ(panel.row(Row::error)->palette().color(QPalette::WindowText), QColor(0xFF, 0x3B, 0x30));
}

TEST_F(ImportPanel, LanguageSwitchRedrawsEveryRow)
{
    publish(importReportJson("1", R"(,"provider_chatgpt":4,"attachments":12)"));
    // Switching language redraws the rows of the kept report without a new import, and also
    // renames the import button.
    panel.setLanguage(MnemoraLanguage::pl);
    EXPECT_EQ(visibleRows(),
              (QStringList{u"Źródła: ChatGPT 4 · Claude 0 · Gemini 0"_s,
                           u"Dodano: 2 · Zaktualizowano: 1 · Przywrócono: 0 · Pominięto usunięte: 0"_s,
                           u"Załączniki: 12 powiązań z rozmowami"_s,
                           u"Kandydaci w ZIP: 0 · Pliki DAT: 0 · Dopasowane DAT: 0 · Zapisane pliki: 0 · Pominięte: 0"_s}));
    EXPECT_EQ(button(u"mn-import-panel-import"_s)->text(), u"Importuj dane AI"_s);
    // MNEMORA_SCREENSHOTS names a folder to keep the drawn panel in, for a look.
    if (const QString shots = qEnvironmentVariable("MNEMORA_SCREENSHOTS"); !shots.isEmpty())
        panel.grab().save(shots + u"/import-panel.png"_s);
}

// The real importer on a small ChatGPT export, in the test's own data folder.
TEST(ImportEndToEnd, RealImporterFillsTheCatalogue)
{
    // The template's "ID" marker appears in the id, conversation_id and title, so replacing it
    // gives conversations conv-b and conv-a, written in that order.
    MNTestEnvironment::resetResources();
    QTemporaryDir folder;
    const QByteArray conversation = R"({"id":"ID","conversation_id":"ID","title":"Title of ID",
        "create_time":1700000000.0,"update_time":1700000100.0,"current_node":"a1","mapping":{
        "root":{"id":"root","message":null,"parent":null,"children":["u1"]},
        "u1":{"id":"u1","parent":"root","children":["a1"],"message":{"id":"u1","author":{"role":"user"},
              "create_time":1700000000.0,"content":{"content_type":"text","parts":["Hello"]}}},
        "a1":{"id":"a1","parent":"u1","children":[],"message":{"id":"a1","author":{"role":"assistant"},
              "create_time":1700000001.0,"content":{"content_type":"text","parts":["Hi there"]}}}}})";
    const QString exportPath = folder.filePath(u"conversations.json"_s);
    QFile file(exportPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[" + QByteArray(conversation).replace("ID", "conv-b") + ","
               + QByteArray(conversation).replace("ID", "conv-a") + "]");
    file.close();

    MNScriptedPanels panels;
    MNScriptedAlerts alerts;
    ExportInspection model;
    panels.answers << QStringList{exportPath};
    alerts.answers << consent();
    // chooseAndImport uses the scripted path and consent, and importRunning is already true when
    // it returns.
    model.chooseAndImport();
    ASSERT_TRUE(model.importRunning());
    ASSERT_TRUE(waitForImport(model));
    ASSERT_FALSE(model.importError().has_value()) << model.importError()->toStdString();
    // A revision of 1 means exactly one import has finished on this model.
    EXPECT_EQ(model.importRevision(), 1);
    EXPECT_EQ(model.importReport().value(u"added"_s), 2);
    EXPECT_EQ(model.providerSummary().value(u"chatgpt"_s), 2);

    // The titles come back as conv-a then conv-b, although the file lists conv-b first.
    const QStringList titles = catalogueTitles();
    // Other tests of this process may have filled the same data folder.
    EXPECT_EQ(titles.filter(u"Title of conv-"_s), (QStringList{u"Title of conv-a"_s, u"Title of conv-b"_s}));
}

// The real importer on a ChatGPT ZIP with attachment files: the panel's
// attachment lines show the counts the importer reports.
TEST(ImportEndToEnd, RealImporterReportsTheAttachmentsOfAChatGPTZip)
{
    MNTestEnvironment::resetResources();
    QTemporaryDir folder;
    const QString exportPath = folder.filePath(u"export.zip"_s);
    // Built with the engine suites' own export builders.
    const QString build = uR"(import sys
sys.path.insert(0, sys.argv[1])
import import_fixtures as f, media_fixture as m
chat = f.chatgpt_conversation_with_files("panel-c1", pointers=["sediment://file_aa01"],
                                         attachments=[("file-Pdf02", "report.pdf", "application/pdf")])
f.write_zip(sys.argv[2], {"conversations.json": [chat], "file_aa01.dat": m.png_bytes(1),
                          "file-Pdf02-report.pdf": m.pdf_bytes(2), "file_cc03.dat": b"notes nobody names"})
)"_s;
    // The ZIP is built by a Python snippet given the helper folder and the output path as
    // arguments. -B stops bytecode from being written and -I isolates the interpreter from user
    // settings. Standard error is printed if the build fails.
    QProcess builder;
    builder.start(MNTestEnvironment::python3(),
                  {u"-B"_s, u"-I"_s, u"-c"_s, build, QStringLiteral(MNEMORA_SOURCE_DIR "/tests/engine"), exportPath});
    ASSERT_TRUE(builder.waitForFinished(60000));
    ASSERT_EQ(builder.exitCode(), 0) << builder.readAllStandardError().toStdString();

    MNScriptedPanels panels;
    MNScriptedAlerts alerts;
    ExportInspection model;
    model.setIsPolish(false);
    MnemoraImportPanel panel(model, MnemoraLanguage::en, [] {});
    panel.show();
    panels.answers << QStringList{exportPath};
    alerts.answers << consent();
    panel.findChild<QPushButton *>(u"mn-import-panel-import"_s)->click();
    ASSERT_TRUE(waitForImport(model));
    ASSERT_FALSE(model.importError().has_value()) << model.importError()->toStdString();
    // The ZIP holds two .dat files, and only file_aa01 is named by the conversation's pointer,
    // which matches two DAT files with one matched. Three files are stored. With a complete
    // status, the explanation row stays hidden.
    EXPECT_EQ(model.mediaStatus(), u"complete"_s);
    EXPECT_EQ(panel.row(Row::attachmentStatus)->text(), u"Attachments: 2 conversation links"_s);
    EXPECT_EQ(panel.row(Row::mediaCounts)->text(),
              u"ZIP candidates: 3 · DAT files: 2 · Matched DAT: 1 · Stored files: 3 · Skipped: 0"_s);
    EXPECT_FALSE(panel.row(Row::explanation)->isVisibleTo(&panel));
}
