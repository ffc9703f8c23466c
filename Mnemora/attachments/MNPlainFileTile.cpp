/*
 * Builds a fixed-height tile for an attachment that has no preview. It stacks a document symbol,
 * the name clamped to two lines, the format on one line and the byte size, centred between two
 * stretches. It draws a rounded, translucent ink backdrop under them. It handles no input.
 */
#include "attachments/MNPlainFileTile.h"

#include "attachments/MNByteCount.h"
#include "attachments/MNGalleryText.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"
#include "ui/MNLineClampLabel.h"
#include "ui/MNShapes.h"
#include "ui/MNSymbolView.h"
#include "ui/MNTheme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MNPlainFileTile::MNPlainFileTile(const MNAsset &asset, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"mn-file-tile"_s);
    setFixedHeight(148);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // When the asset has no name, the gallery's generic file-name text is used for both the
    // visible label and the accessible name, so screen readers hear the same text that is shown.
    const QString name = asset.name.value_or(galleryText(MNGalleryText::fileName, true));
    setAccessibleName(name);

    auto *symbol = new MNSymbolView(u"doc"_s, MNFonts::pixelSize(MNFonts::Style::title2), &MNTheme::ink,
                                    1.0, this);
    auto *nameLabel = new MNLineClampLabel(this);
    nameLabel->setObjectName(u"mn-file-tile-name"_s);
    nameLabel->setFont(MNFonts::style(MNFonts::Style::caption));
    nameLabel->setMaximumLines(2);
    nameLabel->setAlignment(Qt::AlignHCenter);
    nameLabel->setText(name);
    auto *format = new MNLineClampLabel(this);
    format->setObjectName(u"mn-file-tile-format"_s);
    format->setFont(MNFonts::style(MNFonts::Style::caption2));
    format->setMaximumLines(1);
    format->setAlignment(Qt::AlignHCenter);
    format->setText(asset.format);
    QLabel *size = MNLabel::make(this, u"mn-file-tile-size"_s, MNFonts::Style::caption2, false);
    size->setText(MNByteCount::fileStyle(asset.size_bytes));

    // The stretches above and below keep the stack vertically centred within the fixed 148-pixel
    // height. The symbol and size are centred as widgets, while the two clamp labels span the
    // width and centre their text through alignment.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    layout->addStretch(1);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addWidget(nameLabel);
    layout->addWidget(format);
    layout->addWidget(size, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

// Paints only the backdrop, and the child widgets draw over it. The colour is derived again from
// the widget's appearance on every paint, so it follows a theme change without stored state.
void MNPlainFileTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The secondary colour (ink at half strength) at 0.08.
    MNShapes::fillRounded(painter, rect(), 9,
                          MNTheme::withOpacity(MNTheme::ink(MNTheme::appearanceOf(this)), 0.04));
}
