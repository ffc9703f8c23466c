#include "connections/MNDiagnosticsText.h"

#include <QStringList>
#include <QStringView>

#include <array>

using namespace Qt::StringLiterals;

namespace {

struct Entry
{
    QStringView key;
    QStringView english;
    QStringView polish;
};

constexpr std::array<Entry, 8> labels{{
    {u"app_location", u"Installation location", u"Miejsce instalacji"},
    {u"bundled_runtime", u"App runtime", u"Moduły aplikacji"},
    {u"local_mcp", u"Local MCP", u"Lokalny MCP"},
    {u"client_codex", u"OpenAI Codex", u"OpenAI Codex"},
    {u"client_claude", u"Claude", u"Claude"},
    {u"client_gemini", u"Gemini (Gemini CLI)", u"Gemini (Gemini CLI)"},
    {u"client_cursor", u"Cursor", u"Cursor"},
    {u"client_chatgpt_tunnel", u"ChatGPT Tunnel", u"ChatGPT Tunnel"},
}};

// The two location texts name a permanent install location, where the
// original named the Applications folder.
constexpr std::array<Entry, 22> descriptions{{
    {u"applications_folder", u"Installed in a permanent location", u"Aplikacja w stałym miejscu instalacji"},
    {u"move_app_to_applications", u"Move the app to a permanent location",
     u"Przenieś aplikację do stałego miejsca instalacji"},
    {u"bridge_files_present", u"Components present", u"Komponenty obecne"},
    {u"bridge_missing", u"Missing components", u"Brak komponentów"},
    {u"readonly_status_verified", u"Read-only status responds", u"Odpowiada tylko do odczytu"},
    {u"bridge_test_failed", u"No valid response", u"Brak prawidłowej odpowiedzi"},
    {u"not_tested", u"Could not test", u"Nie można sprawdzić"},
    {u"connected", u"Connected", u"Połączono"},
    {u"needs_repair", u"Needs repair", u"Wymaga naprawy"},
    {u"ready_to_connect", u"Ready to connect", u"Gotowe do połączenia"},
    {u"not_installed", u"App not detected", u"Nie wykryto aplikacji"},
    {u"configuration_conflict", u"Configuration conflict", u"Konflikt konfiguracji"},
    {u"tunnel_ready", u"Local tunnel ready", u"Tunel lokalny gotowy"},
    {u"tunnel_ready_other_install", u"Tunnel uses another app version",
     u"Tunel działa z inną wersją aplikacji"},
    {u"tunnel_autostart_needed", u"Enable tunnel autostart", u"Włącz autostart tunelu"},
    {u"tunnel_autostart_stopped", u"Autostart on, tunnel not running", u"Autostart włączony, tunel nie działa"},
    {u"tunnel_starting_or_unavailable", u"Tunnel not yet ready", u"Tunel jeszcze niegotowy"},
    {u"tunnel_setup_needed", u"Account setup required", u"Wymaga konfiguracji konta"},
    {u"tunnel_status_unavailable", u"Tunnel status unavailable", u"Nie można odczytać statusu tunelu"},
    // A client whose settings file the script cannot read.
    {u"invalid_json_config", u"Settings file has invalid JSON", u"Plik ustawień zawiera błędny JSON"},
    {u"invalid_mcp_config", u"MCP settings in an unknown format", u"Nieznany format ustawień MCP"},
    {u"unsafe_config", u"Settings file cannot be read safely", u"Nie można bezpiecznie odczytać pliku ustawień"},
}};

template<std::size_t N>
QString lookup(const std::array<Entry, N> &table, const QString &key, bool isPL,
               QStringView fallbackEnglish, QStringView fallbackPolish)
{
    for (const Entry &entry : table) {
        if (entry.key == key)
            return (isPL ? entry.polish : entry.english).toString();
    }
    return (isPL ? fallbackPolish : fallbackEnglish).toString();
}

} // namespace

QString MNDiagnosticsText::checkLabel(const QString &id, bool isPL)
{
    return lookup(labels, id, isPL, u"Unknown check", u"Nieznany test");
}

QString MNDiagnosticsText::checkDescription(const QString &detail, bool isPL)
{
    return lookup(descriptions, detail, isPL, u"Configuration unavailable",
                  u"Nie można sprawdzić konfiguracji");
}

namespace {

struct StateLook
{
    QStringView word;
    QStringView symbol;
    MNDiagnosticsText::Tone tone;
};

// Any state but these three is information.
StateLook stateLook(const QString &state)
{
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
    if (!report.conversations || !report.nodes)
        return {};
    const QString conversations = QString::number(*report.conversations);
    const QString nodes = QString::number(*report.nodes);
    return isPL ? u"Archiwum lokalne: "_s + conversations + u" rozmów, "_s + nodes + u" elementów."_s
                : u"Local archive: "_s + conversations + u" conversations, "_s + nodes + u" items."_s;
}

QString MNDiagnosticsText::report(const MNDiagnosticReport &report, bool isPL)
{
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
    if (report.conversations && report.nodes) {
        lines << u"Local archive totals: "_s + QString::number(*report.conversations)
                     + u" conversations; "_s + QString::number(*report.nodes) + u" nodes"_s;
    }
    for (const MNDiagnosticCheck &check : report.checks) {
        lines << stateWord(check.state) + u" | "_s + checkLabel(check.id, isPL) + u" | "_s
                     + checkDescription(check.detail, isPL);
    }
    return lines.join(u'\n') + u'\n';
}
