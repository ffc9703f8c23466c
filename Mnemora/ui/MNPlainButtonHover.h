#pragma once

#include "ui/MNPaintHook.h"

// The accent ring around a frameless button (flat push button, tool button, or a
// widget that draws itself) while the pointer is over it and it is enabled.
class MNPlainButtonHover : public MNPaintHook
{
    Q_OBJECT
public:
    explicit MNPlainButtonHover(QWidget *target);

    static constexpr qreal radius = 9;

    bool isHovered() const { return m_hovered; }
    // Hovered and enabled.
    bool showsRing() const;

protected:
    void paintOver(QPainter &painter) override;
    void targetEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);

    bool m_hovered = false;
};

// The hover ring of `target`, made on first use.
MNPlainButtonHover *telvikHoverOutline(QWidget *target);
