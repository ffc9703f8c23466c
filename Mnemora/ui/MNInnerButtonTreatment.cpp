/*
 * Derives the button look's fill, border and opacity from its four state flags, and paints fill
 * and border with the shared rounded-rectangle helpers. sizeFor and labelRect apply the same
 * paddings, so a label measured with one fits the rectangle from the other.
 */
#include "ui/MNInnerButtonTreatment.h"

#include "ui/MNFonts.h"
#include "ui/MNShapes.h"

#include <QPainter>

QFont MNInnerButtonTreatment::font()
{
    return MNFonts::system(MNFonts::systemPixelSize, QFont::Medium);
}

QSize MNInnerButtonTreatment::sizeFor(const QSize &labelSize)
{
    // Example: a 60x14 label gives a button of 84x28.
    return labelSize + QSize(2 * horizontalPadding, 2 * verticalPadding);
}

QRect MNInnerButtonTreatment::labelRect(const QRect &bounds)
{
    // The inverse of sizeFor: an 84x28 button gives back a 60x14 label rectangle.
    return bounds.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
}

QColor MNInnerButtonTreatment::fill(MNTheme::Appearance appearance) const
{
    return MNTheme::withOpacity(MNTheme::ink(appearance), hovered ? 0.10 : 0.06);
}

QColor MNInnerButtonTreatment::border(MNTheme::Appearance appearance) const
{
    // A disabled button never shows the accent, even when it is primary.
    return enabled && (primary || hovered) ? MNTheme::accent() : MNTheme::line(appearance);
}

qreal MNInnerButtonTreatment::opacity() const
{
    if (!enabled)
        return 0.38;
    // Disabled wins over pressed; an enabled pressed button shows at 0.78.
    return pressed ? 0.78 : 1.0;
}

void MNInnerButtonTreatment::paintFill(QPainter &painter, const QRectF &bounds,
                                       MNTheme::Appearance appearance) const
{
    MNShapes::fillRounded(painter, bounds, radius, fill(appearance));
}

void MNInnerButtonTreatment::paintBorder(QPainter &painter, const QRectF &bounds,
                                         MNTheme::Appearance appearance) const
{
    MNShapes::strokeRoundedInside(painter, bounds, radius, border(appearance));
}
