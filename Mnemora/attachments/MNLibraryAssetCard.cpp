/*
 * Builds and refreshes one library card. The constructor picks the picture from the entry and lays
 * out, top to bottom, the check row (outside "skipped"), the thumbnail or icon tile, a lower text
 * line, the action button's slot and a stretch, then calls updateState. setEntry swaps in a later
 * reply's entry without rebuilding the picture; canShow guards this by comparing every field the
 * picture depends on. Selection is held only in the model: the check box writes to it, and
 * isSelected, updateState and paintEvent read it back.
 */
#include "attachments/MNLibraryAssetCard.h"

#include "attachments/MNAsset.h"
#include "attachments/MNAssetThumbnail.h"
#include "attachments/MNAttachmentConstants.h"
#include "attachments/MNPDFAssetThumbnail.h"
#include "attachments/MNRealAttachmentLibraryModel.h"
#include "core/MNText.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"
#include "ui/MNLineClampLabel.h"
#include "ui/MNShapes.h"
#include "ui/MNSurfaceModifier.h"
#include "ui/MNSymbolView.h"
#include "ui/MNTheme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
namespace Constants = MNAttachmentConstants;

namespace {

// Turns a library entry into the MNAsset a thumbnail widget takes; the caller supplies previewable
// (true for the image tile, false for the PDF tile) instead of the entry's own flag.
MNAsset tileAsset(const MNLibraryAsset &entry, bool previewable)
{
    MNAsset asset;
    asset.id = entry.id;
    asset.format = entry.format;
    asset.size_bytes = entry.size_bytes;
    asset.previewable = previewable;
    asset.name = entry.name;
    return asset;
}

// The picture of an entry that has no thumbnail: a symbol, its name and format.
QWidget *iconTile(const MNLibraryAsset &entry, bool skipped, QWidget *parent)
{
    auto *tile = new QWidget(parent);
    tile->setObjectName(u"mn-library-icon-tile"_s);
    telvikSurface(tile, &MNTheme::card, 9);
    tile->setFixedHeight(MNLibraryAssetCard::iconTileHeight);
    // A skipped entry shows a warning triangle instead of the document symbol, and the symbol name
    // doubles as the accessible name.
    const QString symbol = skipped ? u"exclamationmark.triangle"_s : u"doc"_s;
    auto *icon = new MNSymbolView(symbol, MNFonts::pixelSize(MNFonts::Style::title2), &MNTheme::ink, 0.55, tile);
    icon->setObjectName(u"mn-library-icon-tile-symbol"_s);
    icon->setAccessibleName(symbol);
    auto *name = new MNLineClampLabel(tile);
    name->setObjectName(u"mn-library-icon-tile-name"_s);
    name->setFont(MNFonts::style(MNFonts::Style::caption));
    name->setMaximumLines(2);
    name->setAlignment(Qt::AlignHCenter);
    name->setText(entry.name);
    QLabel *format = MNLabel::make(tile, u"mn-library-icon-tile-format"_s, MNFonts::Style::caption2, true);
    format->setAlignment(Qt::AlignHCenter);
    format->setWordWrap(false);
    format->setText(entry.format);
    auto *layout = new QVBoxLayout(tile);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    // The stretches above and below centre the symbol, name and format vertically within the
    // tile's fixed height.
    layout->addStretch(1);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(name);
    layout->addWidget(format);
    layout->addStretch(1);
    // Takes no clicks: an icon tile opens no preview.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    return tile;
}

} // namespace

// An image needs both the previewable flag and a size of at most Constants::maxBytes; a
// previewable PDF over that size therefore falls through to the PDF picture. Every other file gets
// the icon tile. The comparison is exact, so a format of "pdf" also gets the icon.
MNLibraryAssetCard::Picture MNLibraryAssetCard::pictureFor(const MNLibraryAsset &entry)
{
    if (entry.previewable && entry.size_bytes <= Constants::maxBytes)
        return Picture::image;
    if (entry.format == u"PDF"_s)
        return Picture::pdf;
    return Picture::icon;
}

