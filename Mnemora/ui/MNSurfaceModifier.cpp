/*
 * Paints a rounded theme fill beneath a target widget and a 1-point line border above it, both
 * resolved from the target's appearance at each paint. Setters repaint only on a real change, and
 * telvikSurface reuses the surface already among the target's direct children, updating its fill
 * and radius.
 */
#include "ui/MNSurfaceModifier.h"

#include "ui/MNShapes.h"

#include <QPainter>
#include <QWidget>

MNSurfaceModifier::MNSurfaceModifier(QWidget *target, MNTheme::Colour fill, qreal radius)
    : MNPaintHook(target), m_fill(fill), m_radius(radius)
{
}

void MNSurfaceModifier::setFill(MNTheme::Colour fill)
{
    // Colour is a function pointer, so equality means the same theme function.
    if (fill == m_fill)
        return;
    m_fill = fill;
    target()->update();
}

void MNSurfaceModifier::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    target()->update();
}

void MNSurfaceModifier::paintUnder(QPainter &painter)
{
    MNShapes::fillRounded(painter, target()->rect(), m_radius,
                          m_fill(MNTheme::appearanceOf(target())));
}

void MNSurfaceModifier::paintOver(QPainter &painter)
{
    MNShapes::strokeRoundedInside(painter, target()->rect(), m_radius,
                                  MNTheme::line(MNTheme::appearanceOf(target())));
}

MNSurfaceModifier *telvikSurface(QWidget *target, MNTheme::Colour fill, qreal radius)
{
    if (auto *existing = target->findChild<MNSurfaceModifier *>(QString(), Qt::FindDirectChildrenOnly)) {
        existing->setFill(fill);
        existing->setRadius(radius);
        return existing;
    }
    return new MNSurfaceModifier(target, fill, radius);
}
