#pragma once

#include <QString>

#include <optional>

// Where the running local service answers: its loopback port and access token,
// as learnt from the service's handshake. Passed by value to every client of the
// service; a window forms it only while both parts are known.
struct MNServiceConnection
{
    int port = 0;
    QString token;

    friend bool operator==(const MNServiceConnection &, const MNServiceConnection &) = default;
};

using MNOptionalServiceConnection = std::optional<MNServiceConnection>;