MNLibraryAssetCard::MNLibraryAssetCard(const MNLibraryAsset &entry, const QString &section, qint64 number,
                                       MNRealAttachmentLibraryModel &model, QWidget *parent)
    : QWidget(parent), m_entry(entry), m_section(section), m_model(model)
{
    setObjectName(u"mn-library-card"_s);
    telvikSurface(this, &MNTheme::panel, radius);
    // Skipped entries get no check box, so m_check and m_checkMark stay null and updateState
    // passes over them.
    const bool skipped = section == Constants::sectionSkipped;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    if (!skipped) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        m_check = new QCheckBox(this);
        m_check->setObjectName(u"mn-library-card-check"_s);
        // The box only writes to the model; its checked state comes back from the model in
        // updateState.
        connect(m_check, &QCheckBox::toggled, this,
                [this](bool on) { m_model.setAssetSelected(m_entry.id, on); });
        m_checkMark = new MNSymbolView(u"checkmark.circle.fill"_s, 14, &MNTheme::accent, 1.0, this);
        m_checkMark->setObjectName(u"mn-library-card-check-mark"_s);
        row->addWidget(m_check);
        row->addStretch(1);
        row->addWidget(m_checkMark);
        layout->addLayout(row);
    }

    const QString &library = Constants::libraryConversationID;
    // Only the image and PDF cases set m_tile. The icon tile goes straight into the layout and is
    // not kept, so load(), the preview click and setEntry's number do nothing for it.
    switch (picture()) {
    case Picture::image:
        m_tile = new MNAssetThumbnail(tileAsset(entry, true), number, library, model.connection(), model.isPL(),
                                      this);
        break;
    case Picture::pdf:
        m_tile = new MNPDFAssetThumbnail(tileAsset(entry, false), library, model.connection(), this);
        break;
    case Picture::icon:
        layout->addWidget(iconTile(entry, skipped, this));
        break;
    }
    if (m_tile) {
        // The lambda reads m_entry when the click happens, so after setEntry the signal carries
        // the newest entry.
        connect(m_tile, &QAbstractButton::clicked, this, [this] { emit previewRequested(m_entry); });
        layout->addWidget(m_tile);
    }

    m_lowerLine = MNLabel::make(this, u"mn-library-card-line"_s, MNFonts::Style::caption2, true);
    m_lowerLine->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_lowerLine);

    // The button's slot is the position just after the lower line, before the final stretch.
    // placeButton inserts at this index whenever it creates a button, so a replacement lands where
    // the old one was.
    m_buttonIndex = layout->count();
    placeButton();
    layout->addStretch(1);
    updateState();
}

void MNLibraryAssetCard::placeButton()
{
    // In "unassigned" the card gets the Assign button. In any other section it gets the undo
    // button when the model offers undo for this entry there, and otherwise no button.
    const bool assign = m_section == Constants::sectionUnassigned;
    const bool undo = !assign && MNRealAttachmentLibraryModel::offersUndo(m_entry, m_section);
    // An existing button of the wanted kind stays, for example Assign in "unassigned". An undo
    // button whose entry no longer offers undo has undo false and assign false, so it falls
    // through and is removed.
    if (m_button && m_undoButton == undo && (assign || undo))
        return;
    if (m_button) {
        // The button is taken out of the column and hidden at once, while deleteLater defers its
        // destruction to the event loop.
        layout()->removeWidget(m_button);
        m_button->hide();
        m_button->deleteLater();
        m_button = nullptr;
    }
    m_undoButton = undo;
    if (!assign && !undo)
        return;
    m_button = new QPushButton(this);
    // Both in the caption font, so that the English "Assign to conversation"
    // keeps the button's padding in the narrowest column.
    m_button->setFont(MNFonts::style(MNFonts::Style::caption));
    if (assign) {
        m_button->setObjectName(u"mn-library-card-assign"_s);
        connect(m_button, &QPushButton::clicked, this, [this] { emit assignRequested(m_entry); });
    } else {
        m_button->setObjectName(u"mn-library-card-undo"_s);
        connect(m_button, &QPushButton::clicked, this, [this] { emit undoRequested(m_entry); });
    }
    // layout() is the QVBoxLayout made in the constructor, which makes the cast hold.
    static_cast<QVBoxLayout *>(layout())->insertWidget(m_buttonIndex, m_button, 0, Qt::AlignHCenter);
}

