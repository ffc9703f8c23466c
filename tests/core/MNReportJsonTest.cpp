/*
 * These tests cover MNReportJson: how it turns JSON number text into an exact qint64, which texts
 * parse as a report, and how its accessors read members by kind. The integer cases are judged on
 * the exact number text and must fit in a qint64.
 */
#include "core/MNReportJson.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

TEST(MNReportJson, IntegralValueOfNumberTexts)
{
    struct Case
    {
        const char *text;
        std::optional<qint64> expected;
    };
    // The exponent is applied to the exact digits: 2.50e1 is 25 and 100e-2 is 1, but 25E-1 is 2.5
    // and is refused. Zero stays zero under any exponent. 1e19 is larger than the qint64 maximum
    // of about 9.22e18, so it is refused.
    const Case cases[] = {
        {"0", 0},
        {"-0", 0},
        {"7", 7},
        {"-3", -3},
        {"2.0", 2},
        {"2.000", 2},
        {"2.50e1", 25},
        {"25E-1", std::nullopt},
        {"1e18", 1000000000000000000LL},
        {"0.0e99999999999999999999", 0},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"9223372036854775807.0", std::numeric_limits<qint64>::max()},
        {"9007199254740993.0", 9007199254740993LL},
        {"2.5", std::nullopt},
        {"2.0000000000000001", std::nullopt},
        {"1e300", std::nullopt},
        {"1e19", std::nullopt},
        {"1e-300", std::nullopt},
        {"100e-2", 1},
        {"01", std::nullopt},
        {"1.", std::nullopt},
        {"+1", std::nullopt},
        {"1e", std::nullopt},
        {"", std::nullopt},
        {"true", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MNReportJson::integralValue(QByteArrayView(c.text)), c.expected);
    }
}

// Only one complete object is a report, with whitespace allowed around it. Arrays, scalars,
// trailing text, a second object and incomplete input are all refused.
TEST(MNReportJson, OnlyOneWholeObjectIsAReport)
{
    const char *refused[] = {"", "   ", "[1,2]", "3", "\"text\"", "null", "{\"a\":1} trailing",
                             "{\"a\":1}{}", "{\"a\":}", "{\"a\":1"};
    for (const char *text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(MNReportJson::parse(QByteArray(text)).has_value());
    }
    EXPECT_TRUE(MNReportJson::parse(QByteArray("\n {\"a\": 1}\n")).has_value());
    EXPECT_TRUE(MNReportJson::parse(QByteArray("{}")).has_value());
}

TEST(MNReportJson, MembersAreReadByKind)
{
    // Brackets and quotes inside the nested strings must not end the nested value. The escaped key
    // reads as "added". For a repeated key, the last value wins even when its kind differs, so
    // "later" ends up as text.
    const QByteArray text = R"({"n": 4, "f": 2.5, "b": true, "z": null, "s": "3",
        "nested": {"n": [1, {"x": "]}"}], "q": "\"}"}, "\u0061dded": 5,
        "twice": 1, "twice": 2, "later": 3, "later": "three", "big": 1e300})";
    const std::optional<MNReportJson> report = MNReportJson::parse(text);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->integer(u"n"), 4);
    EXPECT_EQ(report->integer(u"f"), std::nullopt);
    EXPECT_EQ(report->integer(u"b"), std::nullopt);
    EXPECT_EQ(report->integer(u"z"), std::nullopt);
    EXPECT_EQ(report->integer(u"s"), std::nullopt);
    EXPECT_EQ(report->integer(u"nested"), std::nullopt);
    EXPECT_EQ(report->integer(u"added"), 5);
    EXPECT_EQ(report->integer(u"twice"), 2);
    EXPECT_EQ(report->integer(u"later"), std::nullopt);
    EXPECT_EQ(report->integer(u"big"), std::nullopt);
    EXPECT_EQ(report->integer(u"absent"), std::nullopt);
    EXPECT_EQ(report->text(u"s"), u"3"_s);
    // Each accessor answers only for its own kind, so a number is never returned as text or as a
    // boolean.
    EXPECT_EQ(report->text(u"n"), std::nullopt);
    EXPECT_EQ(report->boolean(u"b"), true);
    EXPECT_EQ(report->boolean(u"n"), std::nullopt);
}
