/*
 * Checks that MNInspectionReport::fromRun accepts an inspection run only if it finished with exit
 * 0 and printed one JSON object. That object must have status validated_only, archive_connected
 * exactly false, and all five counts as non-negative integers. Any rejection must leave result
 * empty, while a textual error_code is still reported. The second test shows that the optional
 * notes value is added to result without the count checks, or as 0.
 */
#include "import/MNInspectionReport.h"

#include "MNScriptRunFixtures.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The five counts every accepted inspection must carry; validated(counts) is the smallest accepted
// report.
const QByteArray counts =
    R"("conversations": 2, "nodes": 30, "messages": 20, "branch_points": 1, "nontext_messages": 0)";

// Prefixes the two members every accepted inspection needs; members must not start with a comma.
QByteArray validated(const QByteArray &members)
{
    return R"({"status": "validated_only", "archive_connected": false, )" + members + "}";
}

// messages comes last so the raw value needs no trailing comma; the empty_export code shows
// whether error_code outlives a rejection.
QByteArray withMessages(const QByteArray &value)
{
    return validated(R"("conversations": 2, "nodes": 30, "branch_points": 1, "nontext_messages": 0, "error_code": "empty_export", "messages": )" + value);
}

} // namespace

TEST(MNInspectionReport, AcceptanceIsWholeOrNothing)
{
    struct Case
    {
        const char *name;
        MNScriptResult run;
        bool accepted;
        std::optional<QString> errorCode;
    };
    const QString code = u"empty_export"_s;

    // archive_connected must be the literal false: true, a missing key and 0 are all rejected. The
    // import status is rejected even with full counts.
    const std::vector<Case> cases{
        {"complete", finishedRun(validated(counts)), true, std::nullopt},
        {"2.0 is integral", finishedRun(withMessages("2.0")), true, code},
        {"missing key", finishedRun(validated(R"("conversations": 2, "nodes": 30, "branch_points": 1, "nontext_messages": 0, "error_code": "empty_export")")), false, code},
        {"-1", finishedRun(withMessages("-1")), false, code},
        {"2.5", finishedRun(withMessages("2.5")), false, code},
        {"\"3\"", finishedRun(withMessages("\"3\"")), false, code},
        {"true", finishedRun(withMessages("true")), false, code},
        {"null", finishedRun(withMessages("null")), false, code},
        {"1e300", finishedRun(withMessages("1e300")), false, code},
        {"archive connected", finishedRun(R"({"status": "validated_only", "archive_connected": true, )" + counts + "}"), false, std::nullopt},
        {"archive_connected missing", finishedRun(R"({"status": "validated_only", )" + counts + "}"), false, std::nullopt},
        {"archive_connected 0", finishedRun(R"({"status": "validated_only", "archive_connected": 0, )" + counts + "}"), false, std::nullopt},
        {"import status", finishedRun(R"({"status": "managed_import_completed", "archive_connected": false, )" + counts + "}"), false, std::nullopt},
        {"empty output", finishedRun(""), false, std::nullopt},
        {"an array", finishedRun("[" + validated(counts) + "]"), false, std::nullopt},
        {"trailing text", finishedRun(validated(counts) + " x"), false, std::nullopt},
        {"exit 1", finishedRun(validated(counts + R"(, "error_code": "invalid_archive")"), 1), false, u"invalid_archive"_s},
        {"a crash", crashedRun(validated(counts)), false, std::nullopt},
        {"launch failure", notStartedRun(MNScriptResult::Outcome::LaunchFailed), false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MNInspectionReport decoded = MNInspectionReport::fromRun(c.run);
        EXPECT_EQ(decoded.accepted, c.accepted);
        EXPECT_EQ(decoded.error_code, c.errorCode);
        // On rejection nothing of the counts reaches result.
        if (!c.accepted)
            EXPECT_TRUE(decoded.result.isEmpty());
    }
}

// notes is optional. Absent it becomes 0, -2 is kept unchecked, and 1.5 becomes 0, and none of
// these reject the run.
TEST(MNInspectionReport, NotesAreAddedUncheckedOrZero)
{
    const MNInspectionReport bare = MNInspectionReport::fromRun(finishedRun(validated(counts)));
    ASSERT_TRUE(bare.accepted);
    const QMap<QString, qint64> expected{{u"conversations"_s, 2}, {u"nodes"_s, 30}, {u"messages"_s, 20},
        {u"branch_points"_s, 1}, {u"nontext_messages"_s, 0}, {u"notes"_s, 0}};
    EXPECT_EQ(bare.result, expected);

    const MNInspectionReport negative =
        MNInspectionReport::fromRun(finishedRun(validated(counts + R"(, "notes": -2)")));
    ASSERT_TRUE(negative.accepted);
    EXPECT_EQ(negative.result.value(u"notes"_s), -2);

    const MNInspectionReport fraction =
        MNInspectionReport::fromRun(finishedRun(validated(counts + R"(, "notes": 1.5)")));
    ASSERT_TRUE(fraction.accepted);
    EXPECT_EQ(fraction.result.value(u"notes"_s), 0);
}
