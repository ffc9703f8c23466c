#include "import/MNImportUserMessage.h"

#include "core/MNText.h"

#include <QStringView>

#include <array>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct CodeGroup
{
    std::vector<QStringView> codes;
    MNText text;
};

// Groups are disjoint, and none of their codes begins with the memory prefix, so
// the order of the comparisons changes no result.
const std::array<CodeGroup, 10> &codeGroups()
{
    static const std::array<CodeGroup, 10> groups{{
        {{u"claude_manifest_download_required"},
         {u"Claude udostępnił osobne paczki. Wróć do «Importuj dane AI», wybierz plik manifestu i pobierz ZIP-y zgodnie z instrukcją.",
          u"Claude provided separate parts. Open Import AI data, choose the manifest, and download the ZIP parts using the guide."}},
        {{u"claude_manifest_no_conversations"},
         {u"Ten manifest nie zawiera paczek z rozmowami. Poproś Claude o nowy eksport rozmów.",
          u"This manifest has no conversation parts. Request a new conversation export from Claude."}},
        {{u"invalid_claude_manifest", u"duplicate_claude_manifest_part"},
         {u"Manifest Claude jest niekompletny lub uszkodzony. Pobierz go ponownie.",
          u"The Claude manifest is incomplete or damaged. Download it again."}},
        {{u"no_conversations_json", u"empty_export"},
         {u"Nie znaleziono rozmów w tym eksporcie. Pobierz pełny eksport rozmów i wybierz oryginalny ZIP lub JSON.",
          u"No conversations were found in this export. Request a full conversation export and select the original ZIP or JSON."}},
        {{u"unsupported_provider_schema", u"unsupported_source_type", u"json_array_expected",
          u"invalid_array_element"},
         {u"Nie rozpoznano formatu eksportu. Wybierz oryginalny ZIP lub JSON z ChatGPT, Claude albo Gemini.",
          u"This export format is not recognized. Choose an original ChatGPT, Claude or Gemini ZIP or JSON file."}},
        {{u"invalid_archive", u"source_unreadable_or_invalid_json", u"invalid_json_record",
          u"incomplete_json_array", u"invalid_json_nesting", u"invalid_array_separator",
          u"unexpected_trailing_data", u"nonfinite_json_number"},
         {u"Plik jest uszkodzony lub niekompletny. Pobierz eksport jeszcze raz; nie poprawiaj ręcznie plików JSON.",
          u"The file is damaged or incomplete. Download the export again; do not edit its JSON files manually."}},
        {{u"too_many_zip_entries", u"zip_source_too_large", u"json_source_too_large",
          u"too_many_json_members", u"too_many_conversations", u"too_many_total_nodes",
          u"zip_json_total_too_large", u"unsafe_json_member_size", u"conversation_too_large"},
         {u"Eksport przekracza limit bezpieczeństwa aplikacji. Dane nie zostały wczytane.",
          u"This export exceeds the app's safety limits. Its data was not loaded."}},
        {{u"unsafe_zip_member", u"unsafe_zip_file_type", u"encrypted_zip_member",
          u"duplicate_zip_member", u"unsafe_zip_ratio", u"source_symlink", u"source_not_regular"},
         {u"Plik nie przeszedł kontroli bezpieczeństwa. Wybierz niezmieniony eksport od dostawcy.",
          u"The file failed a security check. Select an unmodified export from the provider."}},
        {{u"duplicate_source_file", u"duplicate_conversation_across_sources"},
         {u"Wybrane pliki zawierają powtórzenia. Wskaż tylko jedną kopię każdego eksportu i spróbuj ponownie.",
          u"The selected files overlap. Select one copy of each export and try again."}},
        {{u"unsafe_managed_directory", u"unsafe_managed_database", u"foreign_key_check_failed",
          u"integrity_check_failed", u"cleanup_integrity_check_failed", u"cleanup_schema_missing",
          u"unsafe_restore_journal_mode", u"unsafe_cleanup_journal_mode"},
         {u"Nie można bezpiecznie zapisać archiwum. Nie usuwaj plików danych; otwórz Połączenia AI → Diagnostyka.",
          u"The archive cannot be updated safely. Do not delete data files; open AI Connections → Diagnostics."}},
    }};
    return groups;
}

} // namespace

QString MNImportUserMessage::text(const std::optional<QString> &code, bool isPolish, bool inspecting)
{
    if (!code) {
        if (inspecting)
            return MNText{u"Nie udało się sprawdzić eksportu. Upewnij się, że plik jest pobrany w całości.",
                          u"The export could not be checked. Make sure the file finished downloading."}.in(isPolish);
        return MNText{u"Importer nie odpowiedział. Sprawdź instalację aplikacji w Diagnostyce.",
                      u"The importer did not respond. Check the app installation in Diagnostics."}.in(isPolish);
    }

    for (const CodeGroup &group : codeGroups()) {
        for (QStringView listed : group.codes) {
            if (*code == listed)
                return group.text.in(isPolish);
        }
    }

    if (code->startsWith(u"claude_memory_"))
        return MNText{u"Eksport pamięci Claude ma nieobsługiwaną lub uszkodzoną strukturę. Pobierz go ponownie.",
                      u"The Claude memory export is unsupported or damaged. Download it again."}.in(isPolish);

    return MNText{u"Nie udało się zweryfikować danych. Oryginalny eksport pozostaje bez zmian. Uruchom Diagnostykę przed kolejną próbą.",
                  u"The data could not be verified. Your original export is unchanged. Run Diagnostics before trying again."}.in(isPolish);
}
