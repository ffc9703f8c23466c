/*
 * Holds one conversation's attachment list and the state of its image and PDF previews, and
 * signals each change. load() asks once for the list through requestList(); the reply is read on a
 * worker and lands in listArrived(), and a generation number makes every older list reply drop
 * out. show() and step() pick an image by its position among images() and hand it to showAt(),
 * which fetches and decodes the image under a fresh request id. showPDF() fetches raw PDF bytes
 * the same way but reads the reply on the main thread, and closePDF() retires its id.
 */
#include "attachments/MNAttachmentGalleryModel.h"

#include "attachments/MNAttachmentConstants.h"
#include "attachments/MNAttachmentReply.h"
#include "attachments/MNAttachmentRequest.h"
#include "attachments/MNImageDecoder.h"
#include "platform/MNBackground.h"
#include "platform/MNLoopbackHttp.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool sizeIsServed(const MNAsset &asset)
{
    // Zero-byte and oversized items are excluded: only sizes from 1 to 12'582'912 bytes inclusive
    // count as served.
    return asset.size_bytes >= 1 && asset.size_bytes <= MNAttachmentConstants::maxBytes;
}

} // namespace

MNAttachmentGalleryModel::MNAttachmentGalleryModel(const QString &conversationID,
                                                   const MNOptionalServiceConnection &connection,
                                                   QObject *parent)
    : QObject(parent), m_conversationID(conversationID), m_connection(connection)
{
}

MNAttachmentGalleryModel::TileKind MNAttachmentGalleryModel::tileKind(const MNAsset &asset)
{
    if (asset.previewable && sizeIsServed(asset))
        return TileKind::image;
    if (asset.format.toUpper() == u"PDF"_s && sizeIsServed(asset))
        return TileKind::pdf;
    return TileKind::file;
}

int MNAttachmentGalleryModel::embeddedGridHeight(qsizetype itemCount)
{
    // Three tiles per row, 180 each, plus 15. For example, 4 items give 2 rows and 375, which is
    // capped to 340; no items give 15.
    return int(std::min<qint64>(180 * ((itemCount + 2) / 3) + 15, 340));
}

QList<MNAsset> MNAttachmentGalleryModel::images() const
{
    QList<MNAsset> images;
    for (const MNAsset &item : m_items) {
        if (tileKind(item) == TileKind::image)
            images.append(item);
    }
    return images;
}

void MNAttachmentGalleryModel::setConnection(const MNOptionalServiceConnection &connection)
{
    m_connection = connection;
    // A list is asked for again only when it was already asked for and not yet accepted, and only
    // from a known connection that differs from the one last asked. A failed or pending list from
    // the same service is left alone.
    if (m_loaded && !m_listAccepted && m_connection && m_connection != m_listConnection)
        requestList();
}

void MNAttachmentGalleryModel::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    requestList();
}

void MNAttachmentGalleryModel::requestList()
{
    const quint64 generation = ++m_listGeneration;
    // Recording the connection lets setConnection tell whether a new one warrants another request.
    m_listConnection = m_connection;
    m_loading = true;
    m_listFailure = Failure::none;
    const std::optional<MNHttpRequest> request = MNAttachmentRequest::attachments(m_connection, m_conversationID);
    if (!request) {
        m_loading = false;
        m_listFailure = Failure::unavailable;
        emit listChanged();
        return;
    }
    emit listChanged();
    MNLoopbackHttp::send(*request, this, [this, generation](const MNHttpReply &reply) {
        // A reply to a superseded request is dropped before any worker time is spent on it.
        if (generation != m_listGeneration)
            return;
        // A conversation can list thousands of files: the list is read on a worker.
        MNBackground::run(
            this, MNBackground::Priority::UserInitiated,
            [reply, conversationID = m_conversationID] {
                // The worker gets copies of the reply and the conversation id, so it reads no
                // member of this object.
                return MNAttachmentReply::conversationList(reply, conversationID);
            },
            [this, generation](std::optional<QList<MNAsset>> items) { listArrived(generation, std::move(items)); });
    });
}

void MNAttachmentGalleryModel::listArrived(quint64 generation, std::optional<QList<MNAsset>> items)
{
    // Checked again because a newer request can start while the worker reads this one.
    if (generation != m_listGeneration)
        return;
    m_loading = false;
    if (items) {
        m_items = std::move(*items);
        m_listAccepted = true;
        m_listFailure = Failure::none;
    } else {
        // A refused reply keeps the items and the accepted flag of any earlier accepted list.
        m_listFailure = Failure::unreadable;
    }
    emit listChanged();
}

