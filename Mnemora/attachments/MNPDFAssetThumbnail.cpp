/*
 * Builds the gallery tile of a PDF attachment and fills its preview with the document's first
 * page. load runs between the base class's beginLoad and endLoad and fetches the PDF over the
 * loopback client. render then opens a thumbnail render session. Its state, rendered and
 * renderFailed signals all lead to finishRender, which keeps the page, dismantles the session,
 * records how its process ended and calls endLoad. m_renderer holds the session only while it
 * works.
 */
#include "attachments/MNPDFAssetThumbnail.h"

#include "attachments/MNAttachmentConstants.h"
#include "attachments/MNAttachmentReply.h"
#include "attachments/MNAttachmentRequest.h"
#include "attachments/MNByteCount.h"
#include "attachments/MNPDFRenderSession.h"
#include "attachments/MNThumbnailArea.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"
#include "ui/MNLineClampLabel.h"
#include "ui/MNSurfaceModifier.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

MNPDFAssetThumbnail::MNPDFAssetThumbnail(const MNAsset &asset, const QString &conversationID,
                                         const MNOptionalServiceConnection &connection, QWidget *parent)
    : MNAttachmentTile(connection, parent), m_asset(asset), m_conversationID(conversationID),
      m_area(new MNThumbnailArea({100, 0, 0, 30, &MNTheme::accent, 1.0}, this))
{
    setObjectName(u"mn-pdf-tile"_s);
    telvikSurface(this, &MNTheme::card, 10);
    setFixedHeight(160);
    m_area->setObjectName(u"mn-pdf-tile-preview"_s);
    m_area->setSymbol(u"doc.richtext"_s);

    auto *name = new MNLineClampLabel(this);
    name->setObjectName(u"mn-pdf-tile-name"_s);
    QFont nameFont = MNFonts::style(MNFonts::Style::caption);
    nameFont.setWeight(QFont::Medium);
    name->setFont(nameFont);
    name->setMaximumLines(2);
    name->setAlignment(Qt::AlignHCenter);
    // An unnamed asset shows "PDF", and the accessible name follows whatever the label shows.
    name->setText(asset.name.value_or(u"PDF"_s));
    QLabel *size = MNLabel::make(this, u"mn-pdf-tile-size"_s, MNFonts::Style::caption2, true);
    size->setAlignment(Qt::AlignHCenter);
    size->setText(MNByteCount::fileStyle(asset.size_bytes));
    setAccessibleName(name->text());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(7, 7, 7, 7);
    layout->setSpacing(5);
    layout->addWidget(m_area);
    layout->addWidget(name);
    layout->addWidget(size);
    layout->addStretch(1);
}

bool MNPDFAssetThumbnail::hasPreview() const
{
    return !m_area->pixmap().isNull();
}

QSize MNPDFAssetThumbnail::previewSize() const
{
    return m_area->pixmap().size();
}

void MNPDFAssetThumbnail::load()
{
    // When the base class refuses to start a load, nothing is fetched.
    if (!beginLoad())
        return;
    const std::optional<MNHttpRequest> request = MNAttachmentRequest::pdf(
        connection(), m_conversationID, m_asset.id, MNAttachmentConstants::galleryTimeoutMs);
    if (!request) {
        endLoad();
        return;
    }
    // The screen scale at request time is kept for both the render request and the image's pixel
    // ratio.
    const qreal scale = devicePixelRatioF();
    MNLoopbackHttp::send(*request, this, [this, scale](const MNHttpReply &reply) {
        const std::optional<QByteArray> body = MNAttachmentReply::pdfBody(reply);
        if (!body) {
            endLoad();
            return;
        }
        render(*body, scale);
    });
}

void MNPDFAssetThumbnail::render(const QByteArray &pdf, qreal scale)
{
    m_renderer = new MNPDFRenderSession(MNPDFRenderSession::Kind::thumbnail, this);
    connect(m_renderer, &MNPDFRenderSession::stateChanged, this, [this, scale] {
        switch (m_renderer->state()) {
        case MNPDFRenderSession::State::ready:
            // A document that opens with no pages gives no preview; otherwise only page 0 is
            // rendered, within renderBox at that scale.
            if (m_renderer->pageCount() < 1)
                finishRender(std::nullopt);
            else
                m_renderer->render(0, QSizeF(renderBox), scale);
            break;
        case MNPDFRenderSession::State::unreadable:
        case MNPDFRenderSession::State::failed:
            finishRender(std::nullopt);
            break;
        // Other states are steps on the way and change nothing yet.
        default:
            break;
        }
    });
    connect(m_renderer, &MNPDFRenderSession::rendered, this,
            [this, scale](quint32, const QImage &page) {
                QImage image = page;
                // Tagging the image with the same scale makes it draw at the tile's logical size
                // on a high-density screen.
                image.setDevicePixelRatio(scale);
                finishRender(image);
            });
    connect(m_renderer, &MNPDFRenderSession::renderFailed, this, [this](quint32) { finishRender(std::nullopt); });
    m_renderer->open(pdf);
}

void MNPDFAssetThumbnail::finishRender(const std::optional<QImage> &page)
{
    if (page)
        m_area->setPixmap(QPixmap::fromImage(*page));
    // Its one page is drawn, or it never will be: the renderer ends now.
    MNPDFRenderSession *renderer = std::exchange(m_renderer, nullptr);
    // Disconnected so no later signal of this session can re-enter finishRender.
    renderer->disconnect(this);
    // A session still ready has its process still running when the tile drops it, so the end is
    // recorded as killed. In any other state, the session's own end is kept.
    m_rendererEnd = renderer->state() == MNPDFRenderSession::State::ready ? MNBoundedProcess::End::killed
                                                                          : renderer->processEnd();
    // Deleted later, since finishRender can run inside one of this session's own signals.
    renderer->deleteLater();
    endLoad();
}
