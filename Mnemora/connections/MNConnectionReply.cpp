#include "connections/MNConnectionReply.h"

#include "connections/MNConnectionJson.h"
#include "core/MNReportJson.h"

std::optional<MNConnectionReply> MNConnectionReply::decode(const QByteArray &output)
{
    const std::optional<MNReportJson> document = MNReportJson::parse(output);
    if (!document)
        return std::nullopt;
    MNConnectionJson json(document->object(), &*document);
    MNConnectionReply reply;
    reply.ok = json.boolean(u"ok", true).value_or(false);
    reply.app_location_ok = json.boolean(u"app_location_ok");
    reply.clients = json.records<MNClientInfo>(u"clients");
    reply.changed = json.boolean(u"changed");
    reply.restart_client = json.boolean(u"restart_client");
    reply.error = json.text(u"error");
    reply.conversations = json.integer(u"conversations");
    reply.nodes = json.integer(u"nodes");
    reply.diagnostics = json.record<MNDiagnosticReport>(u"diagnostics");
    reply.tunnel = json.record<MNTunnelInfo>(u"tunnel");
    if (json.failed())
        return std::nullopt;
    return reply;
}
