/*
 * Drives the window's three flows against the bundled importer script: importing chosen exports, a
 * read-only inspection, and the guide for a Claude export whose ZIP parts should lie next to its
 * manifest. Each flow asks through the platform panels and alerts, hands a request to
 * MNScriptRunner, and publishes the parsed report back into fields from the run's callback. Every
 * setter returns early on an unchanged value and emits changed() after its own signal, if it has
 * one. The guide's fields are filled by checkClaudeManifest, advanced by the three sheet buttons,
 * and reset by claudeGuideDidDismiss, which may then start the import those buttons scheduled.
 */
#include "import/ExportInspection.h"

#include "core/MNText.h"
#include "import/ClaudeExportManifest.h"
#include "import/MNImportReport.h"
#include "import/MNImportUserMessage.h"
#include "import/MNImporterCommand.h"
#include "import/MNInspectionReport.h"
#include "platform/MNPlatformServices.h"
#include "platform/MNResources.h"
#include "platform/MNScriptRunner.h"


#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString &exportFilter()
{
    // Built once; both cases of each extension are listed so upper-case names such as EXPORT.ZIP
    // are offered as well.
    static const QString filter = u"JSON / ZIP (*.json *.zip *.JSON *.ZIP)"_s;
    return filter;
}

bool importerPresent()
{
    // Both the interpreter and the importer script must be bundled; callers check this at each
    // action, before any result field is cleared.
    return MNResources::interpreter() && MNResources::script(MNImporterCommand::scriptName());
}

} // namespace

ExportInspection::ExportInspection(QObject *parent) : QObject(parent) {}

ExportInspection::~ExportInspection() = default;

void ExportInspection::setIsPolish(bool on)
{
    // Returning early on an equal value means a repeated write fires no signal; the setters below
    // follow the same rule.
    if (m_isPolish == on)
        return;
    m_isPolish = on;
    emit isPolishChanged(on);
    emit changed();
}

void ExportInspection::setImportError(const std::optional<QString> &error)
{
    if (m_importError == error)
        return;
    m_importError = error;
    emit importErrorChanged();
    emit changed();
}

void ExportInspection::setNotesImported(qint64 count)
{
    if (m_notesImported == count)
        return;
    m_notesImported = count;
    // notesImported has no signal of its own; only changed() announces it.
    emit changed();
}

void ExportInspection::setImportRevision(int revision)
{
    if (m_importRevision == revision)
        return;
    m_importRevision = revision;
    emit importRevisionChanged(revision);
    emit changed();
}

void ExportInspection::setImportRunning(bool on)
{
    if (m_importRunning == on)
        return;
    m_importRunning = on;
    emit importRunningChanged(on);
    emit changed();
}

void ExportInspection::setRunning(bool on)
{
    if (m_running == on)
        return;
    m_running = on;
    emit inspectionChanged();
    emit changed();
}

void ExportInspection::setClaudeGuidePending(bool pending)
{
    if (m_claudeGuidePending == pending)
        return;
    m_claudeGuidePending = pending;
    emit claudeGuidePendingChanged(pending);
    emit changed();
}

void ExportInspection::setClaudeGuideMessage(const std::optional<QString> &message)
{
    if (m_claudeGuideMessage == message)
        return;
    m_claudeGuideMessage = message;
    emit changed();
}

void ExportInspection::setClaudePartsRemainingToOpen(int count)
{
    if (m_claudePartsRemainingToOpen == count)
        return;
    m_claudePartsRemainingToOpen = count;
    emit changed();
}

// --- import -----------------------------------------------------------------

