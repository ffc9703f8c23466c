/*
 * Implements the checks that decide which attachment endpoint replies are used. Every accessor
 * first requires a completed transport (ok) and status 200. The body accessors then check the
 * content type through typeIs, the size range and, for PDFs, the leading bytes. conversationList
 * instead decodes the body and matches its source tag and conversation id. A failed check gives
 * nullopt, never a partial result.
 */
#include "attachments/MNAttachmentReply.h"

#include "attachments/MNAssetList.h"
#include "attachments/MNAttachmentConstants.h"
#include "platform/MNLoopbackHttp.h"

namespace {

bool typeIs(const MNHttpReply &reply, std::initializer_list<QByteArrayView> accepted)
{
    // A reply without a Content-Type header matches no type.
    if (!reply.contentType)
        return false;
    // Only the header value is lower-cased, so candidates must be written in lower case. Nothing
    // is trimmed or stripped: "image/png; charset=x" does not equal "image/png".
    const QByteArray type = reply.contentType->toLower();
    for (const QByteArrayView candidate : accepted) {
        if (type == candidate)
            return true;
    }
    return false;
}

} // namespace

bool MNAttachmentReply::hasImageType(const MNHttpReply &reply)
{
    return typeIs(reply, {"image/png", "image/jpeg"});
}

bool MNAttachmentReply::hasPDFType(const MNHttpReply &reply)
{
    return typeIs(reply, {"application/pdf"});
}

std::optional<QByteArray> MNAttachmentReply::imageBody(const MNHttpReply &reply)
{
    // An empty body is refused even with status 200 and an image type.
    if (!reply.ok || reply.status != 200 || !hasImageType(reply) || reply.body.isEmpty()
        || reply.body.size() > MNAttachmentConstants::maxBytes)
        return std::nullopt;
    return reply.body;
}

std::optional<QByteArray> MNAttachmentReply::pdfBody(const MNHttpReply &reply)
{
    // A body shorter than 32 bytes is refused before its "%PDF-" prefix is examined.
    if (!reply.ok || reply.status != 200 || !hasPDFType(reply) || reply.body.size() < 32
        || reply.body.size() > MNAttachmentConstants::maxBytes || !reply.body.startsWith("%PDF-"))
        return std::nullopt;
    return reply.body;
}

std::optional<QList<MNAsset>> MNAttachmentReply::conversationList(const MNHttpReply &reply,
                                                                  const QString &conversationID)
{
    if (!reply.ok || reply.status != 200)
        return std::nullopt;
    std::optional<MNAssetList> list = MNAssetList::decode(reply.body);
    // A list that decodes but names another source or another conversation is refused, just as one
    // that fails to decode.
    if (!list || list->source != MNAttachmentConstants::sourceTag
        || list->conversation_id != conversationID)
        return std::nullopt;
    return std::move(list->attachments);
}
