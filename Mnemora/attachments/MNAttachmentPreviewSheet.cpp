/*
 * Builds the image preview sheet's widgets, lays them out and redraws them from the gallery model
 * each time it emits previewChanged. Close emits closeRequested, and Previous and Next call the
 * model's step with -1 or 1, so the sheet never changes the selection itself. setIsPL relabels the
 * fixed texts and then refreshes. refresh reads the model's image count, selected index, loading
 * flag, preview image and failure kind. From these it decides whether the image area or the error
 * text is shown, and never shows both.
 */
#include "attachments/MNAttachmentPreviewSheet.h"

#include "attachments/MNAttachmentGalleryModel.h"
#include "attachments/MNGalleryText.h"
#include "attachments/MNThumbnailArea.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"
#include "ui/MNSheet.h"
#include "ui/MNSymbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

MNAttachmentPreviewSheet::MNAttachmentPreviewSheet(MNAttachmentGalleryModel *model, bool isPL,
                                                   QWidget *parent)
    : QWidget(parent), m_model(model), m_isPL(isPL),
      m_title(MNLabel::make(this, u"mn-attachment-preview-title"_s, MNFonts::Style::headline, false)),
      m_close(new QPushButton(this)), m_previous(new QPushButton(this)), m_next(new QPushButton(this)),
      m_counter(MNLabel::make(this, u"mn-attachment-preview-counter"_s, MNFonts::Style::body, false)),
      m_image(new MNThumbnailArea({0, 0, 0, 0, &MNTheme::ink, 0.5}, this)),
      m_error(MNLabel::make(this, u"mn-attachment-preview-error"_s, MNFonts::Style::body, false))
{
    setObjectName(u"mn-attachment-preview"_s);
    setMinimumSize(740, 540);
    m_close->setObjectName(u"mn-attachment-preview-close"_s);
    m_previous->setObjectName(u"mn-attachment-preview-previous"_s);
    m_next->setObjectName(u"mn-attachment-preview-next"_s);
    m_image->setObjectName(u"mn-attachment-preview-image"_s);
    m_title->setWordWrap(false);
    // The UI font's digits are of one width, so the counter keeps its place.
    m_counter->setFont(MNFonts::system());
    m_counter->setWordWrap(false);
    m_error->setAlignment(Qt::AlignCenter);
    MNLabel::markAsError(m_error);
    // Fixed directions keep Previous's chevron before its text and Next's after it, whatever
    // layout direction the application uses.
    m_previous->setLayoutDirection(Qt::LeftToRight);
    m_next->setLayoutDirection(Qt::RightToLeft);  // the chevron after the text

    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    titleRow->addWidget(m_close);

    auto *stepRow = new QHBoxLayout;
    stepRow->setSpacing(18);
    stepRow->addWidget(m_previous);
    stepRow->addStretch(1);
    stepRow->addWidget(m_counter);
    stepRow->addStretch(1);
    stepRow->addWidget(m_next);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    layout->addLayout(titleRow);
    layout->addLayout(stepRow);
    // The image area and the error label share the free height with equal stretch; refresh shows
    // at most one of them, so the visible one takes it all.
    layout->addWidget(m_image, 1);
    layout->addWidget(m_error, 1);

    connect(m_close, &QPushButton::clicked, this, &MNAttachmentPreviewSheet::closeRequested);
    // The model is the context object, so these connections end when the model is destroyed and
    // the lambdas never call a dead model.
    connect(m_previous, &QPushButton::clicked, model, [model] { model->step(-1); });
    connect(m_next, &QPushButton::clicked, model, [model] { model->step(1); });
    connect(model, &MNAttachmentGalleryModel::previewChanged, this, &MNAttachmentPreviewSheet::refresh);
    // Called last, so all texts are set and the first refresh draws the model's current state
    // before the sheet is shown.
    setIsPL(isPL);
}

QSize MNAttachmentPreviewSheet::sizeHint() const
{
    return MNSheet::preferredSize(this, QSize(960, 720));
}

void MNAttachmentPreviewSheet::setIsPL(bool isPL)
{
    m_isPL = isPL;
    m_title->setText(galleryText(MNGalleryText::previewTitle, isPL));
    m_close->setText(galleryText(MNGalleryText::close, isPL));
    m_previous->setText(galleryText(MNGalleryText::previous, isPL));
    m_next->setText(galleryText(MNGalleryText::next, isPL));
    // The counter and failure texts depend on the language, so they are rebuilt too.
    refresh();
}

void MNAttachmentPreviewSheet::refresh()
{
    // The icons are rebuilt on each refresh in the current ButtonText colour, so they pick up a
    // palette that changed since the last refresh.
    const QColor ink = palette().color(QPalette::ButtonText);
    m_previous->setIcon(MNSymbol::icon(u"chevron.left"_s, ink, 12));
    m_next->setIcon(MNSymbol::icon(u"chevron.right"_s, ink, 12));
    const qsizetype count = m_model->images().size();
    // Stepping is offered only with two or more images; with one or none, both buttons are
    // disabled.
    m_previous->setEnabled(count >= 2);
    m_next->setEnabled(count >= 2);
    // The model's index is zero-based and the counter is one-based: selected index 2 of 5 images
    // reads "3 / 5".
    m_counter->setText(galleryText(MNGalleryText::counter, m_isPL)
                           .arg(m_model->selectedIndex() + 1)
                           .arg(count));

    const bool loading = m_model->previewLoading();
    // Loading takes precedence: while a load runs, a preview the model still holds is not drawn.
    const bool hasImage = !loading && m_model->preview().has_value();
    m_image->setBusy(loading);
    // An empty pixmap clears the previous image whenever there is nothing to show.
    m_image->setPixmap(hasImage ? QPixmap::fromImage(*m_model->preview()) : QPixmap());
    m_image->setVisible(loading || hasImage);
    QString error;
    // A failure kind other than these two leaves the text empty, so with no load and no image
    // neither the image area nor the error label is visible.
    if (!loading && !hasImage) {
        if (m_model->previewFailure() == MNAttachmentGalleryModel::Failure::unavailable)
            error = galleryText(MNGalleryText::previewUnavailable, m_isPL);
        else if (m_model->previewFailure() == MNAttachmentGalleryModel::Failure::unreadable)
            error = galleryText(MNGalleryText::previewUnreadable, m_isPL);
    }
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
}
