#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

struct MNScriptResult;

// The importer's report on one read-only inspection, accepted whole or not at all.
//
// Accepted exactly when the process exited normally with status 0, its output is
// one JSON object, "status" is the text "validated_only", "archive_connected" is
// the Boolean false, and each of the five inspection counts is an integer (see
// MNReportJson) of 0 or more. A rejected report carries only its "error_code".
struct MNInspectionReport
{
    // "conversations", "nodes", "messages", "branch_points", "nontext_messages".
    static const QStringList &inspectionKeys();

    static MNInspectionReport fromRun(const MNScriptResult &run);

    bool accepted = false;
    // Accepted: the five inspection counts plus "notes" (the report's integer,
    // unchecked in range, or 0). Rejected: empty.
    QMap<QString, qint64> result;
    std::optional<QString> error_code;
};
