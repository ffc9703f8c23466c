#pragma once

#include <QString>

#include <optional>

class MNJsonObjectReader;

// The ChatGPT tunnel status as the connections script reports it; every key is
// required. `state` is one of "tunnel_ready", "tunnel_ready_other_install",
// "tunnel_starting_or_unavailable", "tunnel_autostart_needed",
// "tunnel_setup_needed".
struct MNTunnelInfo
{
    QString state;
    bool configured = false;                  // configured on this computer
    bool client_installed = false;            // the tunnel client program is installed
    bool autostart_installed = false;         // start after login is installed
    bool autostart_active = false;
    bool local_ready = false;                 // the tunnel answers locally
    bool target_matches_current_app = false;  // it serves this copy of the program
    bool chatgpt_tool_call_verified = false;

    static std::optional<MNTunnelInfo> fromJson(MNJsonObjectReader &json);

    friend bool operator==(const MNTunnelInfo &, const MNTunnelInfo &) = default;
};