void MNAttachmentGalleryModel::show(const MNAsset &asset)
{
    const QList<MNAsset> all = images();
    const auto found = std::find_if(all.cbegin(), all.cend(),
                                    [&](const MNAsset &image) { return image.id == asset.id; });
    if (found != all.cend())
        showAt(found - all.cbegin());
}

void MNAttachmentGalleryModel::step(int direction)
{
    const qsizetype count = images().size();
    if (count == 0)
        return;
    // The neighbour by position, not by id: with two images of one id a lookup
    // by id would land on the first of them again and again.
    showAt(((m_selectedIndex + direction) % count + count) % count);
}

void MNAttachmentGalleryModel::showAt(qsizetype index)
{
    const QList<MNAsset> all = images();
    if (index < 0 || index >= all.size())
        return;
    const MNAsset asset = all.at(index);
    m_selectedIndex = index;
    m_showPreview = true;
    // Each show gets a new id, so replies and decoded images for any earlier one fail the id check
    // and are dropped.
    const QUuid requestID = QUuid::createUuid();
    m_requestID = requestID;
    m_preview.reset();
    m_previewFailure = Failure::none;
    m_previewLoading = true;

    const std::optional<MNHttpRequest> request = MNAttachmentRequest::image(
        m_connection, m_conversationID, asset.id, MNAttachmentConstants::galleryTimeoutMs);
    if (!request) {
        m_previewLoading = false;
        m_previewFailure = Failure::unavailable;
        emit previewChanged();
        return;
    }
    emit previewChanged();
    MNLoopbackHttp::send(*request, this, [this, requestID](const MNHttpReply &reply) {
        if (requestID != m_requestID)
            return;  // no decoding for a reply nobody waits for
        const std::optional<QByteArray> body = MNAttachmentReply::imageBody(reply);
        if (!body) {
            previewArrived(requestID, std::nullopt);
            return;
        }
        MNBackground::run(
            this, MNBackground::Priority::UserInitiated,
            [bytes = *body] { return MNImageDecoder::decode(bytes, previewPixels); },
            [this, requestID](const std::optional<QImage> &image) { previewArrived(requestID, image); });
    });
}

void MNAttachmentGalleryModel::previewArrived(const QUuid &request, const std::optional<QImage> &image)
{
    // A new showAt can replace the id while the worker decodes, so the id is checked again here.
    if (request != m_requestID)
        return;
    m_previewLoading = false;
    m_preview = image;
    m_previewFailure = image ? Failure::none : Failure::unreadable;
    emit previewChanged();
}

void MNAttachmentGalleryModel::closePreview()
{
    if (!m_showPreview)
        return;
    // Hiding does not retire the request id, so a reply under way still fills the preview state.
    m_showPreview = false;
    emit previewChanged();
}

void MNAttachmentGalleryModel::showPDF(const MNAsset &asset)
{
    const QUuid requestID = QUuid::createUuid();
    m_pdfRequestID = requestID;
    m_pdfBytes.reset();
    m_pdfFailure = Failure::none;
    m_pdfLoading = true;
    m_showPDFPreview = true;

    const std::optional<MNHttpRequest> request = MNAttachmentRequest::pdf(
        m_connection, m_conversationID, asset.id, MNAttachmentConstants::galleryTimeoutMs);
    if (!request) {
        m_pdfLoading = false;
        m_pdfFailure = Failure::unavailable;
        emit pdfChanged();
        return;
    }
    emit pdfChanged();
    MNLoopbackHttp::send(*request, this, [this, requestID](const MNHttpReply &reply) {
        if (requestID != m_pdfRequestID)
            return;
        m_pdfLoading = false;
        m_pdfBytes = MNAttachmentReply::pdfBody(reply);
        m_pdfFailure = m_pdfBytes ? Failure::none : Failure::unreadable;
        emit pdfChanged();
    });
}

void MNAttachmentGalleryModel::closePDF()
{
    // A fresh id makes any reply under way fail the check in showPDF's callback.
    m_pdfRequestID = QUuid::createUuid();
    m_pdfBytes.reset();
    m_pdfLoading = false;
    const bool wasShown = m_showPDFPreview;
    m_showPDFPreview = false;
    if (wasShown)
        emit pdfChanged();
}
