#pragma once

#include "connections/MNDiagnosticCheck.h"

#include <QList>
#include <QString>

#include <optional>

class MNJsonObjectReader;

// The diagnostics report of the connections script, its checks in the script's
// order.
struct MNDiagnosticReport
{
    qint64 schema = 0;  // version of the report's layout
    QString app_build;
    bool read_only = false;  // the diagnosis changed nothing
    QList<MNDiagnosticCheck> checks;
    std::optional<qint64> conversations;
    std::optional<qint64> nodes;

    static std::optional<MNDiagnosticReport> fromJson(MNJsonObjectReader &json);

    friend bool operator==(const MNDiagnosticReport &, const MNDiagnosticReport &) = default;
};
