/*
 * Tests ExportInspection's import and inspection runs against a fake importer process, with file
 * panels and alerts answered from scripted queues. An import goes through the panel and a consent
 * alert, plus a second alert when restoring deleted conversations is ticked. It then runs
 * asynchronously, and its JSON report is accepted or rejected as a whole. An accepted report fills
 * the report, provider, media and note values and raises importRevision once. Inspection is a
 * separate run with its own result and error that shares only the fake importer. The cases pin
 * argument vectors, the 1 to 64 file limit, cancellation, number checks, error texts by code and
 * language, and one import at a time.
 */
#include "import/ExportInspection.h"

#include "import/MNImportTestSupport.h"
#include "import/MNImportUserMessage.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

class ExportInspectionImport : public ::testing::Test
{
protected:
    QStringList exports(int count)
    {
        // Files are named by index, so every call rewrites the same paths and returns the same
        // list.
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const QString path = m_folder.filePath(u"export-%1.zip"_s.arg(i));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            // Only the 4-byte ZIP signature is written; these tests never open the files
            // themselves.
            file.write("PK\x05\x06");
            paths << path;
        }
        return paths;
    }

    // Chooses `count` files, consents, waits until the run has ended.
    void importOnce(int count = 1, bool restore = false)
    {
        // Answers are queued before the call, since the panel and alert fakes answer from their
        // lists in order.
        panels.answers << exports(count);
        alerts.answers << consent(restore);
        model.chooseAndImport();
        // The run is asynchronous and is under way when chooseAndImport returns; a failed ASSERT
        // here returns only from this helper.
        ASSERT_TRUE(model.importRunning());
        ASSERT_TRUE(waitForImport(model));
    }

    QTemporaryDir m_folder;
    MNFakeImporter importer;
    MNScriptedPanels panels;
    MNScriptedAlerts alerts;
    ExportInspection model;
};

} // namespace

TEST_F(ExportInspectionImport, ArgumentVectorsWithAndWithoutRestore)
{
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore);
        importOnce(2, restore);
        const QStringList paths = exports(2);  // the same two files again
        // Fixed prefix of interpreter flags, script path and mode, then the chosen paths, then the
        // consent flag; restore appends its own flag last.
        QStringList expected{u"-B"_s, u"-I"_s, importer.scriptPath(), u"--import-managed"_s};
        expected << paths << u"--i-consent-to-managed-import"_s;
        if (restore)
            expected << u"--restore-deleted-conversations"_s;
        EXPECT_EQ(importer.lastArguments(), expected);
    }
    // Three alerts: one for the plain run and two for the restore run, whose second alert confirms
    // the restore.
    EXPECT_EQ(alerts.shown.size(), 3);
}

TEST_F(ExportInspectionImport, PanelAndConsentAlertTexts)
{
    model.setIsPolish(false);
    // 64 is the upper limit and is still accepted.
    importOnce(64);
    ASSERT_EQ(panels.shown.size(), 1);
    EXPECT_EQ(panels.shown[0].title, u"Import AI conversations or Claude memory"_s);
    EXPECT_TRUE(panels.shown[0].allowsMultipleSelection);
    ASSERT_EQ(alerts.shown.size(), 1);
    const MNAlert &alert = alerts.shown[0];
    EXPECT_EQ(alert.style, MNAlert::Style::Warning);
    EXPECT_EQ(alert.title, u"Import 64 files into Mnemora?"_s);
    EXPECT_EQ(alert.checkBoxText, u"Restore permanently deleted conversations from this export"_s);
    EXPECT_EQ(alert.buttons, (QStringList{u"Import"_s, u"Cancel"_s}));
    EXPECT_EQ(alert.cancelIndex, 1);

    model.setIsPolish(true);
    // Ticking restore brings a second alert with its own title and buttons.
    importOnce(1, true);
    ASSERT_EQ(alerts.shown.size(), 3);
    EXPECT_EQ(alerts.shown[1].title, u"Importować 1 plików do Mnemora?"_s);
    EXPECT_EQ(alerts.shown[2].title, u"Przywrócić trwale usunięte rozmowy?"_s);
    EXPECT_EQ(alerts.shown[2].buttons, (QStringList{u"Przywróć i importuj"_s, u"Anuluj"_s}));
}

