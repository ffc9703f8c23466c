/*
 * Turns the connections script's printed output into an MNConnectionReply. The text is parsed into
 * one JSON document and every listed key is read through one MNJsonObjectReader. Nested records go
 * through record(), which folds their refusal into a shared flag, and the reply is returned only
 * when neither the top-level reader nor any nested record failed.
 */
#include "connections/MNConnectionReply.h"

#include "core/MNJsonObjectReader.h"
#include "core/MNReportJson.h"

namespace {

// A nested record: absent when missing or null; a refused record refuses the reply.
template<typename T>
std::optional<T> record(MNJsonObjectReader &json, QStringView key, bool &refused)
{
    std::optional<MNJsonObjectReader> object = json.object(key);
    if (!object)
        return std::nullopt;
    // A nested reader that failed refuses the whole reply, even when fromJson still produced a
    // value.
    std::optional<T> decoded = T::fromJson(*object);
    if (!decoded || object->failed())
        refused = true;
    return decoded;
}

} // namespace

std::optional<MNConnectionReply> MNConnectionReply::decode(const QByteArray &output)
{
    const std::optional<MNReportJson> document = MNReportJson::parse(output);
    if (!document)
        return std::nullopt;
    MNJsonObjectReader json(*document);
    bool refused = false;
    MNConnectionReply reply;
    // Only `ok` is read with the second argument true; value_or(false) just fills the field,
    // because a failed read is caught by json.failed() below.
    reply.ok = json.boolean(u"ok", true).value_or(false);
    reply.app_location_ok = json.boolean(u"app_location_ok");
    reply.clients = json.records<MNClientInfo>(u"clients");
    reply.changed = json.boolean(u"changed");
    reply.restart_client = json.boolean(u"restart_client");
    reply.error = json.text(u"error");
    reply.conversations = json.integer(u"conversations");
    reply.nodes = json.integer(u"nodes");
    reply.diagnostics = record<MNDiagnosticReport>(json, u"diagnostics", refused);
    reply.tunnel = record<MNTunnelInfo>(json, u"tunnel", refused);
    // Both checks are needed: the flag covers nested records, while json.failed() covers the
    // top-level keys and the lists.
    if (json.failed() || refused)
        return std::nullopt;
    return reply;
}
