/*
 * Tests MNServiceProcess, a long-running child that is launched from an interpreter and a script.
 * It emits handshakeChunk once, with its first output, keeps draining the output that follows, and
 * emits exited when it ends. The fake interpreter sources the script, so each test describes the
 * service in shell. The tests cover the handshake, an empty handshake on end of file, a terminate
 * that does not wait, ending on destruction, a failed launch, and death with a crashed parent,
 * using a helper test run as a child process. The last test pairs the shipped service with
 * MNLoopbackHttp.
 */
#include "platform/MNServiceProcess.h"

#include "platform/MNLoopbackHttp.h"
#include "platform/MNResources.h"

#include "support/MNFakeResources.h"
#include "support/MNTestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The fake interpreter runs its third argument (the script) as shell code.
const QString serviceInterpreter = u"script=$3\nshift 3\n. \"$script\"\n"_s;

class ServiceProcessTest : public ::testing::Test
{
protected:
    void SetUp() override { m_interpreter = m_resources.writeInterpreter(serviceInterpreter); }

    MNFakeResources m_resources;
    // The path returned by writeInterpreter, passed straight to launch.
    QString m_interpreter;
};

} // namespace

TEST_F(ServiceProcessTest, FirstChunkIsTheHandshakeAndLaterOutputIsDrained)
{
    const QString marker = m_resources.path(u"flooded.txt"_s);
    // Prints the handshake line, waits 0.2 s, then writes 4 MiB to standard output. The marker
    // file appears only if all of that output was drained.
    const QString script = m_resources.writeScript(
        u"fixture_server"_s,
        ("printf '{\"port\":4242,\"token\":\"t\"}\\n'\nsleep 0.2\n"
         "head -c 4194304 /dev/zero\nprintf x > '" + marker.toUtf8() + "'\nexec sleep 30\n"));
    auto service = MNServiceProcess::launch(m_interpreter, script);
    ASSERT_TRUE(service);
    EXPECT_TRUE(service->isRunning());
    EXPECT_GT(service->processId(), 0);
    // The spy is attached before the event loop runs, so the chunk that is read later is still
    // caught.
    QSignalSpy handshakes(service.get(), &MNServiceProcess::handshakeChunk);

    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 20000))
        << "the service blocked on its output";
    // Exactly one handshake, even though 4 MiB more output followed it.
    ASSERT_EQ(handshakes.count(), 1);
    EXPECT_EQ(handshakes.at(0).at(0).toByteArray(), "{\"port\":4242,\"token\":\"t\"}\n");

    QSignalSpy exits(service.get(), &MNServiceProcess::exited);
    service->terminate();
    EXPECT_TRUE(exits.wait(20000));
    EXPECT_FALSE(service->isRunning());
    // Ending the service emits no further handshake.
    EXPECT_EQ(handshakes.count(), 1);
}

TEST_F(ServiceProcessTest, EndOfFileWithoutOutputIsAnEmptyHandshake)
{
    // Writes only to standard error and exits 1, so standard output reaches end of file with
    // nothing read.
    const QString script = m_resources.writeScript(u"fixture_server"_s, "printf oops >&2\nexit 1\n");
    auto service = MNServiceProcess::launch(m_interpreter, script);
    ASSERT_TRUE(service);
    QSignalSpy handshakes(service.get(), &MNServiceProcess::handshakeChunk);
    QSignalSpy exits(service.get(), &MNServiceProcess::exited);
    ASSERT_TRUE(exits.wait(20000));
    ASSERT_EQ(handshakes.count(), 1);
    EXPECT_TRUE(handshakes.at(0).at(0).toByteArray().isEmpty());
}

TEST_F(ServiceProcessTest, TerminateSendsSigtermWithoutWaiting)
{
    const QString marker = m_resources.path(u"term.txt"_s);
    // The trap writes the marker and exits 0 on TERM, so the marker shows the service got SIGTERM
    // rather than SIGKILL. The short sleeps let the shell run the trap soon after the signal.
    const QString script = m_resources.writeScript(
        u"fixture_server"_s,
        ("trap \"printf term > '" + marker.toUtf8() + "'; exit 0\" TERM\nprintf ready\n"
         "while true; do sleep 0.05; done\n"));
    auto service = MNServiceProcess::launch(m_interpreter, script);
    ASSERT_TRUE(service);
    QSignalSpy handshakes(service.get(), &MNServiceProcess::handshakeChunk);
    // Waiting for "ready" makes sure the trap is installed before terminate.
    ASSERT_TRUE(handshakes.wait(20000));
    service->terminate();
    // Checked right after terminate returns, before any event processing.
    EXPECT_TRUE(service->isRunning()) << "terminate() must not wait";
    QSignalSpy exits(service.get(), &MNServiceProcess::exited);
    ASSERT_TRUE(exits.wait(20000));
    EXPECT_TRUE(QFile::exists(marker));
}

TEST_F(ServiceProcessTest, DestroyingARunningServiceAsksItToEnd)
{
    const QString pidFile = m_resources.path(u"pid.txt"_s);
    const QString script = m_resources.writeScript(u"fixture_server"_s,
                                                   "printf ready\nexec sleep 30\n");
    auto service = MNServiceProcess::launch(m_interpreter, script);
    ASSERT_TRUE(service);
    const qint64 pid = service->processId();
    service.reset();
    // kill with signal 0 only tests whether the process exists; it fails once the process is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid_t(pid), 0) != 0; }, 20000));
}

