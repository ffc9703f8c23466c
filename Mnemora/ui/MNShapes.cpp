/*
 * Two antialiased rounded-rectangle primitives that save and restore the painter, so the caller's
 * pen and brush survive; both draw nothing for a fully transparent colour or an empty rectangle.
 */
#include "ui/MNShapes.h"

#include <QPainter>
#include <QPainterPath>

void MNShapes::fillRounded(QPainter &painter, const QRectF &bounds, qreal radius,
                           const QColor &colour)
{
    if (colour.alpha() == 0 || bounds.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(bounds, radius, radius);
    painter.restore();
}

void MNShapes::strokeRoundedInside(QPainter &painter, const QRectF &bounds, qreal radius,
                                   const QColor &colour, qreal width)
{
    if (colour.alpha() == 0 || bounds.isEmpty())
        return;
    // Insetting by half the pen width keeps the stroke inside bounds: width 1 with radius 9
    // shrinks each side by 0.5 and draws radius 8.5, clamped at zero.
    const qreal inset = width / 2;
    const QRectF path = bounds.adjusted(inset, inset, -inset, -inset);
    const qreal r = qMax<qreal>(0, radius - inset);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(path, r, r);
    painter.restore();
}
