/*
 * An attachment tile that shows an image thumbnail above its label and file size. load() builds an
 * image request for its asset and conversation, sends it, takes the body out of the reply and
 * decodes it on a worker to at most maxPixels. Every outcome, including a missing request or body,
 * ends in finish(), which either sets the pixmap or marks the tile failed and then calls
 * endLoad(). The label and the accessible name are rebuilt by setIsPL, which setNumber reuses.
 */
#include "attachments/MNAssetThumbnail.h"

#include "attachments/MNAttachmentConstants.h"
#include "attachments/MNAttachmentReply.h"
#include "attachments/MNAttachmentRequest.h"
#include "attachments/MNByteCount.h"
#include "attachments/MNImageDecoder.h"
#include "attachments/MNThumbnailArea.h"
#include "core/MNText.h"
#include "platform/MNBackground.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"
#include "ui/MNSurfaceModifier.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MNAssetThumbnail::MNAssetThumbnail(const MNAsset &asset, qint64 number, const QString &conversationID,
                                   const MNOptionalServiceConnection &connection, bool isPL,
                                   QWidget *parent)
    : MNAttachmentTile(connection, parent), m_asset(asset), m_number(number), m_conversationID(conversationID),
      m_isPL(isPL),
      m_area(new MNThumbnailArea({110, 8, 4, 22, &MNTheme::ink, 0.5}, this)),
      m_label(MNLabel::make(this, u"mn-image-tile-label"_s, MNFonts::Style::caption, false))
{
    setObjectName(u"mn-image-tile"_s);
    telvikSurface(this, &MNTheme::panel, 10);
    m_area->setObjectName(u"mn-image-tile-thumbnail"_s);
    // The area shows its busy state from construction until finish() runs.
    m_area->setBusy(true);

    QFont labelFont = m_label->font();
    labelFont.setWeight(QFont::Medium);
    m_label->setFont(labelFont);
    m_label->setAlignment(Qt::AlignHCenter);
    m_label->setWordWrap(false);
    QLabel *size = MNLabel::make(this, u"mn-image-tile-size"_s, MNFonts::Style::caption2, true);
    size->setAlignment(Qt::AlignHCenter);
    // The size text is set once from the asset and does not change with the language.
    size->setText(MNByteCount::fileStyle(asset.size_bytes));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    layout->addWidget(m_area);
    layout->addWidget(m_label);
    layout->addWidget(size);
    setIsPL(isPL);
}

void MNAssetThumbnail::setIsPL(bool isPL)
{
    m_isPL = isPL;
    m_label->setText(label());
    setAccessibleName(label());
}

void MNAssetThumbnail::setNumber(qint64 number)
{
    if (m_number == number)
        return;
    m_number = number;
    setIsPL(m_isPL);
}

QString MNAssetThumbnail::label() const
{
    // For number 3 this gives "Zdjęcie 3" in Polish and "Image 3" in English.
    return MNText{u"Zdjęcie %1", u"Image %1"}.in(m_isPL).arg(m_number);
}

bool MNAssetThumbnail::hasThumbnail() const
{
    return !m_area->pixmap().isNull();
}

QSize MNAssetThumbnail::thumbnailSize() const
{
    return m_area->pixmap().size();
}

void MNAssetThumbnail::load()
{
    // When beginLoad() refuses, nothing is sent and finish() is not called.
    if (!beginLoad())
        return;
    const std::optional<MNHttpRequest> request = MNAttachmentRequest::image(
        connection(), m_conversationID, m_asset.id, MNAttachmentConstants::galleryTimeoutMs);
    if (!request) {
        finish(std::nullopt);
        return;
    }
    MNLoopbackHttp::send(*request, this, [this](const MNHttpReply &reply) {
        const std::optional<QByteArray> body = MNAttachmentReply::imageBody(reply);
        if (!body) {
            finish(std::nullopt);
            return;
        }
        // Decoding runs on a worker with a copy of the body; the result comes back to this tile
        // through finish().
        MNBackground::run(
            this, MNBackground::Priority::Utility,
            [bytes = *body] { return MNImageDecoder::decode(bytes, maxPixels); },
            [this](const std::optional<QImage> &image) { finish(image); });
    });
}

void MNAssetThumbnail::finish(const std::optional<QImage> &image)
{
    m_area->setBusy(false);
    if (image) {
        m_area->setPixmap(QPixmap::fromImage(*image));
    } else {
        // No code here resets m_failed, so a failed tile stays failed.
        m_failed = true;
        m_area->setSymbol(u"exclamationmark.triangle"_s);
    }
    endLoad();
}
