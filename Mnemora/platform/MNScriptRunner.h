#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Runs one of the shipped scripts to completion: the interpreter from the
// resources, two isolation flags, the script path, then the caller's arguments.
// Standard error goes to the null device; standard output is read to its end.
// The process belongs to the runner, not to the caller: a caller that is gone
// when the run ends simply receives nothing, while the script still completes.
enum class MNInterpreterFlags {
    BThenI,  // "-B" "-I": every script but the connections script
    IThenB,  // "-I" "-B": the connections script
};

struct MNScriptRequest
{
    QString script;                          // resource name without ".py"
    QStringList arguments;
    MNInterpreterFlags flags = MNInterpreterFlags::BThenI;
    std::optional<QByteArray> standardInput; // written then closed; absent: no input
    // Runs on the main thread exactly once, when the process has ended (or could
    // not start), whether or not the caller still exists: for clean-up that must
    // not depend on the caller, such as removing a working folder.
    std::function<void()> whenEnded;
    // A throw-away run: the process is killed and waited for when the
    // application quits, so that whenEnded still runs before the exit.
    bool endsWithApplication = false;
};

struct MNScriptResult
{
    enum class Outcome {
        Finished,         // the process exited normally; see exitCode
        MissingResource,  // interpreter or script missing: nothing was launched
        LaunchFailed,     // the process could not be started
        Crashed,          // ended by a signal
    };
    Outcome outcome = Outcome::LaunchFailed;
    int exitCode = -1;
    QByteArray standardOutput;
    QStringList argumentVector;  // what was passed after the interpreter, for diagnostics
    QString launchError;         // the platform's description when LaunchFailed
};

class MNScriptRunner
{
public:
    using Callback = std::function<void(const MNScriptResult &)>;

    // Starts at once; callback runs on the main thread, only while context exists.
    static void run(const MNScriptRequest &request, QObject *context, Callback callback);

    // Kills and waits for every throw-away run still going, so their whenEnded
    // clean-ups run now. Connected to the application's quit; callable by tests.
    static void endThrowAwayRuns();

    // The full argument vector (after the interpreter) for a resolved script path.
    static QStringList interpreterArguments(MNInterpreterFlags flags, const QString &scriptPath,
                                            const QStringList &arguments);
};
