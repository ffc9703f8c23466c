/*
 * Builds the HTTP requests for the attachment endpoints in a few steps. formed copies the port and
 * token from the connection and adds the path and time-out. get and post then set the method and
 * the query items or JSON body. ifAddressable drops the request when MNLoopbackHttp::url cannot
 * form an address from it. bounded sets the reply byte limit for the list and byte endpoints. Each
 * endpoint helper is one composition of these steps. sortedByCodePoint gives the trash endpoint a
 * canonical id list.
 */
#include "attachments/MNAttachmentRequest.h"

#include "attachments/MNAttachmentConstants.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

std::optional<MNHttpRequest> formed(const MNOptionalServiceConnection &connection,
                                    const QString &path, int timeoutMs)
{
    // With no connection there is no request, so every endpoint helper returns nullopt as well.
    if (!connection)
        return std::nullopt;
    MNHttpRequest request;
    request.port = connection->port;
    request.token = connection->token;
    request.path = path;
    request.timeoutMs = timeoutMs;
    return request;
}

std::optional<MNHttpRequest> ifAddressable(std::optional<MNHttpRequest> request)
{
    // The address is checked only after the method, query and body are set, so it is checked on
    // the finished request.
    if (!request || !MNLoopbackHttp::url(*request))
        return std::nullopt;
    return request;
}

// A reply longer than `maxBytes` is cut off as it arrives, never held whole.
std::optional<MNHttpRequest> bounded(std::optional<MNHttpRequest> request, qint64 maxBytes)
{
    // A nullopt passes through unchanged, so bounded can wrap get directly.
    if (request)
        request->maxBytes = maxBytes;
    return request;
}

} // namespace

std::optional<MNHttpRequest> MNAttachmentRequest::get(const MNOptionalServiceConnection &connection,
                                                      const QString &path, const QueryItems &items,
                                                      int timeoutMs)
{
    std::optional<MNHttpRequest> request = formed(connection, path, timeoutMs);
    if (request) {
        request->method = QByteArrayLiteral("GET");
        // The items keep the order the caller gave them.
        request->query = items;
    }
    return ifAddressable(std::move(request));
}

std::optional<MNHttpRequest> MNAttachmentRequest::post(const MNOptionalServiceConnection &connection,
                                                       const QString &path, const QJsonObject &body,
                                                       int timeoutMs)
{
    std::optional<MNHttpRequest> request = formed(connection, path, timeoutMs);
    if (request) {
        request->method = QByteArrayLiteral("POST");
        // The body is the object serialised as compact JSON, without indentation or line breaks.
        request->jsonBody = QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    return ifAddressable(std::move(request));
}

std::optional<MNHttpRequest> MNAttachmentRequest::library(const MNOptionalServiceConnection &connection,
                                                          const QString &section, qint64 offset,
                                                          const QString &query)
{
    // The offset is sent as a decimal string and the search text is sent exactly as given. The
    // page size comes from the constants, not from the caller.
    return bounded(get(connection, u"/api/library"_s,
                       {{u"section"_s, section},
                        {u"offset"_s, QString::number(offset)},
                        {u"limit"_s, QString::number(MNAttachmentConstants::libraryPageSize)},
                        {u"query"_s, query}},
                       MNAttachmentConstants::libraryTimeoutMs),
                   MNAttachmentConstants::maxListBytes);
}

std::optional<MNHttpRequest> MNAttachmentRequest::manualLink(const MNOptionalServiceConnection &connection,
                                                             const QString &assetID,
                                                             const QString &conversationID,
                                                             const QString &action)
{
    // No bound is applied here, so maxBytes keeps the value MNHttpRequest starts with.
    return post(connection, u"/api/library/manual-link"_s,
                QJsonObject{{u"asset_id"_s, assetID},
                            {u"conversation_id"_s, conversationID},
                            {u"action"_s, action}},
                MNAttachmentConstants::libraryTimeoutMs);
}

std::optional<MNHttpRequest> MNAttachmentRequest::trash(const MNOptionalServiceConnection &connection,
                                                        const QStringList &assetIDs,
                                                        const QString &action)
{
    // The ids are sorted and deduplicated first, so the same set of ids, in any order and with
    // repeats, always gives the same body.
    return post(connection, u"/api/library/trash"_s,
                QJsonObject{{u"asset_ids"_s, QJsonArray::fromStringList(sortedByCodePoint(assetIDs))},
                            {u"action"_s, action}},
                MNAttachmentConstants::libraryTimeoutMs);
}

std::optional<MNHttpRequest> MNAttachmentRequest::attachments(const MNOptionalServiceConnection &connection,
                                                              const QString &conversationID)
{
    // The gallery's list uses the gallery time-out and the same list bound as the library.
    return bounded(get(connection, u"/api/attachments"_s, {{u"conversation_id"_s, conversationID}},
                       MNAttachmentConstants::galleryTimeoutMs),
                   MNAttachmentConstants::maxListBytes);
}

std::optional<MNHttpRequest> MNAttachmentRequest::image(const MNOptionalServiceConnection &connection,
                                                        const QString &conversationID,
                                                        const QString &assetID, int timeoutMs)
{
    // The caller chooses the time-out. The bound matches the size limit that
    // MNAttachmentReply::imageBody and pdfBody accept.
    return bounded(get(connection, u"/api/attachment-image"_s,
                       {{u"conversation_id"_s, conversationID}, {u"asset_id"_s, assetID}}, timeoutMs),
                   MNAttachmentConstants::maxBytes);
}

std::optional<MNHttpRequest> MNAttachmentRequest::pdf(const MNOptionalServiceConnection &connection,
                                                      const QString &conversationID,
                                                      const QString &assetID, int timeoutMs)
{
    return bounded(get(connection, u"/api/attachment-pdf"_s,
                       {{u"conversation_id"_s, conversationID}, {u"asset_id"_s, assetID}}, timeoutMs),
                   MNAttachmentConstants::maxBytes);
}

QStringList MNAttachmentRequest::sortedByCodePoint(const QStringList &ids)
{
    // Each id is paired with its UCS-4 code points, which are the sort key.
    QList<std::pair<QList<uint>, QString>> keyed;
    keyed.reserve(ids.size());
    // toUcs4 joins surrogate pairs into one code point. For example, U+1F600 (UTF-16 D83D DE00)
    // sorts after U+FF01, although UTF-16 unit order would put it first.
    for (const QString &id : ids)
        keyed.append({id.toUcs4(), id});
    // Ties of the code points (lone surrogates all read as U+FFFD) fall back to the
    // text itself, so equal ids always end up side by side.
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        // When the code points are equal, the UTF-16 text decides, so the order is total and
        // identical ids end up side by side.
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    QStringList sorted;
    for (const auto &[key, id] : keyed) {
        // Equal ids are adjacent after the sort, so comparing with the last kept id removes every
        // repeat: ["b", "a", "b"] becomes ["a", "b"]. An empty input gives an empty list.
        if (sorted.isEmpty() || sorted.constLast() != id)
            sorted.append(id);
    }
    return sorted;
}
