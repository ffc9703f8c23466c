/*
 * A conversation's attachment gallery shows a busy bar, an error line, an empty message and a
 * panel whose header button expands or collapses a tile grid, all drawn from
 * MNAttachmentGalleryModel. listChanged redraws the status widgets and rebuilds the grid, except
 * while the expand animation runs; each animation value caps the grid's height, and toggleFinished
 * settles it. The grid is deleted when collapsed or when the item count changes, and built again
 * on expansion, with tiles loading as the grid reveals them. Preview and PDF sheets follow the
 * model's show flags through follow, opening over the window and telling the model when they
 * close. A full-pane gallery lets the grid fill the remaining height; an embedded one gets a
 * height from its item count.
 */
#include "attachments/MNRealAttachmentsView.h"

#include "attachments/MNAssetThumbnail.h"
#include "attachments/MNAttachmentGalleryModel.h"
#include "attachments/MNAttachmentPDFSheet.h"
#include "attachments/MNAttachmentPreviewSheet.h"
#include "attachments/MNAttachmentTile.h"
#include "attachments/MNGalleryHeader.h"
#include "attachments/MNGalleryText.h"
#include "attachments/MNPDFAssetThumbnail.h"
#include "attachments/MNPlainFileTile.h"
#include "attachments/MNTileGrid.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"
#include "ui/MNLineClampLabel.h"
#include "ui/MNSheet.h"

#include <QEasingCurve>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

// The model is parented to the gallery; the list is not fetched here but on each show.
MNRealAttachmentsView::MNRealAttachmentsView(const QString &conversationID, bool isPL,
                                             const MNOptionalServiceConnection &connection,
                                             bool fullPane, QWidget *parent)
    : QWidget(parent), m_conversationID(conversationID), m_isPL(isPL), m_fullPane(fullPane),
      m_model(new MNAttachmentGalleryModel(conversationID, connection, this)),
      m_progress(new QProgressBar(this)),
      m_error(MNLabel::make(this, u"mn-attachments-error"_s, MNFonts::Style::caption, false)),
      m_emptyBox(new QWidget(this)),
      m_empty(MNLabel::make(m_emptyBox, u"mn-attachments-empty"_s, MNFonts::Style::caption, true)),
      m_itemsPanel(new QWidget(this)), m_itemsLayout(new QVBoxLayout(m_itemsPanel)),
      m_layout(new QVBoxLayout(this)), m_toggle(new QVariantAnimation(this)),
      m_header(new MNGalleryHeader(m_itemsPanel)),
      m_caption(MNLabel::make(m_itemsPanel, u"mn-attachments-caption"_s, MNFonts::Style::caption, true))
{
    setObjectName(u"mn-conversation-attachments"_s);
    m_progress->setObjectName(u"mn-attachments-progress"_s);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(40, 6);
    MNLabel::markAsError(m_error);
    auto *emptyLayout = new QVBoxLayout(m_emptyBox);
    emptyLayout->setContentsMargins(10, 10, 10, 10);
    emptyLayout->addWidget(m_empty);

    m_itemsLayout->setContentsMargins(0, 0, 0, 0);
    m_itemsLayout->setSpacing(8);
    m_itemsLayout->addWidget(m_header);
    m_itemsLayout->addWidget(m_caption);

    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(7);
    m_layout->addWidget(m_progress, 0, Qt::AlignLeft);
    m_layout->addWidget(m_error);
    m_layout->addWidget(m_emptyBox);
    m_layout->addWidget(m_itemsPanel);
    m_layout->addStretch(1);

    m_toggle->setDuration(toggleMilliseconds);
    // Ease-in-out: slow at both ends, as the platform's standard movement.
    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    m_toggle->setEasingCurve(easeInOut);
    // Each animation value is a grid height in pixels, applied frame by frame through revealGrid.
    connect(m_toggle, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { revealGrid(value.toInt()); });
    connect(m_toggle, &QVariantAnimation::finished, this, &MNRealAttachmentsView::toggleFinished);

    // A header click toggles with animation.
    connect(m_header, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded, true); });
    connect(m_model, &MNAttachmentGalleryModel::listChanged, this, &MNRealAttachmentsView::refreshList);
    connect(m_model, &MNAttachmentGalleryModel::previewChanged, this, &MNRealAttachmentsView::followPreview);
    connect(m_model, &MNAttachmentGalleryModel::pdfChanged, this, &MNRealAttachmentsView::followPDF);
    refreshTexts();
    // A first draw before any load shows the texts and hides the empty message until the model
    // reports it has loaded.
    refreshList();
}

