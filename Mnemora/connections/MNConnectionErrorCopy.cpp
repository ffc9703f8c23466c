/*
 * Turns an error code from the connections script into a sentence for the user in Polish or
 * English. A fixed table pairs each code with its two texts, Polish first and English second, as
 * MNText::in expects. text() scans the table in order for the code, returns the chosen language's
 * text when it is non-empty, and otherwise builds a generic sentence that ends with the code
 * itself. No state is kept between calls, so the lookup can be used from any view that shows a
 * script error.
 */
#include "connections/MNConnectionErrorCopy.h"

#include "core/MNText.h"

#include <QStringView>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// One row of the table. It must be a literal type because the whole table is a constexpr
// std::array: the array's size must equal the number of initializers, and more entries than that
// fail to compile.
struct ErrorText
{
    // Compared with the incoming code as a string view; it is never copied into a QString.
    QStringView code;
    MNText text;  // an empty English text: none, the fallback names the code
};

// Texts that named the Mac, macOS or its Applications folder say what holds on
// Linux: this computer, the system, a stable install location.
constexpr std::array<ErrorText, 37> errorTexts{{
    {u"move_app_to_applications",
     {u"Przenieś Mnemora do stałego miejsca instalacji i uruchom ją stamtąd.",
     u"Move Mnemora to a permanent install location, then launch it from there."}},
    {u"client_not_installed", {u"Nie znaleziono tego klienta AI na komputerze.",
     u"This AI client is not installed."}},
    {u"client_config_conflict", {u"Klient ma już inny serwer o tej nazwie. Niczego nie nadpisano.",
     u"Another MCP server has this name. No settings were overwritten."}},
    {u"gemini_policy_blocked",
     {u"Zasady Gemini CLI blokują ten serwer MCP. Sprawdź listy dozwolonych i wykluczonych serwerów w ustawieniach Gemini.",
     u"Gemini CLI settings block this MCP server. Review the allowed and excluded MCP server lists."}},
    {u"repair_confirmation_required", {u"Połączenie wymaga potwierdzenia naprawy.", {}}},
    {u"invalid_json_config", {u"Ustawienia klienta zawierają błędny JSON. Niczego nie zmieniono.",
     u"The client configuration contains invalid JSON. Nothing was changed."}},
    {u"invalid_mcp_config", {u"Nieprawidłowy format ustawień MCP. Niczego nie zmieniono.",
     u"The client MCP configuration is invalid. Nothing was changed."}},
    {u"unsafe_config", {u"Nie można bezpiecznie zmienić pliku ustawień klienta.", {}}},
    {u"bridge_not_responding", {u"Serwer lokalny MCP nie odpowiada.",
     u"The local MCP server is not responding."}},
    {u"bridge_test_failed", {u"Nie udało się potwierdzić połączenia MCP.",
     u"Could not verify the MCP connection."}},
    {u"codex_add_failed",
     {u"Codex nie przyjął nowego połączenia. Zachowano kopię poprzedniej konfiguracji; sprawdź status.", {}}},
    {u"client_command_failed", {u"Nie udało się uruchomić programu klienta AI.", {}}},
    {u"not_our_registration",
     {u"Istniejąca konfiguracja nie należy do tego połączenia. Niczego nie usunięto.", {}}},
    {u"tunnel_setup_needed",
     {u"Najpierw przygotuj prywatny tunel i klucz w OpenAI Platform. Nie zmieniono danych.",
     u"Create your private OpenAI tunnel and credentials first."}},
    {u"tunnel_invalid_input", {u"Nieprawidłowe dane kreatora. Niczego nie zapisano.",
     u"Invalid setup input. Nothing saved."}},
    {u"tunnel_invalid_id", {u"ID tunelu powinien zaczynać się od tunnel_. Skopiuj go z OpenAI Platform.",
     u"Copy a tunnel ID beginning with tunnel_ from OpenAI Platform."}},
    {u"tunnel_invalid_key", {u"Nieprawidłowy klucz API. Skopiuj ograniczony klucz z OpenAI Platform.",
     u"Invalid API key. Use a restricted runtime key from OpenAI Platform."}},
    {u"tunnel_existing_setup",
     {u"Na komputerze istnieje już konfiguracja tunelu. Nie nadpisano jej — użyj sprawdzania statusu lub migracji.",
     u"A tunnel is already configured; existing settings were not changed."}},
    {u"tunnel_binary_missing",
     {u"Wybierz pobrany, rozpakowany plik tunnel-client z oficjalnej strony OpenAI.",
     u"Select the extracted official tunnel-client executable."}},
    {u"tunnel_binary_invalid", {u"Wybrany program nie jest prawidłowym plikiem wykonywalnym tunnel-client.",
     u"The selected tunnel-client executable is invalid."}},
    {u"tunnel_unsafe_path",
     {u"Ścieżka aplikacji zawiera niedozwolone znaki. Wybierz standardowe miejsce instalacji.", {}}},
    {u"tunnel_client_missing", {u"Na komputerze brakuje oficjalnego klienta tunelu OpenAI.", {}}},
    {u"tunnel_doctor_failed", {u"Konfiguracja tunelu nie przeszła kontroli. Niczego nie uruchomiono.", {}}},
    {u"tunnel_stop_manual_first",
     {u"Tunel działa już ręcznie. Zamknij jego okno terminala przed włączeniem autostartu.",
     u"Stop the manual tunnel before enabling autostart."}},
    {u"tunnel_agent_conflict", {u"Na komputerze istnieje inna konfiguracja tej usługi. Niczego nie nadpisano.",
     u"A conflicting background service already exists. Nothing was overwritten."}},
    {u"tunnel_agent_start_failed", {u"System nie uruchomił usługi tunelu. Sprawdź raport usługi.", {}}},
    {u"unsafe_tunnel_directory", {u"Nieprawidłowe uprawnienia lub dowiązanie w katalogu tunelu.", {}}},
    {u"tunnel_command_failed", {u"Nie udało się uruchomić diagnostyki tunelu.", {}}},
    {u"tunnel_not_ready_for_upgrade",
     {u"Przed aktualizacją tunel musi działać. Spróbuj ponownie za chwilę.", {}}},
    {u"tunnel_unrecognized_target",
     {u"Nie rozpoznano poprzedniej instalacji mostka. Konfiguracja pozostała bez zmian.", {}}},
    {u"tunnel_profile_changed",
     {u"Konfiguracja tunelu zmieniła się podczas aktualizacji. Niczego nie nadpisano.", {}}},
    {u"tunnel_upgrade_restart_failed",
     {u"Nie udało się uruchomić nowego tunelu. Przywrócono poprzedni profil.", {}}},
    {u"tunnel_upgrade_not_ready",
     {u"Nowy tunel nie osiągnął gotowości. Przywrócono poprzedni profil.", {}}},
    {u"tunnel_rollback_failed",
     {u"UWAGA: nie udało się przywrócić działającej usługi. Zachowano prywatną kopię profilu — skontaktuj się z pomocą TELVIK.", {}}},
    // Codes the script prints besides those above; each has both texts.
    {u"bridge_missing", {u"W aplikacji brakuje składników lokalnego serwera MCP. Zainstaluj Mnemora ponownie.",
     u"The app's local MCP server components are missing. Reinstall Mnemora."}},
    {u"unsupported_action", {u"Moduł połączeń nie obsługuje tego działania. Zainstaluj Mnemora ponownie.",
     u"The connections module does not support this action. Reinstall Mnemora."}},
    {u"internal_error", {u"Moduł połączeń napotkał nieoczekiwany błąd. Spróbuj ponownie lub uruchom diagnostykę.",
     u"The connections module met an unexpected error. Try again or run diagnostics."}},
}};

} // namespace

// Linear scan of all 37 entries. Examples: ("bridge_not_responding", false) gives "The local MCP
// server is not responding."; ("unsafe_config", false) has an empty English text and gives
// "Operation could not complete: unsafe_config"; ("unsafe_config", true) returns the Polish
// sentence.
QString MNConnectionErrorCopy::text(const std::optional<QString> &code, bool isPL)
{
    // An absent code is compared as a null QString, so only a real code text can select an entry.
    const QString key = code.value_or(QString());
    for (const ErrorText &entry : errorTexts) {
        if (entry.code != key)
            continue;
        // in() picks the Polish or English member by isPL; an entry whose English is {} yields an
        // empty string here for English readers.
        const QString found = entry.text.in(isPL);
        if (!found.isEmpty())
            return found;
        // A matching entry with an empty text stops the scan instead of continuing, so control
        // goes straight to the generic sentence with the same code.
        break;
    }
    // The code is appended as received, untranslated; only when it is absent does the suffix
    // become "unknown error" / "nieznany błąd".
    return MNText{u"Nie udało się ukończyć: ", u"Operation could not complete: "}.in(isPL)
           + code.value_or(MNText{u"nieznany błąd", u"unknown error"}.in(isPL));
}
