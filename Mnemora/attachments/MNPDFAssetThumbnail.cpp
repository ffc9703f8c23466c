#include "attachments/MNPDFAssetThumbnail.h"

#include "attachments/MNAttachmentConstants.h"
#include "attachments/MNAttachmentReply.h"
#include "attachments/MNAttachmentRequest.h"
#include "attachments/MNByteCount.h"
#include "attachments/MNThumbnailArea.h"
#include "platform/MNBackground.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"
#include "ui/MNLineClampLabel.h"
#include "ui/MNSurfaceModifier.h"

#include <QBuffer>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QVBoxLayout>

#include <cmath>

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
    if (!beginLoad())
        return;
    const std::optional<MNHttpRequest> request = MNAttachmentRequest::pdf(
        connection(), m_conversationID, m_asset.id, MNAttachmentConstants::galleryTimeoutMs);
    if (!request) {
        endLoad();
        return;
    }
    const qreal scale = devicePixelRatioF();
    MNLoopbackHttp::send(*request, this, [this, scale](const MNHttpReply &reply) {
        const std::optional<QByteArray> body = MNAttachmentReply::pdfBody(reply);
        if (!body) {
            endLoad();
            return;
        }
        MNBackground::run(
            this, MNBackground::Priority::Utility,
            [bytes = *body, scale] { return renderFirstPage(bytes, renderBox, scale); },
            [this](const std::optional<QImage> &page) {
                if (page)
                    m_area->setPixmap(QPixmap::fromImage(*page));
                endLoad();
            });
    });
}

std::optional<QImage> MNPDFAssetThumbnail::renderFirstPage(const QByteArray &pdf, QSize box, qreal scale)
{
    // Every object here lives and dies on the calling thread; the PDF library
    // serialises its own calls.
    QByteArray data = pdf;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        return std::nullopt;
    QSizeF page = document.pagePointSize(0);
    if (page.isEmpty())
        return std::nullopt;
    page.scale(QSizeF(box), Qt::KeepAspectRatio);
    const QSize pixels(std::max(1, int(std::lround(page.width() * scale))),
                       std::max(1, int(std::lround(page.height() * scale))));
    const QImage rendered = document.render(0, pixels);
    if (rendered.isNull())
        return std::nullopt;
    // Pages without a painted background come out transparent; paper is white.
    QImage paper(pixels, QImage::Format_RGB32);
    paper.fill(Qt::white);
    {
        QPainter painter(&paper);
        painter.drawImage(0, 0, rendered);
    }
    paper.setDevicePixelRatio(scale);
    return paper;
}
