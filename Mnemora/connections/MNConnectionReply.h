#pragma once

#include "connections/MNClientInfo.h"
#include "connections/MNDiagnosticReport.h"
#include "connections/MNTunnelInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The one JSON object the connections script prints for an action. It is read
// whole or not at all: anything but one object (empty output, trailing text), a
// missing required key or a listed key of the wrong JSON type anywhere in it,
// nested records and list elements included, makes the reply unreadable. Keys
// that are not listed are ignored; a null counts as absent.
struct MNConnectionReply
{
    bool ok = false;
    std::optional<bool> app_location_ok;  // meaningful only together with `clients`
    std::optional<QList<MNClientInfo>> clients;
    std::optional<bool> changed;         // the tunnel migration moved the tunnel
    std::optional<bool> restart_client;  // the AI client must restart to see the change
    std::optional<QString> error;        // error code when `ok` is false
    std::optional<qint64> conversations;  // counted by the local MCP test
    std::optional<qint64> nodes;
    std::optional<MNDiagnosticReport> diagnostics;
    std::optional<MNTunnelInfo> tunnel;

    static std::optional<MNConnectionReply> decode(const QByteArray &output);
};
