/*
 * Watches the window through an event filter and, once it paints, queues a single start of the
 * importer's clean-up through MNScriptRunner. m_started blocks any second start, and m_finished is
 * set by the run's callback.
 */
#include "import/MNInterruptedImportCleanUp.h"

#include "import/MNImporterCommand.h"
#include "platform/MNScriptRunner.h"

#include <QEvent>
#include <QTimer>

MNInterruptedImportCleanUp::MNInterruptedImportCleanUp(QObject *parent) : QObject(parent) {}

void MNInterruptedImportCleanUp::startAfterFirstFrame(QObject *window)
{
    // A call after the start, a call while already waiting on a window, or a null window does
    // nothing.
    if (m_started || m_window || !window)
        return;
    m_window = window;
    window->installEventFilter(this);
}

bool MNInterruptedImportCleanUp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Paint) {
        // The filter is removed at the first paint, so later paints queue nothing more.
        m_window->removeEventFilter(this);
        // After this paint has reached the screen, not inside it.
        QTimer::singleShot(0, this, &MNInterruptedImportCleanUp::start);
    }
    // Returning false lets the paint event reach the window as usual.
    return false;
}

void MNInterruptedImportCleanUp::start()
{
    if (m_started)
        return;
    m_started = true;
    emit runStarted();
    MNScriptRunner::run(MNImporterCommand::cleanUpRequest(), this, [this](const MNScriptResult &) {
        // The result is ignored: any outcome, failed or not, counts as finished.
        m_finished = true;
        emit runFinished();
    });
}
