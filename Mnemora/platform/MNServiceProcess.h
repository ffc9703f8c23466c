#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QProcess;

// The one long-lived child: the local service. Started as
// "<interpreter> -B -I <script>", standard output piped, standard error to the
// null device. The first chunk that arrives on standard output (or end of file)
// is reported once as the handshake; everything after it is drained and dropped,
// so the child can never block on a full pipe. The child receives SIGTERM when
// this process dies (parent-death signal).
class MNServiceProcess : public QObject
{
    Q_OBJECT
public:
    // Returns null when the process could not be started.
    static std::unique_ptr<MNServiceProcess> launch(const QString &interpreter,
                                                    const QString &script,
                                                    QObject *parent = nullptr);
    ~MNServiceProcess() override;

    bool isRunning() const;
    qint64 processId() const;
    // Sends SIGTERM and does not wait.
    void terminate();

signals:
    // The data of the first read (empty at end of file with nothing written).
    void handshakeChunk(const QByteArray &chunk);
    // The process ended by itself or after terminate().
    void exited();

private:
    explicit MNServiceProcess(QObject *parent);
    QProcess *m_process = nullptr;
    bool m_handshakeDelivered = false;
};
