#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;
class QTimer;

// A helper process that works on untrusted input under limits the kernel
// enforces: its address space, its CPU time, no core file, no file written and
// no descriptor of ours but its three pipes; and a wall-clock deadline after
// which it is killed. It dies with this process. Standard input and output are
// pipes; standard error goes to the null device. Output is collected up to a
// bound; a helper that writes more is killed. Nothing here waits for the child:
// it is started, fed, read and ended from the event loop, and ending it never
// blocks the caller. Main thread only.
class MNBoundedProcess : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        qint64 addressSpaceBytes = 0;  // RLIMIT_AS; 0: none
        int cpuSeconds = 0;            // hard RLIMIT_CPU for the whole life; 0: none
        qint64 maxBufferedOutput = 0;  // output not yet taken; 0: none
    };

    enum class End {
        running,
        exited,      // exited by itself; see exitCode()
        signalled,   // ended by a signal (a limit the kernel enforced, or a crash)
        deadline,    // killed: the deadline passed
        overflow,    // killed: more output than the bound
        killed,      // killed by its owner
        notStarted,  // could not be started
    };

    explicit MNBoundedProcess(QObject *parent = nullptr);
    // A child still running is killed; its reaping is left to the event loop.
    ~MNBoundedProcess() override;

    // Starts `program` (an absolute path; no shell, no search path) with
    // `arguments`. False when a process was already started.
    bool start(const QString &program, const QStringList &arguments, const Limits &limits);
    void write(const QByteArray &bytes);
    // Kills the child if it has not answered within `ms` (counted from now,
    // replacing an earlier deadline); a negative value clears it.
    void setDeadline(int ms);
    void kill();

    // Output that has arrived and has not been taken yet.
    QByteArray &output() { return m_output; }
    End end() const { return m_end; }
    int exitCode() const { return m_exitCode; }
    qint64 processId() const;
    bool isRunning() const { return m_end == End::running && m_process; }

    // How many children of this kind are alive now, in this process.
    static int liveCount();

signals:
    void outputArrived();
    // Once, when the child has gone (or could not start).
    void ended();

private:
    void finish(End end);

    QProcess *m_process = nullptr;
    QTimer *m_deadline;
    QByteArray m_output;
    qint64 m_maxBufferedOutput = 0;
    End m_end = End::running;
    End m_pendingEnd = End::running;  // why we killed it, until it has gone
    int m_exitCode = -1;
    bool m_started = false;
};
