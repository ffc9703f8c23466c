#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

struct MNScriptResult;

// The importer's report on one import run, accepted whole or not at all.
//
// Accepted exactly when the process exited normally with status 0, its output is
// one JSON object, "status" is the text "managed_import_completed" and each of
// the five required counts is an integer (see MNReportJson) of 0 or more.
// An accepted report carries its counts as the window publishes them; a rejected
// one carries only its "error_code", and every other field then holds the value
// a new run starts from, so nothing of a rejected report can reach the window.
struct MNImportReport
{
    // "added", "updated", "skipped_deleted", "restored_deleted", "nodes_written".
    static const QStringList &requiredReportKeys();
    // "chatgpt", "claude", "gemini"; the report key of each is "provider_" + name.
    static const QStringList &providerNames();
    // The thirteen media counts, in report order.
    static const QStringList &mediaKeys();

    // The output is read whatever the exit status, so a failed run's
    // "error_code" still chooses the user's text.
    static MNImportReport fromRun(const MNScriptResult &run);

    bool accepted = false;
    QMap<QString, qint64> importReport;     // exactly the five required keys when accepted
    QMap<QString, qint64> providerSummary;  // the three bare provider names, 0 where missing
    QMap<QString, qint64> mediaSummary;     // only media keys present as integers; unchanged values
    QString mediaStatus;                    // "media_status", or "unknown" when not text
    qint64 notesImported = 0;               // "notes_total"
    qint64 notesAdded = 0;                  // "notes_added"
    qint64 notesUpdated = 0;                // "notes_updated"
    std::optional<QString> error_code;      // chooses the text of a rejected run
};
