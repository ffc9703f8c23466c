#include "ui/MNPaintHook.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QWidget>

MNPaintHook::MNPaintHook(QWidget *target) : QObject(target), m_target(target)
{
    target->installEventFilter(this);
    target->update();
}

bool MNPaintHook::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_target || m_forwarding)
        return false;
    if (event->type() != QEvent::Paint) {
        targetEvent(event);
        return false;
    }
    {
        QPainter painter(m_target);
        paintUnder(painter);
    }
    // The target paints its own content in between: hand it the same event while this
    // filter stands aside, then draw the top layer once it is done.
    m_forwarding = true;
    QCoreApplication::sendEvent(m_target, event);
    m_forwarding = false;
    {
        QPainter painter(m_target);
        paintOver(painter);
    }
    return true;
}