TEST_F(ExportInspectionImport, FileCountsOutsideOneToSixtyFour)
{
    // A cancelled panel and a panel without files look alike: nothing happens.
    model.setIsPolish(false);
    // An empty answer sets no error, so a cancelled panel and one with no files look the same.
    panels.answers << QStringList();
    model.chooseAndImport();
    EXPECT_FALSE(model.importError().has_value());

    // 65 files exceed the limit: an error is set before any alert or run.
    panels.answers << exports(65);
    model.chooseAndImport();
    EXPECT_EQ(model.importError(), u"Choose 1 to 64 ZIP/JSON files."_s);
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(importer.runs(), 0);
}

TEST_F(ExportInspectionImport, CancelAtEachAlertChangesNothing)
{
    // One real run first, so there is a report and a revision that the cancellations must leave
    // untouched.
    importer.answer(importReportJson());
    importOnce();
    ASSERT_EQ(model.importRevision(), 1);
    const ExportInspection::Counts report = model.importReport();
    model.setImportError(u"earlier"_s);

    const QList<QList<MNAlertAnswer>> cancellations{
        {{1, false}},             // Cancel on the consent alert
        {{-1, true}},             // Escape with the box ticked
        {{0, true}, {1, false}},  // restore ticked, second alert cancelled
    };
    for (const QList<MNAlertAnswer> &answers : cancellations) {
        panels.answers << exports(1);
        // Replaced rather than appended, so each attempt sees only its own answers.
        alerts.answers = answers;
        model.chooseAndImport();
        EXPECT_FALSE(model.importRunning());
    }
    EXPECT_EQ(importer.runs(), 1);
    EXPECT_EQ(model.importError(), u"earlier"_s);
    EXPECT_EQ(model.importReport(), report);
    EXPECT_EQ(model.importRevision(), 1);
}

TEST_F(ExportInspectionImport, ReportAcceptanceIsWholeOrNothing)
{
    struct Case
    {
        const char *name;
        QByteArray output;
        int exitCode;
        bool crash;
        bool accepted;
    };
    // Each case is the fake importer's stdout, exit code and crash flag; accepted means the whole
    // report is taken, and anything else clears every value and sets one generic error.
    const QList<Case> cases{
        {"valid", importReportJson(), 0, false, true},
        {"2.0 is an integer", importReportJson("2.0"), 0, false, true},
        {"missing key", R"({"status":"managed_import_completed","added":2,"skipped_deleted":0,"restored_deleted":0,"nodes_written":9})", 0, false, false},
        {"-1", importReportJson("-1"), 0, false, false},
        {"2.5", importReportJson("2.5"), 0, false, false},
        {"text", importReportJson("\"3\""), 0, false, false},
        {"true", importReportJson("true"), 0, false, false},
        {"null", importReportJson("null"), 0, false, false},
        {"1e300", importReportJson("1e300"), 0, false, false},
        {"beyond 64 bits", importReportJson("9223372036854775808"), 0, false, false},
        {"empty output", "", 0, false, false},
        {"array", "[" + importReportJson() + "]", 0, false, false},
        {"trailing text", importReportJson() + " done", 0, false, false},
        {"other status", R"({"status":"validated_only","added":1,"updated":1,"skipped_deleted":0,"restored_deleted":0,"nodes_written":9})", 0, false, false},
        {"exit 1", importReportJson(), 1, false, false},
        {"crash", importReportJson(), 0, true, false},
    };
    model.setIsPolish(false);
    // The revision rises only for accepted cases, so the expected value is counted alongside them.
    int revision = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        importer.answer(c.output, c.exitCode, c.crash);
        importOnce();
        if (c.accepted) {
            ++revision;
            EXPECT_FALSE(model.importError().has_value());
            // An accepted report keeps five values.
            EXPECT_EQ(model.importReport().size(), 5);
            EXPECT_EQ(model.importReport().value(u"updated"_s), c.output.contains("2.0") ? 2 : 1);
        } else {
            EXPECT_EQ(model.importError(),
                      u"The importer did not respond. Check the app installation in Diagnostics."_s);
            EXPECT_TRUE(model.importReport().isEmpty());
            EXPECT_TRUE(model.providerSummary().isEmpty());
            EXPECT_TRUE(model.mediaSummary().isEmpty());
            EXPECT_EQ(model.mediaStatus(), QString());
            EXPECT_EQ(model.notesImported(), 0);
        }
        EXPECT_EQ(model.importRevision(), revision);
    }
}

