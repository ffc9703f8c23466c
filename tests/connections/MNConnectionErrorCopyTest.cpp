/*
 * Checks the user-facing texts for connection failure codes in English and Polish, and checks that
 * MNConnectionsModel::errorCopy gives the same text as MNConnectionErrorCopy::text. A table pins
 * exact strings. It covers the fallback that names the code when a language has no text of its
 * own, and the wording used when there is no code at all. A second test walks a fixed list of 37
 * codes and counts how many have English text. A third asks a Python helper for every code,
 * diagnostics detail and tunnel state the connections script can print, and checks that each has
 * its own text.
 */
#include "connections/MNConnectionErrorCopy.h"
#include "connections/MNConnectionsModel.h"
#include "connections/MNDiagnosticsText.h"
#include "connections/MNTunnelSection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// One row of the table. A code of nullopt stands for a reply with no error field; expected is the
// exact text for that code and language.
struct Case
{
    std::optional<QString> code;
    bool isPL;
    QString expected;
};

} // namespace

TEST(ConnectionErrorCopy, TextsAndFallbacks)
{
    // The rows show which branch each input takes. unsafe_config has Polish text, but in English
    // it falls back to the prefix plus the code. An empty code gives the prefix with nothing after
    // it, while nullopt gives the "unknown error" wording. The upper-case and trailing-space rows
    // show that lookup matches the code exactly.
    const Case cases[] = {
        {u"tunnel_invalid_key"_s, false,
         u"Invalid API key. Use a restricted runtime key from OpenAI Platform."_s},
        {u"tunnel_invalid_key"_s, true,
         u"Nieprawidłowy klucz API. Skopiuj ograniczony klucz z OpenAI Platform."_s},
        {u"unsafe_config"_s, true, u"Nie można bezpiecznie zmienić pliku ustawień klienta."_s},
        {u"unsafe_config"_s, false, u"Operation could not complete: unsafe_config"_s},
        {u"tunnel_rollback_failed"_s, false, u"Operation could not complete: tunnel_rollback_failed"_s},
        {u"bridge_missing"_s, false, u"The app's local MCP server components are missing. Reinstall Mnemora."_s},
        {u"internal_error"_s, true,
         u"Moduł połączeń napotkał nieoczekiwany błąd. Spróbuj ponownie lub uruchom diagnostykę."_s},
        {u"client_not_installed"_s, false, u"This AI client is not installed."_s},
        {u"client_not_installed"_s, true, u"Nie znaleziono tego klienta AI na komputerze."_s},
        {u"gemini_policy_blocked"_s, false,
         u"Gemini CLI settings block this MCP server. Review the allowed and excluded MCP server lists."_s},
        {u"tunnel_existing_setup"_s, false,
         u"A tunnel is already configured; existing settings were not changed."_s},
        {u"tunnel_rollback_failed"_s, true,
         u"UWAGA: nie udało się przywrócić działającej usługi. Zachowano prywatną kopię profilu — skontaktuj się z pomocą TELVIK."_s},
        {u"no_such_code"_s, true, u"Nie udało się ukończyć: no_such_code"_s},
        {u"no_such_code"_s, false, u"Operation could not complete: no_such_code"_s},
        {std::nullopt, true, u"Nie udało się ukończyć: nieznany błąd"_s},
        {std::nullopt, false, u"Operation could not complete: unknown error"_s},
        {u""_s, false, u"Operation could not complete: "_s},
        {u""_s, true, u"Nie udało się ukończyć: "_s},
        {u"CLIENT_NOT_INSTALLED"_s, false, u"Operation could not complete: CLIENT_NOT_INSTALLED"_s},
        {u"client_not_installed "_s, true, u"Nie udało się ukończyć: client_not_installed "_s},
    };
    for (const Case &c : cases) {
        // The streamed code and language name the failing row, since the same code appears once
        // per language.
        EXPECT_EQ(MNConnectionErrorCopy::text(c.code, c.isPL), c.expected)
            << c.code.value_or(u"<none>"_s).toStdString() << (c.isPL ? " pl" : " en");
        // Both entry points are checked against the same expected text, so the model's copy cannot
        // drift from the shared table.
        EXPECT_EQ(MNConnectionsModel::errorCopy(c.code, c.isPL), c.expected);
    }
}

namespace {

// Polish is the complete table; English has no text for these codes and falls
// back to naming the code.
const QStringList polishOnlyCodes{
    u"repair_confirmation_required"_s, u"unsafe_config"_s, u"codex_add_failed"_s,
    u"client_command_failed"_s, u"not_our_registration"_s, u"tunnel_unsafe_path"_s,
    u"tunnel_client_missing"_s, u"tunnel_doctor_failed"_s, u"tunnel_agent_start_failed"_s,
    u"unsafe_tunnel_directory"_s, u"tunnel_command_failed"_s, u"tunnel_not_ready_for_upgrade"_s,
    u"tunnel_unrecognized_target"_s, u"tunnel_profile_changed"_s, u"tunnel_upgrade_restart_failed"_s,
    u"tunnel_upgrade_not_ready"_s, u"tunnel_rollback_failed"_s};

// Checks one code. Polish must never fall back to the generic prefix. English must fall back, to
// exactly the prefix plus the code, when the code is in polishOnlyCodes, and must have its own
// text otherwise. `what` is prepended to failure output to say where the code came from.
void expectTexts(const QString &code, const std::string &what)
{
    EXPECT_FALSE(MNConnectionErrorCopy::text(code, true).startsWith(u"Nie udało się ukończyć: "))
        << what << code.toStdString();
    const QString english = MNConnectionErrorCopy::text(code, false);
    if (polishOnlyCodes.contains(code))
        EXPECT_EQ(english, u"Operation could not complete: "_s + code) << what << code.toStdString();
    else
        EXPECT_FALSE(english.startsWith(u"Operation could not complete: ")) << what << code.toStdString();
}

} // namespace

