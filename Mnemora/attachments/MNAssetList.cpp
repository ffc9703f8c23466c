/*
 * Decodes the attachments reply body. The JSON is parsed and its four members are read, and the
 * list is refused as a whole when parsing or any read fails, including the read of any attachment
 * element.
 */
#include "attachments/MNAssetList.h"

#include "core/MNJsonObjectReader.h"

using namespace Qt::StringLiterals;

std::optional<MNAssetList> MNAssetList::decode(const QByteArray &body)
{
    const std::optional<MNReportJson> document = MNReportJson::parse(body);
    if (!document)
        return std::nullopt;
    MNJsonObjectReader object(*document);
    MNAssetList list;
    list.source = object.text(u"source", true).value_or(QString());
    list.conversation_id = object.text(u"conversation_id", true).value_or(QString());
    list.link_count = object.integer(u"link_count", true).value_or(0);
    list.attachments = object.records<MNAsset>(u"attachments", true).value_or(QList<MNAsset>());
    if (object.failed())
        return std::nullopt;
    return list;
}
