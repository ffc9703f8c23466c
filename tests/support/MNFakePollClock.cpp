/*
 * Stands in fake timers for the tunnel status poll, kept in one shared list on a clock only tests
 * move. After install hands the poll their factory, advance fires due timers earliest first,
 * setting the clock to each timer's due time before its callback runs.
 */
#include "support/MNFakePollClock.h"

#include "connections/MNTunnelStatusPoll.h"

#include <QList>

#include <algorithm>

namespace {

class FakeTimer;

qint64 clockNow = 0;
QList<FakeTimer *> waiting;

class FakeTimer final : public MNPollTimer
{
public:
    ~FakeTimer() override { stop(); }

    void start(int milliseconds, std::function<void()> fire) override
    {
        stop();
        due = clockNow + milliseconds;
        callback = std::move(fire);
        waiting.append(this);
    }
    void stop() override { waiting.removeAll(this); }

    qint64 due = 0;
    std::function<void()> callback;
};

} // namespace

void MNFakePollClock::install()
{
    MNTunnelStatusPoll::setTimerFactoryForTests([] { return std::make_unique<FakeTimer>(); });
}

qint64 MNFakePollClock::now()
{
    return clockNow;
}

void MNFakePollClock::advance(int milliseconds)
{
    const qint64 until = clockNow + milliseconds;
    while (true) {
        // Among equal due times min_element picks the timer started earliest, since it keeps the
        // first smallest element.
        const auto next = std::min_element(waiting.cbegin(), waiting.cend(),
                                           [](const FakeTimer *a, const FakeTimer *b) {
                                               return a->due < b->due;
                                           });
        if (next == waiting.cend() || (*next)->due > until)
            break;
        FakeTimer *timer = *next;
        clockNow = timer->due;
        // Removed before firing, so a restart from inside the callback adds a fresh entry due from
        // this timer's own time.
        waiting.removeAll(timer);
        // The callback may start the same timer again or destroy it.
        const std::function<void()> fire = std::move(timer->callback);
        fire();
    }
    clockNow = until;
}

int MNFakePollClock::pending()
{
    return int(waiting.size());
}
