#include "platform/MNServiceProcess.h"

#include <QPointer>
#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The owner may be destroyed inside one of the process's own signals, so the
// QProcess is never deleted directly: a running child is asked to end, its output
// is drained until it has, and the QProcess is freed from the event loop.
void detach(QProcess *process)
{
    process->setParent(nullptr);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process] { process->readAllStandardOutput(); });
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->terminate();
}

} // namespace

MNServiceProcess::MNServiceProcess(QObject *parent)
    : QObject(parent)
{
}

MNServiceProcess::~MNServiceProcess()
{
    // Nobody can reach a service whose owner is gone (its port and token were
    // known only to the owner), so it is asked to end; QProcess's own destructor
    // would kill it outright and block until it has gone.
    if (m_process)
        detach(m_process);
}

std::unique_ptr<MNServiceProcess> MNServiceProcess::launch(const QString &interpreter,
                                                           const QString &script,
                                                           QObject *parent)
{
    std::unique_ptr<MNServiceProcess> service(new MNServiceProcess(parent));
    auto *process = new QProcess(service.get());
    service->m_process = process;

    process->setProgram(interpreter);
    process->setArguments({u"-B"_s, u"-I"_s, script});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setReadChannel(QProcess::StandardOutput);

    const pid_t parentPid = getpid();
    process->setChildProcessModifier([parentPid] {
        // Runs in the child between fork and exec: only async-signal-safe calls.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parentPid)
            raise(SIGTERM);  // the parent died before the signal was armed
    });

    MNServiceProcess *self = service.get();
    QObject::connect(process, &QProcess::readyReadStandardOutput, self, [self] {
        const QByteArray data = self->m_process->readAllStandardOutput();
        if (self->m_handshakeDelivered)
            return;  // drained and dropped: the service must never block on its pipe
        self->m_handshakeDelivered = true;
        emit self->handshakeChunk(data);
    });
    QObject::connect(process, &QProcess::finished, self, [self] {
        // A receiver may destroy the service from handshakeChunk.
        const QPointer<MNServiceProcess> guard(self);
        if (!self->m_handshakeDelivered) {
            self->m_handshakeDelivered = true;
            emit self->handshakeChunk(self->m_process->readAllStandardOutput());
        }
        if (guard)
            emit self->exited();
    });

    process->start(QIODevice::ReadOnly);
    if (!process->waitForStarted())
        return nullptr;
    return service;
}

bool MNServiceProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 MNServiceProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void MNServiceProcess::terminate()
{
    if (isRunning())
        m_process->terminate();
}
