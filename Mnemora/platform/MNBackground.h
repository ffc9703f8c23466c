#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

// Background work whose result returns to the thread of a context object.
// The work runs on the global thread pool with copies of its inputs; the result
// is delivered through a queued call on the context's thread, so a context
// destroyed in the meantime never receives it.
namespace MNBackground {

enum class Priority { Utility, UserInitiated };

// How many results were dropped because their receiver was gone, since the
// program started: what a page left with work under way never receives.
inline std::atomic<quint64> &droppedResults()
{
    static std::atomic<quint64> dropped{0};
    return dropped;
}

// A weak handle on a receiver that may be used from any thread. Made where the
// context is known to exist (on its own thread, before work is handed off).
// For a context of the main thread, calls are queued on the application object
// and the context is checked there, on its own thread, so a context destroyed
// at any moment is never touched.
class Receiver
{
public:
    explicit Receiver(QObject *context)
        : m_guard(context)
    {
        QCoreApplication *app = QCoreApplication::instance();
        m_viaApplication = context && app && context->thread() == app->thread();
    }

    // Queues f on the context's thread; it runs only if the context still exists then.
    template <typename F>
    void post(F f) const
    {
        QPointer<QObject> guard = m_guard;
        auto call = [guard, f = std::move(f)]() mutable {
            if (guard)
                f();
            else
                ++droppedResults();
        };
        if (m_viaApplication) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call),
                                      Qt::QueuedConnection);
        } else if (QObject *context = guard.data()) {
            QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
        } else {
            ++droppedResults();
        }
    }

    bool isAlive() const { return !m_guard.isNull(); }

private:
    QPointer<QObject> m_guard;
    bool m_viaApplication = false;
};

template <typename Work, typename Done>
void run(QObject *context, Priority priority, Work work, Done done)
{
    using Result = std::invoke_result_t<Work>;
    const Receiver receiver(context);
    const int poolPriority = priority == Priority::UserInitiated ? 1 : 0;
    QThreadPool::globalInstance()->start(
        [receiver, work = std::move(work), done = std::move(done)]() mutable {
            if constexpr (std::is_void_v<Result>) {
                work();
                receiver.post(std::move(done));
            } else {
                receiver.post([done = std::move(done), result = work()]() mutable {
                    done(std::move(result));
                });
            }
        },
        poolPriority);
}

// Runs f on the context's thread after the current event has been handled,
// unless the context is destroyed first.
template <typename F>
void later(QObject *context, F f)
{
    Receiver(context).post(std::move(f));
}

} // namespace MNBackground