TEST_F(ExportInspectionImport, OptionalValuesOfAnAcceptedReport)
{
    // Out-of-range numbers, Booleans and fractions count as absent; values in
    // range pass unchecked.
    importer.answer(importReportJson(
        "1", R"(,"provider_chatgpt":3,"provider_claude":2.5,"provider_gemini":true,)"
             R"("attachments":12,"media_files":-3,"media_missing":1e300,"media_limited":false,)"
             R"("media_candidates":18446744073709551616,"media_status":7,)"
             R"("notes_total":true,"notes_added":1.5,"notes_updated":-2)"));
    importOnce();
    // All three providers always appear, with missing or invalid ones as 0.
    EXPECT_EQ(model.providerSummary(),
              (ExportInspection::Counts{{u"chatgpt"_s, 3}, {u"claude"_s, 0}, {u"gemini"_s, 0}}));
    // Unlike the providers, invalid media keys are left out instead of set to 0.
    EXPECT_EQ(model.mediaSummary(),
              (ExportInspection::Counts{{u"attachments"_s, 12}, {u"media_files"_s, -3}}));
    // A non-string media_status becomes "unknown".
    EXPECT_EQ(model.mediaStatus(), u"unknown"_s);
    // A Boolean total and a fractional added count read as 0, while the negative updated count is
    // kept.
    EXPECT_EQ(model.notesImported(), 0);
    EXPECT_EQ(model.notesAdded(), 0);
    EXPECT_EQ(model.notesUpdated(), -2);
}

TEST_F(ExportInspectionImport, ErrorCodeChoosesTheTextOfEachGroup)
{
    // Includes an unknown code and an empty one, which must still map through the same message
    // function.
    const QStringList codes{u"claude_manifest_download_required"_s, u"claude_manifest_no_conversations"_s,
                            u"duplicate_claude_manifest_part"_s,   u"empty_export"_s,
                            u"json_array_expected"_s,              u"invalid_archive"_s,
                            u"too_many_zip_entries"_s,             u"source_symlink"_s,
                            u"duplicate_source_file"_s,            u"integrity_check_failed"_s,
                            u"claude_memory_bad_front_matter"_s,   u"something_new"_s,
                            QString()};
    for (const bool polish : {true, false}) {
        model.setIsPolish(polish);
        for (const QString &code : codes) {
            SCOPED_TRACE(code.toStdString());
            // A failed run's report still carries its code, even with all counts valid.
            importer.answer(importReportJson("1", ",\"error_code\":\"" + code.toUtf8() + "\""), 1);
            importOnce();
            EXPECT_EQ(model.importError(), MNImportUserMessage::text(code, polish, false));
        }
    }
}

TEST_F(ExportInspectionImport, LanguageSwitchDuringARunChoosesTheNewLanguage)
{
    model.setIsPolish(true);
    importer.answer(R"({"status":"failed","error_code":"empty_export"})", 2);
    panels.answers << exports(1);
    alerts.answers << consent();
    model.chooseAndImport();
    ASSERT_TRUE(model.importRunning());
    // The language is switched while the run is still going; the error text follows the language
    // at the end of the run.
    model.setIsPolish(false);
    ASSERT_TRUE(waitForImport(model));
    EXPECT_EQ(model.importError(), MNImportUserMessage::text(u"empty_export"_s, false, false));
}

