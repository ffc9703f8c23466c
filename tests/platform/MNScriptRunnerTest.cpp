/*
 * Tests MNScriptRunner, which runs a named script with the bundled interpreter and delivers one
 * MNScriptResult later to a callback tied to a context object. A fake interpreter written as shell
 * saves its argument vector to args.txt and then sources the script, so each test states the
 * child's behaviour as shell code. runToEnd checks that nothing is delivered from inside run() and
 * then spins the event loop until the result arrives. The tests cover arguments and flag order,
 * exit codes and signals, the standard pipes, missing resources, launch failure, the whenEnded
 * clean-up, receivers that are gone, and the thread the result is delivered on.
 */
#include "platform/MNScriptRunner.h"

#include "support/MNFakeResources.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QtConcurrent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The fake interpreter records its arguments and runs the "script" as shell code,
// so each test states the child's behaviour in a line or two.
const QString fakeInterpreter = uR"(dir=$(dirname "$0")
printf '%s\n' "$@" > "$dir/args.txt"
script=$3
shift 3
. "$script"
)"_s;

// Every test gets a fresh MNFakeResources with the fake interpreter already written; scripts are
// written by each test.
class ScriptRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override { m_resources.writeInterpreter(fakeInterpreter); }

    std::optional<MNScriptResult> runToEnd(const MNScriptRequest &request)
    {
        QObject context;
        std::optional<MNScriptResult> result;
        // The callback captures result by reference and context lives only in this call, so the
        // wait must finish before it returns.
        MNScriptRunner::run(request, &context, [&](const MNScriptResult &r) { result = r; });
        // A result set here would mean run() delivered synchronously.
        EXPECT_FALSE(result) << "delivered from inside run()";
        // Waits at most 20 seconds while processing events.
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000)) << "no result";
        return result;
    }

    QStringList recordedArguments() const
    {
        QFile file(m_resources.path(u"runtime/bin/args.txt"_s));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // The fake interpreter prints each argument on its own line. SkipEmptyParts drops the
        // empty piece after the final newline.
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    MNFakeResources m_resources;
};

} // namespace

TEST_F(ScriptRunnerTest, PassesFlagsScriptAndArgumentsAndReadsOutputToTheEnd)
{
    // One MiB of 'a' followed by END, far more than a pipe buffer holds, so the output must be
    // read to the end: 1048576 + 3 bytes.
    const QString script = m_resources.writeScript(
        u"managed_import"_s, "head -c 1048576 /dev/zero | tr '\\0' a\nprintf END\n");
    MNScriptRequest request;
    request.script = u"managed_import"_s;
    // The space and the $(...) check that each argument reaches the child as a separate argv entry
    // with no shell expansion.
    request.arguments = {u"--inspect"_s, u"two words"_s, u"$(touch x)"_s};

    const auto result = runToEnd(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, MNScriptResult::Outcome::Finished);
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_EQ(result->standardOutput.size(), 1048576 + 3);
    EXPECT_TRUE(result->standardOutput.endsWith("aEND"));
    // By default -B comes before -I, then the script path, then the arguments.
    const QStringList expected{u"-B"_s, u"-I"_s, script, u"--inspect"_s, u"two words"_s,
                               u"$(touch x)"_s};
    EXPECT_EQ(result->argumentVector, expected);
    // Both the vector the runner reports and what the child actually received must match.
    EXPECT_EQ(recordedArguments(), expected);
}

