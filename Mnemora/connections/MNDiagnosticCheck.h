#pragma once

#include <QString>

#include <optional>

class MNJsonObjectReader;

// One check of the diagnostics report; every key is a required string. `state`
// is "pass", "fail" or "warn" (anything else counts as information).
struct MNDiagnosticCheck
{
    QString id;
    QString state;
    QString detail;  // a detail code

    static std::optional<MNDiagnosticCheck> fromJson(MNJsonObjectReader &json);

    friend bool operator==(const MNDiagnosticCheck &, const MNDiagnosticCheck &) = default;
};