TEST_F(ExportInspectionImport, CounterRisesOncePerAcceptedReportAfterTheNotes)
{
    QSignalSpy revisions(&model, &ExportInspection::importRevisionChanged);
    qint64 notesSeenAtRevision = -1;
    // The slot reads the notes when the signal fires, proving the notes are stored before the
    // revision changes.
    QObject::connect(&model, &ExportInspection::importRevisionChanged, &model,
            [&] { notesSeenAtRevision = model.notesImported(); });
    importer.answer(importReportJson("1", R"(,"notes_total":3,"notes_added":2,"notes_updated":1)"));
    importOnce();
    EXPECT_EQ(notesSeenAtRevision, 3);
    // A negative count rejects the report: no signal is sent and the revision stays the same.
    importer.answer(importReportJson("-1"));
    importOnce();
    importer.answer(importReportJson());
    importOnce();
    EXPECT_EQ(model.importRevision(), 2);
    EXPECT_EQ(revisions.count(), 2);
    // The third report carries no notes, so notes from the first run do not carry over.
    EXPECT_EQ(model.notesImported(), 0);
}

TEST_F(ExportInspectionImport, OneImportAtATime)
{
    // Slows the fake run so the second choice falls while the first is still going.
    importer.delay("0.3");
    importer.answer(importReportJson());
    panels.answers << exports(1) << exports(1);
    alerts.answers << consent() << consent();
    model.chooseAndImport();
    ASSERT_TRUE(model.importRunning());
    // While an import runs, the call shows no panel at all, leaving the second queued answers
    // unused.
    model.chooseAndImport();
    EXPECT_EQ(panels.shown.size(), 1);
    ASSERT_TRUE(waitForImport(model));
    EXPECT_EQ(importer.runs(), 1);
    EXPECT_EQ(model.importRevision(), 1);
}

TEST_F(ExportInspectionImport, MissingModuleSetsItsTextAndStartsNothing)
{
    // With no interpreter nothing starts, even after consent is given.
    importer.removeInterpreter();
    model.setIsPolish(false);
    panels.answers << exports(1);
    alerts.answers << consent();
    model.chooseAndImport();
    EXPECT_FALSE(model.importRunning());
    EXPECT_EQ(model.importError(), u"The import module is missing. Open AI Connections → Diagnostics."_s);
}

TEST_F(ExportInspectionImport, ARunWhoseWindowClosedDeliversNothingAndStillCompletes)
{
    importer.delay("0.3");
    importer.answer(importReportJson());
    auto closing = std::make_unique<ExportInspection>();
    panels.answers << exports(1);
    alerts.answers << consent();
    closing->chooseAndImport();
    ASSERT_TRUE(closing->importRunning());
    // The model is destroyed mid-run; the process still finishes once and nothing else is started.
    closing.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return importer.finished() == 1; }, 15000));
    importer.runAfterTheLast();
    EXPECT_EQ(importer.runs(), 1);
}

// --- inspection ---------------------------------------------------------------

namespace {

QByteArray inspectionJson(const QByteArray &messages = "4", const QByteArray &extra = {})
{
    // A validated_only report with archive_connected false; messages fills the messages count and
    // extra is spliced in before the closing brace.
    return R"({"status":"validated_only","archive_connected":false,"conversations":2,"nodes":9,"messages":)"
        + messages + R"(,"branch_points":1,"nontext_messages":0)" + extra + "}";
}

} // namespace

