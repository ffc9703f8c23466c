/*
 * Loads Qt's Polish catalogue lazily and installs or removes it on the application. One shared
 * State records whether loading was tried, which folder is searched and whether the translator is
 * installed. Because of it, repeated calls neither reload the catalogue nor install it twice.
 */
#include "platform/MNQtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct State
{
    std::unique_ptr<QTranslator> polish;
    bool installed = false;
    bool loadTried = false;
    QString folder;
};

State &state()
{
    static State instance;
    return instance;
}

QTranslator *polishCatalogue()
{
    State &s = state();
    // A failed load is not retried. loadTried stays true and polish stays null until
    // setFolderForTests resets both.
    if (!s.loadTried) {
        s.loadTried = true;
        auto translator = std::make_unique<QTranslator>();
        const QString folder = s.folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : s.folder;
        // "qtbase" holds the widgets' texts; the older combined "qt" catalogue is the fallback.
        if (translator->load(u"qtbase_pl"_s, folder) || translator->load(u"qt_pl"_s, folder))
            s.polish = std::move(translator);
    }
    return s.polish.get();
}

} // namespace

bool MNQtTranslations::use(bool polish)
{
    State &s = state();
    if (!polish) {
        // The translator is removed only if this code installed it. Switching to English always
        // reports success.
        if (s.installed && s.polish)
            QCoreApplication::removeTranslator(s.polish.get());
        s.installed = false;
        return true;
    }
    QTranslator *catalogue = polishCatalogue();
    if (!catalogue)
        return false;
    // It is installed only once. A repeated use(true) returns the stored result without installing
    // again.
    if (!s.installed)
        s.installed = QCoreApplication::installTranslator(catalogue);
    return s.installed;
}

void MNQtTranslations::setFolderForTests(const QString &folder)
{
    State &s = state();
    // It is uninstalled before the reset, so the application never keeps a pointer to a deleted
    // translator.
    use(false);
    s.polish.reset();
    s.loadTried = false;
    s.folder = folder;
}