MNRealAttachmentsView::~MNRealAttachmentsView()
{
    // The sheets belong to the window, not to the gallery: they go with it.
    delete m_previewSheet.data();
    delete m_pdfSheet.data();
}

MNSheet *MNRealAttachmentsView::previewSheet() const
{
    return m_previewSheet.data();
}

MNSheet *MNRealAttachmentsView::pdfSheet() const
{
    return m_pdfSheet.data();
}

const MNOptionalServiceConnection &MNRealAttachmentsView::connection() const
{
    return m_model->connection();
}

void MNRealAttachmentsView::setConnection(const MNOptionalServiceConnection &connection)
{
    // An unchanged connection returns early, so built tiles are not told again.
    if (connection == m_model->connection())
        return;
    // Tiles still to be made read it from the model; those made and not yet seen
    // are told.
    if (m_grid) {
        for (MNAttachmentTile *tile : m_grid->findChildren<MNAttachmentTile *>())
            tile->setConnection(connection);
    }
    m_model->setConnection(connection);
}

void MNRealAttachmentsView::setIsPL(bool isPL)
{
    if (m_isPL == isPL)
        return;
    m_isPL = isPL;
    refreshTexts();
    if (m_grid) {
        // Only tiles already built are reached; image cells hold a thumbnail child, while PDF and
        // plain-file tiles have none and are skipped.
        for (qsizetype i = 0; i < m_grid->builtCount(); ++i) {
            if (auto *image = m_grid->tileAt(i)->findChild<MNAssetThumbnail *>())
                image->setIsPL(isPL);
        }
    }
    // Open sheet contents follow the language change as well.
    if (m_previewContent)
        m_previewContent->setIsPL(isPL);
    if (m_pdfContent)
        m_pdfContent->setIsPL(isPL);
}

void MNRealAttachmentsView::refreshTexts()
{
    m_header->setAccessibleDescription(galleryText(MNGalleryText::headerHint, m_isPL));
    // The header title carries the item count, for example 5 attachments into the title's
    // placeholder.
    m_header->setTitle(galleryText(MNGalleryText::headerTitle, m_isPL).arg(m_model->items().size()));
    m_caption->setText(galleryText(MNGalleryText::gridCaption, m_isPL));
    m_empty->setText(galleryText(MNGalleryText::listEmpty, m_isPL));
    // No failure clears the error text; updateFromModel's counterpart here, refreshList, decides
    // its visibility.
    switch (m_model->listFailure()) {
    case MNAttachmentGalleryModel::Failure::none:
        m_error->clear();
        break;
    case MNAttachmentGalleryModel::Failure::unavailable:
        m_error->setText(galleryText(MNGalleryText::listUnavailable, m_isPL));
        break;
    case MNAttachmentGalleryModel::Failure::unreadable:
        m_error->setText(galleryText(MNGalleryText::listUnreadable, m_isPL));
        break;
    }
}

void MNRealAttachmentsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_fullPane)
        setExpanded(true);
    // The load is requested on every show; whether it fetches again is left to the model.
    m_model->load();
}

void MNRealAttachmentsView::refreshList()
{
    refreshTexts();
    const bool hasItems = !m_model->items().isEmpty();
    m_progress->setVisible(m_model->loading());
    m_error->setVisible(m_model->listFailure() != MNAttachmentGalleryModel::Failure::none);
    // The empty message needs a finished, error-free load with no items.
    m_emptyBox->setVisible(m_model->loaded() && !m_model->loading()
                           && m_model->listFailure() == MNAttachmentGalleryModel::Failure::none && !hasItems);
    m_itemsPanel->setVisible(hasItems);
    // While the toggle runs the grid is left alone; toggleFinished rebuilds and places it when the
    // animation ends.
    if (m_toggle->state() != QAbstractAnimation::Running) {
        buildGrid();
        placeItems();
    }
}