void ExportInspection::chooseAndImport(QWidget *window)
{
    // A second import while one runs is ignored rather than queued; no panel is shown.
    if (m_importRunning)
        return;
    MNOpenPanelOptions options;
    options.title = MNText{u"Importuj rozmowy AI lub pamięć Claude",
                           u"Import AI conversations or Claude memory"}.in(m_isPolish);
    options.message = MNText{u"Wybierz eksport ZIP/JSON. Manifest Claude uruchomi przewodnik pobierania.",
                             u"Select a ZIP/JSON export. A Claude manifest opens the download guide."}.in(m_isPolish);
    options.nameFilters = {exportFilter()};
    options.allowsMultipleSelection = true;
    const QStringList paths = MNPlatformServices::panels().chooseFiles(window, options);
    // An empty list means the panel was cancelled, so nothing changes, not even a previous error.
    if (paths.isEmpty())
        return;
    // 65 chosen files refuse the whole choice rather than importing the first 64.
    if (paths.size() > maximumImportFiles) {
        setImportError(MNText{u"Wybierz od 1 do 64 plików ZIP/JSON.", u"Choose 1 to 64 ZIP/JSON files."}.in(m_isPolish));
        return;
    }
    // Only a lone chosen file is checked as a Claude manifest; with two or more files every path
    // goes to the importer as chosen. False means the check already set an error or opened the
    // guide.
    if (paths.size() == 1 && !checkClaudeManifest(paths.first()))
        return;
    // A direct import lowers any pending guide flag and drops its message before the consent
    // alert.
    setClaudeGuidePending(false);
    setClaudeGuideMessage(std::nullopt);
    startImport(paths, window);
}

void ExportInspection::startImport(const QStringList &sourcePaths, QWidget *window)
{
    MNAlert consent;
    consent.style = MNAlert::Style::Warning;
    // %1 is the number of source paths, for example 3 for a manifest's three chosen ZIPs, or 1 for
    // the manifest itself.
    consent.title = MNText{u"Importować %1 plików do Mnemora?", u"Import %1 files into Mnemora?"}.in(m_isPolish)
                        .arg(sourcePaths.size());
    consent.message = MNText{u"Dane zostaną zapisane lokalnie. Istniejące rozmowy mogą zostać zaktualizowane. Oryginalny eksport pozostaje bez zmian. Trwale usunięte rozmowy pozostaną usunięte, jeśli nie zaznaczysz wyjątku.",
                             u"Data will be stored locally. Existing conversations may be updated. The original export is unchanged. Permanently deleted conversations stay deleted unless you select the exception."}.in(m_isPolish);
    consent.checkBoxText = MNText{u"Przywróć trwale usunięte rozmowy z tego eksportu",
                                  u"Restore permanently deleted conversations from this export"}.in(m_isPolish);
    consent.buttons = {MNText{u"Importuj", u"Import"}.in(m_isPolish), MNText{u"Anuluj", u"Cancel"}.in(m_isPolish)};
    consent.cancelIndex = 1;
    const MNAlertAnswer answer = MNPlatformServices::alerts().ask(window, consent);
    // Only button 0 (Import) proceeds; any other answer leaves every field untouched.
    if (answer.button != 0)
        return;

    // restore becomes true only when the box was ticked and the second warning was confirmed as
    // well.
    bool restore = false;
    if (answer.checked) {
        MNAlert confirm;
        confirm.style = MNAlert::Style::Warning;
        confirm.title = MNText{u"Przywrócić trwale usunięte rozmowy?",
                               u"Restore permanently deleted conversations?"}.in(m_isPolish);
        confirm.message = MNText{u"Przywrócone zostaną tylko rozmowy z wybranego eksportu. Pozostałe usunięte rozmowy pozostaną usunięte. Oryginalny eksport nie zostanie zmieniony.",
                                 u"Only conversations in this export will be restored. Other deleted conversations remain deleted. The original export is unchanged."}.in(m_isPolish);
        confirm.buttons = {MNText{u"Przywróć i importuj", u"Restore and import"}.in(m_isPolish),
                           MNText{u"Anuluj", u"Cancel"}.in(m_isPolish)};
        confirm.cancelIndex = 1;
        // Cancelling here imports nothing: no fallback to an import without restore.
        if (MNPlatformServices::alerts().ask(window, confirm).button != 0)
            return;
        restore = true;
    }

    // The importer is looked for only after consent; when it is missing, importError is the only
    // field that changes.
    if (!importerPresent()) {
        setImportError(MNText{u"Brakuje modułu importu. Otwórz Połączenia AI → Diagnostyka.",
                              u"The import module is missing. Open AI Connections → Diagnostics."}.in(m_isPolish));
        return;
    }

    // From here the previous import's report, media and note counts are wiped, so a rejected run
    // leaves them empty instead of showing the old import. importRevision is not reset.
    setImportRunning(true);
    setImportError(std::nullopt);
    m_importReport.clear();
    m_mediaSummary.clear();
    m_mediaStatus.clear();
    m_providerSummary.clear();
    // Written directly rather than through setNotesImported, so the single changed() below covers
    // all of them.
    m_notesImported = 0;
    m_notesAdded = 0;
    m_notesUpdated = 0;
    emit changed();

    // The callback turns the script's outcome into an MNImportReport and publishes it on this
    // model.
    MNScriptRunner::run(MNImporterCommand::importRequest(sourcePaths, restore), this,
                        [this](const MNScriptResult &run) { publishImport(MNImportReport::fromRun(run)); });
}

