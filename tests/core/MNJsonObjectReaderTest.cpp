/*
 * These tests cover MNJsonObjectReader over parsed reports: how integers are judged, how keys are
 * matched, and how each reader records failures. Every reader wraps one parsed object. Its
 * accessors return std::nullopt when a member is absent or of the wrong kind, and they mark that
 * reader failed when a value is invalid or a required member is missing.
 */
#include "core/MNJsonObjectReader.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// If parsing fails, the test records a failure and reads an empty object instead, so the remaining
// checks still run.
MNJsonObjectReader readerOf(const QByteArray &text)
{
    const std::optional<MNReportJson> document = MNReportJson::parse(text);
    EXPECT_TRUE(document.has_value()) << text.constData();
    return MNJsonObjectReader(document.value_or(*MNReportJson::parse("{}")));
}

} // namespace

// 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, and 9223372036854775808 is one
// past the largest qint64, so only the number text decides each case.
TEST(MNJsonObjectReader, NestedIntegersAreDecidedOnTheirOwnText)
{
    // The parser rounds both of these to a whole double; only their text tells.
    MNJsonObjectReader root = readerOf(R"({"list": [{"n": 9007199254740993}, {"n": 2.0000000000000001},
        {"n": 2.0}, {"n": 9223372036854775808}, {"n": true}, {"n": "1"}],
        "deep": {"a": {"b": [[0, 1e2]]}}})");
    std::optional<QList<MNJsonObjectReader>> list = root.objects(u"list", true);
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 6);
    const std::optional<qint64> expected[] = {9007199254740993LL, std::nullopt, 2, std::nullopt,
                                              std::nullopt, std::nullopt};
    for (qsizetype i = 0; i < list->size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*list)[i].integer(u"n", true), expected[i]);
        // A bad member marks only the element reader it was read from; the root reader stays
        // unfailed.
        EXPECT_EQ((*list)[i].failed(), !expected[i].has_value());
    }
    EXPECT_FALSE(root.failed());

    // Objects nested two levels deep stay reachable by chaining, and an array of arrays inside one
    // is kept as raw JSON.
    std::optional<MNJsonObjectReader> a = root.object(u"deep")->object(u"a");
    ASSERT_TRUE(a.has_value());
    EXPECT_TRUE(a->json().value(u"b").isArray());
}

TEST(MNJsonObjectReader, KeysThatLookLikePathsStayApart)
{
    // Keys written like path segments, escaped keys and repeated keys: each number
    // is found where the parser put its value.
    MNJsonObjectReader root = readerOf(R"({"x1:a": 1.5, "x": {"a": 7}, "k[0]": 2.5, "k": [{"z": 1}],
        "\u0071": 3, "twice": {"n": 1.5}, "twice": {"n": 4}})");
    // The key "x1:a" does not shadow member a of object x, and "k[0]" is not read as an index into
    // k.
    EXPECT_EQ(root.object(u"x")->integer(u"a"), 7);
    EXPECT_EQ(root.integer(u"q"), 3);
    // When a key repeats, the last value is the one found.
    EXPECT_EQ(root.object(u"twice")->integer(u"n"), 4);
    EXPECT_EQ(root.objects(u"k")->first().integer(u"z"), 1);
    EXPECT_FALSE(root.failed());
}

// A null or absent optional member gives std::nullopt without failing. The same member read as
// required fails the reader.
TEST(MNJsonObjectReader, RequiredOptionalAndWrongKinds)
{
    MNJsonObjectReader optional = readerOf(R"({"t": null, "o": null})");
    EXPECT_EQ(optional.text(u"t"), std::nullopt);
    EXPECT_EQ(optional.text(u"missing"), std::nullopt);
    EXPECT_EQ(optional.object(u"o"), std::nullopt);
    EXPECT_FALSE(optional.failed());

    struct Case
    {
        const char *text;
        const char *why;
    };
    const Case refused[] = {
        {R"({})", "required text missing"},
        {R"({"t": null})", "required text null"},
        {R"({"t": 1})", "text of another kind"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.why);
        MNJsonObjectReader reader = readerOf(c.text);
        EXPECT_EQ(reader.text(u"t", true), std::nullopt);
        EXPECT_TRUE(reader.failed());
    }

    // One non-object element rejects the whole list.
    MNJsonObjectReader mixed = readerOf(R"({"list": [{}, 3]})");
    EXPECT_EQ(mixed.objects(u"list"), std::nullopt);
    EXPECT_TRUE(mixed.failed());
    // One non-integer value, here 2.5, rejects the whole map and fails the reader, while a map of
    // whole numbers comes back complete.
    MNJsonObjectReader maps = readerOf(R"({"map": {"a": 1, "b": 2.5}, "ok": {"a": 1, "b": -2}})");
    EXPECT_EQ(maps.integers(u"ok"), (QMap<QString, qint64>{{u"a"_s, 1}, {u"b"_s, -2}}));
    EXPECT_FALSE(maps.failed());
    EXPECT_EQ(maps.integers(u"map"), std::nullopt);
    EXPECT_TRUE(maps.failed());
}
