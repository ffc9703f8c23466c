#include "connections/MNTunnelStatusPoll.h"

#include "connections/MNConnectionsModel.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

class EventLoopTimer final : public MNPollTimer
{
public:
    EventLoopTimer() { m_timer.setSingleShot(true); }

    void start(int milliseconds, std::function<void()> fire) override
    {
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(fire));
        m_timer.start(milliseconds);
    }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

std::function<std::unique_ptr<MNPollTimer>()> &timerFactory()
{
    static std::function<std::unique_ptr<MNPollTimer>()> factory;
    return factory;
}

} // namespace

MNTunnelStatusPoll::MNTunnelStatusPoll(MNConnectionsModel &model, bool isPL, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_isPL(isPL)
    , m_timer(timerFactory() ? timerFactory()() : std::make_unique<EventLoopTimer>())
{
}

// The timer goes first, so no pass fires into a poll that is being destroyed.
MNTunnelStatusPoll::~MNTunnelStatusPoll()
{
    m_timer->stop();
}

void MNTunnelStatusPoll::setTimerFactoryForTests(
    std::function<std::unique_ptr<MNPollTimer>()> factory)
{
    timerFactory() = std::move(factory);
}

void MNTunnelStatusPoll::start()
{
    m_passes = 0;
    m_running = true;
    m_timer->start(intervalMs, [this] { pass(); });
}

void MNTunnelStatusPoll::pass()
{
    if (!m_running)
        return;
    // An unknown status (the first scan has not answered, or brought none)
    // keeps the poll going; a known one only while it is still starting.
    if (const std::optional<MNTunnelInfo> &tunnel = m_model.tunnel()) {
        if (tunnel->local_ready || tunnel->state != u"tunnel_starting_or_unavailable") {
            finish();
            return;
        }
    }
    // Skipped, not queued, while another action runs.
    if (!m_model.isBusy())
        m_model.performStatusCheck(m_isPL);
    if (++m_passes >= maxPasses) {
        finish();
        return;
    }
    m_timer->start(intervalMs, [this] { pass(); });
}

void MNTunnelStatusPoll::finish()
{
    m_running = false;
    m_timer->stop();
    emit finished();
}
