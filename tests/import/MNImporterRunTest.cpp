/*
 * Runs MNImporterCommand requests through the real MNScriptRunner against a fake Python importer.
 * The fake sits in a throw-away resource root and echoes its argv inside its report. The result is
 * then decoded with MNImportReport or MNInspectionReport. This shows the exact vector the
 * interpreter receives and that both decoders accept the reports it prints. The fake picks its
 * failure mode from the base name of the first source path: fails.zip exits 1 with an error code,
 * crash.zip kills itself after partial output.
 */
#include "import/MNImportReport.h"
#include "import/MNImporterCommand.h"
#include "import/MNInspectionReport.h"

#include "platform/MNScriptRunner.h"
#include "support/MNFakeResources.h"

#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A stand-in importer in Python: it prints what it was given as a complete
// report, or fails in the way its first source path names.
const QByteArray fakeImporter = R"(import json, os, signal, sys
args = sys.argv[1:]
mode = os.path.basename(args[1]) if len(args) > 1 else ''
if mode == 'crash.zip':
    sys.stdout.write('{"status": "managed_import_completed"')
    sys.stdout.flush()
    os.kill(os.getpid(), signal.SIGKILL)
report = {"argv": args, "added": 1, "updated": 0, "skipped_deleted": 0,
          "restored_deleted": 1 if "--restore-deleted-conversations" in args else 0,
          "nodes_written": 4, "provider_claude": 1, "media_candidates": 2, "media_files": 1,
          "media_limited": 1, "media_status": "partial"}
if args[0] == '--inspect-managed':
    report = {"argv": args, "status": "validated_only", "archive_connected": False,
              "conversations": 1, "nodes": 4, "messages": 2, "branch_points": 0,
              "nontext_messages": 0, "notes": 3}
else:
    report["status"] = "managed_import_completed"
if mode == 'fails.zip':
    report["error_code"] = "unsafe_zip_member"
print(json.dumps(report))
sys.exit(1 if mode == 'fails.zip' else 0)
)";

class ImporterRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_resources.writeInterpreter();
        // The fake script is stored under the name the command uses; its path is kept because it
        // is the third element of every expected argument vector.
        m_script = m_resources.writeScript(MNImporterCommand::scriptName(), fakeImporter);
    }

    // Spins the event loop for up to 20 seconds until the callback fires. On a timeout the
    // expectation fails and a default-constructed MNScriptResult is returned instead.
    MNScriptResult runToEnd(const MNScriptRequest &request)
    {
        QObject context;
        std::optional<MNScriptResult> result;
        MNScriptRunner::run(request, &context, [&](const MNScriptResult &r) { result = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        return result.value_or(MNScriptResult{});
    }

    MNFakeResources m_resources;
    QString m_script;
};

} // namespace

TEST_F(ImporterRunTest, ImportReachesTheScriptWithTheExactVector)
{
    const QStringList paths{u"/exports/one export.zip"_s, u"/exports/two.json"_s};
    for (bool restore : {false, true}) {
        SCOPED_TRACE(restore);
        const MNScriptResult run = runToEnd(MNImporterCommand::importRequest(paths, restore));
        // "-B" and "-I" come from the BThenI flags, and the script path comes before the request's
        // own arguments.
        QStringList expected{u"-B"_s, u"-I"_s, m_script, u"--import-managed"_s,
                             u"/exports/one export.zip"_s, u"/exports/two.json"_s,
                             u"--i-consent-to-managed-import"_s};
        if (restore)
            expected << u"--restore-deleted-conversations"_s;
        EXPECT_EQ(run.argumentVector, expected);

        const MNImportReport report = MNImportReport::fromRun(run);
        ASSERT_TRUE(report.accepted);
        // The fake sets restored_deleted to 1 only when the restore flag reached it, so this
        // proves the flag arrived.
        EXPECT_EQ(report.importReport.value(u"restored_deleted"_s), restore ? 1 : 0);
        EXPECT_EQ(report.providerSummary.value(u"claude"_s), 1);
        EXPECT_EQ(report.mediaStatus, u"partial"_s);
        EXPECT_EQ(report.mediaSummary.value(u"media_files"_s), 1);
    }
}

TEST_F(ImporterRunTest, InspectionReachesTheScriptWithTheExactVector)
{
    const MNScriptResult run = runToEnd(MNImporterCommand::inspectionRequest(u"/exports/manifest.json"_s));
    EXPECT_EQ(run.argumentVector,
              QStringList({u"-B"_s, u"-I"_s, m_script, u"--inspect-managed"_s, u"/exports/manifest.json"_s}));
    const MNInspectionReport report = MNInspectionReport::fromRun(run);
    ASSERT_TRUE(report.accepted);
    EXPECT_EQ(report.result.value(u"notes"_s), 3);
    // 6 is the five counts plus notes (3); status, archive_connected and argv from the fake are
    // not kept in result.
    EXPECT_EQ(report.result.size(), 6);
}

TEST_F(ImporterRunTest, FailedAndKilledRunsAreRejected)
{
    // The fake prints a complete report with error_code and exits 1. The report is rejected, yet
    // the code is still read.
    const MNImportReport failed =
        MNImportReport::fromRun(runToEnd(MNImporterCommand::importRequest({u"/x/fails.zip"_s}, false)));
    EXPECT_FALSE(failed.accepted);
    EXPECT_EQ(failed.error_code, u"unsafe_zip_member"_s);

    // The fake writes an unfinished object and then SIGKILLs itself, so the outcome is Crashed and
    // nothing is accepted.
    const MNScriptResult killed = runToEnd(MNImporterCommand::importRequest({u"/x/crash.zip"_s}, false));
    EXPECT_EQ(killed.outcome, MNScriptResult::Outcome::Crashed);
    EXPECT_FALSE(MNImportReport::fromRun(killed).accepted);
}
