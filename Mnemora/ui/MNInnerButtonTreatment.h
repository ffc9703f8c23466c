#pragma once

#include "ui/MNTheme.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSize>

class QPainter;

// The look of the program's ordinary button around its label: a faint ink fill in
// a rounded rectangle, a 1-point border (accent for the emphasised action or under
// the pointer, line otherwise) and the opacity of the whole for pressed and
// disabled buttons. MNInnerButtonStyle draws every ordinary push button with it;
// custom button-like widgets may paint with it too.
struct MNInnerButtonTreatment
{
    bool primary = false;
    bool pressed = false;
    bool enabled = true;
    bool hovered = false;

    static constexpr int horizontalPadding = 12;
    static constexpr int verticalPadding = 7;
    static constexpr qreal radius = 8;

    // System 12 pixels, medium: the label's default font.
    static QFont font();
    // The button's size around a label of `labelSize`.
    static QSize sizeFor(const QSize &labelSize);
    // Where the label goes inside a button of `bounds`.
    static QRect labelRect(const QRect &bounds);

    QColor fill(MNTheme::Appearance appearance) const;
    QColor border(MNTheme::Appearance appearance) const;
    // Opacity of the whole button, label included.
    qreal opacity() const;

    // Fill under the label, and the border over it; the painter's opacity is the caller's.
    void paintFill(QPainter &painter, const QRectF &bounds, MNTheme::Appearance appearance) const;
    void paintBorder(QPainter &painter, const QRectF &bounds, MNTheme::Appearance appearance) const;
};