void MNRealAttachmentsView::setExpanded(bool expanded, bool animated)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    // Whether a toggle was running and the grid's current height are read before stopping, so a
    // reversal starts where the grid stands: collapsing mid-opening at 120 pixels animates from
    // 120 to 0.
    const bool moving = m_toggle->state() == QAbstractAnimation::Running;
    const int from = m_grid ? m_grid->height() : 0;
    m_toggle->stop();
    // Without animation, while hidden or with no items, the grid is built or removed at once.
    if (!animated || !isVisible() || m_model->items().isEmpty()) {
        buildGrid();
        placeItems();
        return;
    }
    m_header->setExpanded(m_expanded);
    if (m_expanded) {
        buildGrid();
        // The grid's open height, from the layout of the open gallery.
        placeItems();
        // Activating the layout settles the grid's full height, which becomes the animation's end
        // value.
        m_layout->activate();
        m_toggle->setStartValue(moving ? from : 0);
        m_toggle->setEndValue(m_grid->height());
    } else {
        m_toggle->setStartValue(from);
        m_toggle->setEndValue(0);
    }
    // Running first, so that the space the grid leaves stays below the header.
    m_toggle->start();
    // The start height is applied at once, so the grid does not appear at full height for one
    // frame.
    revealGrid(m_toggle->startValue().toInt());
}

void MNRealAttachmentsView::revealGrid(int height)
{
    if (!m_grid)
        return;
    // Clearing the minimum lets the cap go below an embedded grid's fixed height; std::max keeps
    // the cap from going negative.
    m_grid->setMinimumHeight(0);
    m_grid->setMaximumHeight(std::max(0, height));
    placeItems();
}

void MNRealAttachmentsView::toggleFinished()
{
    // Closed: the grid goes with its tiles. Open: it takes its own height again.
    buildGrid();
    // Open again: a full-pane grid loses its cap, and an embedded one gets back its height for the
    // item count.
    if (m_grid && m_expanded) {
        if (m_fullPane)
            m_grid->setMaximumHeight(QWIDGETSIZE_MAX);
        else
            m_grid->setFixedHeight(MNAttachmentGalleryModel::embeddedGridHeight(m_model->items().size()));
    }
    placeItems();
}

void MNRealAttachmentsView::placeItems()
{
    const bool moving = m_toggle->state() == QAbstractAnimation::Running;
    // Only a settled, expanded full-pane grid fills the space; otherwise the trailing stretch
    // added in the constructor, the layout's last item, takes it.
    const bool fills = m_fullPane && m_expanded && m_grid && !moving;
    m_layout->setStretchFactor(m_itemsPanel, fills ? 1 : 0);
    m_layout->setStretch(m_layout->count() - 1, fills ? 0 : 1);
}

void MNRealAttachmentsView::buildGrid()
{
    m_header->setExpanded(m_expanded);
    const bool wanted = m_expanded && !m_model->items().isEmpty();
    m_caption->setVisible(wanted);
    // A collapsed grid goes with its tiles; expanding builds new ones, which load again.
    if (m_grid && (!wanted || m_grid->count() != m_model->items().size())) {
        m_itemsLayout->removeWidget(m_grid);
        // Hiding first makes the grid vanish at once, before the deferred delete runs.
        m_grid->hide();
        m_grid->deleteLater();
        m_grid = nullptr;
    }
    if (!wanted || m_grid)
        return;
    m_grid = new MNTileGrid(m_itemsPanel);
    m_grid->setObjectName(u"mn-attachments-grid"_s);
    if (!m_fullPane)
        m_grid->setFixedHeight(MNAttachmentGalleryModel::embeddedGridHeight(m_model->items().size()));
    m_grid->setFactory([this](qsizetype index) { return makeTile(index); });
    // A tile that is itself an MNAttachmentTile loads itself, an image cell loads the thumbnail
    // inside it, and any other tile has nothing to load.
    m_grid->setReveal([](qsizetype, QWidget *tile) {
        if (auto *loading = qobject_cast<MNAttachmentTile *>(tile))
            loading->load();
        else if (auto *inner = tile->findChild<MNAttachmentTile *>())
            inner->load();
    });
    m_itemsLayout->addWidget(m_grid, 1);
    // Tiles are made by the factory only as the grid needs them.
    m_grid->reset(m_model->items().size());
    m_grid->show();
}

