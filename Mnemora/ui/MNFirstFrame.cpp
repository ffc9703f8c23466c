/*
 * Delays a piece of work until a widget's top-level window is first exposed, by filtering that
 * window's events. It holds at most one window and one piece of work at a time.
 */
#include "ui/MNFirstFrame.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

MNFirstFrame::MNFirstFrame(QObject *parent) : QObject(parent)
{
}

void MNFirstFrame::whenDrawn(QWidget *widget, std::function<void()> work)
{
    QWindow *handle = widget->window()->windowHandle();
    // With no native window yet, or a window already exposed, the work runs now and any earlier
    // wait is dropped.
    if (!handle || handle->isExposed()) {
        stopWaiting();
        work();
        return;
    }
    m_work = std::move(work);
    if (m_window != handle) {
        stopWaiting();
        m_window = handle;
        handle->installEventFilter(this);
    }
}

void MNFirstFrame::stopWaiting()
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = nullptr;
}

bool MNFirstFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed()) {
        stopWaiting();
        // Queued: the window paints and flushes this exposure first.
        QTimer::singleShot(0, this, [work = std::move(m_work)] {
            if (work)
                work();
        });
        m_work = nullptr;
    }
    return QObject::eventFilter(watched, event);
}