bool MNLibraryAssetCard::canShow(const MNLibraryAsset &entry, const QString &section) const
{
    // Only the fields that decide the tile must match: section, id, name, format, size and the
    // picture kind. The links, manual flag, reason and conversation_count may differ, and setEntry
    // then refreshes just those.
    return section == m_section && entry.id == m_entry.id && entry.name == m_entry.name
           && entry.format == m_entry.format && entry.size_bytes == m_entry.size_bytes
           && pictureFor(entry) == picture();
}

void MNLibraryAssetCard::setEntry(const MNLibraryAsset &entry, qint64 number)
{
    m_entry = entry;
    // Only an image thumbnail shows the position number; a PDF tile is left as it is.
    if (auto *image = qobject_cast<MNAssetThumbnail *>(m_tile))
        image->setNumber(number);
    placeButton();
    updateState();
}

bool MNLibraryAssetCard::isSelected() const
{
    // Selection is keyed by entry id in the model, so the card's check state follows the model and
    // not the box.
    return m_model.selectedAssets().contains(m_entry.id);
}

void MNLibraryAssetCard::load()
{
    if (m_tile)
        m_tile->load();
}

void MNLibraryAssetCard::updateState()
{
    const bool pl = m_model.isPL();
    const bool selected = isSelected();
    // Acting on a page that is not the current reply (or while one loads) could
    // reach entries of another section: the controls wait.
    const bool canAct = m_model.canAct();
    if (m_check) {
        // The blocker keeps setChecked from emitting toggled, which would otherwise write the same
        // selection back to the model.
        const QSignalBlocker blocker(m_check);
        m_check->setChecked(selected);
        m_check->setEnabled(canAct);
        m_check->setToolTip(MNText{u"Zaznacz plik", u"Select file"}.in(pl));
        m_check->setAccessibleName(MNText{u"Zaznacz załącznik", u"Select attachment"}.in(pl));
        m_checkMark->setVisible(selected);
    }
    if (auto *image = qobject_cast<MNAssetThumbnail *>(m_tile))
        image->setIsPL(pl);
    // Lower-line cases: a skipped entry shows the model's label for its reason; otherwise a count
    // below 1 shows "Unassigned", and a count of 3, for example, shows "Links: 3".
    if (m_section == Constants::sectionSkipped) {
        m_lowerLine->setText(m_model.reasonLabel(m_entry.reason));
    } else if (m_entry.conversation_count < 1) {
        m_lowerLine->setText(MNText{u"Bez przypisania", u"Unassigned"}.in(pl));
    } else {
        m_lowerLine->setText(MNText{u"Powiązania: %1", u"Links: %1"}.in(pl).arg(m_entry.conversation_count));
    }
    if (m_button) {
        if (m_undoButton)
            m_button->setText(MNText{u"Cofnij ręczne przypisanie", u"Undo manual link"}.in(pl));
        else
            m_button->setText(MNText{u"Przypisz do rozmowy", u"Assign to conversation"}.in(pl));
        // The action button is disabled while the model is saving or cannot act.
        m_button->setEnabled(!m_model.saving() && canAct);
    }
    // Schedules a repaint, so that paintEvent draws or drops the selection ring after a change of
    // selection.
    update();
}

void MNLibraryAssetCard::paintEvent(QPaintEvent *)
{
    // The selection ring lies inside the edge, over the surface, under nothing:
    // the parts are inset by the padding.
    if (!isSelected())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 2-point ring uses the card's own radius, so it follows the rounded surface edge.
    MNShapes::strokeRoundedInside(painter, rect(), radius, MNTheme::accent(), 2.0);
}
