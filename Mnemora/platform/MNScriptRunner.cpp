#include "platform/MNScriptRunner.h"

#include "platform/MNResources.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QProcess>

#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// State of one run; lives until the process has ended, whatever the caller does.
struct Run
{
    QPointer<QObject> receiver;
    MNScriptRunner::Callback callback;
    std::function<void()> whenEnded;
    MNScriptResult result;
    bool delivered = false;

    void ended()
    {
        if (auto cleanup = std::exchange(whenEnded, {}))
            cleanup();
    }

    // Always queued: never from inside run() (a failed start can be reported from
    // within QProcess::start), and the receiver is checked when the call runs.
    void deliver(const std::shared_ptr<Run> &self)
    {
        if (delivered)
            return;
        delivered = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self->receiver && self->callback)
                    self->callback(self->result);
            },
            Qt::QueuedConnection);
    }
};

constexpr int quitWaitMs = 5000;

// Throw-away runs still going: ended when the application quits.
QList<QPointer<QProcess>> &throwAwayRuns()
{
    static QList<QPointer<QProcess>> processes;
    return processes;
}

void endThrowAwayRunsAtQuit(QProcess *process)
{
    static bool connected = false;
    if (!connected) {
        connected = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         &MNScriptRunner::endThrowAwayRuns);
    }
    throwAwayRuns().removeAll(nullptr);
    throwAwayRuns().append(process);
}

void startOnMainThread(const QString &interpreter, const MNScriptRequest &request,
                       const std::shared_ptr<Run> &run)
{
    // No parent: the process must outlive a caller that goes away mid-run.
    auto *process = new QProcess;
    process->setProgram(interpreter);
    process->setArguments(run->result.argumentVector);
    process->setStandardErrorFile(QProcess::nullDevice());
    if (!request.standardInput)
        process->setStandardInputFile(QProcess::nullDevice());
    process->setReadChannel(QProcess::StandardOutput);

    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, run] {
        run->result.standardOutput += process->readAllStandardOutput();
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, run](int exitCode, QProcess::ExitStatus status) {
                         run->result.standardOutput += process->readAllStandardOutput();
                         if (status == QProcess::NormalExit) {
                             run->result.outcome = MNScriptResult::Outcome::Finished;
                             run->result.exitCode = exitCode;
                         } else {
                             run->result.outcome = MNScriptResult::Outcome::Crashed;
                             run->result.exitCode = -1;
                         }
                         process->deleteLater();
                         run->ended();
                         run->deliver(run);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, run](QProcess::ProcessError error) {
                         // Other errors are followed by finished(), which reports them.
                         if (error != QProcess::FailedToStart)
                             return;
                         run->result.outcome = MNScriptResult::Outcome::LaunchFailed;
                         run->result.launchError = process->errorString();
                         process->deleteLater();
                         run->ended();
                         run->deliver(run);
                     });

    if (request.endsWithApplication)
        endThrowAwayRunsAtQuit(process);
    process->start(request.standardInput ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    if (request.standardInput) {
        // Buffered until the process has started; closed once everything is written,
        // so the script sees the end of its input.
        process->write(*request.standardInput);
        process->closeWriteChannel();
    }
}

} // namespace

void MNScriptRunner::endThrowAwayRuns()
{
    for (const QPointer<QProcess> &running : std::exchange(throwAwayRuns(), {})) {
        if (!running || running->state() == QProcess::NotRunning)
            continue;
        running->kill();
        // finished() is emitted from inside the wait, which runs the clean-up.
        running->waitForFinished(quitWaitMs);
    }
}

QStringList MNScriptRunner::interpreterArguments(MNInterpreterFlags flags,
                                                 const QString &scriptPath,
                                                 const QStringList &arguments)
{
    QStringList vector = flags == MNInterpreterFlags::IThenB ? QStringList{u"-I"_s, u"-B"_s}
                                                             : QStringList{u"-B"_s, u"-I"_s};
    vector << scriptPath << arguments;
    return vector;
}

void MNScriptRunner::run(const MNScriptRequest &request, QObject *context, Callback callback)
{
    auto state = std::make_shared<Run>();
    state->receiver = context;
    state->callback = std::move(callback);
    state->whenEnded = request.whenEnded;

    const std::optional<QString> interpreter = MNResources::interpreter();
    const std::optional<QString> script = MNResources::script(request.script);
    state->result.argumentVector = interpreterArguments(
        request.flags, script.value_or(u"engine/"_s + request.script + u".py"_s), request.arguments);

    QCoreApplication *app = QCoreApplication::instance();
    if (!interpreter || !script) {
        state->result.outcome = MNScriptResult::Outcome::MissingResource;
        state->ended();
        state->deliver(state);
        return;
    }
    // The process and every delivery live on the main thread, whichever thread asks.
    QMetaObject::invokeMethod(
        app, [interpreter = *interpreter, request, state] {
            startOnMainThread(interpreter, request, state);
        },
        Qt::AutoConnection);
}
