#pragma once

#include "platform/MNScriptRunner.h"

#include <QByteArray>

// Script results as the runner hands them over, for the report readers' tables.
inline MNScriptResult finishedRun(const QByteArray &output, int exitCode = 0)
{
    MNScriptResult run;
    run.outcome = MNScriptResult::Outcome::Finished;
    run.exitCode = exitCode;
    run.standardOutput = output;
    return run;
}

// Ended by a signal after printing `output`.
inline MNScriptResult crashedRun(const QByteArray &output)
{
    MNScriptResult run = finishedRun(output, -1);
    run.outcome = MNScriptResult::Outcome::Crashed;
    return run;
}

inline MNScriptResult notStartedRun(MNScriptResult::Outcome outcome)
{
    MNScriptResult run;
    run.outcome = outcome;
    return run;
}
