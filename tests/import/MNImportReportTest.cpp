/*
 * Checks that MNImportReport::fromRun takes a run's report whole or not at all. The run must have
 * finished with exit 0 and printed one JSON object with the completed status. The object must also
 * hold all five counts as non-negative integers that fit in qint64. The table test sends canned
 * runs from the fixtures through fromRun. It also checks that a rejected run leaves every decoded
 * field empty or zero, while a textual error_code is still kept. The second test covers the
 * defaults an accepted report gets and which optional provider, media and notes values survive.
 */
#include "import/MNImportReport.h"

#include "MNScriptRunFixtures.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The five counts every accepted report must carry; report(completeCounts) is the smallest report
// that is accepted.
const QByteArray completeCounts =
    R"("added": 3, "updated": 1, "skipped_deleted": 0, "restored_deleted": 0, "nodes_written": 40)";

// members is spliced in after the status member, so it must not begin with a comma;
// report(completeCounts) gives {"status": "managed_import_completed", "added": 3, ...}.
QByteArray report(const QByteArray &members)
{
    return "{\"status\": \"managed_import_completed\", " + members + "}";
}

// Only the value of "updated" varies, and it goes in as raw JSON text: "2.5" becomes a number,
// "\"3\"" a string. error_code is always present, so each case also shows whether the code
// outlives a rejection.
QByteArray withUpdated(const QByteArray &value)
{
    return report(R"("added": 3, "updated": )" + value
                  + R"(, "skipped_deleted": 0, "restored_deleted": 0, "nodes_written": 40, "error_code": "invalid_archive")");
}

} // namespace

TEST(MNImportReport, AcceptanceIsWholeOrNothing)
{
    struct Case
    {
        const char *name;
        MNScriptResult run;
        bool accepted;
        std::optional<QString> errorCode;
    };
    const QString code = u"invalid_archive"_s;

    // Traced limits: "2.0" passes because it is integral, while "9223372036854775808" is one past
    // the largest qint64 and fails. A complete report still fails under exit 1, a crash, a
    // non-object or trailing text. error_code comes back only when it is text, even for a rejected
    // run.
    const std::vector<Case> cases{
        {"complete", finishedRun(report(completeCounts)), true, std::nullopt},
        {"2.0 is integral", finishedRun(withUpdated("2.0")), true, code},
        {"missing key", finishedRun(report(R"("added": 3, "skipped_deleted": 0, "restored_deleted": 0, "nodes_written": 40, "error_code": "invalid_archive")")), false, code},
        {"-1", finishedRun(withUpdated("-1")), false, code},
        {"2.5", finishedRun(withUpdated("2.5")), false, code},
        {"\"3\"", finishedRun(withUpdated("\"3\"")), false, code},
        {"true", finishedRun(withUpdated("true")), false, code},
        {"null", finishedRun(withUpdated("null")), false, code},
        {"1e300", finishedRun(withUpdated("1e300")), false, code},
        {"2^63", finishedRun(withUpdated("9223372036854775808")), false, code},
        {"wrong status", finishedRun(R"({"status": "failed", "error_code": "empty_export", )" + completeCounts + "}"), false, u"empty_export"_s},
        {"status not text", finishedRun(R"({"status": 1, )" + completeCounts + "}"), false, std::nullopt},
        {"empty output", finishedRun(""), false, std::nullopt},
        {"an array", finishedRun("[" + report(completeCounts) + "]"), false, std::nullopt},
        {"trailing text", finishedRun(report(completeCounts) + "\nTraceback"), false, std::nullopt},
        {"exit 1", finishedRun(report(completeCounts + R"(, "error_code": "unsafe_zip_member")"), 1), false, u"unsafe_zip_member"_s},
        {"a crash", crashedRun(report(completeCounts)), false, std::nullopt},
        {"launch failure", notStartedRun(MNScriptResult::Outcome::LaunchFailed), false, std::nullopt},
        {"missing resource", notStartedRun(MNScriptResult::Outcome::MissingResource), false, std::nullopt},
        {"error_code not text", finishedRun(report(R"("error_code": 7)")), false, std::nullopt},
    };
    for (const Case &c : cases) {
        // Names the failing case in the test output, since every case shares the same
        // expectations.
        SCOPED_TRACE(c.name);
        const MNImportReport decoded = MNImportReport::fromRun(c.run);
        EXPECT_EQ(decoded.accepted, c.accepted);
        EXPECT_EQ(decoded.error_code, c.errorCode);
        // Whole or nothing: no part of a rejected report may reach the summaries or the notes
        // count.
        if (!c.accepted) {
            EXPECT_TRUE(decoded.importReport.isEmpty());
            EXPECT_TRUE(decoded.providerSummary.isEmpty());
            EXPECT_TRUE(decoded.mediaSummary.isEmpty());
            EXPECT_TRUE(decoded.mediaStatus.isEmpty());
            EXPECT_EQ(decoded.notesImported, 0);
        }
    }
}

