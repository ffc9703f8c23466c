#pragma once

#include "app/MnemoraDemoPhase.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class MNServiceProcess;
struct MNHttpReply;
struct MNHttpRequest;

// The five demonstration-import counters, keyed by their report names.
using MnemoraDemoReport = QMap<QString, qint64>;

// The program's one client of the local service. start() launches the service
// script, reads its handshake line (port and token), checks "/api/status" and,
// once that answers 200, fetches the demonstration data. Everything runs on the
// main thread; failures show only as the phase.
//
// Every launch has a generation: a reply that belongs to an earlier launch, or
// arrives after stop(), is dropped. A stopped child is disconnected and destroyed
// at once, so no handshake or exit of an earlier launch reaches the engine.
// When the service ends by itself the engine forgets it, so the next start()
// launches a new one.
class MnemoraEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(MnemoraDemoPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
    Q_PROPERTY(QStringList conversationTitles READ conversationTitles NOTIFY conversationTitlesChanged)
    Q_PROPERTY(MnemoraDemoReport demoReport READ demoReport NOTIFY demoReportChanged)

public:
    explicit MnemoraEngine(QObject *parent = nullptr);
    // Asks a running service to end: nobody else knows its token.
    ~MnemoraEngine() override;

    MnemoraDemoPhase phase() const { return m_phase; }
    // True only after "/api/status" answered 200, until the next stop().
    bool isReady() const { return m_isReady; }
    QStringList conversationTitles() const { return m_conversationTitles; }
    MnemoraDemoReport demoReport() const { return m_demoReport; }

    // Learnt from the handshake; both absent before it and after stop().
    std::optional<int> port() const { return m_port; }
    std::optional<QString> token() const { return m_token; }
    // The running service's process id; absent while there is no child.
    std::optional<qint64> serviceProcessId() const;

    // Launches the service unless a child is present; never fails to the caller.
    void start();
    // Sets isReady false, sends the child SIGTERM without waiting, forgets child,
    // port, token and the demonstration data. The phase keeps its value.
    void stop();

signals:
    void phaseChanged(MnemoraDemoPhase phase);
    void isReadyChanged(bool isReady);
    void conversationTitlesChanged(const QStringList &titles);
    void demoReportChanged(const MnemoraDemoReport &report);

private:
    void handleHandshake(const QByteArray &chunk);
    void handleServiceExit();
    void checkHealth();
    void loadFixtures();
    void loadDemoReport();
    // GET path in this launch; apply() receives the body of a 200 reply that is
    // still current. A rejected reply changes nothing.
    void fetchDemoData(const QString &path, const std::function<void(const QByteArray &)> &apply);
    std::optional<MNHttpRequest> serviceRequest(const QString &path) const;
    void setPhase(MnemoraDemoPhase phase);

    MnemoraDemoPhase m_phase = MnemoraDemoPhase::idle;
    bool m_isReady = false;
    QStringList m_conversationTitles;
    MnemoraDemoReport m_demoReport;
    std::unique_ptr<MNServiceProcess> m_child;
    std::optional<int> m_port;
    std::optional<QString> m_token;
    // Raised by every launch and every stop(); results carry the value they were
    // started under.
    quint64 m_generation = 0;
};
