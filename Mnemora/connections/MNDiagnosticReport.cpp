/*
 * Reads the diagnostics report from its JSON object. schema, app_build, read_only and checks are
 * read with the flag set to true, while the two counts are optional. A failure on any key gives no
 * report.
 */
#include "connections/MNDiagnosticReport.h"

#include "core/MNJsonObjectReader.h"

std::optional<MNDiagnosticReport> MNDiagnosticReport::fromJson(MNJsonObjectReader &json)
{
    MNDiagnosticReport report;
    report.schema = json.integer(u"schema", true).value_or(0);
    report.app_build = json.text(u"app_build", true).value_or(QString());
    report.read_only = json.boolean(u"read_only", true).value_or(false);
    report.checks = json.records<MNDiagnosticCheck>(u"checks", true).value_or(QList<MNDiagnosticCheck>());
    report.conversations = json.integer(u"conversations");
    report.nodes = json.integer(u"nodes");
    if (json.failed())
        return std::nullopt;
    return report;
}
