/*
 * Maps each first-run export source to its raw value, picker label, localized export steps and
 * instructions address, each through a switch on the enum.
 */
#include "app/MNFirstRunSource.h"

#include "app/MNOutboundLinks.h"
#include "core/MNText.h"

using namespace Qt::StringLiterals;

QList<MNFirstRunSource> MNFirstRunSources::allCases()
{
    // The welcome sheet builds one button per entry in this order and later pairs buttons with
    // sources by index. Reordering this list therefore changes which source each button stands
    // for.
    return {MNFirstRunSource::chatgpt, MNFirstRunSource::claude, MNFirstRunSource::gemini};
}

QString MNFirstRunSources::rawValue(MNFirstRunSource source)
{
    switch (source) {
    case MNFirstRunSource::chatgpt: return u"chatgpt"_s;
    case MNFirstRunSource::claude: return u"claude"_s;
    case MNFirstRunSource::gemini: return u"gemini"_s;
    }
    // Reached only for a value outside the three enumerators, in which case the caller gets an
    // empty string; the other switches below end the same way.
    return {};
}

QString MNFirstRunSources::label(MNFirstRunSource source)
{
    switch (source) {
    case MNFirstRunSource::chatgpt: return u"ChatGPT"_s;
    case MNFirstRunSource::claude: return u"Claude"_s;
    case MNFirstRunSource::gemini: return u"Gemini"_s;
    }
    return {};
}

QString MNFirstRunSources::steps(MNFirstRunSource source, bool isPL)
{
    switch (source) {
    case MNFirstRunSource::chatgpt:
        // MNText::in picks the Polish or English text from isPL; the menu paths inside each text
        // stay as that language writes them.
        return MNText{u"W ChatGPT otwórz Ustawienia → Kontrola danych → Eksportuj dane. Potwierdź i pobierz ZIP z otrzymanego powiadomienia. Eksport może potrwać kilka dni.",
                      u"In ChatGPT, go to Settings → Data controls → Export data. Confirm, then download the ZIP from your notification. The export may take several days."}.in(isPL);
    case MNFirstRunSource::claude:
        return MNText{u"W Claude (przeglądarka lub aplikacja na komputerze) wybierz Ustawienia → Prywatność → Export data. Pobierz pliki z otrzymanego e-maila. Jeśli dostaniesz manifest i kilka paczek, Mnemora pomoże je wybrać.",
                      u"In Claude on web or desktop, open Settings → Privacy → Export data. Download the files from your email. If you get a manifest and several parts, Mnemora can guide you."}.in(isPL);
    case MNFirstRunSource::gemini:
        return MNText{u"Otwórz Google Takeout, odznacz pozostałe usługi i wybierz aktywność aplikacji Gemini. Pobierz gotowy eksport. Obsługiwany jest rozpoznawalny format aktywności Gemini; nie wszystkie dane Google to rozmowy.",
                      u"Open Google Takeout, deselect other products and select Gemini Apps activity. Download the export. Only recognizable Gemini activity is imported; not all Google data represents chats."}.in(isPL);
    }
    return {};
}

QString MNFirstRunSources::instructionsLink(MNFirstRunSource source)
{
    switch (source) {
    // The addresses come from MNOutboundLinks as QString, with no language choice.
    case MNFirstRunSource::chatgpt: return QString(MNOutboundLinks::chatgptExportHelp);
    case MNFirstRunSource::claude: return QString(MNOutboundLinks::claudeExportHelp);
    case MNFirstRunSource::gemini: return QString(MNOutboundLinks::geminiExportHelp);
    }
    return {};
}