TEST(MNImportReport, AcceptedReportFillsDefaultsAndKeepsOptionalValues)
{
    const MNImportReport bare = MNImportReport::fromRun(finishedRun(report(completeCounts)));
    ASSERT_TRUE(bare.accepted);
    const QMap<QString, qint64> expectedCounts{{u"added"_s, 3}, {u"updated"_s, 1},
        {u"skipped_deleted"_s, 0}, {u"restored_deleted"_s, 0}, {u"nodes_written"_s, 40}};
    EXPECT_EQ(bare.importReport, expectedCounts);
    // All three providers are present even when the report names none, each at zero.
    const QMap<QString, qint64> noProviders{{u"chatgpt"_s, 0}, {u"claude"_s, 0}, {u"gemini"_s, 0}};
    EXPECT_EQ(bare.providerSummary, noProviders);
    EXPECT_TRUE(bare.mediaSummary.isEmpty());
    EXPECT_EQ(bare.mediaStatus, u"unknown"_s);
    EXPECT_EQ(bare.notesImported, 0);

    // provider_gemini 1.5 and provider_chatgpt true are read as 0 rather than rejecting the
    // report. media_missing -3 is kept, unlike a negative count. media_limited "1" is dropped
    // because it is a string. 5000000000 is kept whole as a qint64, unknown_key is ignored, and
    // notes_total fills notesImported.
    const MNImportReport full = MNImportReport::fromRun(finishedRun(report(completeCounts + R"(,
        "provider_claude": 2, "provider_gemini": 1.5, "provider_chatgpt": true,
        "media_files": 4, "media_missing": -3, "media_limited": "1", "media_stored_bytes": 5000000000,
        "media_status": "partial", "notes_total": 5, "notes_added": 4, "notes_updated": -1, "unknown_key": 9)")));
    ASSERT_TRUE(full.accepted);
    const QMap<QString, qint64> providers{{u"chatgpt"_s, 0}, {u"claude"_s, 2}, {u"gemini"_s, 0}};
    EXPECT_EQ(full.providerSummary, providers);
    const QMap<QString, qint64> media{{u"media_files"_s, 4}, {u"media_missing"_s, -3},
                                      {u"media_stored_bytes"_s, 5000000000LL}};
    EXPECT_EQ(full.mediaSummary, media);
    EXPECT_EQ(full.mediaStatus, u"partial"_s);
    EXPECT_EQ(full.notesImported, 5);
    EXPECT_EQ(full.notesAdded, 4);
    EXPECT_EQ(full.notesUpdated, -1);

    // A media_status that is not text falls back to "unknown", as if it were absent.
    const MNImportReport statusNotText =
        MNImportReport::fromRun(finishedRun(report(completeCounts + R"(, "media_status": 3)")));
    EXPECT_EQ(statusNotText.mediaStatus, u"unknown"_s);
}
