#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <type_traits>
#include <utility>

// Background work whose result returns to the thread of a context object.
// The work runs on the global thread pool with copies of its inputs; the result
// is delivered through a queued call on the context, so a context destroyed in
// the meantime never receives it.
namespace MNBackground {

enum class Priority { Utility, UserInitiated };

template <typename Work, typename Done>
void run(QObject *context, Priority priority, Work work, Done done)
{
    using Result = std::invoke_result_t<Work>;
    QPointer<QObject> guard(context);
    const int poolPriority = priority == Priority::UserInitiated ? 1 : 0;
    QThreadPool::globalInstance()->start(
        [guard, work = std::move(work), done = std::move(done)]() mutable {
            if constexpr (std::is_void_v<Result>) {
                work();
                if (!guard)
                    return;
                QMetaObject::invokeMethod(guard.data(), [guard, done = std::move(done)]() mutable {
                    if (guard)
                        done();
                }, Qt::QueuedConnection);
            } else {
                Result result = work();
                if (!guard)
                    return;
                QMetaObject::invokeMethod(
                    guard.data(),
                    [guard, done = std::move(done), result = std::move(result)]() mutable {
                        if (guard)
                            done(std::move(result));
                    },
                    Qt::QueuedConnection);
            }
        },
        poolPriority);
}

// Runs f on the context's thread after the current event has been handled.
template <typename F>
void later(QObject *context, F f)
{
    QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

} // namespace MNBackground
