/*
 * Tests MNConnectionReply::decode, which turns the connections script's standard output into a
 * typed reply or into nothing. A parameterised suite feeds whole outputs and checks only whether
 * decoding succeeds. It pins the rule that any malformed part rejects the entire reply rather than
 * yielding a partial one: extra text, a wrong type, a missing required key, or an integer with a
 * fraction or out of range. Three plain tests then check that the decoded fields hold the exact
 * values, including an integer a double cannot represent, and that absent optionals stay empty.
 */
#include "connections/MNConnectionReply.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// name becomes the test's name through caseName, so each must be unique and usable as a gtest
// name. readable says whether decode should return a value.
struct ReplyCase
{
    const char *name;
    QByteArray output;
    bool readable;
};

// Names instantiated tests after the row rather than by index, so a failure points at the case
// directly.
std::string caseName(const ::testing::TestParamInfo<ReplyCase> &info)
{
    return info.param.name;
}

// A tunnel object holding every key the decoder requires. Tests embed it whole, or change or drop
// one key to show that a single fault rejects it.
const QByteArray tunnelJson = R"({"state":"tunnel_ready","configured":true,"client_installed":true,
    "autostart_installed":false,"autostart_active":false,"local_ready":true,
    "target_matches_current_app":true,"chatgpt_tool_call_verified":false})";

class ReplyAcceptance : public ::testing::TestWithParam<ReplyCase>
{
};

} // namespace

// Only presence is compared here; field values are checked by the plain tests further down.
TEST_P(ReplyAcceptance, WholeReplyOrNothing)
{
    EXPECT_EQ(MNConnectionReply::decode(GetParam().output).has_value(), GetParam().readable)
        << GetParam().output.constData();
}

