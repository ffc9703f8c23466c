/*
 * Turns the check ids, detail codes and states of a diagnostic report into display words, and
 * builds the plain-text support report. Check ids and detail codes are looked up in two constant
 * tables by a linear search, and each table has its own generic fallback. A single function maps
 * each state to a word, a symbol name and a tone. The report function reuses these lookups, so
 * each check line in the report carries the same words the lookup functions return.
 */
#include "connections/MNDiagnosticsText.h"

#include "core/MNText.h"

#include <QStringList>
#include <QStringView>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// A lookup key paired with its Polish and English text; the string views let both tables stay
// constexpr.
struct Entry
{
    QStringView key;
    MNText text;
};

// The size in the template argument has to be raised when an entry is added, since an extra
// initializer does not compile.
constexpr std::array<Entry, 8> labels{{
    {u"app_location", {u"Miejsce instalacji", u"Installation location"}},
    {u"bundled_runtime", {u"Moduły aplikacji", u"App runtime"}},
    {u"local_mcp", {u"Lokalny MCP", u"Local MCP"}},
    {u"client_codex", {u"OpenAI Codex", u"OpenAI Codex"}},
    {u"client_claude", {u"Claude", u"Claude"}},
    {u"client_gemini", {u"Gemini (Gemini CLI)", u"Gemini (Gemini CLI)"}},
    {u"client_cursor", {u"Cursor", u"Cursor"}},
    {u"client_chatgpt_tunnel", {u"ChatGPT Tunnel", u"ChatGPT Tunnel"}},
}};

// The two location texts name a permanent install location, where the
// original named the Applications folder.
constexpr std::array<Entry, 22> descriptions{{
    {u"applications_folder", {u"Aplikacja w stałym miejscu instalacji", u"Installed in a permanent location"}},
    {u"move_app_to_applications", {u"Przenieś aplikację do stałego miejsca instalacji",
                                   u"Move the app to a permanent location"}},
    {u"bridge_files_present", {u"Komponenty obecne", u"Components present"}},
    {u"bridge_missing", {u"Brak komponentów", u"Missing components"}},
    {u"readonly_status_verified", {u"Odpowiada tylko do odczytu", u"Read-only status responds"}},
    {u"bridge_test_failed", {u"Brak prawidłowej odpowiedzi", u"No valid response"}},
    {u"not_tested", {u"Nie można sprawdzić", u"Could not test"}},
    {u"connected", {u"Połączono", u"Connected"}},
    {u"needs_repair", {u"Wymaga naprawy", u"Needs repair"}},
    {u"ready_to_connect", {u"Gotowe do połączenia", u"Ready to connect"}},
    {u"not_installed", {u"Nie wykryto aplikacji", u"App not detected"}},
    {u"configuration_conflict", {u"Konflikt konfiguracji", u"Configuration conflict"}},
    {u"tunnel_ready", {u"Tunel lokalny gotowy", u"Local tunnel ready"}},
    {u"tunnel_ready_other_install", {u"Tunel działa z inną wersją aplikacji",
                                     u"Tunnel uses another app version"}},
    {u"tunnel_autostart_needed", {u"Włącz autostart tunelu", u"Enable tunnel autostart"}},
    {u"tunnel_autostart_stopped", {u"Autostart włączony, tunel nie działa", u"Autostart on, tunnel not running"}},
    {u"tunnel_starting_or_unavailable", {u"Tunel jeszcze niegotowy", u"Tunnel not yet ready"}},
    {u"tunnel_setup_needed", {u"Wymaga konfiguracji konta", u"Account setup required"}},
    {u"tunnel_status_unavailable", {u"Nie można odczytać statusu tunelu", u"Tunnel status unavailable"}},
    // A client whose settings file the script cannot read.
    {u"invalid_json_config", {u"Plik ustawień zawiera błędny JSON", u"Settings file has invalid JSON"}},
    {u"invalid_mcp_config", {u"Nieznany format ustawień MCP", u"MCP settings in an unknown format"}},
    {u"unsafe_config", {u"Nie można bezpiecznie odczytać pliku ustawień", u"Settings file cannot be read safely"}},
}};

// Linear search with an exact, case-sensitive comparison. The first matching entry wins, so a
// duplicated key hides its later copy. A key with no match returns the fallback in the chosen
// language.
template<std::size_t N>
QString lookup(const std::array<Entry, N> &table, const QString &key, bool isPL, const MNText &fallback)
{
    for (const Entry &entry : table) {
        if (entry.key == key)
            return entry.text.in(isPL);
    }
    return fallback.in(isPL);
}

} // namespace

