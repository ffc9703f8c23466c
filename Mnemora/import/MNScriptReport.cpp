#include "import/MNScriptReport.h"

#include "platform/MNScriptRunner.h"

MNScriptReport MNScriptReport::fromRun(const MNScriptResult &run)
{
    MNScriptReport outcome;
    // A launch failure or a missing resource leaves the output empty, so it
    // yields no report.
    outcome.succeeded = run.outcome == MNScriptResult::Outcome::Finished && run.exitCode == 0;
    outcome.report = MNReportJson::parse(run.standardOutput);
    if (outcome.report)
        outcome.error_code = outcome.report->text(u"error_code");
    return outcome;
}

bool MNScriptReport::completedWith(QStringView status) const
{
    return succeeded && report && report->text(u"status") == status;
}
