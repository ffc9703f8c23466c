/*
 * Runs the bundled import_cli script in synthetic-only mode on one chosen JSON file and keeps
 * either its five counters or one rejection text. run() makes a fresh owner-only temporary folder,
 * hands it with the file to MNScriptRunner and tags the run with a serial number. finish() takes a
 * result only from the latest run, and only from a report that is marked synthetic and ok.
 */
#include "import/ImportSelection.h"

#include "core/MNReportJson.h"
#include "platform/MNPlatformServices.h"
#include "platform/MNResources.h"
#include "platform/MNScriptRunner.h"

#include <QDir>
#include <QFileDevice>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// One text covers every failure after launch: a failed or unfinished process, unreadable output,
// or a report that is not accepted.
const QString rejectedText = u"Import odrzucony lub plik nie jest poprawnym eksportem demonstracyjnym"_s;

std::optional<QMap<QString, qint64>> acceptedCounters(const MNScriptResult &result)
{
    if (result.outcome != MNScriptResult::Outcome::Finished || result.exitCode != 0)
        return std::nullopt;
    const auto report = MNReportJson::parse(result.standardOutput);
    // Anything but an explicit true for synthetic_only, or a status other than ok, rejects the
    // whole report.
    if (!report || report->boolean(u"synthetic_only") != true || report->text(u"status") != u"ok"_s)
        return std::nullopt;
    return report->counts(ImportSelection::counterKeys());
}

} // namespace

ImportSelection::ImportSelection(QObject *parent) : QObject(parent) {}

const QStringList &ImportSelection::counterKeys()
{
    static const QStringList keys{u"source_conversations"_s, u"conversations"_s, u"messages"_s,
                                  u"duplicates_skipped"_s, u"rejected_records"_s};
    return keys;
}

void ImportSelection::chooseSyntheticJSON(QWidget *window)
{
    MNOpenPanelOptions options;
    options.title = u"Wybierz syntetyczny JSON"_s;
    options.message = u"Wyłącznie demonstracyjny plik JSON. Nie wybieraj produkcyjnego eksportu."_s;
    options.nameFilters = {u"JSON (*.json)"_s};
    const QStringList files = MNPlatformServices::panels().chooseFiles(window, options);
    if (files.isEmpty())
        return;
    // Only the first chosen path is used.
    run(files.first());
}

void ImportSelection::run(const QString &jsonPath)
{
    if (!MNResources::interpreter() || !MNResources::script(u"import_cli"_s)) {
        m_error = u"Brak dołączonego importera demonstracyjnego"_s;
        emit changed();
        return;
    }
    m_running = true;
    m_summary.clear();
    m_error.reset();

    // Owner-only, and made fresh: mkdir fails when the name exists in any form.
    const QString folder = QDir::temp().filePath(
        u"mnemora-selected-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        m_running = false;
        m_error = u"Nie można utworzyć bezpiecznego katalogu testowego"_s;
        emit changed();
        return;
    }
    emit changed();

    // Each run takes a new serial, so a run started while an earlier one is still going makes
    // finish() ignore the earlier result; the earlier folder is still removed when its script
    // ends.
    const quint64 run = ++m_run;
    MNScriptRequest request;
    request.script = u"import_cli"_s;
    request.arguments = {u"--synthetic-only"_s, jsonPath, folder};
    // The work disappears with the folder when the script ends, whatever became
    // of this model; a quit ends the script first.
    request.whenEnded = [folder] { QDir(folder).removeRecursively(); };
    request.endsWithApplication = true;
    MNScriptRunner::run(request, this, [this, run](const MNScriptResult &result) {
        finish(run, acceptedCounters(result));
    });
}

void ImportSelection::finish(quint64 run, std::optional<QMap<QString, qint64>> counters)
{
    // A stale run's result is dropped without touching any field.
    if (run != m_run)
        return;
    m_running = false;
    // On success m_error stays as run() reset it.
    if (counters)
        m_summary = *counters;
    else
        m_error = rejectedText;
    emit changed();
}
