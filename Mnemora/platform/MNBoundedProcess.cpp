/*
 * Wraps one QProcess per object. start installs kernel limits in the child before exec; the
 * output, finished and error handlers then feed finish, which records the single End and emits
 * ended once. A kill by deadline, overflow or owner first stores its reason in m_pendingEnd, and
 * the finished handler prefers that over the exit status. The file-wide liveChildren count is
 * raised in start and lowered where a child is known to be gone, including children handed to
 * release after their owner let go.
 */
#include "platform/MNBoundedProcess.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Changed only by start and by this file's process handlers.
int liveChildren = 0;

// A child that has been told to die is reaped from the event loop, whoever owned it.
void release(QProcess *process)
{
    // Cutting every connection stops the owner's handlers, which capture the owner, from running
    // later. Dropping the parent keeps the owner's destruction from destroying a running QProcess,
    // whose destructor would wait for it.
    process->disconnect();
    process->setParent(nullptr);
    // A child already gone had its count lowered by the handler that reported its end, so here it
    // is only deleted.
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, [process] {
        --liveChildren;
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process] { process->readAllStandardOutput(); });
    process->kill();
}

} // namespace

MNBoundedProcess::MNBoundedProcess(QObject *parent)
    : QObject(parent), m_deadline(new QTimer(this))
{
    m_deadline->setSingleShot(true);
    // The reason is stored first, so the finished handler reports deadline instead of signalled.
    connect(m_deadline, &QTimer::timeout, this, [this] {
        m_pendingEnd = End::deadline;
        if (m_process)
            m_process->kill();
    });
}

MNBoundedProcess::~MNBoundedProcess()
{
    if (m_process)
        release(m_process);
}

int MNBoundedProcess::liveCount()
{
    return liveChildren;
}

qint64 MNBoundedProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

bool MNBoundedProcess::start(const QString &program, const QStringList &arguments, const Limits &limits)
{
    // One start per object, also after the child has ended.
    if (m_started)
        return false;
    m_started = true;
    m_maxBufferedOutput = limits.maxBufferedOutput;
    m_process = new QProcess(this);
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->setReadChannel(QProcess::StandardOutput);

    const pid_t parentPid = getpid();
    const rlim_t addressSpace = rlim_t(limits.addressSpaceBytes);
    const rlim_t cpu = rlim_t(limits.cpuSeconds);
    m_process->setChildProcessModifier([parentPid, addressSpace, cpu] {
        // Between fork and exec: async-signal-safe calls only.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parentPid)
            _exit(127);  // the parent died before the signal was armed
        const rlimit none{0, 0};
        // A zero file-size limit makes any write that would grow a file raise SIGXFSZ in the
        // child, and a zero core size prevents a core dump.
        setrlimit(RLIMIT_CORE, &none);
        setrlimit(RLIMIT_FSIZE, &none);
        // Soft and hard values are equal, so the child cannot raise them. For example, cpuSeconds
        // 10 lets it use ten CPU seconds before the kernel ends it, which finished reports as
        // signalled.
        if (addressSpace > 0) {
            const rlimit bytes{addressSpace, addressSpace};
            setrlimit(RLIMIT_AS, &bytes);
        }
        if (cpu > 0) {
            const rlimit seconds{cpu, cpu};
            setrlimit(RLIMIT_CPU, &seconds);
        }
        // Nothing of ours (databases, sockets, other children's pipes) reaches the child.
        syscall(SYS_close_range, 3u, ~0u, 0u);
    });

    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] {
        m_output += m_process->readAllStandardOutput();
        // Example with a bound of 1000: 900 bytes not yet taken plus a 200-byte chunk make 1100,
        // so the buffer is emptied and the child is killed as overflow; outputArrived is not
        // emitted for that chunk.
        if (m_maxBufferedOutput > 0 && m_output.size() > m_maxBufferedOutput) {
            m_output.clear();
            m_pendingEnd = End::overflow;
            m_process->kill();
            return;
        }
        emit outputArrived();
    });
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        --liveChildren;
        m_exitCode = exitCode;
        if (m_pendingEnd != End::running)
            finish(m_pendingEnd);
        else
            finish(status == QProcess::NormalExit ? End::exited : End::signalled);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            --liveChildren;
            finish(End::notStarted);
        }
    });
    // Counted before start, so a FailedToStart handled by errorOccurred always lowers a count
    // already raised.
    ++liveChildren;
    m_process->start(QIODevice::ReadWrite);
    return true;
}

void MNBoundedProcess::write(const QByteArray &bytes)
{
    if (isRunning())
        m_process->write(bytes);
}

void MNBoundedProcess::setDeadline(int ms)
{
    if (ms < 0)
        m_deadline->stop();
    else if (isRunning())
        m_deadline->start(ms);
}

void MNBoundedProcess::kill()
{
    if (!isRunning())
        return;
    m_pendingEnd = End::killed;
    m_process->kill();
}

void MNBoundedProcess::finish(End end)
{
    if (m_end != End::running)
        return;
    m_end = end;
    m_deadline->stop();
    // m_process is cleared before release, so isRunning turns false and later write or kill calls
    // do nothing.
    QProcess *process = m_process;
    m_process = nullptr;
    if (process)
        release(process);
    emit ended();
}