void ExportInspection::publishImport(const MNImportReport &report)
{
    // The running flag drops first, on acceptance and rejection alike, so chooseAndImport accepts
    // a new import afterwards.
    setImportRunning(false);
    if (!report.accepted) {
        // Read now, so a language switch during the run shows the new language.
        setImportError(MNImportUserMessage::text(report.error_code, m_isPolish, false));
        return;
    }
    // On acceptance every result field is replaced wholesale from the report.
    m_importReport = report.importReport;
    m_providerSummary = report.providerSummary;
    m_notesImported = report.notesImported;
    m_notesAdded = report.notesAdded;
    m_notesUpdated = report.notesUpdated;
    setImportError(std::nullopt);
    m_mediaSummary = report.mediaSummary;
    m_mediaStatus = report.mediaStatus;
    // Raised directly rather than through setImportRevision, so each accepted import adds exactly
    // one, after the counts above are in place.
    ++m_importRevision;
    emit importRevisionChanged(m_importRevision);
    emit changed();
}

// --- inspection -------------------------------------------------------------

void ExportInspection::chooseAndInspect(QWidget *window)
{
    // Only a running inspection blocks another; a running import does not.
    if (m_running)
        return;
    MNOpenPanelOptions options;
    options.title = MNText{u"Sprawdź eksport rozmów AI", u"Inspect an AI conversation export"}.in(m_isPolish);
    options.message = MNText{u"Tylko odczyt. Rozmowy nie zostaną zapisane.",
                             u"Read-only check. Conversations will not be saved."}.in(m_isPolish);
    options.nameFilters = {exportFilter()};
    options.allowsMultipleSelection = false;
    const QStringList paths = MNPlatformServices::panels().chooseFiles(window, options);
    // Zero paths (a cancelled panel) or more than one ends here with nothing changed.
    if (paths.size() != 1)
        return;
    // A missing inspector sets only the error; the previous result is kept alongside it.
    if (!importerPresent()) {
        m_error = MNText{u"Brak modułu kontroli eksportu w aplikacji.",
                         u"The export inspector is missing from this app."}.in(m_isPolish);
        emit inspectionChanged();
        emit changed();
        return;
    }
    // The old result and error are cleared before the run, so the view shows neither while it
    // runs.
    m_result.clear();
    m_error.reset();
    setRunning(true);
    MNScriptRunner::run(MNImporterCommand::inspectionRequest(paths.first()), this,
                        [this](const MNScriptResult &run) {
                            publishInspection(MNInspectionReport::fromRun(run));
                        });
}

void ExportInspection::publishInspection(const MNInspectionReport &report)
{
    // Assigned directly rather than through setRunning, so the two signals below fire once for the
    // flag and the result together.
    m_running = false;
    if (report.accepted) {
        m_result = report.result;
        m_error.reset();
    } else {
        m_result.clear();
        m_error = MNImportUserMessage::text(report.error_code, m_isPolish, true);
    }
    emit inspectionChanged();
    emit changed();
}

