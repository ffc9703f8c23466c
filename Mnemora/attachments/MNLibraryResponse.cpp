/*
 * Decodes the body of the library reply into MNLibraryResponse. Every field is read through one
 * MNJsonObjectReader, and missing values fall back to empty or zero. The decode gives none when
 * the body isn't JSON or any read recorded a failure.
 */
#include "attachments/MNLibraryResponse.h"

#include "core/MNJsonObjectReader.h"

using namespace Qt::StringLiterals;

std::optional<MNLibraryResponse> MNLibraryResponse::decode(const QByteArray &body)
{
    const std::optional<MNReportJson> document = MNReportJson::parse(body);
    if (!document)
        return std::nullopt;
    MNJsonObjectReader object(*document);
    MNLibraryResponse response;
    response.source = object.text(u"source", true).value_or(QString());
    response.section = object.text(u"section", true).value_or(QString());
    response.offset = object.integer(u"offset", true).value_or(0);
    response.limit = object.integer(u"limit", true).value_or(0);
    response.total = object.integer(u"total", true).value_or(0);
    response.counts = object.integers(u"counts", true).value_or(QMap<QString, qint64>());
    response.attachments =
        object.records<MNLibraryAsset>(u"attachments", true).value_or(QList<MNLibraryAsset>());
    // Checked once after all reads: a failure recorded by any read above discards the whole reply,
    // not just that field.
    if (object.failed())
        return std::nullopt;
    return response;
}
