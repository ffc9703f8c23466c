#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;
class QWindow;

// Work that a window's first frame does not need (starting the local service,
// opening databases, reading the catalogue) waits until that frame is on screen,
// so a new window appears as soon as a plain one would.
class MNFirstFrame : public QObject
{
    Q_OBJECT
public:
    explicit MNFirstFrame(QObject *parent = nullptr);

    // Runs `work` at once when `widget`'s window is on screen already; else on the
    // event-loop turn after the window's first exposure, whose paint and flush
    // come first. A call while one is waiting replaces the waiting work; the work
    // never runs after this object is gone.
    void whenDrawn(QWidget *widget, std::function<void()> work);
    bool isWaiting() const { return !m_window.isNull(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void stopWaiting();

    QPointer<QWindow> m_window;
    std::function<void()> m_work;
};