TEST_F(ServiceProcessTest, AProgramThatCannotStartGivesNoService)
{
    // A missing interpreter path gives no service object.
    EXPECT_FALSE(MNServiceProcess::launch(m_resources.path(u"runtime/bin/absent"_s),
                                          m_resources.path(u"engine/fixture_server.py"_s)));
}

// Run only as a child of the test below: starts a service, tells its pid, and dies
// without any clean-up, as a crashed application would.
TEST_F(ServiceProcessTest, ParentDeathHelper)
{
    // The variable is set only by ServiceDiesWithTheApplication, so a normal run skips this test.
    const QString pidFile = qEnvironmentVariable("MNEMORA_PDEATH_PIDFILE");
    if (pidFile.isEmpty())
        GTEST_SKIP() << "helper of ServiceDiesWithTheApplication";
    // Writes nothing: output to the dead parent's pipe would end it by SIGPIPE.
    const QString script = m_resources.writeScript(u"fixture_server"_s, "exec sleep 60\n");
    auto service = MNServiceProcess::launch(m_interpreter, script);
    ASSERT_TRUE(service);
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(service->processId()));
    // _exit skips destructors and Qt clean-up, so the service object never ends its child; the
    // file is closed first so the pid is on disk.
    file.close();
    ::_exit(0);
}

namespace {
// True when the /proc entry is gone or the state field is Z. The state is the character after ")
// ", searched from the end because the command name may itself contain ')'. For example, in "1234
// (sleep) Z 1" the character two places after ')' is Z.
bool processGone(qint64 pid)
{
    // A dead child may linger as a zombie until its new parent reaps it.
    QFile status(u"/proc/%1/stat"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return true;
    const QByteArray stat = status.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "Z";
}
} // namespace

TEST_F(ServiceProcessTest, ServiceDiesWithTheApplication)
{
    // Skipped inside the helper process so that it does not start itself again.
    if (!qEnvironmentVariable("MNEMORA_PDEATH_PIDFILE").isEmpty())
        GTEST_SKIP();
    const QString pidFile = m_resources.path(u"service.pid"_s);
    QProcess helper;
    QProcessEnvironment environment = MNTestEnvironment::childEnvironment();
    environment.insert(u"MNEMORA_PDEATH_PIDFILE"_s, pidFile);
    helper.setProcessEnvironment(environment);
    helper.setStandardOutputFile(QProcess::nullDevice());
    helper.setStandardErrorFile(QProcess::nullDevice());
    // Starts this same test binary, filtered to the helper test only.
    helper.start(QCoreApplication::applicationFilePath(),
                 {u"--gtest_filter=ServiceProcessTest.ParentDeathHelper"_s});
    // The helper exits as soon as it has written the pid.
    ASSERT_TRUE(helper.waitForFinished(20000));

    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 pid = file.readAll().toLongLong();
    ASSERT_GT(pid, 0);
    // The service must end after its parent died without any clean-up; a zombie counts as gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return processGone(pid); }, 20000));
    // Kills a leftover service so it does not outlive the test.
    if (!processGone(pid))
        ::kill(pid_t(pid), SIGKILL);
}

// The real service and the real client together: handshake, token, Host header.
TEST(ServiceProcess, TheShippedServiceAnswersTheLoopbackClient)
{
    // The build-tree resources: the real interpreter and the shipped service script.
    const auto interpreter = MNResources::interpreter();
    const auto script = MNResources::script(u"fixture_server"_s);
    ASSERT_TRUE(interpreter && script);
    auto service = MNServiceProcess::launch(*interpreter, *script);
    ASSERT_TRUE(service);
    QSignalSpy handshakes(service.get(), &MNServiceProcess::handshakeChunk);
    ASSERT_TRUE(handshakes.wait(20000));
    const QByteArray chunk = handshakes.at(0).at(0).toByteArray();
    const QJsonObject handshake =
        QJsonDocument::fromJson(chunk.left(chunk.indexOf('\n'))).object();
    ASSERT_TRUE(handshake.value(u"port"_s).isDouble()) << chunk.toStdString();

    // Sends a request for /api/status with the given token and waits up to 20 seconds. On a
    // timeout it returns a default-built reply.
    auto status = [&](const QString &token) {
        MNHttpRequest request;
        request.port = handshake.value(u"port"_s).toInt();
        request.token = token;
        request.path = u"/api/status"_s;
        QObject context;
        std::optional<MNHttpReply> reply;
        MNLoopbackHttp::send(request, &context, [&](const MNHttpReply &r) { reply = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 20000));
        return reply.value_or(MNHttpReply{});
    };
    // The token from the handshake is accepted.
    EXPECT_TRUE(status(handshake.value(u"token"_s).toString()).ok);
    const MNHttpReply refused = status(u"wrong"_s);
    // A wrong token is refused with a status other than 200.
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.status, 200);

    QSignalSpy exits(service.get(), &MNServiceProcess::exited);
    service->terminate();
    EXPECT_TRUE(exits.wait(20000));
}