// --- Claude download guide ----------------------------------------------------

bool ExportInspection::checkClaudeManifest(const QString &path)
{
    // A file that is not manifest-named returns true and is imported as an ordinary export; a
    // refused manifest gets one generic message whatever its Failure kind.
    const ClaudeExportManifest::ReadResult manifest = ClaudeExportManifest::read(path);
    if (!manifest.isManifest)
        return true;
    if (manifest.failure) {
        setImportError(MNImportUserMessage::text(u"invalid_claude_manifest"_s, m_isPolish, false));
        return false;
    }
    // When every part already lies next to the manifest, true lets the import go on with the
    // manifest path as its only source.
    const QList<ClaudeExportPart> missing = ClaudeExportManifest::missingParts(manifest.parts, path);
    if (missing.isEmpty())
        return true;

    // The guide keeps the whole part list for later completeness checks, but queues only the
    // missing parts, in the manifest's file-name order, with the cursor at the start and no import
    // scheduled.
    m_claudeManifestURL = path;
    m_claudeManifestParts = manifest.parts;
    m_claudeDownloadQueue = missing;
    m_claudeNextPartToOpen = 0;
    m_claudeImportAfterDismissal.reset();
    setClaudePartsRemainingToOpen(int(missing.size()));
    setClaudeGuidePending(true);
    // The message counts all parts, the button count only missing ones: a manifest of 3 parts with
    // 1 already downloaded says 3 parts while 2 links remain to open.
    setClaudeGuideMessage(
        MNText{u"Claude przygotował %1 paczek. Kliknij «Pobierz rozmowy», a otworzymy je w przeglądarce.",
               u"Claude prepared %1 parts. Click Download conversations to open them in your browser."}.in(m_isPolish)
            .arg(manifest.parts.size()));
    setImportError(std::nullopt);
    // False tells chooseAndImport not to import; the guide sheet takes over.
    return false;
}

void ExportInspection::openNextClaudeDownload()
{
    if (!m_claudeGuidePending || !m_claudeManifestURL)
        return;
    // The folder is checked again on every click, so once all parts lie next to the manifest the
    // button is disabled even if some links were never opened.
    if (ClaudeExportManifest::missingParts(m_claudeManifestParts, *m_claudeManifestURL).isEmpty()) {
        setClaudeGuideMessage(MNText{u"Paczki są już pobrane. Kliknij «Sprawdź i importuj».",
                                     u"The parts are downloaded. Click Check and import."}.in(m_isPolish));
        setClaudePartsRemainingToOpen(0);
        return;
    }
    // A cursor past the queue means every link has been opened once; the count drops to 0, which
    // disables the button.
    if (m_claudeNextPartToOpen >= m_claudeDownloadQueue.size()) {
        setClaudeGuideMessage(
            MNText{u"Otworzono wszystkie linki. Po pobraniu kliknij «Sprawdź i importuj».",
                   u"All links were opened. After downloading, click Check and import."}.in(m_isPolish));
        setClaudePartsRemainingToOpen(0);
        return;
    }
    // The queue is fixed when the guide starts, so a part downloaded meanwhile still has its link
    // opened in turn; only an all-present folder stops the sequence early.
    const ClaudeExportPart &part = m_claudeDownloadQueue.at(m_claudeNextPartToOpen);
    // When the browser does not open, the cursor stays put and the next click retries the same
    // part.
    if (!MNPlatformServices::links().open(part.downloadURL)) {
        setImportError(MNText{u"Nie udało się otworzyć przeglądarki. Spróbuj ponownie.",
                              u"Could not open the browser. Please try again."}.in(m_isPolish));
        return;
    }
    ++m_claudeNextPartToOpen;
    // Remaining is queue size minus cursor, clamped at 0: with a queue of 3, the first successful
    // open leaves 2.
    setClaudePartsRemainingToOpen(std::max(0, int(m_claudeDownloadQueue.size()) - m_claudeNextPartToOpen));
    setClaudeGuideMessage(
        MNText{u"Otwarto paczkę Claude w przeglądarce. Po pobraniu kliknij «Sprawdź i importuj».",
               u"Opened a Claude part in your browser. After downloading, click Check and import."}.in(m_isPolish));
    // The browser failure of an earlier click is over once a link opens.
    setImportError(std::nullopt);
}