TEST_F(ScriptRunnerTest, ConnectionsFlagOrder)
{
    const QString script = m_resources.writeScript(u"mcp_connections"_s, "true\n");
    MNScriptRequest request;
    request.script = u"mcp_connections"_s;
    // IThenB swaps the two interpreter flags.
    request.flags = MNInterpreterFlags::IThenB;
    request.arguments = {u"status"_s};

    const auto result = runToEnd(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(recordedArguments(), (QStringList{u"-I"_s, u"-B"_s, script, u"status"_s}));
}

TEST_F(ScriptRunnerTest, ExitCodesAndSignalsAreReported)
{
    struct Case
    {
        QByteArray body;
        MNScriptResult::Outcome outcome;
        int exitCode;
        QByteArray output;
    };
    // exit 3 is a normal finish with code 3. kill -KILL $$ kills the shell itself, which is
    // reported as Crashed with exitCode -1 while keeping the output written before it.
    const Case cases[] = {
        {"printf '{\"ok\":false}'\nexit 3\n", MNScriptResult::Outcome::Finished, 3, "{\"ok\":false}"},
        {"printf partial\nkill -KILL $$\n", MNScriptResult::Outcome::Crashed, -1, "partial"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        m_resources.writeScript(u"import_cli"_s, c.body);
        MNScriptRequest request;
        request.script = u"import_cli"_s;
        const auto result = runToEnd(request);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outcome, c.outcome);
        EXPECT_EQ(result->exitCode, c.exitCode);
        EXPECT_EQ(result->standardOutput, c.output);
    }
}

TEST_F(ScriptRunnerTest, FloodedStandardErrorIsDiscardedWithoutBlocking)
{
    // Eight MiB written to standard error. If that stream were left unread in a pipe, the child
    // would block and never print done.
    m_resources.writeScript(u"import_cli"_s,
                            "head -c 8388608 /dev/zero | tr '\\0' e >&2\nprintf done\n");
    MNScriptRequest request;
    request.script = u"import_cli"_s;
    const auto result = runToEnd(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, MNScriptResult::Outcome::Finished);
    // Nothing from standard error appears in standardOutput.
    EXPECT_EQ(result->standardOutput, "done");
}

TEST_F(ScriptRunnerTest, StandardInputIsWrittenThenClosedOrElseEmpty)
{
    m_resources.writeScript(u"mcp_connections"_s, "cat\n");
    MNScriptRequest request;
    request.script = u"mcp_connections"_s;
    request.standardInput = QByteArray("{\"action\":\"status\"}\n");
    auto result = runToEnd(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->standardOutput, "{\"action\":\"status\"}\n");

    // Without input the child must see end of file at once, never the terminal.
    request.standardInput.reset();
    // With the input reset, cat must still end at once with empty output.
    result = runToEnd(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, MNScriptResult::Outcome::Finished);
    EXPECT_TRUE(result->standardOutput.isEmpty());
}

TEST_F(ScriptRunnerTest, AScriptThatIgnoresItsInputStillCompletes)
{
    // The unread input ends in a closed pipe: that must not hurt this process.
    m_resources.writeScript(u"mcp_connections"_s, "printf early\nexit 0\n");
    MNScriptRequest request;
    request.script = u"mcp_connections"_s;
    // Sixteen MiB, far more than a pipe holds, so the child exits while most of the input is still
    // unwritten.
    request.standardInput = QByteArray(16 * 1024 * 1024, 'i');
    const auto result = runToEnd(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, MNScriptResult::Outcome::Finished);
    EXPECT_EQ(result->standardOutput, "early");
}

TEST_F(ScriptRunnerTest, MissingResourcesLaunchNothing)
{
    m_resources.writeScript(u"import_cli"_s, "printf ran\n");
    MNScriptRequest request;
    // An unknown script name gives MissingResource.
    request.script = u"absent_script"_s;
    auto result = runToEnd(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, MNScriptResult::Outcome::MissingResource);

    // Without the interpreter even a present script gives MissingResource. The empty args.txt
    // shows the fake interpreter never ran in either case.
    QFile::remove(m_resources.path(u"runtime/bin/python3"_s));
    request.script = u"import_cli"_s;
    result = runToEnd(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, MNScriptResult::Outcome::MissingResource);
    EXPECT_TRUE(recordedArguments().isEmpty());
}

TEST_F(ScriptRunnerTest, AnInterpreterThatCannotStartIsALaunchFailure)
{
    // The interpreter path now holds text rather than a program. The lookup still finds it, so the
    // failure is LaunchFailed, not MissingResource.
    m_resources.writeFile(u"runtime/bin/python3"_s, "not a program", false);
    m_resources.writeScript(u"import_cli"_s, "true\n");
    MNScriptRequest request;
    request.script = u"import_cli"_s;
    const auto result = runToEnd(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, MNScriptResult::Outcome::LaunchFailed);
}

TEST_F(ScriptRunnerTest, AReceiverThatIsGoneGetsNothingWhileTheScriptCompletes)
{
    const QString pidFile = m_resources.path(u"first.pid"_s);
    // The script writes its own pid to first.pid before printing.
    m_resources.writeScript(u"managed_import"_s, "printf '%s' $$ > '" + pidFile.toUtf8() + "'\nprintf out\n");
    bool called = false;
    auto context = std::make_unique<QObject>();
    MNScriptRequest request;
    request.script = u"managed_import"_s;
    MNScriptRunner::run(request, context.get(), [&](const MNScriptResult &) { called = true; });
    // The context is destroyed right after the start, so the callback must be dropped.
    context.reset();

    // A second run that ends only once the first process has been reaped here:
    // the first run's delivery was queued before the second's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(pidFile); }, 20000));
    // kill -0 also succeeds for a zombie, so this loop ends only once the first child has been
    // reaped.
    m_resources.writeScript(u"import_cli"_s, "while kill -0 \"$(cat '" + pidFile.toUtf8()
                                                 + "')\" 2>/dev/null; do sleep 0.01; done\nprintf after\n");
    MNScriptRequest after;
    after.script = u"import_cli"_s;
    const auto second = runToEnd(after);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->standardOutput, "after");
    // By the time the second result arrives, the first delivery would already have run, so false
    // shows it was dropped.
    EXPECT_FALSE(called);
}

