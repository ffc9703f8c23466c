#include "app/TELVIKBrandMark.h"

#include "app/TELVIKLogoArtwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

using namespace Qt::StringLiterals;

namespace {

// The appearance the window is drawn in: the application rebuilds the palette
// for it, so a dark window background means the dark appearance.
bool drawnDark(const QWidget &widget)
{
    return widget.palette().color(QPalette::Window).lightness() < 128;
}

// Primary ink of the light appearance; the mark never takes the file's colour there.
QColor lightInk()
{
    return QColor(0x1F, 0x35, 0x50);
}

}  // namespace

TELVIKBrandMark::TELVIKBrandMark(QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(u"TELVIK"_s);
    setAttribute(Qt::WA_TranslucentBackground);
}

QTransform TELVIKBrandMark::fitTransform(const QRectF &viewBox, const QSizeF &canvas)
{
    const qreal s = qMin(canvas.width() / viewBox.width(), canvas.height() / viewBox.height());
    const qreal tx = (canvas.width() - viewBox.width() * s) / 2 - viewBox.x() * s;
    const qreal ty = (canvas.height() - viewBox.height() * s) / 2 - viewBox.y() * s;
    return QTransform(s, 0, 0, s, tx, ty);
}

void TELVIKBrandMark::paintEvent(QPaintEvent *)
{
    const bool dark = drawnDark(*this);
    std::optional<TELVIKLogoArtwork::Artwork> artwork = TELVIKLogoArtwork::load(dark);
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
    painter.fillPath(mark, dark ? artwork->markFill : lightInk());

    QPainterPath dot;
    dot.addEllipse(artwork->dotRect);
    dot = transform.map(dot);
    dot.setFillRule(Qt::WindingFill);
    painter.fillPath(dot, artwork->dotFill);
}
