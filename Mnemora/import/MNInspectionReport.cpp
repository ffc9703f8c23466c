/*
 * Turns a finished inspection run into an MNInspectionReport. MNScriptReport checks the clean exit
 * and the status, and MNReportJson::counts reads the five required counts.
 */
#include "import/MNInspectionReport.h"

#include "import/MNScriptReport.h"

using namespace Qt::StringLiterals;

const QStringList &MNInspectionReport::inspectionKeys()
{
    static const QStringList keys{u"conversations"_s, u"nodes"_s, u"messages"_s,
                                  u"branch_points"_s, u"nontext_messages"_s};
    return keys;
}

MNInspectionReport MNInspectionReport::fromRun(const MNScriptResult &run)
{
    MNInspectionReport outcome;
    const MNScriptReport script = MNScriptReport::fromRun(run);
    outcome.error_code = script.error_code;
    // Only the Boolean false passes here; a missing key or true both differ from
    // std::optional(false) and reject the report.
    if (!script.completedWith(u"validated_only")
        || script.report->boolean(u"archive_connected") != std::optional(false))
        return outcome;
    std::optional<QMap<QString, qint64>> counts = script.report->counts(inspectionKeys());
    if (!counts)
        return outcome;

    // "notes" is added only after the required counts pass and defaults to 0, so its absence never
    // rejects a report.
    counts->insert(u"notes"_s, script.report->integer(u"notes").value_or(0));
    outcome.accepted = true;
    outcome.result = *counts;
    return outcome;
}
