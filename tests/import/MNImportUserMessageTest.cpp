#include "import/MNImportUserMessage.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct GroupCase
{
    QStringList codes;
    QString polish;
    QString english;
};

const QString memoryPolish =
    u"Eksport pamięci Claude ma nieobsługiwaną lub uszkodzoną strukturę. Pobierz go ponownie."_s;
const QString memoryEnglish = u"The Claude memory export is unsupported or damaged. Download it again."_s;
const QString genericPolish =
    u"Nie udało się zweryfikować danych. Oryginalny eksport pozostaje bez zmian. Uruchom Diagnostykę przed kolejną próbą."_s;
const QString genericEnglish =
    u"The data could not be verified. Your original export is unchanged. Run Diagnostics before trying again."_s;

const std::vector<GroupCase> &groupCases()
{
    static const std::vector<GroupCase> cases{
        {{u"claude_manifest_download_required"_s},
         u"Claude udostępnił osobne paczki. Wróć do «Importuj dane AI», wybierz plik manifestu i pobierz ZIP-y zgodnie z instrukcją."_s,
         u"Claude provided separate parts. Open Import AI data, choose the manifest, and download the ZIP parts using the guide."_s},
        {{u"claude_manifest_no_conversations"_s},
         u"Ten manifest nie zawiera paczek z rozmowami. Poproś Claude o nowy eksport rozmów."_s,
         u"This manifest has no conversation parts. Request a new conversation export from Claude."_s},
        {{u"invalid_claude_manifest"_s, u"duplicate_claude_manifest_part"_s},
         u"Manifest Claude jest niekompletny lub uszkodzony. Pobierz go ponownie."_s,
         u"The Claude manifest is incomplete or damaged. Download it again."_s},
        {{u"no_conversations_json"_s, u"empty_export"_s},
         u"Nie znaleziono rozmów w tym eksporcie. Pobierz pełny eksport rozmów i wybierz oryginalny ZIP lub JSON."_s,
         u"No conversations were found in this export. Request a full conversation export and select the original ZIP or JSON."_s},
        {{u"unsupported_provider_schema"_s, u"unsupported_source_type"_s, u"json_array_expected"_s,
          u"invalid_array_element"_s},
         u"Nie rozpoznano formatu eksportu. Wybierz oryginalny ZIP lub JSON z ChatGPT, Claude albo Gemini."_s,
         u"This export format is not recognized. Choose an original ChatGPT, Claude or Gemini ZIP or JSON file."_s},
        {{u"invalid_archive"_s, u"source_unreadable_or_invalid_json"_s, u"invalid_json_record"_s,
          u"incomplete_json_array"_s, u"invalid_json_nesting"_s, u"invalid_array_separator"_s,
          u"unexpected_trailing_data"_s, u"nonfinite_json_number"_s},
         u"Plik jest uszkodzony lub niekompletny. Pobierz eksport jeszcze raz; nie poprawiaj ręcznie plików JSON."_s,
         u"The file is damaged or incomplete. Download the export again; do not edit its JSON files manually."_s},
        {{u"too_many_zip_entries"_s, u"zip_source_too_large"_s, u"json_source_too_large"_s,
          u"too_many_json_members"_s, u"too_many_conversations"_s, u"too_many_total_nodes"_s,
          u"zip_json_total_too_large"_s, u"unsafe_json_member_size"_s, u"conversation_too_large"_s},
         u"Eksport przekracza limit bezpieczeństwa aplikacji. Dane nie zostały wczytane."_s,
         u"This export exceeds the app's safety limits. Its data was not loaded."_s},
        {{u"unsafe_zip_member"_s, u"unsafe_zip_file_type"_s, u"encrypted_zip_member"_s,
          u"duplicate_zip_member"_s, u"unsafe_zip_ratio"_s, u"source_symlink"_s, u"source_not_regular"_s},
         u"Plik nie przeszedł kontroli bezpieczeństwa. Wybierz niezmieniony eksport od dostawcy."_s,
         u"The file failed a security check. Select an unmodified export from the provider."_s},
        {{u"duplicate_source_file"_s, u"duplicate_conversation_across_sources"_s},
         u"Wybrane pliki zawierają powtórzenia. Wskaż tylko jedną kopię każdego eksportu i spróbuj ponownie."_s,
         u"The selected files overlap. Select one copy of each export and try again."_s},
        {{u"unsafe_managed_directory"_s, u"unsafe_managed_database"_s, u"foreign_key_check_failed"_s,
          u"integrity_check_failed"_s, u"cleanup_integrity_check_failed"_s, u"cleanup_schema_missing"_s,
          u"unsafe_restore_journal_mode"_s, u"unsafe_cleanup_journal_mode"_s},
         u"Nie można bezpiecznie zapisać archiwum. Nie usuwaj plików danych; otwórz Połączenia AI → Diagnostyka."_s,
         u"The archive cannot be updated safely. Do not delete data files; open AI Connections → Diagnostics."_s},
        // Codes that fall to the prefix rule or to the generic text.
        {{u"claude_memory_unsupported_schema"_s, u"claude_memory_"_s}, memoryPolish, memoryEnglish},
        // A full disk and a read-only folder are what they are, not an archive that cannot be updated safely.
        {{u"archive_disk_full"_s, u"archive_read_only"_s}, genericPolish, genericEnglish},
        {{u""_s, u"claude_memory"_s, u"bad_claude_memory_file"_s, u"Invalid_claude_manifest"_s,
          u"INVALID_ARCHIVE"_s, u"invalid_archive "_s, u"something_new"_s},
         genericPolish, genericEnglish},
    };
    return cases;
}

} // namespace

TEST(MNImportUserMessage, EveryCodeOfEveryGroupInBothLanguages)
{
    for (const GroupCase &group : groupCases()) {
        for (const QString &code : group.codes) {
            SCOPED_TRACE(code.toStdString());
            for (bool inspecting : {false, true}) {
                EXPECT_EQ(MNImportUserMessage::text(code, true, inspecting), group.polish);
                EXPECT_EQ(MNImportUserMessage::text(code, false, inspecting), group.english);
            }
        }
    }
}

TEST(MNImportUserMessage, AbsentCodeDependsOnInspecting)
{
    EXPECT_EQ(MNImportUserMessage::text(std::nullopt, true, false),
              u"Importer nie odpowiedział. Sprawdź instalację aplikacji w Diagnostyce."_s);
    EXPECT_EQ(MNImportUserMessage::text(std::nullopt, false, false),
              u"The importer did not respond. Check the app installation in Diagnostics."_s);
    EXPECT_EQ(MNImportUserMessage::text(std::nullopt, true, true),
              u"Nie udało się sprawdzić eksportu. Upewnij się, że plik jest pobrany w całości."_s);
    EXPECT_EQ(MNImportUserMessage::text(std::nullopt, false, true),
              u"The export could not be checked. Make sure the file finished downloading."_s);
}
