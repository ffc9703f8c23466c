#include "app/MNFirstRunSource.h"

#include "app/MNOutboundLinks.h"

using namespace Qt::StringLiterals;

QList<MNFirstRunSource> MNFirstRunSources::allCases()
{
    return {MNFirstRunSource::chatgpt, MNFirstRunSource::claude, MNFirstRunSource::gemini};
}

QString MNFirstRunSources::rawValue(MNFirstRunSource source)
{
    switch (source) {
    case MNFirstRunSource::chatgpt: return u"chatgpt"_s;
    case MNFirstRunSource::claude: return u"claude"_s;
    case MNFirstRunSource::gemini: return u"gemini"_s;
    }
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
        return isPL ? u"W ChatGPT otwórz Ustawienia → Kontrola danych → Eksportuj dane. Potwierdź i pobierz ZIP z otrzymanego powiadomienia. Eksport może potrwać kilka dni."_s
                    : u"In ChatGPT, go to Settings → Data controls → Export data. Confirm, then download the ZIP from your notification. The export may take several days."_s;
    case MNFirstRunSource::claude:
        return isPL ? u"W Claude (przeglądarka lub aplikacja na komputerze) wybierz Ustawienia → Prywatność → Export data. Pobierz pliki z otrzymanego e-maila. Jeśli dostaniesz manifest i kilka paczek, Mnemora pomoże je wybrać."_s
                    : u"In Claude on web or desktop, open Settings → Privacy → Export data. Download the files from your email. If you get a manifest and several parts, Mnemora can guide you."_s;
    case MNFirstRunSource::gemini:
        return isPL ? u"Otwórz Google Takeout, odznacz pozostałe usługi i wybierz aktywność aplikacji Gemini. Pobierz gotowy eksport. Obsługiwany jest rozpoznawalny format aktywności Gemini; nie wszystkie dane Google to rozmowy."_s
                    : u"Open Google Takeout, deselect other products and select Gemini Apps activity. Download the export. Only recognizable Gemini activity is imported; not all Google data represents chats."_s;
    }
    return {};
}

QString MNFirstRunSources::instructionsLink(MNFirstRunSource source)
{
    switch (source) {
    case MNFirstRunSource::chatgpt: return QString(MNOutboundLinks::chatgptExportHelp);
    case MNFirstRunSource::claude: return QString(MNOutboundLinks::claudeExportHelp);
    case MNFirstRunSource::gemini: return QString(MNOutboundLinks::geminiExportHelp);
    }
    return {};
}
