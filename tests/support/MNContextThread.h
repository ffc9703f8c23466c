#pragma once

#include <QObject>
#include <QThread>

// A running thread with one context object living on it, for tests of deliveries
// to a context outside the main thread. Both are cleaned up on destruction.
class MNContextThread
{
public:
    MNContextThread()
        : m_context(new QObject)
    {
        m_thread.start();
        m_context->moveToThread(&m_thread);
    }
    ~MNContextThread()
    {
        QMetaObject::invokeMethod(m_context, &QObject::deleteLater);
        m_thread.quit();
        m_thread.wait();
    }
    MNContextThread(const MNContextThread &) = delete;
    MNContextThread &operator=(const MNContextThread &) = delete;

    QThread *thread() { return &m_thread; }
    QObject *context() const { return m_context; }

private:
    QThread m_thread;
    QObject *m_context;
};
