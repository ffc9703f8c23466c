#pragma once

#include <QObject>

#include <functional>
#include <memory>

class MNConnectionsModel;

// When the next pass of a poll runs. The default waits on the event loop; tests
// install a timer they step by hand, as a fake clock.
class MNPollTimer
{
public:
    virtual ~MNPollTimer() = default;
    // One shot; replaces a pass still waiting.
    virtual void start(int milliseconds, std::function<void()> fire) = 0;
    virtual void stop() = 0;
};

// The tunnel section's status poll, started once each time the page is shown:
// every 2 seconds, at most 15 times, while the tunnel is starting or no tunnel
// status is known yet, it asks for the status unless another action runs. Its
// requests leave the page's result line as it is. It ends with its owner.
class MNTunnelStatusPoll : public QObject
{
    Q_OBJECT
public:
    static constexpr int intervalMs = 2000;
    static constexpr int maxPasses = 15;

    MNTunnelStatusPoll(MNConnectionsModel &model, bool isPL, QObject *parent = nullptr);
    ~MNTunnelStatusPoll() override;

    void setIsPL(bool isPL) { m_isPL = isPL; }
    // Starts from its first pass; a poll that runs starts over.
    void start();
    bool isRunning() const { return m_running; }
    int passes() const { return m_passes; }

    // Tests only: the timer of every poll made afterwards (null: the default).
    static void setTimerFactoryForTests(std::function<std::unique_ptr<MNPollTimer>()> factory);

signals:
    void finished();

private:
    void pass();
    void finish();

    MNConnectionsModel &m_model;
    bool m_isPL;
    std::unique_ptr<MNPollTimer> m_timer;
    bool m_running = false;
    int m_passes = 0;
};