QWidget *MNRealAttachmentsView::makeTile(qsizetype index)
{
    const MNAsset asset = m_model->items().at(index);
    const MNOptionalServiceConnection &connection = m_model->connection();
    switch (MNAttachmentGalleryModel::tileKind(asset)) {
    case MNAttachmentGalleryModel::TileKind::image: {
        auto *cell = new QWidget;
        cell->setObjectName(u"mn-image-cell"_s);
        // The thumbnail is given its one-based position, index plus one.
        auto *thumbnail = new MNAssetThumbnail(asset, index + 1, m_conversationID, connection, m_isPL, cell);
        connect(thumbnail, &QAbstractButton::clicked, m_model, [model = m_model, asset] { model->show(asset); });
        auto *name = new MNLineClampLabel(cell);
        name->setObjectName(u"mn-image-cell-name"_s);
        name->setFont(MNFonts::style(MNFonts::Style::caption2));
        name->setMaximumLines(2);
        name->setAlignment(Qt::AlignHCenter);
        // An asset without a name shows the generic image name.
        name->setText(asset.name.value_or(galleryText(MNGalleryText::imageName, m_isPL)));
        auto *column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        column->addWidget(thumbnail);
        column->addWidget(name);
        return cell;
    }
    case MNAttachmentGalleryModel::TileKind::pdf: {
        auto *tile = new MNPDFAssetThumbnail(asset, m_conversationID, connection);
        connect(tile, &QAbstractButton::clicked, m_model, [model = m_model, asset] { model->showPDF(asset); });
        return tile;
    }
    case MNAttachmentGalleryModel::TileKind::file:
        return new MNPlainFileTile(asset);
    }
    // Reached only for a kind not listed above, which yields no tile.
    return nullptr;
}

void MNRealAttachmentsView::follow(bool shown, QPointer<MNSheet> &sheet,
                                   const std::function<QWidget *()> &makeContent,
                                   const std::function<void()> &closed)
{
    // A sheet opens only when the model's flag is on and none is open; the flag turning off closes
    // a visible sheet through reject.
    if (shown && !sheet) {
        sheet = new MNSheet(makeContent(), window());
        // The slot points at the member QPointer, so the handler deletes whichever sheet that
        // member holds; m_model, the gallery's child, is the connection's context object.
        QPointer<MNSheet> *slot = &sheet;
        connect(sheet.data(), &QDialog::finished, m_model, [slot, closed] {
            // Any close, including one started by the flag turning off, runs closed, which tells
            // the model to close.
            closed();
            if (*slot)
                (*slot)->deleteLater();
        });
        // Sized before it is shown, so that it opens centred over the window.
        sheet->adjustSize();
        sheet->open();
    } else if (!shown && sheet && sheet->isVisible()) {
        sheet->reject();
    }
}

void MNRealAttachmentsView::followPreview()
{
    follow(m_model->showPreview(), m_previewSheet, [this]() -> QWidget * {
        m_previewContent = new MNAttachmentPreviewSheet(m_model, m_isPL, window());
        connect(m_previewContent, &MNAttachmentPreviewSheet::closeRequested, this,
                [this] { m_model->closePreview(); });
        return m_previewContent;
    }, [this] { m_model->closePreview(); });
}

void MNRealAttachmentsView::followPDF()
{
    // Closing, whichever way, drops the document and any reply still under way.
    follow(m_model->showPDFPreview(), m_pdfSheet, [this]() -> QWidget * {
        m_pdfContent = new MNAttachmentPDFSheet(m_model, m_isPL, window());
        connect(m_pdfContent, &MNAttachmentPDFSheet::closeRequested, this, [this] { m_model->closePDF(); });
        return m_pdfContent;
    }, [this] { m_model->closePDF(); });
}