// The 37 codes minus the 17 in polishOnlyCodes leave the 20 that English must cover.
TEST(ConnectionErrorCopy, EveryPolishCodeIsKnownAndEnglishCoversTwenty)
{
    const QStringList codes{
        u"move_app_to_applications"_s, u"client_not_installed"_s, u"client_config_conflict"_s,
        u"gemini_policy_blocked"_s, u"repair_confirmation_required"_s, u"invalid_json_config"_s,
        u"invalid_mcp_config"_s, u"unsafe_config"_s, u"bridge_not_responding"_s,
        u"bridge_test_failed"_s, u"codex_add_failed"_s, u"client_command_failed"_s,
        u"not_our_registration"_s, u"tunnel_setup_needed"_s, u"tunnel_invalid_input"_s,
        u"tunnel_invalid_id"_s, u"tunnel_invalid_key"_s, u"tunnel_existing_setup"_s,
        u"tunnel_binary_missing"_s, u"tunnel_binary_invalid"_s, u"tunnel_unsafe_path"_s,
        u"tunnel_client_missing"_s, u"tunnel_doctor_failed"_s, u"tunnel_stop_manual_first"_s,
        u"tunnel_agent_conflict"_s, u"tunnel_agent_start_failed"_s, u"unsafe_tunnel_directory"_s,
        u"tunnel_command_failed"_s, u"tunnel_not_ready_for_upgrade"_s,
        u"tunnel_unrecognized_target"_s, u"tunnel_profile_changed"_s,
        u"tunnel_upgrade_restart_failed"_s, u"tunnel_upgrade_not_ready"_s,
        u"tunnel_rollback_failed"_s, u"bridge_missing"_s, u"unsupported_action"_s,
        u"internal_error"_s};
    // Pins the list length so that adding or removing a code forces the English count below to be
    // revisited.
    ASSERT_EQ(codes.size(), 37);
    int english = 0;
    for (const QString &code : codes) {
        expectTexts(code, "");
        // Counts English coverage on its own, so the total is checked and not just each code's
        // side of the split.
        if (!MNConnectionErrorCopy::text(code, false).startsWith(u"Operation could not complete: "))
            ++english;
    }
    EXPECT_EQ(english, 20);
}

// The codes come from the connections script's own source (read by a helper
// beside the engine tests), so a code added there without a text here fails.
TEST(ConnectionErrorCopy, EveryCodeTheScriptCanPrintHasItsTexts)
{
    // Runs the helper with the configured Python 3 in isolated mode (-I) without writing bytecode
    // (-B), passing the engine resource directory to read. Its stdout is expected to be one JSON
    // object with the arrays errors, details and tunnel_states.
    QProcess helper;
    helper.start(QStringLiteral(MNEMORA_PYTHON3),
                 {u"-I"_s, u"-B"_s, QStringLiteral(MNEMORA_SOURCE_DIR "/tests/engine/connection_codes.py"),
                  QStringLiteral(MNEMORA_SOURCE_RESOURCES "/engine")});
    // Waits at most 60 seconds. Stopping here on a hang or non-zero exit keeps empty or partial
    // output from being parsed into vacuous passes.
    ASSERT_TRUE(helper.waitForFinished(60000));
    ASSERT_EQ(helper.exitCode(), 0);
    const QJsonObject codes = QJsonDocument::fromJson(helper.readAllStandardOutput()).object();
    const QJsonArray errors = codes.value(u"errors"_s).toArray();
    const QJsonArray details = codes.value(u"details"_s).toArray();
    const QJsonArray states = codes.value(u"tunnel_states"_s).toArray();
    // The lower bounds catch a helper that finds nothing, which would let the loops below pass
    // without checking anything. The tunnel state count is exact.
    ASSERT_GT(errors.size(), 30);
    ASSERT_GT(details.size(), 15);
    ASSERT_EQ(states.size(), 6);
    for (const QJsonValue &value : errors)
        expectTexts(value.toString(), "error ");
    for (const QJsonValue &value : details) {
        const QString detail = value.toString();
        // Details that checkDescription does not recognise get the generic "configuration
        // unavailable" wording. Every detail the script prints must get something else, in each
        // language.
        EXPECT_NE(MNDiagnosticsText::checkDescription(detail, false), u"Configuration unavailable")
            << "detail " << detail.toStdString();
        EXPECT_NE(MNDiagnosticsText::checkDescription(detail, true), u"Nie można sprawdzić konfiguracji")
            << "detail " << detail.toStdString();
    }
    // A state nobody knows yields the fallback status text that each real state is compared
    // against.
    MNTunnelInfo unknown;
    unknown.state = u"no_such_state"_s;
    for (const QJsonValue &value : states) {
        MNTunnelInfo tunnel;
        tunnel.state = value.toString();
        if (tunnel.state == u"tunnel_setup_needed")
            continue;  // the one state that shares the fallback's text
        EXPECT_NE(MNTunnelSection::statusText(tunnel, false), MNTunnelSection::statusText(unknown, false))
            << "state " << tunnel.state.toStdString();
        EXPECT_NE(MNTunnelSection::statusText(tunnel, true), MNTunnelSection::statusText(unknown, true))
            << "state " << tunnel.state.toStdString();
    }
}
