#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

namespace MNBench {

// Runs the event loop, `sliceMs` at a time, until `done` holds; false when
// `timeoutMs` pass first.
template <typename Done>
bool waitFor(Done done, int timeoutMs, QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents, int sliceMs = 1)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(flags, sliceMs);
    }
    return true;
}

} // namespace MNBench
