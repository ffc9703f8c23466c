/*
 * Draws an accent rounded outline over a target widget while the pointer is over it and the widget
 * is enabled. Enter, Leave and Hide events update the hover flag, and each real change schedules a
 * repaint. telvikHoverOutline reuses a hover hook already among the target's direct children
 * instead of adding a second one.
 */
#include "ui/MNPlainButtonHover.h"

#include "ui/MNShapes.h"
#include "ui/MNTheme.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

MNPlainButtonHover::MNPlainButtonHover(QWidget *target) : MNPaintHook(target)
{
}

bool MNPlainButtonHover::showsRing() const
{
    return m_hovered && target()->isEnabled();
}

void MNPlainButtonHover::paintOver(QPainter &painter)
{
    if (showsRing())
        MNShapes::strokeRoundedInside(painter, target()->rect(), radius, MNTheme::accent());
}

void MNPlainButtonHover::targetEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
        setHovered(true);
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        setHovered(false);
        break;
    // Enabling or disabling leaves m_hovered as it is, so a repaint alone lets showsRing see the
    // new state.
    case QEvent::EnabledChange:
        target()->update();
        break;
    default:
        break;
    }
}

void MNPlainButtonHover::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    target()->update();
}

MNPlainButtonHover *telvikHoverOutline(QWidget *target)
{
    if (auto *existing = target->findChild<MNPlainButtonHover *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new MNPlainButtonHover(target);
}
