/*
 * Shows one library entry at full size inside the preview sheet. A stacked widget holds a busy
 * indicator, the fitted image, the unavailable text and, once a PDF arrives, an in-memory PDF
 * view. load sends a PDF or image request through the injected transport. The reply reaches finish
 * directly for a PDF, or after a background decode for an image. finish chooses the page shown,
 * and followDocument then tracks the PDF view's own state. A generation counter, bumped by each
 * load, turns callbacks of earlier loads into no-ops.
 */
#include "attachments/MNLibraryPreview.h"

#include "attachments/MNAttachmentConstants.h"
#include "attachments/MNAttachmentRequest.h"
#include "attachments/MNImageDecoder.h"
#include "attachments/MNPDFInMemoryPreview.h"
#include "core/MNText.h"
#include "platform/MNBackground.h"
#include "platform/MNLoopbackHttp.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"
#include "ui/MNTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
namespace Constants = MNAttachmentConstants;

namespace {

// An image scaled to fit the widget with its aspect ratio kept, centred.
class FittedImage : public QWidget
{
public:
    explicit FittedImage(QWidget *parent) : QWidget(parent) { setObjectName(u"mn-library-preview-image"_s); }

    void setImage(const QImage &image)
    {
        m_image = image;
        update();
    }
    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Without an image nothing is painted over the background.
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // KeepAspectRatio gives the largest size inside the widget. A 2000×1000 image in a 900×600
        // widget becomes 900×450, drawn (600 - 450) / 2 = 75 pixels from the top.
        const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

// The bodies of PDF replies carry no size bound of their own here; the client's
// general bound still stops a runaway reply.
constexpr qint64 pdfReplyBound = 64ll * 1024 * 1024;

} // namespace

MNLibraryPreview::MNLibraryPreview(const MNLibraryAsset &asset, bool isPL,
                                   const MNOptionalServiceConnection &connection,
                                   MNRealAttachmentLibraryModel::Transport transport, QWidget *parent)
    : QWidget(parent), m_asset(asset), m_isPL(isPL), m_connection(connection), m_transport(std::move(transport))
{
    setObjectName(u"mn-library-preview"_s);
    setMinimumSize(minimumSheetSize);

    QLabel *name = MNLabel::make(this, u"mn-library-preview-name"_s, MNFonts::Style::headline, false);
    name->setWordWrap(false);
    name->setText(asset.name);
    name->setToolTip(asset.name);
    // An ignored horizontal policy lets a long name be cut off instead of widening the sheet; the
    // tooltip carries the full name.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *close = new QPushButton(MNText{u"Zamknij", u"Close"}.in(isPL), this);
    close->setObjectName(u"mn-library-preview-close"_s);
    connect(close, &QPushButton::clicked, this, &MNLibraryPreview::closeRequested);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(name, 1);
    header->addWidget(close);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);

    m_content = new QStackedWidget(this);
    auto *progressHolder = new QWidget(m_content);
    m_progress = new QProgressBar(progressHolder);
    m_progress->setObjectName(u"mn-library-preview-progress"_s);
    // A 0–0 range turns the progress bar into a busy indicator with no value.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(60, 6);
    auto *progressLayout = new QVBoxLayout(progressHolder);
    progressLayout->addWidget(m_progress, 0, Qt::AlignCenter);
    m_imageView = new FittedImage(m_content);
    m_unavailable = MNLabel::makeBody(m_content, u"mn-library-preview-unavailable"_s, true);
    m_unavailable->setAlignment(Qt::AlignCenter);
    m_unavailable->setText(MNText{u"Podgląd nie jest dostępny dla tego pliku.",
                                  u"Preview unavailable for this file."}.in(isPL));
    // The insertion order fixes the indexes: the progress holder is index 0, which load and
    // followDocument select by number.
    m_content->addWidget(progressHolder);
    m_content->addWidget(m_imageView);
    m_content->addWidget(m_unavailable);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    layout->addLayout(header);
    layout->addWidget(divider);
    layout->addWidget(m_content, 1);
}

QSize MNLibraryPreview::sizeHint() const
{
    return {900, 700};
}

bool MNLibraryPreview::isPDF(const MNLibraryAsset &asset)
{
    return asset.format == u"PDF"_s;
}

std::optional<QByteArray> MNLibraryPreview::pdfBytes(const MNHttpReply &reply)
{
    // Only the leading "%PDF-" marker is checked; a transport failure or any status but 200 gives
    // none.
    if (!reply.ok || reply.status != 200 || !reply.body.startsWith("%PDF-"))
        return std::nullopt;
    return reply.body;
}

