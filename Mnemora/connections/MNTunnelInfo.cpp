/*
 * Reads the tunnel status object into an MNTunnelInfo; an absent field gives an empty state or a
 * false flag.
 */
#include "connections/MNTunnelInfo.h"

#include "core/MNJsonObjectReader.h"

std::optional<MNTunnelInfo> MNTunnelInfo::fromJson(MNJsonObjectReader &json)
{
    MNTunnelInfo tunnel;
    tunnel.state = json.text(u"state", true).value_or(QString());
    tunnel.configured = json.boolean(u"configured", true).value_or(false);
    tunnel.client_installed = json.boolean(u"client_installed", true).value_or(false);
    tunnel.autostart_installed = json.boolean(u"autostart_installed", true).value_or(false);
    tunnel.autostart_active = json.boolean(u"autostart_active", true).value_or(false);
    tunnel.local_ready = json.boolean(u"local_ready", true).value_or(false);
    tunnel.target_matches_current_app =
        json.boolean(u"target_matches_current_app", true).value_or(false);
    tunnel.chatgpt_tool_call_verified =
        json.boolean(u"chatgpt_tool_call_verified", true).value_or(false);
    // The reader's failure is checked once, after all eight reads, so any failed read discards the
    // whole object instead of returning partial defaults.
    if (json.failed())
        return std::nullopt;
    return tunnel;
}
