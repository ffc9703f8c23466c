/*
 * Paints the brand mark. Each paint loads the artwork for the widget's appearance, falling back to
 * the dark-background file if that fails. It then scales the artwork into the widget with
 * fitTransform and fills the mark and the dot. Nothing is kept between paints.
 */
#include "app/TELVIKBrandMark.h"

#include "app/TELVIKLogoArtwork.h"
#include "ui/MNTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

using namespace Qt::StringLiterals;

TELVIKBrandMark::TELVIKBrandMark(QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(u"TELVIK"_s);
    setAttribute(Qt::WA_TranslucentBackground);
}

QTransform TELVIKBrandMark::fitTransform(const QRectF &viewBox, const QSizeF &canvas)
{
    // The smaller ratio keeps the whole view box inside the canvas. For example, a 100 x 25 view
    // box on a 76 x 19 canvas gives s = min(0.76, 0.76) = 0.76; on an 80 x 19 canvas it gives s =
    // min(0.8, 0.76) = 0.76.
    const qreal s = qMin(canvas.width() / viewBox.width(), canvas.height() / viewBox.height());
    // Half the spare width, minus the scaled view-box origin, so the view box's left edge lands on
    // the margin. In the 80 x 19 case with origin 0, tx = (80 - 76) / 2 = 2.
    const qreal tx = (canvas.width() - viewBox.width() * s) / 2 - viewBox.x() * s;
    const qreal ty = (canvas.height() - viewBox.height() * s) / 2 - viewBox.y() * s;
    return QTransform(s, 0, 0, s, tx, ty);
}

void TELVIKBrandMark::paintEvent(QPaintEvent *)
{
    const MNTheme::Appearance appearance = MNTheme::appearanceOf(this);
    const bool dark = appearance == MNTheme::Appearance::dark;
    std::optional<TELVIKLogoArtwork::Artwork> artwork = TELVIKLogoArtwork::load(dark);
    // The dark-background file stands in when the light one is missing or fails to parse.
    if (!artwork)
        artwork = TELVIKLogoArtwork::load(true);
    if (!artwork)
        return;

    const QTransform transform = fitTransform(artwork->viewBox, QSizeF(size()));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    QPainterPath mark = transform.map(artwork->markPath);
    mark.setFillRule(Qt::OddEvenFill);
    // The light appearance always draws the mark in ink, whichever file stood in.
    painter.fillPath(mark, dark ? artwork->markFill : MNTheme::ink(appearance));

    QPainterPath dot;
    dot.addEllipse(artwork->dotRect);
    dot = transform.map(dot);
    dot.setFillRule(Qt::WindingFill);
    painter.fillPath(dot, artwork->dotFill);
}
