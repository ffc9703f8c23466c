#pragma once

#include "core/MNReportJson.h"

#include <QString>
#include <QStringView>

#include <optional>

struct MNScriptResult;

// What every reader of an importer report starts from: whether the run ended
// cleanly, the JSON object it printed, and its "error_code". The output is read
// whatever the exit status, so a failed run's error code still reaches the user.
struct MNScriptReport
{
    static MNScriptReport fromRun(const MNScriptResult &run);

    // True when the run ended cleanly, printed a report, and its "status" is
    // exactly the given text.
    bool completedWith(QStringView status) const;

    bool succeeded = false;              // exited normally with status 0
    std::optional<MNReportJson> report;  // absent: no JSON object was printed
    std::optional<QString> error_code;   // "error_code" when it is text
};
