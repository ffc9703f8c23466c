/*
 * Looks up short interface texts by key in a fixed compile-time table of sixteen entries, each
 * holding two language forms, and lists the keys in table order.
 */
#include "ui/MnemoraText.h"

#include "core/MNText.h"

#include <array>


namespace {

// key views a string literal, so the table needs no allocation and can be constexpr.
struct Entry
{
    QStringView key;
    MNText text;
};

// Ellipses are the single character U+2026.
constexpr std::array<Entry, 16> table{{
    {u"demo", {u"Podsumowanie danych testowych", u"Test data summary"}},
    {u"source", {u"Wykryte rozmowy", u"Conversations found"}},
    {u"conversations", {u"Rozmowy", u"Conversations"}},
    {u"messages", {u"Wiadomości", u"Messages"}},
    {u"duplicates", {u"Pominięte powtórzenia", u"Repeated entries skipped"}},
    {u"rejected", {u"Pominięte błędne wpisy", u"Invalid entries skipped"}},
    {u"preview", {u"Podgląd kopii danych (bez zmian)", u"Data copy preview (read-only)"}},
    {u"importSynthetic", {u"Przetestuj wczytanie danych\u2026", u"Test loading sample data\u2026"}},
    {u"selectedImport", {u"Wynik testowego wczytania", u"Test data load result"}},
    {u"choose", {u"Podejrzyj kopię bazy rozmów\u2026", u"Preview conversation database copy\u2026"}},
    {u"inspectExport", {u"Sprawdź plik historii ChatGPT\u2026", u"Check ChatGPT history file\u2026"}},
    {u"inspectionTitle", {u"Wynik sprawdzenia pliku", u"File check result"}},
    {u"inspectNodes", {u"Elementy struktury rozmów", u"Conversation structure elements"}},
    {u"inspectBranches", {u"Miejsca z wariantami rozmowy", u"Conversation variant points"}},
    {u"inspectNontext", {u"Wiadomości z elementami nietekstowymi", u"Messages with non-text content"}},
    {u"inspectHint", {u"Sprawdzimy plik bez zapisywania rozmów ani podłączania archiwum.",
                      u"We will check the file without saving conversations or connecting an archive."}},
}};

} // namespace

QString MnemoraText::value(const QString &key, MnemoraLanguage language)
{
    // A linear scan suits sixteen entries; the first matching key wins.
    for (const Entry &entry : table) {
        if (entry.key == key)
            return entry.text.in(language);
    }
    // An unknown key comes back unchanged, so a missing entry shows its key on screen instead of
    // an empty label.
    return key;
}

QStringList MnemoraText::keys()
{
    QStringList keys;
    keys.reserve(int(table.size()));
    // toString turns each literal view into an owned QString for the returned list.
    for (const Entry &entry : table)
        keys.append(entry.key.toString());
    return keys;
}
