/*
 * Checks the text form of a diagnostic report in English and Polish: the fixed header lines, one
 * line per check built from a state word, a label and a description, and the archive totals line,
 * which appears only once both counts are set. It also pins the fallbacks for unknown states,
 * check ids and description codes, and the tone and symbol each state gets.
 */
#include "connections/MNDiagnosticsText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Builds a read-only report with schema 1, build 42 and one passing local_mcp check; conversations
// and nodes are left untouched, so no totals line is expected from it.
MNDiagnosticReport oneCheck()
{
    MNDiagnosticReport report;
    report.schema = 1;
    report.app_build = u"42"_s;
    report.read_only = true;
    report.checks = {{u"local_mcp"_s, u"pass"_s, u"readonly_status_verified"_s}};
    return report;
}

} // namespace

TEST(DiagnosticsText, ReportLinesInBothLanguages)
{
    const QString fixed = u"TELVIK MNEMORA - LOCAL DIAGNOSTICS\n"
                          "Schema: 1\n"
                          "App build: 42\n"
                          "Diagnostics operation read-only: YES\n"
                          "Conversation contents included: NO\n"
                          "User paths or client credentials included: NO\n"
                          "Network synchronization checked: NO\n"
                          "Client states verify configuration only, not live client tool calls\n"_s;
    EXPECT_EQ(MNDiagnosticsText::report(oneCheck(), false),
              fixed + u"PASS | Local MCP | Read-only status responds\n"_s);
    // With Polish on, only the check line changes; the header lines stay in English, as the shared
    // prefix shows.
    EXPECT_EQ(MNDiagnosticsText::report(oneCheck(), true),
              fixed + u"PASS | Lokalny MCP | Odpowiada tylko do odczytu\n"_s);

    MNDiagnosticReport counted = oneCheck();
    counted.read_only = false;
    counted.conversations = 12;
    // With conversations set but nodes not, neither the report nor archiveLine gives totals, so
    // both counts are needed.
    EXPECT_FALSE(MNDiagnosticsText::report(counted, false).contains(u"Local archive totals"));
    EXPECT_TRUE(MNDiagnosticsText::archiveLine(counted, false).isEmpty());
    counted.nodes = 340;
    const QString report = MNDiagnosticsText::report(counted, false);
    EXPECT_TRUE(report.contains(u"\nDiagnostics operation read-only: NO\n"));
    // The totals line sits between the fixed header and the first check line, and it joins the
    // counts with ';'.
    EXPECT_TRUE(report.contains(
        u"tool calls\nLocal archive totals: 12 conversations; 340 nodes\nPASS | Local MCP"));
    // archiveLine words the same 12 and 340 differently: it uses a comma and calls nodes items.
    EXPECT_EQ(MNDiagnosticsText::archiveLine(counted, false), u"Local archive: 12 conversations, 340 items.");
    EXPECT_EQ(MNDiagnosticsText::archiveLine(counted, true), u"Archiwum lokalne: 12 rozmów, 340 elementów.");
}

TEST(DiagnosticsText, StatesLabelsAndDescriptionsWithFallbacks)
{
    struct State
    {
        QString state, word, symbol;
        MNDiagnosticsText::Tone tone;
    };
    // Only the exact lower-case states pass, fail and warn get their own word, symbol and tone;
    // "PASS" shows that matching is case-sensitive, and it falls to INFO like any unknown state.
    const State states[] = {
        {u"pass"_s, u"PASS"_s, u"checkmark.circle.fill"_s, MNDiagnosticsText::Tone::green},
        {u"fail"_s, u"FAIL"_s, u"xmark.circle.fill"_s, MNDiagnosticsText::Tone::red},
        {u"warn"_s, u"WARN"_s, u"exclamationmark.triangle.fill"_s, MNDiagnosticsText::Tone::secondary},
        {u"PASS"_s, u"INFO"_s, u"info.circle"_s, MNDiagnosticsText::Tone::secondary},
        {u"skipped"_s, u"INFO"_s, u"info.circle"_s, MNDiagnosticsText::Tone::secondary},
    };
    for (const State &s : states) {
        EXPECT_EQ(MNDiagnosticsText::stateWord(s.state), s.word) << qPrintable(s.state);
        EXPECT_EQ(MNDiagnosticsText::stateSymbol(s.state), s.symbol) << qPrintable(s.state);
        EXPECT_EQ(MNDiagnosticsText::stateTone(s.state), s.tone) << qPrintable(s.state);
    }
    EXPECT_EQ(MNDiagnosticsText::checkLabel(u"client_chatgpt_tunnel"_s, false), u"ChatGPT Tunnel");
    EXPECT_EQ(MNDiagnosticsText::checkLabel(u"app_location"_s, true), u"Miejsce instalacji");
    // An id with no label falls back to a generic text in each language.
    EXPECT_EQ(MNDiagnosticsText::checkLabel(u"disk"_s, false), u"Unknown check");
    EXPECT_EQ(MNDiagnosticsText::checkLabel(u"disk"_s, true), u"Nieznany test");
    EXPECT_EQ(MNDiagnosticsText::checkDescription(u"tunnel_status_unavailable"_s, true),
              u"Nie można odczytać statusu tunelu");
    // A state word such as Connected is not a description code, so it falls to the unavailable
    // text.
    EXPECT_EQ(MNDiagnosticsText::checkDescription(u"Connected"_s, false), u"Configuration unavailable");
    // A client whose settings file cannot be read says why.
    EXPECT_EQ(MNDiagnosticsText::checkDescription(u"invalid_json_config"_s, false),
              u"Settings file has invalid JSON");
    EXPECT_EQ(MNDiagnosticsText::checkDescription(u"invalid_json_config"_s, true),
              u"Plik ustawień zawiera błędny JSON");
    EXPECT_EQ(MNDiagnosticsText::checkDescription(u"odd"_s, true), u"Nie można sprawdzić konfiguracji");
    // The location texts say what holds on Linux.
    EXPECT_EQ(MNDiagnosticsText::checkDescription(u"applications_folder"_s, false),
              u"Installed in a permanent location");
    EXPECT_EQ(MNDiagnosticsText::checkDescription(u"move_app_to_applications"_s, true),
              u"Przenieś aplikację do stałego miejsca instalacji");
}
