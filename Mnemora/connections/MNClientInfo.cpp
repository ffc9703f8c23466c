/*
 * Decodes one client record by reading id, installed and state as required members, and returns
 * nothing once the reader reports failure.
 */
#include "connections/MNClientInfo.h"

#include "core/MNJsonObjectReader.h"

std::optional<MNClientInfo> MNClientInfo::fromJson(MNJsonObjectReader &json)
{
    MNClientInfo client;
    client.id = json.text(u"id", true).value_or(QString());
    client.installed = json.boolean(u"installed", true).value_or(false);
    client.state = json.text(u"state", true).value_or(QString());
    if (json.failed())
        return std::nullopt;
    return client;
}