// null for an optional counts as absent, but null for ok fails. Integer fields accept a fraction
// or exponent only when the written number is exactly whole: 2.0 and 1e3 pass, 2.5 fails.
// 2.0000000000000001 fails even though it rounds to 2.0 as a double, so the digits are checked and
// not a parsed double. The int64 maximum passes, one more fails. One bad client or check element
// rejects the reply.
INSTANTIATE_TEST_SUITE_P(
    Connections, ReplyAcceptance,
    ::testing::Values(
        ReplyCase{"OkOnly", R"({"ok":true})", true},
        ReplyCase{"UnknownKeysIgnored", R"({"ok":false,"extra":[1,{"x":null}],"error":"x"})", true},
        ReplyCase{"NullOptionalIsAbsent", R"({"ok":true,"clients":null,"nodes":null,"tunnel":null})", true},
        ReplyCase{"SurroundingWhiteSpace", " \n{\"ok\":true}\n", true},
        ReplyCase{"EmptyOutput", "", false},
        ReplyCase{"TrailingText", R"({"ok":true} done)", false},
        ReplyCase{"TwoObjects", R"({"ok":true}{"ok":true})", false},
        ReplyCase{"Array", R"([{"ok":true}])", false},
        ReplyCase{"TruncatedByCrash", R"({"ok":true,"clients":[{"id":"codex")", false},
        ReplyCase{"MissingOk", R"({"clients":[]})", false},
        ReplyCase{"NullOk", R"({"ok":null})", false},
        ReplyCase{"OkAsString", R"({"ok":"true"})", false},
        ReplyCase{"OkAsNumber", R"({"ok":1})", false},
        ReplyCase{"ErrorAsNumber", R"({"ok":false,"error":3})", false},
        ReplyCase{"ChangedAsString", R"({"ok":true,"changed":"yes"})", false},
        ReplyCase{"LocationAsNumber", R"({"ok":true,"app_location_ok":0})", false},
        ReplyCase{"IntegralWithFraction", R"({"ok":true,"conversations":2.0,"nodes":1e3})", true},
        ReplyCase{"Fraction", R"({"ok":true,"conversations":2.5})", false},
        ReplyCase{"FractionBelowDoublePrecision", R"({"ok":true,"nodes":2.0000000000000001})", false},
        ReplyCase{"BooleanForInteger", R"({"ok":true,"nodes":true})", false},
        ReplyCase{"StringForInteger", R"({"ok":true,"nodes":"4"})", false},
        ReplyCase{"Beyond64Bits", R"({"ok":true,"nodes":9223372036854775808})", false},
        ReplyCase{"Largest64Bit", R"({"ok":true,"nodes":9223372036854775807})", true},
        ReplyCase{"ClientsNotArray", R"({"ok":true,"clients":{}})", false},
        ReplyCase{"ClientElementNotObject", R"({"ok":true,"clients":["codex"]})", false},
        ReplyCase{"ClientMissingInstalled", R"({"ok":true,"clients":[{"id":"codex","state":"connected"}]})", false},
        ReplyCase{"ClientInstalledAsString",
             R"({"ok":true,"clients":[{"id":"codex","installed":"yes","state":"connected"}]})", false},
        ReplyCase{"SecondClientBroken",
             R"({"ok":true,"clients":[{"id":"codex","installed":true,"state":"connected"},
                                      {"id":7,"installed":true,"state":"connected"}]})", false},
        ReplyCase{"TunnelComplete", R"({"ok":true,"tunnel":)" + tunnelJson + "}", true},
        ReplyCase{"TunnelMissingKey", R"({"ok":true,"tunnel":{"state":"tunnel_ready"}})", false},
        ReplyCase{"TunnelBooleanAsNumber",
             R"({"ok":true,"tunnel":)" + QByteArray(tunnelJson).replace("\"local_ready\":true", "\"local_ready\":1") + "}",
             false},
        ReplyCase{"TunnelNotObject", R"({"ok":true,"tunnel":"tunnel_ready"})", false},
        ReplyCase{"DiagnosticsComplete",
             R"({"ok":true,"diagnostics":{"schema":1,"app_build":"7","read_only":true,"checks":[],"nodes":3}})", true},
        ReplyCase{"DiagnosticsMissingChecks",
             R"({"ok":true,"diagnostics":{"schema":1,"app_build":"7","read_only":true}})", false},
        ReplyCase{"DiagnosticsSchemaFraction",
             R"({"ok":true,"diagnostics":{"schema":1.5,"app_build":"7","read_only":true,"checks":[]}})", false},
        ReplyCase{"DiagnosticsSchemaBelowDoublePrecision",
             R"({"ok":true,"diagnostics":{"schema":1.0000000000000001,"app_build":"7","read_only":true,"checks":[]}})",
             false},
        ReplyCase{"DiagnosticsCountFractionBelowDoublePrecision",
             R"({"ok":true,"diagnostics":{"schema":1,"app_build":"7","read_only":true,"checks":[],
                 "nodes":3.0000000000000001}})", false},
        ReplyCase{"DiagnosticsCountsIntegralWithExponent",
             R"({"ok":true,"diagnostics":{"schema":1e0,"app_build":"7","read_only":true,"checks":[],
                 "conversations":2.50e1,"nodes":9007199254740993}})", true},
        ReplyCase{"DiagnosticsSchemaBoolean",
             R"({"ok":true,"diagnostics":{"schema":true,"app_build":"7","read_only":true,"checks":[]}})", false},
        ReplyCase{"DiagnosticsOptionalCountWrongType",
             R"({"ok":true,"diagnostics":{"schema":1,"app_build":"7","read_only":true,"checks":[],"conversations":"2"}})",
             false},
        ReplyCase{"DiagnosticsCheckDetailMissing",
             R"({"ok":true,"diagnostics":{"schema":1,"app_build":"7","read_only":true,
                 "checks":[{"id":"a","state":"pass","detail":"d"},{"id":"b","state":"fail"}]}})", false},
        ReplyCase{"DiagnosticsCheckStateNumber",
             R"({"ok":true,"diagnostics":{"schema":1,"app_build":"7","read_only":true,
                 "checks":[{"id":"a","state":0,"detail":"d"}]}})", false}),
    caseName);

