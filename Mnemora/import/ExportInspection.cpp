#include "import/ExportInspection.h"

#include "platform/MNPlatformServices.h"

#include <QApplication>

using namespace Qt::StringLiterals;

ExportInspection::ExportInspection(QObject *parent) : QObject(parent) {}

void ExportInspection::setIsPolish(bool on)
{
    if (m_isPolish == on)
        return;
    m_isPolish = on;
    emit isPolishChanged(on);
}

void ExportInspection::setImportError(const std::optional<QString> &error)
{
    if (m_importError == error)
        return;
    m_importError = error;
    emit importErrorChanged();
}

void ExportInspection::setImportRevision(int revision)
{
    if (m_importRevision == revision)
        return;
    m_importRevision = revision;
    emit importRevisionChanged(revision);
}

void ExportInspection::setNotesImported(int count)
{
    if (m_notesImported == count)
        return;
    m_notesImported = count;
    emit notesImportedChanged(count);
}

void ExportInspection::setClaudeGuidePending(bool pending)
{
    if (m_claudeGuidePending == pending)
        return;
    m_claudeGuidePending = pending;
    emit claudeGuidePendingChanged(pending);
}

void ExportInspection::chooseAndImport()
{
    if (m_running)
        return;
    MNOpenPanelOptions options;
    options.title = m_isPolish ? u"Wybierz eksport historii"_s : u"Choose a history export"_s;
    options.prompt = m_isPolish ? u"Importuj"_s : u"Import"_s;
    options.nameFilters = {u"JSON / ZIP (*.json *.zip)"_s};
    options.allowsMultipleSelection = true;
    MNPlatformServices::panels().chooseFiles(QApplication::activeWindow(), options);
}

void ExportInspection::claudeGuideDidDismiss()
{
    setImportError(std::nullopt);
}
