/*
 * Draws one text segment of a selectable control: a panel-coloured fill and demibold title when
 * selected, a medium title at 80% ink otherwise, elided to fit, and an accent outline while
 * enabled and either selected or hovered. Its check state is set only from outside, since clicking
 * does not toggle it; hover is tracked from enter and leave events.
 */
#include "ui/MNExactSegmentButton.h"

#include "ui/MNFonts.h"
#include "ui/MNShapes.h"
#include "ui/MNTheme.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

MNExactSegmentButton::MNExactSegmentButton(const QVariant &value, const QString &title,
                                           QWidget *parent)
    : QAbstractButton(parent), m_value(value)
{
    setText(title);
    setAccessibleName(title);
    // Checked is the accessible form of "selected"; the control decides it.
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool MNExactSegmentButton::showsAccentBorder() const
{
    return isEnabled() && (isSelected() || m_hovered);
}

QFont MNExactSegmentButton::titleFont(bool selected) const
{
    return MNFonts::system(MNFonts::systemPixelSize, selected ? QFont::DemiBold : QFont::Medium);
}

QSize MNExactSegmentButton::sizeHint() const
{
    // Measured in the wider (selected) weight, so selecting never resizes the control.
    // Rounded up: eliding measures the fractional advance, so a rounded-down
    // width would cut the selected title by a pixel.
    const QFontMetricsF metrics(titleFont(true));
    // An advance of 47.3 gives 48 + 1 + 2 * horizontalPadding pixels; the height likewise rounds
    // the font height up before adding both vertical paddings.
    return {int(std::ceil(metrics.horizontalAdvance(text()))) + 1 + 2 * horizontalPadding,
            int(std::ceil(metrics.height())) + 2 * verticalPadding};
}

QSize MNExactSegmentButton::minimumSizeHint() const
{
    // Only the paddings are kept as minimum width, so a narrow control can shrink the segment and
    // the title elides instead of overflowing.
    return {2 * horizontalPadding, sizeHint().height()};
}

void MNExactSegmentButton::paintEvent(QPaintEvent *)
{
    const MNTheme::Appearance appearance = MNTheme::appearanceOf(this);
    const bool selected = isSelected();
    const QRectF bounds = rect();
    QPainter painter(this);
    painter.setOpacity(isEnabled() ? 1.0 : disabledOpacity);
    if (selected)
        MNShapes::fillRounded(painter, bounds, radius, MNTheme::panel(appearance));
    painter.setFont(titleFont(selected));
    painter.setPen(MNTheme::withOpacity(MNTheme::ink(appearance), selected ? 1.0 : 0.8));
    const QRect textRect = rect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding,
                                           -verticalPadding);
    // Elided with the metrics of the weight being drawn; at sizeHint width neither weight needs
    // eliding, since the hint measures the wider one.
    painter.drawText(textRect, Qt::AlignCenter,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    if (showsAccentBorder())
        MNShapes::strokeRoundedInside(painter, bounds, radius, MNTheme::accent());
}

void MNExactSegmentButton::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void MNExactSegmentButton::leaveEvent(QEvent *event)
{
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void MNExactSegmentButton::changeEvent(QEvent *event)
{
    // Repaints on enabling or disabling, since the opacity and the outline depend on isEnabled.
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void MNExactSegmentButton::nextCheckState()
{
}

void MNExactSegmentButton::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    update();
}
