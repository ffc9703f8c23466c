#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The kit's two drawing primitives: a filled rounded rectangle and a 1-point
// border laid inside the same shape (so a border never grows a control).
class MNShapes
{
public:
    MNShapes() = delete;

    static void fillRounded(QPainter &painter, const QRectF &bounds, qreal radius,
                            const QColor &colour);
    static void strokeRoundedInside(QPainter &painter, const QRectF &bounds, qreal radius,
                                    const QColor &colour, qreal width = 1.0);
};
