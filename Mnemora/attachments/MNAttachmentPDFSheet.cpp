/*
 * A sheet that shows the gallery model's PDF preview: a title row with a close button, then a
 * content area that holds a loading indicator, a message and, once bytes are accepted, a document
 * view. refresh() runs on every pdfChanged from the model, on every stateChanged from the document
 * and on each language change. It derives everything shown from the model's loading flag, bytes,
 * failure and request id, and from the document's state. A document is kept only while it was
 * built for the newest accepted request.
 */
#include "attachments/MNAttachmentPDFSheet.h"

#include "attachments/MNAttachmentGalleryModel.h"
#include "attachments/MNGalleryText.h"
#include "attachments/MNPDFInMemoryPreview.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"
#include "ui/MNSheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MNAttachmentPDFSheet::MNAttachmentPDFSheet(MNAttachmentGalleryModel *model, bool isPL, QWidget *parent)
    : QWidget(parent), m_model(model), m_isPL(isPL),
      m_title(MNLabel::make(this, u"mn-pdf-preview-title"_s, MNFonts::Style::headline, false)),
      m_close(new QPushButton(this)), m_loading(new QWidget(this)),
      m_loadingText(MNLabel::make(m_loading, u"mn-pdf-preview-loading-text"_s, MNFonts::Style::body, true)),
      m_message(MNLabel::make(this, u"mn-pdf-preview-message"_s, MNFonts::Style::body, true))
{
    setObjectName(u"mn-pdf-preview"_s);
    setMinimumSize(560, 520);
    m_close->setObjectName(u"mn-pdf-preview-close"_s);
    m_title->setWordWrap(false);
    m_loading->setObjectName(u"mn-pdf-preview-loading"_s);
    m_message->setAlignment(Qt::AlignCenter);

    auto *spinner = new QProgressBar(m_loading);
    // A range of 0 to 0 makes the progress bar an endless busy indicator.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 6);
    auto *loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingLayout->addWidget(m_loadingText, 0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);

    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    titleRow->addWidget(m_close);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addLayout(titleRow);
    layout->addWidget(divider);
    m_contentLayout = new QVBoxLayout;
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    // The loading indicator, the message and any later document share the area with stretch 1;
    // only the visible ones take space.
    m_contentLayout->addWidget(m_loading, 1);
    m_contentLayout->addWidget(m_message, 1);
    layout->addLayout(m_contentLayout, 1);

    // The sheet does not close itself; it only passes the click on as closeRequested.
    connect(m_close, &QPushButton::clicked, this, &MNAttachmentPDFSheet::closeRequested);
    connect(model, &MNAttachmentGalleryModel::pdfChanged, this, &MNAttachmentPDFSheet::refresh);
    setIsPL(isPL);
}

MNPDFInMemoryPreview *MNAttachmentPDFSheet::document() const
{
    return m_document.data();
}

QSize MNAttachmentPDFSheet::sizeHint() const
{
    return MNSheet::preferredSize(this, QSize(760, 860));
}

void MNAttachmentPDFSheet::setIsPL(bool isPL)
{
    m_isPL = isPL;
    m_title->setText(galleryText(MNGalleryText::pdfTitle, isPL));
    m_close->setText(galleryText(MNGalleryText::close, isPL));
    m_loadingText->setText(galleryText(MNGalleryText::pdfLoading, isPL));
    refresh();
}

void MNAttachmentPDFSheet::refresh()
{
    const std::optional<QByteArray> &bytes = m_model->pdfBytes();
    const bool accepted = !m_model->pdfLoading() && bytes.has_value();

    // The id is null when nothing is accepted, so any existing document fails the match below.
    const QUuid identity = accepted ? m_model->pdfRequestID() : QUuid();
    if (m_document && (!accepted || identity != m_documentRequest)) {
        m_document->hide();
        // deleteLater is used rather than delete because refresh can run from the document's own
        // stateChanged.
        m_document->deleteLater();
        m_document = nullptr;
    }
    if (accepted && !m_document) {
        // The document is read and laid out by its renderer while the loading
        // state stays in place; it shows once it can.
        m_document = new MNPDFInMemoryPreview(*bytes, this);
        m_document->setMinimumSize(520, 460);
        m_document->hide();
        m_contentLayout->addWidget(m_document, 1);
        m_documentRequest = identity;
        // Its state changes feed back into refresh, so the visibility of the loading indicator,
        // the document and the message follows the renderer.
        connect(m_document, &MNPDFInMemoryPreview::stateChanged, this, &MNAttachmentPDFSheet::refresh);
    }
    using State = MNPDFInMemoryPreview::State;
    const State documentState = m_document ? m_document->state() : State::unavailable;
    const bool loading = m_model->pdfLoading() || (m_document && documentState == State::loading);
    m_loading->setVisible(loading);
    if (m_document)
        m_document->setVisible(documentState == State::ready || documentState == State::empty);

    QString message;
    // A document that cannot be rendered shows the nothing-to-show text even though bytes were
    // accepted.
    if (m_document && documentState == State::unavailable) {
        message = galleryText(MNGalleryText::pdfNothing, m_isPL);
    } else if (!loading && !accepted) {
        switch (m_model->pdfFailure()) {
        case MNAttachmentGalleryModel::Failure::unavailable:
            message = galleryText(MNGalleryText::pdfUnavailable, m_isPL);
            break;
        case MNAttachmentGalleryModel::Failure::unreadable:
            message = galleryText(MNGalleryText::pdfUnreadable, m_isPL);
            break;
        // Failure::none with no bytes and no loading, as before any request, also shows the
        // nothing-to-show text.
        case MNAttachmentGalleryModel::Failure::none:
            message = galleryText(MNGalleryText::pdfNothing, m_isPL);
            break;
        }
    }
    m_message->setText(message);
    // An empty message hides the label, so it leaves no gap.
    m_message->setVisible(!message.isEmpty());
}