// 2.50e1 must come out as 25. 9007199254740993.0 is 2^53 + 1, which a double rounds to 2^53, so
// getting every digit back shows the integer is read from the number's text.
TEST(ConnectionReply, NestedIntegersKeepEveryDigit)
{
    const auto reply = MNConnectionReply::decode(
        R"({"ok":true,"diagnostics":{"schema":1e0,"app_build":"7","read_only":true,"checks":[],
            "conversations":2.50e1,"nodes":9007199254740993.0}})");
    ASSERT_TRUE(reply);
    ASSERT_TRUE(reply->diagnostics);
    EXPECT_EQ(reply->diagnostics->schema, 1);
    EXPECT_EQ(reply->diagnostics->conversations, 25);
    EXPECT_EQ(reply->diagnostics->nodes, Q_INT64_C(9007199254740993));
}

// Fills every top-level and nested field with values other than defaults. The client state "weird"
// shows any string is accepted as a state, and nodes of -3 shows negatives are allowed.
TEST(ConnectionReply, CarriesEveryField)
{
    const auto reply = MNConnectionReply::decode(
        R"({"ok":false,"error":"unsafe_config","app_location_ok":true,"changed":true,
            "restart_client":false,"conversations":12,"nodes":-3,
            "clients":[{"id":"codex","installed":true,"state":"connected"},
                       {"id":"cursor","installed":false,"state":"weird"}],
            "tunnel":)" + tunnelJson + R"(,
            "diagnostics":{"schema":2,"app_build":"1.4-9","read_only":true,"conversations":5,
                           "checks":[{"id":"bridge","state":"warn","detail":"slow"}]}})");
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->error, u"unsafe_config");
    EXPECT_EQ(reply->app_location_ok, true);
    EXPECT_EQ(reply->changed, true);
    EXPECT_EQ(reply->restart_client, false);
    EXPECT_EQ(reply->conversations, 12);
    EXPECT_EQ(reply->nodes, -3);
    ASSERT_TRUE(reply->clients);
    ASSERT_EQ(reply->clients->size(), 2);
    EXPECT_EQ(reply->clients->at(1), (MNClientInfo{QStringLiteral("cursor"), false, QStringLiteral("weird")}));
    ASSERT_TRUE(reply->tunnel);
    EXPECT_EQ(reply->tunnel->state, u"tunnel_ready");
    EXPECT_TRUE(reply->tunnel->client_installed);
    EXPECT_FALSE(reply->tunnel->autostart_installed);
    EXPECT_TRUE(reply->tunnel->target_matches_current_app);
    ASSERT_TRUE(reply->diagnostics);
    EXPECT_EQ(reply->diagnostics->schema, 2);
    EXPECT_EQ(reply->diagnostics->app_build, u"1.4-9");
    EXPECT_EQ(reply->diagnostics->conversations, 5);
    // Diagnostics has its own optional nodes, left empty here although the top-level nodes is set.
    EXPECT_FALSE(reply->diagnostics->nodes);
    ASSERT_EQ(reply->diagnostics->checks.size(), 1);
    EXPECT_EQ(reply->diagnostics->checks.at(0),
              (MNDiagnosticCheck{QStringLiteral("bridge"), QStringLiteral("warn"), QStringLiteral("slow")}));
}

// Each optional must stay empty rather than default to false, zero or an empty list, so callers
// can tell "not reported" from a real value.
TEST(ConnectionReply, AbsentOptionalsStayAbsent)
{
    const auto reply = MNConnectionReply::decode(R"({"ok":true})");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    EXPECT_FALSE(reply->clients || reply->app_location_ok || reply->changed
                 || reply->restart_client || reply->error || reply->conversations
                 || reply->nodes || reply->diagnostics || reply->tunnel);
}