QString MNDiagnosticsText::checkLabel(const QString &id, bool isPL)
{
    // An id that is not in the table, such as "client_foo", gives "Unknown check" in English.
    return lookup(labels, id, isPL, {u"Nieznany test", u"Unknown check"});
}

QString MNDiagnosticsText::checkDescription(const QString &detail, bool isPL)
{
    // This fallback differs from the "not_tested" text, so an unknown detail code can be told
    // apart from a check that could not run.
    return lookup(descriptions, detail, isPL, {u"Nie można sprawdzić konfiguracji", u"Configuration unavailable"});
}

namespace {

// How one state is shown: the report word, a symbol name and the colour tone.
struct StateLook
{
    QStringView word;
    QStringView symbol;
    MNDiagnosticsText::Tone tone;
};

// Any state but these three is information.
StateLook stateLook(const QString &state)
{
    // Matches only the exact lower-case words, so "PASS" or "Pass" falls through to INFO. "warn"
    // has the same secondary tone as info and differs only in its word and symbol.
    if (state == u"pass")
        return {u"PASS", u"checkmark.circle.fill", MNDiagnosticsText::Tone::green};
    if (state == u"fail")
        return {u"FAIL", u"xmark.circle.fill", MNDiagnosticsText::Tone::red};
    if (state == u"warn")
        return {u"WARN", u"exclamationmark.triangle.fill", MNDiagnosticsText::Tone::secondary};
    return {u"INFO", u"info.circle", MNDiagnosticsText::Tone::secondary};
}

} // namespace

QString MNDiagnosticsText::stateWord(const QString &state)
{
    // All three accessors run the same comparison, so they always agree for one state.
    return stateLook(state).word.toString();
}

QString MNDiagnosticsText::stateSymbol(const QString &state)
{
    return stateLook(state).symbol.toString();
}

MNDiagnosticsText::Tone MNDiagnosticsText::stateTone(const QString &state)
{
    return stateLook(state).tone;
}

QString MNDiagnosticsText::archiveLine(const MNDiagnosticReport &report, bool isPL)
{
    // Both counts must be present; a report with conversations but no nodes gives an empty line
    // rather than half a line. A zero that is present still prints: 0 and 5 give "Local archive: 0
    // conversations, 5 items.".
    if (!report.conversations || !report.nodes)
        return {};
    return MNText{u"Archiwum lokalne: %1 rozmów, %2 elementów.", u"Local archive: %1 conversations, %2 items."}
        .in(isPL)
        .arg(*report.conversations)
        .arg(*report.nodes);
}

QString MNDiagnosticsText::report(const MNDiagnosticReport &report, bool isPL)
{
    // These eight fixed lines never depend on isPL; only the check labels and descriptions below
    // are translated.
    QStringList lines{
        u"TELVIK MNEMORA - LOCAL DIAGNOSTICS"_s,
        u"Schema: "_s + QString::number(report.schema),
        u"App build: "_s + report.app_build,
        u"Diagnostics operation read-only: "_s + (report.read_only ? u"YES"_s : u"NO"_s),
        u"Conversation contents included: NO"_s,
        u"User paths or client credentials included: NO"_s,
        u"Network synchronization checked: NO"_s,
        u"Client states verify configuration only, not live client tool calls"_s,
    };
    // Same both-counts rule as archiveLine, but the wording here says "nodes" where archiveLine
    // says "items".
    if (report.conversations && report.nodes) {
        lines << u"Local archive totals: "_s + QString::number(*report.conversations)
                     + u" conversations; "_s + QString::number(*report.nodes) + u" nodes"_s;
    }
    for (const MNDiagnosticCheck &check : report.checks) {
        // Example: state "pass", id "local_mcp" and detail "readonly_status_verified" in English
        // give "PASS | Local MCP | Read-only status responds".
        lines << stateWord(check.state) + u" | "_s + checkLabel(check.id, isPL) + u" | "_s
                     + checkDescription(check.detail, isPL);
    }
    // join puts line feeds only between lines, and the added one ends the text. Two checks plus
    // both counts give 11 lines and 11 line feeds.
    return lines.join(u'\n') + u'\n';
}