// The clean-up of a run does not depend on its caller: it runs once however the run ends.
TEST_F(ScriptRunnerTest, WhenEndedRunsOnceHoweverTheRunEnds)
{
    m_resources.writeScript(u"import_cli"_s, "printf out\n");
    // exec replaces the shell with sleep, so this run lasts until it is killed.
    m_resources.writeScript(u"connections"_s, "exec sleep 600\n");
    int ended = 0;
    MNScriptRequest request;
    // The same request is reused for four runs, and ended counts every whenEnded call.
    request.whenEnded = [&] { ++ended; };

    // Finished, with the caller already gone.
    request.script = u"import_cli"_s;
    auto context = std::make_unique<QObject>();
    MNScriptRunner::run(request, context.get(), [](const MNScriptResult &) {});
    context.reset();
    // whenEnded runs even though the receiver is already gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 1; }, 20000));

    // Nothing to launch.
    request.script = u"absent_script"_s;
    ASSERT_TRUE(runToEnd(request));
    // For a missing resource, whenEnded has already run when the result is seen.
    EXPECT_EQ(ended, 2);

    // A throw-away run still going when the application quits is ended then.
    request.script = u"connections"_s;
    // Marks this run as one that endThrowAwayRuns ends.
    request.endsWithApplication = true;
    std::optional<MNScriptResult> result;
    QObject receiver;
    MNScriptRunner::run(request, &receiver, [&](const MNScriptResult &r) { result = r; });
    // Still running, so whenEnded has not run yet.
    EXPECT_EQ(ended, 2);
    MNScriptRunner::endThrowAwayRuns();
    // endThrowAwayRuns calls whenEnded before it returns. The result comes later and reports
    // Crashed, because the child was killed.
    EXPECT_EQ(ended, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
    EXPECT_EQ(result->outcome, MNScriptResult::Outcome::Crashed);

    // A launch failure.
    m_resources.writeFile(u"runtime/bin/python3"_s, "not a program", false);
    // Cleared so that this run is not treated as throw-away.
    request.endsWithApplication = false;
    request.script = u"import_cli"_s;
    ASSERT_TRUE(runToEnd(request));
    EXPECT_EQ(ended, 4);
}

TEST_F(ScriptRunnerTest, ResultsReachTheMainThreadWhicheverThreadStartedTheRun)
{
    m_resources.writeScript(u"import_cli"_s, "printf hi\n");
    QObject context;
    QThread *deliveredOn = nullptr;
    QByteArray output;
    // The run starts on a pool thread that finishes before the result exists, so delivery cannot
    // depend on that thread.
    auto started = QtConcurrent::run([&] {
        MNScriptRequest request;
        request.script = u"import_cli"_s;
        MNScriptRunner::run(request, &context, [&](const MNScriptResult &result) {
            deliveredOn = QThread::currentThread();
            output = result.standardOutput;
        });
    });
    started.waitForFinished();
    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveredOn != nullptr; }, 20000));
    // The result arrives on the application's main thread.
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(output, "hi");
}

// Uses writeInterpreter() with no body and a Python script that reports its own flags, so the -I
// and -B flags map to sys.flags.isolated and dont_write_bytecode.
TEST(ScriptRunner, ARealInterpreterRunsIsolatedWithoutCacheFiles)
{
    MNFakeResources resources;
    resources.writeInterpreter();
    resources.writeScript(u"import_cli"_s,
                          "import json, sys\n"
                          "print(json.dumps({'isolated': sys.flags.isolated,"
                          " 'no_cache': sys.flags.dont_write_bytecode, 'argv': sys.argv[1:],"
                          " 'stdin': sys.stdin.read()}))\n");
    QObject context;
    std::optional<MNScriptResult> result;
    MNScriptRequest request;
    request.script = u"import_cli"_s;
    // The non-ASCII argument must reach sys.argv intact.
    request.arguments = {u"--json"_s, u"zażółć"_s};
    MNScriptRunner::run(request, &context, [&](const MNScriptResult &r) { result = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
    ASSERT_EQ(result->outcome, MNScriptResult::Outcome::Finished);
    const QJsonObject reply = QJsonDocument::fromJson(result->standardOutput).object();
    EXPECT_EQ(reply.value(u"isolated"_s).toInt(), 1);
    EXPECT_EQ(reply.value(u"no_cache"_s).toInt(), 1);
    EXPECT_EQ(reply.value(u"argv"_s).toArray(), (QJsonArray{u"--json"_s, u"zażółć"_s}));
    // With no standardInput set, sys.stdin.read() returns an empty string instead of blocking.
    EXPECT_EQ(reply.value(u"stdin"_s).toString(), QString());
}
