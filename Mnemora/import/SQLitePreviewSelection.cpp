/*
 * Runs the open panel and hands the chosen path to SQLitePreviewReader. It then stores either the
 * rows and the file name or the failure text, and emits changed for the Tools page.
 */
#include "import/SQLitePreviewSelection.h"

#include "core/MNText.h"
#include "platform/MNPlatformServices.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

SQLitePreviewSelection::SQLitePreviewSelection(QObject *parent) : QObject(parent) {}

void SQLitePreviewSelection::chooseFile(MnemoraLanguage language, QWidget *window)
{
    const bool pl = language.isPL();
    MNOpenPanelOptions options;
    options.title = MNText{u"Wybierz kopię bazy rozmów", u"Choose a conversation database copy"}.in(pl);
    options.message = MNText{u"Podgląd tylko do odczytu. Nie wybieraj aktywnej bazy Mnemora.",
                             u"Read-only preview. Do not select an active Mnemora database."}.in(pl);
    const QStringList files = MNPlatformServices::panels().chooseFiles(window, options);
    if (files.isEmpty())
        return;
    // Only the first chosen file is previewed.
    preview(files.first());
}

void SQLitePreviewSelection::preview(const QString &path)
{
    SQLitePreviewResult result = SQLitePreviewReader::read(path);
    // On failure, rows and source are emptied; on success only the file name, not the full path,
    // is kept and the error is cleared. changed is emitted either way, even for an identical
    // outcome.
    if (result.failure) {
        m_rows.clear();
        m_source.reset();
        m_error = result.failure;
    } else {
        m_rows = std::move(result.rows);
        m_source = QFileInfo(path).fileName();
        m_error.reset();
    }
    emit changed();
}

void SQLitePreviewSelection::setError(const std::optional<QString> &error)
{
    // Setting the same value again emits nothing.
    if (m_error == error)
        return;
    m_error = error;
    emit changed();
}
