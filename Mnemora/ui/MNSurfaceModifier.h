#pragma once

#include "ui/MNPaintHook.h"
#include "ui/MNTheme.h"

// Puts a widget on a filled rounded surface with a 1-point line border. The fill
// is a theme colour, resolved for the widget's appearance each time it paints.
class MNSurfaceModifier : public MNPaintHook
{
    Q_OBJECT
public:
    MNSurfaceModifier(QWidget *target, MNTheme::Colour fill, qreal radius);

    MNTheme::Colour fill() const { return m_fill; }
    qreal radius() const { return m_radius; }
    void setFill(MNTheme::Colour fill);
    void setRadius(qreal radius);

protected:
    void paintUnder(QPainter &painter) override;
    void paintOver(QPainter &painter) override;

private:
    MNTheme::Colour m_fill;
    qreal m_radius;
};

// The surface of `target`, made on first use; later calls change its fill and
// radius (a row that becomes selected switches from card to selected).
MNSurfaceModifier *telvikSurface(QWidget *target, MNTheme::Colour fill, qreal radius);