std::optional<QByteArray> MNLibraryPreview::imageBytes(const MNHttpReply &reply)
{
    // Empty bodies and bodies over Constants::maxBytes are refused before any decoding starts.
    if (!reply.ok || reply.status != 200 || reply.body.isEmpty() || reply.body.size() > Constants::maxBytes)
        return std::nullopt;
    return reply.body;
}

bool MNLibraryPreview::showsUnavailable() const
{
    return m_content->currentWidget() == m_unavailable;
}

void MNLibraryPreview::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events from the window system are skipped, and the generation is 0 only before the
    // first load, so this widget starts one load at most.
    if (!event->spontaneous() && m_generation == 0)
        load();
}

void MNLibraryPreview::load()
{
    // Each callback keeps the generation it was started under and compares it with m_generation,
    // so a reply from an earlier load finds a larger counter and stops.
    const quint64 generation = ++m_generation;
    m_loading = true;
    // Index 0 is the busy indicator, shown while the reply is awaited.
    m_content->setCurrentIndex(0);
    const bool pdf = isPDF(m_asset);
    std::optional<MNHttpRequest> request =
        pdf ? MNAttachmentRequest::pdf(m_connection, Constants::libraryConversationID, m_asset.id,
                                       Constants::libraryTimeoutMs)
            : MNAttachmentRequest::image(m_connection, Constants::libraryConversationID, m_asset.id,
                                         Constants::libraryTimeoutMs);
    if (!request) {
        // A request that cannot be built ends straight in the unavailable text.
        finish(std::nullopt, std::nullopt);
        return;
    }
    // PDF replies get pdfReplyBound, 64 MiB, as their body limit; image requests keep the limit
    // the request builder set.
    if (pdf)
        request->maxBytes = pdfReplyBound;
    m_transport(*request, this, [this, generation, pdf](const MNHttpReply &reply) {
        // A reply belonging to an earlier load is dropped.
        if (generation != m_generation)
            return;
        if (pdf) {
            finish(std::nullopt, pdfBytes(reply));
            return;
        }
        const std::optional<QByteArray> bytes = imageBytes(reply);
        if (!bytes) {
            finish(std::nullopt, std::nullopt);
            return;
        }
        // Decoding runs off the UI thread on a copy of the bytes, at most maxPixels passed to the
        // decoder, and the result returns with this widget as context.
        MNBackground::run(
            this, MNBackground::Priority::UserInitiated,
            [bytes = *bytes] { return MNImageDecoder::decode(bytes, maxPixels); },
            [this, generation](std::optional<QImage> image) {
                // Checked again, since another load may have started while the decode ran.
                if (generation == m_generation)
                    finish(std::move(image), std::nullopt);
            });
    });
}

void MNLibraryPreview::finish(std::optional<QImage> image, std::optional<QByteArray> pdf)
{
    // An image wins over PDF bytes. With neither, the unavailable text is shown; an undecodable
    // image arrives here as none.
    m_image = std::move(image);
    m_pdf = std::move(pdf);
    m_loading = false;
    if (m_image) {
        static_cast<FittedImage *>(m_imageView)->setImage(*m_image);
        m_content->setCurrentWidget(m_imageView);
    } else if (m_pdf) {
        // The PDF view is created on the first PDF only. Its stateChanged signal keeps calling
        // followDocument as its renderer progresses.
        if (!m_pdfView) {
            // The renderer reads and lays out the document while the progress
            // indicator stays; the document shows once it can.
            m_pdfView = new MNPDFInMemoryPreview(*m_pdf, m_content);
            m_pdfView->setObjectName(u"mn-library-preview-pdf"_s);
            m_content->addWidget(m_pdfView);
            connect(m_pdfView, &MNPDFInMemoryPreview::stateChanged, this, &MNLibraryPreview::followDocument);
        }
        followDocument();
    } else {
        m_content->setCurrentWidget(m_unavailable);
    }
}

void MNLibraryPreview::followDocument()
{
    // Loading keeps the busy indicator up; a ready or empty document shows the view; a renderer
    // failure shows the unavailable text.
    switch (m_pdfView->state()) {
    case MNPDFInMemoryPreview::State::loading:
        m_content->setCurrentIndex(0);
        break;
    case MNPDFInMemoryPreview::State::ready:
    case MNPDFInMemoryPreview::State::empty:
        m_content->setCurrentWidget(m_pdfView);
        break;
    case MNPDFInMemoryPreview::State::unavailable:
        m_content->setCurrentWidget(m_unavailable);
        break;
    }
}