TEST_F(ExportInspectionImport, InspectionArgumentsAndAcceptance)
{
    const QString path = exports(1).first();
    struct Case
    {
        const char *name;
        QByteArray output;
        int exitCode;
        bool accepted;
        qint64 notes;
    };
    // notes may be absent or negative and still be accepted, and a fraction reads as 0; a negative
    // message count, archive_connected true or missing, a failed exit or empty output are refused.
    const QList<Case> cases{
        {"valid, no notes", inspectionJson(), 0, true, 0},
        {"notes -2", inspectionJson("4", R"(,"notes":-2)"), 0, true, -2},
        {"notes 2.5", inspectionJson("4", R"(,"notes":2.5)"), 0, true, 0},
        {"messages -1", inspectionJson("-1"), 0, false, 0},
        {"archive connected", R"({"status":"validated_only","archive_connected":true,"conversations":2,"nodes":9,"messages":4,"branch_points":1,"nontext_messages":0})", 0, false, 0},
        {"archive_connected absent", R"({"status":"validated_only","conversations":2,"nodes":9,"messages":4,"branch_points":1,"nontext_messages":0})", 0, false, 0},
        {"exit 1", inspectionJson(), 1, false, 0},
        {"empty", "", 0, false, 0},
    };
    model.setIsPolish(false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        importer.answer(c.output, c.exitCode);
        panels.answers << QStringList{path};
        model.chooseAndInspect();
        ASSERT_TRUE(model.running());
        // The earlier result is cleared as soon as a new inspection starts.
        EXPECT_TRUE(model.result().isEmpty());
        ASSERT_TRUE(waitForInspection(model));
        EXPECT_EQ(importer.lastArguments(),
                  (QStringList{u"-B"_s, u"-I"_s, importer.scriptPath(), u"--inspect-managed"_s, path}));
        if (c.accepted) {
            // An accepted result holds six values, notes included.
            EXPECT_EQ(model.result().size(), 6);
            EXPECT_EQ(model.result().value(u"notes"_s), c.notes);
            EXPECT_FALSE(model.error().has_value());
        } else {
            EXPECT_TRUE(model.result().isEmpty());
            EXPECT_EQ(model.error(),
                      u"The export could not be checked. Make sure the file finished downloading."_s);
        }
    }
    // Inspection asks no consent and its panel takes a single file.
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_FALSE(panels.shown.last().allowsMultipleSelection);
    EXPECT_EQ(panels.shown.last().title, u"Inspect an AI conversation export"_s);
    // The import's fields are another run's business.
    EXPECT_FALSE(model.importError().has_value());
    EXPECT_EQ(model.importRevision(), 0);
}

TEST_F(ExportInspectionImport, InspectionAndImportRunSideBySide)
{
    // The single queued answer is an import report, so both runs get it.
    importer.delay("0.2");
    importer.answer(importReportJson());
    panels.answers << exports(1) << exports(1);
    alerts.answers << consent();
    model.chooseAndImport();
    model.chooseAndInspect();
    EXPECT_TRUE(model.importRunning());
    EXPECT_TRUE(model.running());
    ASSERT_TRUE(waitForImport(model));
    ASSERT_TRUE(waitForInspection(model));
    // Both processes ran at the same time, and the inspection refused the import report, so it
    // shows an error.
    EXPECT_EQ(importer.runs(), 2);
    // The import's report is no inspection report and the other way round.
    EXPECT_EQ(model.importRevision(), 1);
    EXPECT_TRUE(model.error().has_value());
}

TEST_F(ExportInspectionImport, InspectorMissingKeepsTheLastResult)
{
    importer.answer(inspectionJson());
    panels.answers << exports(1);
    model.chooseAndInspect();
    ASSERT_TRUE(waitForInspection(model));
    ASSERT_EQ(model.result().size(), 6);
    // With the interpreter gone, inspection starts nothing, keeps the earlier six-value result and
    // sets only its error.
    importer.removeInterpreter();
    model.setIsPolish(false);
    panels.answers << exports(1);
    model.chooseAndInspect();
    EXPECT_FALSE(model.running());
    EXPECT_EQ(model.result().size(), 6);
    EXPECT_EQ(model.error(), u"The export inspector is missing from this app."_s);
}
