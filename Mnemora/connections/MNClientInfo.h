#pragma once

#include <QString>

#include <optional>

class MNJsonObjectReader;

// One AI client as the connections script lists it. `id` is sent back with the
// client actions; `state` is "connected", "available", "not_installed",
// "needs_repair" or "conflict" (anything else needs attention).
struct MNClientInfo
{
    QString id;
    bool installed = false;
    QString state;

    // Absent when a key is missing or of the wrong JSON type.
    static std::optional<MNClientInfo> fromJson(MNJsonObjectReader &json);

    friend bool operator==(const MNClientInfo &, const MNClientInfo &) = default;
};
