#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One check of the diagnostics report; every key is a required string. `state`
// is "pass", "fail" or "warn" (anything else counts as information).
struct MNDiagnosticCheck
{
    QString id;
    QString state;
    QString detail;  // a detail code

    static std::optional<MNDiagnosticCheck> fromJson(const QJsonObject &object);

    friend bool operator==(const MNDiagnosticCheck &, const MNDiagnosticCheck &) = default;
};
