#pragma once

#include <QString>

// Qt's own texts (the buttons and labels of its file dialog and message boxes)
// in the language of the window in front. Qt installs translators per
// application while the language is per window, so the window that was last
// activated or switched decides: dialogs are opened from that window.
class MNQtTranslations
{
public:
    // Polish: Qt's Polish catalogue is installed (loaded once); English: Qt's
    // built-in English texts. False when Polish was asked for and no catalogue
    // could be found (Qt's texts then stay English).
    static bool use(bool polish);

    // Where the catalogues are looked for; tests may point it elsewhere. Empty:
    // Qt's own translations folder.
    static void setFolderForTests(const QString &folder);
};
