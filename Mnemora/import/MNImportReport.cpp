/*
 * Turns a finished importer run into an MNImportReport. MNScriptReport first decides whether the
 * run ended cleanly with the "managed_import_completed" status. Then all five required counts must
 * read, and only after that are the provider, media and note figures copied in. Each of the three
 * static key lists is built once, on first use, and handed out by reference.
 */
#include "import/MNImportReport.h"

#include "import/MNScriptReport.h"

using namespace Qt::StringLiterals;

const QStringList &MNImportReport::requiredReportKeys()
{
    static const QStringList keys{u"added"_s, u"updated"_s, u"skipped_deleted"_s,
                                  u"restored_deleted"_s, u"nodes_written"_s};
    return keys;
}

const QStringList &MNImportReport::providerNames()
{
    static const QStringList names{u"chatgpt"_s, u"claude"_s, u"gemini"_s};
    return names;
}

const QStringList &MNImportReport::mediaKeys()
{
    static const QStringList keys{
        u"attachments"_s,       u"media_files"_s,        u"media_missing"_s,
        u"media_limited"_s,     u"media_candidates"_s,   u"media_references"_s,
        u"media_matched"_s,     u"media_dat_members"_s,  u"media_dat_matched"_s,
        u"media_dat_unlinked"_s, u"media_source_zips"_s, u"media_stored_bytes"_s,
        u"media_no_disk_space"_s};
    return keys;
}

MNImportReport MNImportReport::fromRun(const MNScriptResult &run)
{
    MNImportReport outcome;
    const MNScriptReport script = MNScriptReport::fromRun(run);
    outcome.error_code = script.error_code;
    // The error code is already copied, so a rejected outcome still carries it while accepted
    // stays false.
    if (!script.completedWith(u"managed_import_completed"))
        return outcome;
    const MNReportJson &report = *script.report;
    const std::optional<QMap<QString, qint64>> counts = report.counts(requiredReportKeys());
    // counts is empty when any required key fails to read, so one bad count rejects the whole
    // report.
    if (!counts)
        return outcome;

    outcome.accepted = true;
    outcome.importReport = *counts;
    for (const QString &name : providerNames())
        outcome.providerSummary.insert(name, report.integer(QString(u"provider_"_s + name)).value_or(0));
    for (const QString &key : mediaKeys()) {
        // Unlike provider counts, a media key that does not read as an integer is left out, not
        // zeroed.
        if (const std::optional<qint64> value = report.integer(key))
            outcome.mediaSummary.insert(key, *value);
    }
    outcome.mediaStatus = report.text(u"media_status").value_or(u"unknown"_s);
    outcome.notesImported = report.integer(u"notes_total").value_or(0);
    outcome.notesAdded = report.integer(u"notes_added").value_or(0);
    outcome.notesUpdated = report.integer(u"notes_updated").value_or(0);
    return outcome;
}
