/*
 * Tests MnemoraEngine, which launches a local service process and reads a JSON handshake with a
 * port and token from its standard output. It then checks the service's health and fetches
 * conversation titles and a demonstration report. Most tests point the engine at a FakeRoot, a
 * throw-away resource root holding a Python fake whose handshake, replies and behaviour a
 * FakeService sets. The fake logs its process id, port, requests and finished writes to files that
 * the tests poll. A table of cases checks the phase and data the engine ends with, and lifecycle
 * tests check start, stop, kill and destruction, using the real service where no FakeRoot exists.
 */
#include "app/MnemoraEngine.h"

#include "platform/MNLoopbackHttp.h"
#include "support/MNFakeResources.h"
#include "support/MNTestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The titles that the real service's demonstration conversations carry, in the order the engine is
// expected to list them.
const QStringList demoTitles = {u"Przykładowa rozmowa o projektach"_s,
                                u"Przykładowa rozmowa o planowaniu"_s,
                                u"Przykładowa rozmowa o technologii"_s};

// QTest::qWaitFor keeps processing events while it polls, so the engine's signals and replies are
// handled during the wait. The timeout is 15 seconds unless given.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 15000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

bool processGone(qint64 pid)
{
    // A process with no /proc entry counts as gone.
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // The state letter follows the parenthesised command name; a zombie has ended.
    const QByteArray line = stat.readAll();
    // The command name sits in parentheses and may contain a parenthesis itself, so the search
    // takes the last ')'. In "123 (python3) S ..." the letter two bytes after it is S. A zombie
    // (Z) has exited but not been reaped, and counts as gone.
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

// One fake local service: what it writes on standard output and how it answers.
struct FakeService
{
    // Chunks written one by one ("{port}" becomes the bound port), each followed
    // by a pause in seconds.
    QList<std::pair<QString, double>> writes = {{uR"({"port": {port}, "token": "t"})"_s + u'\n', 0}};
    // Seconds the fake sleeps after binding and logging its port, before it writes anything.
    double delayBeforeWrites = 0;
    // Without this, the fake stays alive for 120 seconds after its writes.
    bool exitAfterWrites = false;
    // The fake ignores SIGTERM from before it logs its launch, so once launches.txt lists it, a
    // SIGTERM no longer ends it.
    bool ignoreSigterm = false;
    bool waitForGo = false;  // writes only once the test has called go()
    // A request whose X-Mnemora-Token header differs from this gets 401 with an empty body.
    QString token = u"t"_s;  // the token the fake demands
    QJsonObject replies;     // path -> [status, body, delay]; defaults filled in below
};

QJsonArray reply(int status, const QByteArray &body, double delay = 0)
{
    // The fake unpacks this array as status, body and delay in seconds, in that order.
    return {status, QString::fromUtf8(body), delay};
}

// A reply the fake holds back until the test asks for what comes after it.
QJsonArray held(int status, const QByteArray &body)
{
    // The string "hold" in place of a delay makes the fake wait for RELEASE, which only a
    // /test/after request sets, or for 60 seconds.
    return {status, QString::fromUtf8(body), u"hold"_s};
}

// Three conversations, one of them without a title. The table expects the titles First and Third,
// so an untitled entry adds nothing to the list.
const QByteArray goodConversations =
    R"({"source":"synthetic-sqlite","conversations":[{"id":"a","title":"First"},{"id":"b"},{"id":"c","title":"Third"}]})";
const QByteArray goodReport =
    R"({"status":"demo-import-ok","is_import_result":true,"synthetic_only":true,"source_conversations":4,"conversations":3,"messages":12,"duplicates_skipped":1,"rejected_records":0})";
// Only the five counts of goodReport. The status and the two flags are not part of what the engine
// keeps.
const MnemoraDemoReport goodReportMap = {{u"source_conversations"_s, 4}, {u"conversations"_s, 3},
                                         {u"messages"_s, 12}, {u"duplicates_skipped"_s, 1},
                                         {u"rejected_records"_s, 0}};

// The fake service script: standard library only, run like the real one.
const char fakeScript[] = R"PY(
import base64, http.server, json, os, signal, socketserver, sys, threading, time
CONFIG = json.loads(base64.b64decode("%1").decode("utf-8"))
HERE = os.path.dirname(os.path.abspath(__file__))
def log(name, line):
    with open(os.path.join(HERE, name), "a") as f:
        f.write(line + "\n")
if CONFIG["ignore_sigterm"]:
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
log("launches.txt", str(os.getpid()))
INFLIGHT = [0]
LOCK = threading.Condition()
RELEASE = threading.Event()
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_GET(self):
        if self.path == "/test/after":
            # Answered only once every other request has been answered in full:
            # a reply to this arrives after theirs.
            RELEASE.set()
            with LOCK:
                LOCK.wait_for(lambda: INFLIGHT[0] == 0, timeout=30)
            self.answer(200, b"{}")
            return
        with LOCK:
            INFLIGHT[0] += 1
        try:
            log("requests.txt", self.path)
            status, body, delay = CONFIG["replies"].get(self.path, [404, "", 0])
            if self.headers.get("X-Mnemora-Token") != CONFIG["token"]:
                status, body, delay = 401, "", 0
            if delay == "hold":
                RELEASE.wait(60)
            else:
                time.sleep(delay)
            self.answer(status, body.encode("utf-8"))
        finally:
            with LOCK:
                INFLIGHT[0] -= 1
                LOCK.notify_all()
    def answer(self, status, data):
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()
class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    def server_bind(self):
        socketserver.TCPServer.server_bind(self)
server = Server(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
log("port.txt", str(server.server_address[1]))
time.sleep(CONFIG["delay_before_writes"])
while CONFIG["wait_for_go"] and not os.path.exists(os.path.join(HERE, "go.txt")):
    time.sleep(0.01)
for text, pause in CONFIG["writes"]:
    try:
        os.write(1, text.replace("{port}", str(server.server_address[1])).encode("utf-8"))
    except OSError:
        pass  # nobody reads any more: the engine let this launch go
    time.sleep(pause)
log("written.txt", "done")
if not CONFIG["exit_after_writes"]:
    time.sleep(120)
)PY";

// A throw-away resource root holding a fake (or no) service script; the build
// tree's root comes back when it goes.
class FakeRoot
{
public:
    QString file(const QString &relative) const { return m_resources.path(relative); }

    void writeInterpreter() { m_resources.writeInterpreter(); }
    // Puts a file at the interpreter's path that cannot be run, which gives launchFailed rather
    // than missingRuntime.
    void writeUnrunnableInterpreter() { m_resources.writeFile(u"runtime/bin/python3"_s, "not a program"); }

    void writeScript(const FakeService &service)
    {
        // Each write becomes a [text, pause] pair, the shape the fake's loop unpacks.
        QJsonArray writes;
        for (const auto &[text, pause] : service.writes)
            writes.append(QJsonArray{text, pause});
        // Every fake answers these three paths well by default. service.replies then overrides
        // entries by path, since insert replaces an existing key.
        QJsonObject replies = {
            {u"/api/status"_s, reply(200, R"({"status":"ok"})")},
            {u"/api/conversations"_s, reply(200, goodConversations)},
            {u"/api/demo-report"_s, reply(200, goodReport)},
        };
        for (auto it = service.replies.begin(); it != service.replies.end(); ++it)
            replies.insert(it.key(), it.value());
        const QJsonObject config = {
            {u"writes"_s, writes},
            {u"delay_before_writes"_s, service.delayBeforeWrites},
            {u"exit_after_writes"_s, service.exitAfterWrites},
            {u"ignore_sigterm"_s, service.ignoreSigterm},
            {u"wait_for_go"_s, service.waitForGo},
            {u"token"_s, service.token},
            {u"replies"_s, replies},
        };
        // The config reaches the fake as compact JSON in base64, substituted for %1 in the script.
        // Base64 contains no quote or percent sign that could break the Python string or
        // QString::arg.
        const QByteArray encoded = QJsonDocument(config).toJson(QJsonDocument::Compact).toBase64();
        m_resources.writeScript(u"fixture_server"_s,
                                QString::fromLatin1(fakeScript).arg(QString::fromLatin1(encoded)).toUtf8());
    }

    QStringList lines(const QString &name) const
    {
        // The fake writes its logs next to itself in engine/. A log that does not exist yet reads
        // as no lines.
        QFile log(file(u"engine/"_s + name));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Releases every held reply and returns once a reply the fake sends after all
    // of them has been handled here, then lets the events queued before it run:
    // whatever the engine was to receive from the fake has arrived by then.
    bool deliverEverythingPending() const
    {
        // The last logged port belongs to the latest launch. With none logged there is no fake to
        // ask.
        const QStringList ports = lines(u"port.txt"_s);
        if (ports.isEmpty())
            return false;
        MNHttpRequest request;
        request.port = ports.last().toInt();
        // The fake answers /test/after before it checks the token, so the token here does not
        // decide the reply.
        request.token = u"t"_s;
        request.path = u"/test/after"_s;
        request.timeoutMs = 30000;
        bool answered = false;
        QObject context;
        // answered becomes true only for an ok reply, so a failed request makes the wait below
        // time out.
        MNLoopbackHttp::send(request, &context, [&](const MNHttpReply &reply) { answered = reply.ok; });
        if (!waitFor([&] { return answered; }))
            return false;
        // Three rounds of processEvents let events queued while the reply was awaited run before
        // the caller checks, including the engine's handling of the released replies.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        return true;
    }

    // When waitForGo is set, the fake polls for this file every 10 ms.
    void go() { m_resources.writeFile(u"engine/go.txt"_s, "go"); }

    QList<qint64> launches() const
    {
        QList<qint64> pids;
        for (const QString &line : lines(u"launches.txt"_s))
            pids.append(line.toLongLong());
        return pids;
    }

    // Fakes that ignore SIGTERM are ended here.
    ~FakeRoot()
    {
        // SIGKILL cannot be ignored. processGone skips pids that have already ended or become
        // zombies.
        for (const qint64 pid : launches()) {
            if (!processGone(pid))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }

private:
    MNFakeResources m_resources;
};

class MnemoraEngineTest : public ::testing::Test
{
protected:
    // Waits until a started engine has left starting and, when it became ready,
    // until the fake has answered both demonstration requests and their replies
    // have been handled.
    static void settle(const MnemoraEngine &engine, const FakeRoot &root)
    {
        ASSERT_TRUE(waitFor([&] { return engine.phase() != MnemoraDemoPhase::starting; }));
        // Any phase other than ready ends settling here, as no demonstration requests will follow.
        if (engine.phase() != MnemoraDemoPhase::ready)
            return;
        // Both request paths in requests.txt show the engine has asked. deliverEverythingPending
        // then makes sure their replies have been handled.
        ASSERT_TRUE(waitFor([&] {
            const QStringList served = root.lines(u"requests.txt"_s);
            return served.contains(u"/api/conversations"_s) && served.contains(u"/api/demo-report"_s);
        }));
        ASSERT_TRUE(root.deliverEverythingPending());
    }
};

// ---- One table: each row a resource root and what the engine ends up with.

struct EngineCase
{
    const char *name;
    std::function<void(FakeRoot &)> arrange;
    MnemoraDemoPhase phase;
    bool hasService;  // child, port and token kept
    // Expected conversation titles and report. Both default to empty for rows where the engine
    // keeps none.
    QStringList titles = {};
    MnemoraDemoReport report = {};
    // The token the engine should keep when it keeps a service. The EmptyToken row expects an
    // empty string here.
    std::optional<QString> token = u"t"_s;
};

// Google Test prints a parameter with this, so a failure names its row.
void PrintTo(const EngineCase &row, std::ostream *out)
{
    *out << row.name;
}

// Starts from FakeService's defaults and applies change on top, when one is given.
FakeService fake(const std::function<void(FakeService &)> &change = {})
{
    FakeService service;
    if (change)
        change(service);
    return service;
}

std::function<void(FakeRoot &)> serving(const FakeService &service)
{
    // The service is captured by value because the returned function sits in the static table and
    // runs later, inside a test.
    return [service](FakeRoot &root) {
        root.writeInterpreter();
        root.writeScript(service);
    };
}

// The handshake becomes the fake's only write, with no pause after it.
std::function<void(FakeRoot &)> writing(const QString &handshake, bool exitAfter = false)
{
    return serving(fake([&](FakeService &s) {
        s.writes = {{handshake, 0}};
        s.exitAfterWrites = exitAfter;
    }));
}

std::function<void(FakeRoot &)> replying(const QString &path, const QJsonArray &answer)
{
    return serving(fake([&](FakeService &s) { s.replies.insert(path, answer); }));
}

const QStringList fakeTitles = {u"First"_s, u"Third"_s};

// Edits goodReport as text. For example, replacing "messages":12 with "messages":12.5 gives a
// fractional count.
std::function<void(FakeRoot &)> reportWith(const QByteArray &from, const QByteArray &to)
{
    QByteArray body = goodReport;
    body.replace(from, to);
    return replying(u"/api/demo-report"_s, reply(200, body));
}

// Some rows expect a handshake to be accepted: one with extra members, or with no line feed.
// Others expect handshakeFailed with no service kept: a port that is a string, boolean, fraction,
// zero, negative or above 65535, a numeric token, or an array. A 503 health check gives
// checkFailed yet keeps the service. Bad conversation lists leave the titles empty and bad reports
// leave the report empty, while an unknown sixth counter is accepted.
const EngineCase engineCases[] = {
    {"GoodHandshake", serving(FakeService{}), MnemoraDemoPhase::ready, true, fakeTitles, goodReportMap},
    {"ExtraMembers", writing(uR"({"version": 2, "port": {port}, "pid": 1, "token": "t", "x": [1]})"_s + u'\n'),
     MnemoraDemoPhase::ready, true, fakeTitles, goodReportMap},
    {"EmptyToken",
     serving(fake([](FakeService &s) {
         // The fake both writes an empty token and demands one, and the row expects the engine to
         // keep an empty string rather than no token.
         s.writes = {{uR"({"port": {port}, "token": ""})"_s + u'\n', 0}};
         s.token = QString();
     })),
     MnemoraDemoPhase::ready, true, fakeTitles, goodReportMap, QString()},
    {"NoLineFeed", writing(uR"({"port": {port}, "token": "t"})"_s), MnemoraDemoPhase::ready, true, fakeTitles,
     goodReportMap},
    {"StringPort", writing(uR"({"port": "{port}", "token": "t"})"_s + u'\n'), MnemoraDemoPhase::handshakeFailed,
     false},
    {"PortZero", writing(uR"({"port": 0, "token": "t"})"_s + u'\n'), MnemoraDemoPhase::handshakeFailed, false},
    {"PortAboveRange", writing(uR"({"port": 65536, "token": "t"})"_s + u'\n'), MnemoraDemoPhase::handshakeFailed,
     false},
    {"NegativePort", writing(uR"({"port": -1, "token": "t"})"_s + u'\n'), MnemoraDemoPhase::handshakeFailed, false},
    {"BooleanPort", writing(uR"({"port": true, "token": "t"})"_s + u'\n'), MnemoraDemoPhase::handshakeFailed,
     false},
    {"FractionalPort", writing(uR"({"port": {port}.5, "token": "t"})"_s + u'\n'),
     MnemoraDemoPhase::handshakeFailed, false},
    {"NumericToken", writing(uR"({"port": {port}, "token": 7})"_s + u'\n'), MnemoraDemoPhase::handshakeFailed,
     false},
    {"NotAnObject", writing(uR"([{"port": {port}, "token": "t"}])"_s + u'\n'), MnemoraDemoPhase::handshakeFailed,
     false},
    {"SplitWrite",
     serving(fake([](FakeService &s) {
         // The handshake line arrives in two writes half a second apart, and the row expects this
         // to fail the handshake.
         s.writes = {{uR"({"port": {port},)"_s, 0.5}, {uR"( "token": "t"})"_s + u'\n', 0}};
     })),
     MnemoraDemoPhase::handshakeFailed, false},
    {"ImmediateExit", serving(fake([](FakeService &s) {
         // No output at all and an immediate exit should give handshakeFailed, with the launch
         // still logged once.
         s.writes = {};
         s.exitAfterWrites = true;
     })),
     MnemoraDemoPhase::handshakeFailed, false},
    {"ExitRightAfterHandshake", writing(uR"({"port": {port}, "token": "t"})"_s + u'\n', true),
     MnemoraDemoPhase::checkFailed, false},
    {"MissingInterpreter", [](FakeRoot &root) { root.writeScript(FakeService{}); }, MnemoraDemoPhase::missingRuntime,
     false},
    {"MissingScript", [](FakeRoot &root) { root.writeInterpreter(); }, MnemoraDemoPhase::missingRuntime, false},
    {"InterpreterNotExecutable",
     [](FakeRoot &root) {
         root.writeUnrunnableInterpreter();
         root.writeScript(FakeService{});
     },
     MnemoraDemoPhase::launchFailed, false},
    {"StatusNot200", replying(u"/api/status"_s, reply(503, R"({"status":"ok"})")), MnemoraDemoPhase::checkFailed,
     true},
    {"ConversationWithNumericMember",
     replying(u"/api/conversations"_s,
              reply(200, R"({"source":"synthetic-sqlite","conversations":[{"id":"a","title":"A"},{"id":"b","title":"B","n":1}]})")),
     MnemoraDemoPhase::ready, true, {}, goodReportMap},
    {"ConversationsOtherSource",
     replying(u"/api/conversations"_s, reply(200, R"({"source":"fixture","conversations":[{"title":"A"}]})")),
     MnemoraDemoPhase::ready, true, {}, goodReportMap},
    {"ReportNegativeCount", reportWith(R"("rejected_records":0)", R"("rejected_records":-1)"),
     MnemoraDemoPhase::ready, true, fakeTitles},
    {"ReportMissingKey", reportWith(R"("messages":12,)", ""), MnemoraDemoPhase::ready, true, fakeTitles},
    {"ReportBooleanCount", reportWith(R"("rejected_records":0)", R"("rejected_records":false)"),
     MnemoraDemoPhase::ready, true, fakeTitles},
    {"ReportFractionalCount", reportWith(R"("messages":12)", R"("messages":12.5)"), MnemoraDemoPhase::ready, true,
     fakeTitles},
    {"ReportNotAnImportResult", reportWith(R"("is_import_result":true)", R"("is_import_result":1)"),
     MnemoraDemoPhase::ready, true, fakeTitles},
    {"ReportSixthKey", reportWith(R"("rejected_records":0)", R"("rejected_records":0,"extra_counter":9)"),
     MnemoraDemoPhase::ready, true, fakeTitles, goodReportMap},
};

class MnemoraEngineCaseTest : public MnemoraEngineTest, public ::testing::WithParamInterface<EngineCase>
{
};

TEST_P(MnemoraEngineCaseTest, EndsInTheExpectedState)
{
    const EngineCase &row = GetParam();
    FakeRoot root;
    // arrange writes the root's files before the engine exists, so start() finds them.
    row.arrange(root);

    MnemoraEngine engine;
    engine.start();
    settle(engine, root);
    // A row without a service waits until the engine has dropped the process id before the checks
    // below.
    if (!row.hasService)
        EXPECT_TRUE(waitFor([&] { return !engine.serviceProcessId(); }));

    EXPECT_EQ(engine.phase(), row.phase);
    EXPECT_EQ(engine.isReady(), row.phase == MnemoraDemoPhase::ready);
    EXPECT_EQ(engine.serviceProcessId().has_value(), row.hasService);
    EXPECT_EQ(engine.port().has_value(), row.hasService);
    // The token is compared only when a service is kept; otherwise the engine must hold none.
    EXPECT_EQ(engine.token(), row.hasService ? row.token : std::nullopt);
    EXPECT_EQ(engine.conversationTitles(), row.titles);
    EXPECT_EQ(engine.demoReport(), row.report);

    const QList<qint64> launches = root.launches();
    // A missing or unrunnable runtime must fail before any process logs a launch.
    if (row.phase == MnemoraDemoPhase::missingRuntime || row.phase == MnemoraDemoPhase::launchFailed) {
        EXPECT_TRUE(launches.isEmpty());
        return;
    }
    // Every other row launched exactly once, and a failed start must also see that process end.
    ASSERT_EQ(launches.size(), 1);
    if (!row.hasService)
        EXPECT_TRUE(waitFor([&] { return processGone(launches.first()); })) << "a failed start leaves no service";
}

// The name generator uses each row's name as the test name, so these names must stay valid Google
// Test identifiers.
INSTANTIATE_TEST_SUITE_P(Handshakes, MnemoraEngineCaseTest, ::testing::ValuesIn(engineCases),
                         [](const ::testing::TestParamInfo<EngineCase> &info) { return std::string(info.param.name); });

// ---- Lifecycle.

TEST_F(MnemoraEngineTest, ReachesReadyAgainstTheRealService)
{
    // No FakeRoot exists here, so the engine runs the build tree's real service.
    MnemoraEngine engine;
    QList<MnemoraDemoPhase> phases;
    QList<bool> readiness;
    // The signals are connected before start(), so the lists record every change in order.
    QObject::connect(&engine, &MnemoraEngine::phaseChanged, [&](MnemoraDemoPhase phase) { phases.append(phase); });
    QObject::connect(&engine, &MnemoraEngine::isReadyChanged, [&](bool ready) { readiness.append(ready); });
    engine.start();
    ASSERT_TRUE(waitFor([&] { return engine.phase() != MnemoraDemoPhase::starting; }));
    ASSERT_EQ(engine.phase(), MnemoraDemoPhase::ready);
    EXPECT_TRUE(engine.isReady());
    ASSERT_TRUE(engine.port() && engine.token());
    EXPECT_GE(engine.token()->size(), 32);
    ASSERT_TRUE(waitFor([&] { return !engine.conversationTitles().isEmpty() && !engine.demoReport().isEmpty(); }));
    EXPECT_EQ(engine.conversationTitles(), demoTitles);
    EXPECT_EQ(engine.demoReport(), (MnemoraDemoReport{{u"source_conversations"_s, 3}, {u"conversations"_s, 3},
                                                      {u"messages"_s, 16}, {u"duplicates_skipped"_s, 0},
                                                      {u"rejected_records"_s, 0}}));

    // stop() drops everything learned from the service but leaves the phase as it was. So
    // phaseChanged fires only twice in all, while isReadyChanged fires true and then false.
    const qint64 pid = *engine.serviceProcessId();
    engine.stop();
    EXPECT_EQ(engine.phase(), MnemoraDemoPhase::ready);
    EXPECT_FALSE(engine.isReady());
    EXPECT_FALSE(engine.port() || engine.token() || engine.serviceProcessId());
    EXPECT_TRUE(engine.conversationTitles().isEmpty());
    EXPECT_TRUE(engine.demoReport().isEmpty());
    EXPECT_TRUE(waitFor([&] { return processGone(pid); }));
    EXPECT_EQ(phases, (QList<MnemoraDemoPhase>{MnemoraDemoPhase::starting, MnemoraDemoPhase::ready}));
    EXPECT_EQ(readiness, (QList<bool>{true, false}));
}

TEST_F(MnemoraEngineTest, StartTwiceLaunchesOneProcess)
{
    FakeRoot root;
    serving(FakeService{})(root);
    MnemoraEngine engine;
    engine.start();
    // The process id exists as soon as start() returns, so the second start() meets a launch
    // already under way. The third comes once ready and must also launch nothing.
    const auto pid = engine.serviceProcessId();
    ASSERT_TRUE(pid);
    engine.start();
    EXPECT_EQ(engine.serviceProcessId(), pid) << "a launch happens inside start(), so a second shows at once";
    settle(engine, root);
    engine.start();
    EXPECT_EQ(engine.serviceProcessId(), pid);
    EXPECT_EQ(engine.phase(), MnemoraDemoPhase::ready);
    EXPECT_EQ(root.launches(), QList<qint64>{*pid});
}

TEST_F(MnemoraEngineTest, HandshakeArrivingAfterStopIsDropped)
{
    FakeRoot root;
    // ignoreSigterm keeps the fake alive past stop(), and waitForGo holds back its handshake until
    // the test calls go() after stopping.
    serving(fake([](FakeService &s) {
        s.ignoreSigterm = true;
        s.waitForGo = true;
    }))(root);
    MnemoraEngine engine;
    engine.start();
    ASSERT_EQ(engine.phase(), MnemoraDemoPhase::starting);
    // Stopped once the fake lives on past SIGTERM, before it has written anything.
    ASSERT_TRUE(waitFor([&] { return !root.launches().isEmpty(); }));
    engine.stop();
    root.go();
    // The stopped launch writes its handshake after all; once it has, and the
    // events queued meanwhile have run, nothing of it can still come.
    ASSERT_TRUE(waitFor([&] { return !root.lines(u"written.txt"_s).isEmpty(); }));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(engine.phase(), MnemoraDemoPhase::starting);
    EXPECT_FALSE(engine.port() || engine.token() || engine.serviceProcessId());
    EXPECT_TRUE(root.lines(u"requests.txt"_s).isEmpty()) << "no health check for a stopped launch";
}

// ---- Stop while a request is in flight: its reply is dropped, whichever it is.

struct InFlightCase
{
    const char *name;
    QString path;
    QByteArray body;
};

void PrintTo(const InFlightCase &row, std::ostream *out)
{
    *out << row.name;
}

class MnemoraEngineInFlightTest : public MnemoraEngineTest, public ::testing::WithParamInterface<InFlightCase>
{
};

TEST_P(MnemoraEngineInFlightTest, ReplyArrivingAfterStopChangesNothing)
{
    const InFlightCase &row = GetParam();
    FakeRoot root;
    // The held path delays that one reply until deliverEverythingPending. ignoreSigterm keeps the
    // fake alive to send it after stop().
    serving(fake([&](FakeService &s) {
        s.ignoreSigterm = true;
        s.replies.insert(row.path, held(200, row.body));
    }))(root);
    MnemoraEngine engine;
    engine.start();
    // Waiting for the fake to log the path means the request is in flight when stop() comes.
    ASSERT_TRUE(waitFor([&] { return root.lines(u"requests.txt"_s).contains(row.path); }));
    // For the health check this is still starting. Whatever it is, the late reply must not change
    // it.
    const MnemoraDemoPhase phaseAtStop = engine.phase();

    engine.stop();
    // The counters are connected only after stop(), so the signals stop() itself sends are not
    // counted.
    int signalsAfterStop = 0;
    QObject::connect(&engine, &MnemoraEngine::phaseChanged, [&] { ++signalsAfterStop; });
    QObject::connect(&engine, &MnemoraEngine::isReadyChanged, [&] { ++signalsAfterStop; });
    QObject::connect(&engine, &MnemoraEngine::conversationTitlesChanged, [&] { ++signalsAfterStop; });
    QObject::connect(&engine, &MnemoraEngine::demoReportChanged, [&] { ++signalsAfterStop; });
    // Releases the held reply and waits until it, and everything sent before it, has reached the
    // engine.
    ASSERT_TRUE(root.deliverEverythingPending());

    EXPECT_EQ(signalsAfterStop, 0);
    EXPECT_EQ(engine.phase(), phaseAtStop);
    EXPECT_FALSE(engine.isReady());
    EXPECT_TRUE(engine.conversationTitles().isEmpty());
    EXPECT_TRUE(engine.demoReport().isEmpty());
    EXPECT_FALSE(engine.port() || engine.token() || engine.serviceProcessId());
}

// One row for each request the engine makes: the health check, the conversation list and the
// report.
const InFlightCase inFlightCases[] = {
    {"HealthCheck", u"/api/status"_s, R"({"status":"ok"})"},
    {"Conversations", u"/api/conversations"_s, goodConversations},
    {"DemoReport", u"/api/demo-report"_s, goodReport},
};

INSTANTIATE_TEST_SUITE_P(StopDuring, MnemoraEngineInFlightTest, ::testing::ValuesIn(inFlightCases),
                         [](const ::testing::TestParamInfo<InFlightCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(MnemoraEngineTest, StopThenStartLaunchesANewServiceWithNewPortAndToken)
{
    MnemoraEngine engine;
    engine.start();
    ASSERT_TRUE(waitFor([&] { return engine.isReady(); }));
    const auto firstPort = engine.port();
    const auto firstToken = engine.token();
    const auto firstPid = engine.serviceProcessId();
    // A start() right after stop() must launch a fresh process with its own port and token, while
    // the first process ends.
    engine.stop();
    engine.start();
    ASSERT_TRUE(waitFor([&] { return engine.isReady(); }));
    EXPECT_NE(engine.port(), firstPort);
    EXPECT_NE(engine.token(), firstToken);
    EXPECT_NE(engine.serviceProcessId(), firstPid);
    EXPECT_TRUE(waitFor([&] { return processGone(*firstPid); }));
}

TEST_F(MnemoraEngineTest, KilledServiceIsForgottenAndTheNextStartRelaunches)
{
    MnemoraEngine engine;
    engine.start();
    ASSERT_TRUE(waitFor([&] { return engine.isReady() && !engine.demoReport().isEmpty(); }));
    const qint64 pid = *engine.serviceProcessId();
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return !engine.serviceProcessId(); }));
    EXPECT_FALSE(engine.isReady());
    EXPECT_FALSE(engine.port() || engine.token());
    EXPECT_TRUE(engine.conversationTitles().isEmpty());
    EXPECT_TRUE(engine.demoReport().isEmpty());

    // A later start() must launch anew rather than keep the dead process id.
    engine.start();
    ASSERT_TRUE(waitFor([&] { return engine.isReady(); }));
    EXPECT_NE(*engine.serviceProcessId(), pid);
}

TEST_F(MnemoraEngineTest, DestroyingTheEngineEndsTheService)
{
    // The engine lives in an inner scope, so its destructor runs before the wait below.
    qint64 pid = 0;
    {
        MnemoraEngine engine;
        engine.start();
        ASSERT_TRUE(waitFor([&] { return engine.isReady(); }));
        pid = *engine.serviceProcessId();
    }
    EXPECT_TRUE(waitFor([&] { return processGone(pid); }));
}

// Run only inside the helper process of the next test: starts the real service,
// prints its process id, then waits to be killed.
TEST(MnemoraEngineHelper, HoldServiceUntilKilled)
{
    // This test skips unless ServiceEndsWhenTheApplicationDies sets the variable, so a normal run
    // never holds the service open.
    if (qEnvironmentVariableIsEmpty("MNEMORA_ENGINE_HELPER"))
        GTEST_SKIP() << "helper for ServiceEndsWhenTheApplicationDies";
    MnemoraEngine engine;
    engine.start();
    ASSERT_TRUE(waitFor([&] { return engine.isReady(); }));
    // The pid goes to standard output on its own line and is flushed at once, so the parent can
    // read it while this process waits.
    printf("%lld\n", static_cast<long long>(*engine.serviceProcessId()));
    fflush(stdout);
    // The wait keeps this process, and the engine in it, alive until the parent kills it.
    QTest::qWait(60000);
}

TEST_F(MnemoraEngineTest, ServiceEndsWhenTheApplicationDies)
{
    QProcess helper;
    // The helper is this same test binary, filtered to the one helper test and marked by the
    // environment variable. Its standard error is discarded.
    QProcessEnvironment environment = MNTestEnvironment::childEnvironment();
    environment.insert(u"MNEMORA_ENGINE_HELPER"_s, u"1"_s);
    helper.setProcessEnvironment(environment);
    helper.setStandardErrorFile(QProcess::nullDevice());
    helper.start(QCoreApplication::applicationFilePath(),
                 {u"--gtest_filter=MnemoraEngineHelper.HoldServiceUntilKilled"_s});
    ASSERT_TRUE(helper.waitForStarted());
    qint64 pid = 0;
    ASSERT_TRUE(waitFor([&] {
        // Lines that do not parse as a number, such as Google Test's own output, are skipped until
        // the pid line arrives.
        while (helper.canReadLine()) {
            bool isNumber = false;
            const qint64 value = helper.readLine().trimmed().toLongLong(&isNumber);
            if (isNumber)
                pid = value;
        }
        return pid > 0;
    }));
    // The service must be alive before the helper dies, so its later end comes from that death.
    ASSERT_FALSE(processGone(pid));
    // QProcess::kill sends SIGKILL on Unix, so the helper's engine gets no chance to stop the
    // service itself.
    helper.kill();
    helper.waitForFinished();
    EXPECT_TRUE(waitFor([&] { return processGone(pid); }));
}

} // namespace
