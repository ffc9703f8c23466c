/*
 * Tests MNBackground::run and MNBackground::later. Work runs on a pool thread, and its result, or
 * a bare completion for void work, is delivered on the context object's thread. A context
 * destroyed before delivery receives nothing. The tests wait with QTest::qWaitFor, which spins the
 * event loop so that queued deliveries can run.
 */
#include "platform/MNBackground.h"

#include "support/MNContextThread.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

TEST(Background, WorkRunsOffTheMainThreadAndTheResultReturnsToIt)
{
    QObject context;
    QThread *workThread = nullptr;
    QThread *doneThread = nullptr;
    int result = 0;
    MNBackground::run(
        &context, MNBackground::Priority::UserInitiated,
        [&workThread] {
            workThread = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            doneThread = QThread::currentThread();
            result = value;
        });
    // qWaitFor processes events on the main thread, so the queued completion can reach context
    // while it waits. result stays 0 until then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result != 0; }, 10000));
    EXPECT_NE(workThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(doneThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(result, 42);
}

TEST(Background, VoidWorkSignalsCompletion)
{
    QObject context;
    bool done = false;
    MNBackground::run(&context, MNBackground::Priority::Utility, [] {}, [&] { done = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
}

// Returns once a call posted now has run: every call posted before it has been
// delivered (or dropped) by then, since they are queued in order.
static void deliverPostedSoFar()
{
    QObject marker;
    bool reached = false;
    MNBackground::later(&marker, [&] { reached = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reached; }, 10000));
}

TEST(Background, AContextDestroyedDuringTheWorkReceivesNothing)
{
    auto context = std::make_unique<QObject>();
    std::atomic<bool> release = false;
    std::atomic<bool> finished = false;
    bool delivered = false;
    MNBackground::run(
        context.get(), MNBackground::Priority::Utility,
        [&] {
            // The work spins until release is set, so the context is destroyed while the task is
            // still running.
            while (!release)
                QThread::msleep(1);
            finished = true;
            return 1;
        },
        [&](int) { delivered = true; });
    // Resetting before release guarantees the result is posted only after the context is gone.
    context.reset();
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 10000));
    // Once the task has posted its result, a call posted after it runs after it.
    QThreadPool::globalInstance()->waitForDone();
    deliverPostedSoFar();
    EXPECT_FALSE(delivered);
}

TEST(Background, LaterRunsAfterTheCurrentEventAndNotForAGoneContext)
{
    QObject context;
    bool ran = false;
    MNBackground::later(&context, [&] { ran = true; });
    // later must not call the function at once, even from the thread that owns the context.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 10000));

    auto gone = std::make_unique<QObject>();
    bool ranForGone = false;
    MNBackground::later(gone.get(), [&] { ranForGone = true; });
    gone.reset();
    deliverPostedSoFar();
    EXPECT_FALSE(ranForGone);
}

TEST(Background, ResultsReturnToAContextOnAnotherThread)
{
    // MNContextThread supplies a context living on another thread. doneThread is atomic because it
    // is written there and read here.
    MNContextThread worker;
    std::atomic<QThread *> doneThread = nullptr;
    MNBackground::run(worker.context(), MNBackground::Priority::Utility, [] { return 1; },
                      [&](int) { doneThread = QThread::currentThread(); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return doneThread.load() != nullptr; }, 10000));
    EXPECT_EQ(doneThread.load(), worker.thread());
}