void ExportInspection::resumeClaudeImport()
{
    if (!m_claudeGuidePending || !m_claudeManifestURL)
        return;
    // Completeness is checked against the whole part list, not the queue, at the moment of the
    // click.
    if (!ClaudeExportManifest::missingParts(m_claudeManifestParts, *m_claudeManifestURL).isEmpty()) {
        setImportError(MNText{u"Nie znaleziono wszystkich paczek obok manifestu. Wybierz pobrane ZIP-y lub zamów nowy eksport Claude.",
                              u"Some parts are missing next to the manifest. Select downloaded ZIPs or request a new Claude export."}.in(m_isPolish));
        return;
    }
    // Only the manifest path is scheduled; the import itself starts in claudeGuideDidDismiss after
    // the sheet closes, through the usual consent alert.
    m_claudeImportAfterDismissal = QStringList{*m_claudeManifestURL};
    // A failure of an earlier step must not stay behind when the consent is cancelled.
    setImportError(std::nullopt);
    setClaudeGuidePending(false);
}

void ExportInspection::selectClaudeDownloadedParts(QWidget *window)
{
    if (!m_claudeGuidePending)
        return;
    MNOpenPanelOptions options;
    options.title = MNText{u"Wybierz pobrane rozmowy Claude", u"Select downloaded Claude conversations"}.in(m_isPolish);
    options.message = MNText{u"Wskaż wszystkie paczki conversations-*.zip; nie rozpakowuj ich.",
                             u"Select all conversations-*.zip parts; do not extract them."}.in(m_isPolish);
    // Only ZIP files are offered; the chosen files may lie in any folder, since only their part
    // names are matched.
    options.nameFilters = {u"ZIP (*.zip *.ZIP)"_s};
    options.allowsMultipleSelection = true;
    const QStringList paths = MNPlatformServices::panels().chooseFiles(window, options);
    if (paths.isEmpty())
        return;
    // The chosen names must match the manifest's parts exactly, duplicates included, so a partial
    // or doubled choice is refused with the total part count.
    if (!ClaudeExportManifest::isCompleteChoice(m_claudeManifestParts, paths)) {
        setImportError(MNText{u"Wybierz wszystkie %1 paczek z tego eksportu.",
                              u"Select all %1 parts from this export."}.in(m_isPolish)
                           .arg(m_claudeManifestParts.size()));
        return;
    }
    // Here the chosen ZIPs themselves, not the manifest, are scheduled for import.
    m_claudeImportAfterDismissal = paths;
    setImportError(std::nullopt);
    setClaudeGuidePending(false);
}

void ExportInspection::claudeGuideDidDismiss(QWidget *window)
{
    // std::exchange takes the scheduled paths and leaves none behind, so a later dismissal cannot
    // start the same import again.
    const std::optional<QStringList> scheduled = std::exchange(m_claudeImportAfterDismissal, std::nullopt);
    // Every guide field is reset on any close, scheduled or not, so a new guide needs the manifest
    // chosen again.
    setClaudeGuideMessage(std::nullopt);
    m_claudeManifestURL.reset();
    m_claudeManifestParts.clear();
    m_claudeDownloadQueue.clear();
    m_claudeNextPartToOpen = 0;
    setClaudePartsRemainingToOpen(0);
    // While an import runs, the scheduled paths are dropped rather than queued; whenever nothing
    // starts, any error from a guide step is cleared as the sheet goes.
    if (scheduled && !scheduled->isEmpty() && !m_importRunning)
        startImport(*scheduled, window);
    else
        setImportError(std::nullopt);
}
