#pragma once

#include "attachments/MNAsset.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct MNHttpReply;

// Which replies of the attachment endpoints the gallery and the tiles accept.
// Only status 200 counts; a body of another status is never used.
namespace MNAttachmentReply {

// The "Content-Type" value, lower-cased, is exactly "image/png" or "image/jpeg"
// (a value with parameters does not match; no header never does).
bool hasImageType(const MNHttpReply &reply);
// ... exactly "application/pdf".
bool hasPDFType(const MNHttpReply &reply);

// Image bytes to decode: status 200, an image type, a body of 1 byte to 12 MiB.
std::optional<QByteArray> imageBody(const MNHttpReply &reply);
// A PDF document: status 200, the PDF type, 32 bytes to 12 MiB, beginning "%PDF-".
std::optional<QByteArray> pdfBody(const MNHttpReply &reply);
// A conversation's list: status 200, a strictly decoded list whose source is
// "isolated-media-index" and whose conversation id is exactly the one asked for.
std::optional<QList<MNAsset>> conversationList(const MNHttpReply &reply, const QString &conversationID);

} // namespace MNAttachmentReply
