/*
 * Tests MNConnectionsModel end to end against a fake interpreter, a shell script that logs each
 * run's arguments and standard input and prints a canned reply chosen by action. The fixture
 * writes replies, reads the logs and waits for runs to settle. The tests then check several
 * behaviours: the argument vector and input each action sends, that a request made while busy is
 * dropped, and which follow-up runs an outcome triggers. They also cover the message and error
 * flag shown, migration results on their own line, program failures, signals that fire only on
 * real change, and dropped outcomes of a destroyed model.
 */
#include "connections/MNConnectionsModel.h"

#include "platform/MNScriptRunner.h"
#include "support/MNFakeResources.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The fake interpreter numbers its runs, records each run's argument vector and
// standard input, and prints "reply.<action>" (else "reply") with the exit code
// in "exit". The uncounted action "after-last" ends only once the process of the
// last counted run has been reaped.
const QString fakeInterpreter = uR"sh(dir=$(dirname "$0")
if [ "$4" = after-last ]; then
  while kill -0 "$(cat "$dir/pid" 2>/dev/null)" 2>/dev/null; do sleep 0.01; done
  exit 0
fi
echo $$ > "$dir/pid"
n=$(( $(cat "$dir/count" 2>/dev/null || echo 0) + 1 ))
echo $n > "$dir/count"
printf '%s\n' "$@" > "$dir/args.$n"
cat > "$dir/stdin.$n"
if [ -f "$dir/reply.$4" ]; then cat "$dir/reply.$4"; else cat "$dir/reply"; fi
exit $(cat "$dir/exit" 2>/dev/null || echo 0)
)sh"_s;

// A tunnel that is ready locally with autostart installed and active. Migration replies embed it,
// and rows derive failing variants from it.
const QByteArray readyTunnel = R"({"state":"tunnel_ready","configured":true,"client_installed":true,
    "autostart_installed":true,"autostart_active":true,"local_ready":true,
    "target_matches_current_app":true,"chatgpt_tool_call_verified":false})";

// The default scan reply, with one connected client and a good app location. SetUp installs it so
// that every follow-up scan returns known data.
const QByteArray scanReply = R"({"ok":true,"app_location_ok":true,
    "clients":[{"id":"codex","installed":true,"state":"connected"}]})";

class ConnectionsModelTest : public ::testing::Test
{
protected:
    // The interpreter and script must exist before any run. The catch-all reply {"ok":true} covers
    // every action that has no reply file of its own.
    void SetUp() override
    {
        m_interpreter = m_resources.writeInterpreter(fakeInterpreter);
        m_script = m_resources.writeScript(u"mcp_connections"_s, "# stand-in\n");
        setReply(R"({"ok":true})");
        setReply(u"scan"_s, scanReply);
    }

    // The catch-all reply, printed when no reply file exists for the action.
    void setReply(const QByteArray &reply) { write(u"reply"_s, reply); }
    void setReply(const QString &action, const QByteArray &reply)
    {
        write(u"reply."_s + action, reply);
    }
    // Every fake file sits in runtime/bin, because the fake interpreter finds its files through
    // its own directory.
    void write(const QString &name, const QByteArray &content)
    {
        m_resources.writeFile(u"runtime/bin/"_s + name, content);
    }
    // A missing file reads as empty, so runs() is 0 before the first run and a missing log
    // compares as empty.
    QByteArray read(const QString &name) const
    {
        QFile file(m_resources.path(u"runtime/bin/"_s + name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The count file holds the number of the last counted run, written by the fake on each run.
    int runs() const { return read(u"count"_s).trimmed().toInt(); }
    QStringList arguments(int run) const
    {
        return QString::fromUtf8(read(u"args."_s + QString::number(run)))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    // Index 3 skips -I, -B and the script path, the three arguments that precede the action.
    QString action(int run) const { return arguments(run).value(3); }

    // Returns once a run started now through the same runner has come back; it
    // ends only after the last counted run's process has been reaped, so by then
    // that run's outcome has been delivered (or dropped), and anything the model
    // started from it has started: the model is busy or the run is counted.
    void runAfterTheLast()
    {
        // The context object scopes the callback, which captures locals of this method by
        // reference.
        QObject context;
        bool done = false;
        MNScriptRequest marker;
        marker.script = u"mcp_connections"_s;
        // after-last makes the fake poll the last counted run's pid until that process is gone,
        // without counting itself or touching the logs.
        marker.arguments = {u"after-last"_s};
        marker.flags = MNInterpreterFlags::IThenB;
        MNScriptRunner::run(marker, &context, [&](const MNScriptResult &) { done = true; });
        // ASSERT inside a void helper only ends this helper; callers go on to their own checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    }

    // Waits until `count` runs have happened and their outcomes are applied, and
    // checks that no further run was started.
    void waitForRuns(int count, const MNConnectionsModel &model)
    {
        // Not busy alone is not enough, because the last run's process may still be unreaped. The
        // marker run below settles that before the final checks that no extra run was started.
        EXPECT_TRUE(QTest::qWaitFor([&] { return runs() >= count && !model.isBusy(); }, 20000))
            << "runs: " << runs();
        runAfterTheLast();
        EXPECT_FALSE(model.isBusy());
        EXPECT_EQ(runs(), count);
    }
    void waitForRuns(int count) { waitForRuns(count, m_model); }

    // Runs are numbered from 1, so the list follows the order in which the runs started.
    QStringList actions() const
    {
        QStringList list;
        for (int i = 1; i <= runs(); ++i)
            list << action(i);
        return list;
    }

    MNFakeResources m_resources;
    QString m_interpreter;
    QString m_script;
    // Declared after m_resources, so it is destroyed first while the fake files still exist.
    MNConnectionsModel m_model;
};

} // namespace

TEST_F(ConnectionsModelTest, ActionVectorsAndStandardInput)
{
    // The id and key are padded with spaces, tabs and line breaks. The checks at the end show
    // tunnelPrepareInput trims them and emits single-line JSON with exactly three keys.
    const QByteArray input = MNConnectionsModel::tunnelPrepareInput(
        u"  tunnel_abc\n"_s, u"\tsk-secret \r\n"_s, u"/home/u/tunnel-client"_s);
    struct Case
    {
        QStringList action;
        std::optional<QByteArray> input;
    };
    // Only tunnel_prepare sends standard input; every other action gets empty stdin. The
    // disconnect id with shell syntax must reach the script as one unchanged argument.
    const Case cases[] = {
        {{u"scan"_s}, std::nullopt},
        {{u"test"_s}, std::nullopt},
        {{u"diagnose"_s}, std::nullopt},
        {{u"tunnel_status"_s}, std::nullopt},
        {{u"tunnel_install"_s}, std::nullopt},
        {{u"tunnel_upgrade"_s}, std::nullopt},
        {{u"connect"_s, u"codex"_s}, std::nullopt},
        {{u"repair"_s, u"claude"_s}, std::nullopt},
        {{u"disconnect"_s, u"some id; $(x)"_s}, std::nullopt},
        {{u"tunnel_prepare"_s}, input},
    };
    // Every reply is unreadable, so no follow-up run muddles the count.
    setReply(u"scan"_s, "");
    setReply("");
    int run = 0;
    for (const Case &c : cases) {
        m_model.perform(c.action, true, c.input);
        waitForRuns(++run);
        // The runner places -I, -B and the script path before the action's own words.
        const QStringList expected = QStringList{u"-I"_s, u"-B"_s, m_script} + c.action;
        EXPECT_EQ(arguments(run), expected);
        EXPECT_EQ(read(u"stdin."_s + QString::number(run)), c.input.value_or(QByteArray()));
    }

    const QJsonObject sent = QJsonDocument::fromJson(input).object();
    EXPECT_EQ(sent.value(u"tunnel_id"_s).toString(), u"tunnel_abc");
    EXPECT_EQ(sent.value(u"api_key"_s).toString(), u"sk-secret");
    EXPECT_EQ(sent.value(u"client_file"_s).toString(), u"/home/u/tunnel-client");
    EXPECT_EQ(sent.size(), 3);
    // A single line means the script can read the whole input without ending early at a line
    // break.
    EXPECT_FALSE(input.contains('\n'));
}

// Two busyChanged emissions mean one on and one off: the two dropped calls neither start runs nor
// toggle the flag.
TEST_F(ConnectionsModelTest, SecondRequestWhileBusyIsDropped)
{
    QSignalSpy busy(&m_model, &MNConnectionsModel::busyChanged);
    m_model.perform({u"test"_s}, true);
    EXPECT_TRUE(m_model.isBusy());
    m_model.perform({u"test"_s}, true);
    m_model.perform({u"scan"_s}, true);
    waitForRuns(1);
    EXPECT_EQ(busy.count(), 2);
}

// The restart text set by connect must survive the follow-up scan, while the scan still applies
// its clients and app location.
TEST_F(ConnectionsModelTest, ConnectShowsRestartTextThatTheFollowUpScanKeeps)
{
    setReply(u"connect"_s, R"({"ok":true,"restart_client":true})");
    m_model.perform({u"connect"_s, u"codex"_s}, false);
    waitForRuns(2);
    EXPECT_EQ(actions(), (QStringList{u"connect"_s, u"scan"_s}));
    EXPECT_EQ(m_model.message(), u"Connection saved. Restart the AI client to activate it.");
    EXPECT_FALSE(m_model.messageIsError());
    ASSERT_EQ(m_model.clients().size(), 1);
    EXPECT_EQ(m_model.clients().at(0).id, u"codex");
    EXPECT_TRUE(m_model.appLocationOK());
}

// Each row uses a fresh model and fresh run numbering. The runs lists show that a successful
// action other than test or tunnel_status triggers a scan, while a failure triggers none. test
// counts as verified only with both conversations and nodes, otherwise it shows the
// could-not-verify text. tunnel_status sets no message.
TEST_F(ConnectionsModelTest, ResultTextsAndFollowUps)
{
    struct Case
    {
        QStringList action;
        QByteArray reply;
        bool isPL;
        std::optional<QString> message;
        bool isError;
        QStringList runs;
    };
    const Case cases[] = {
        {{u"diagnose"_s}, R"({"ok":true})", false, u"Operation completed successfully."_s, false,
         {u"diagnose"_s, u"scan"_s}},
        {{u"tunnel_install"_s}, R"({"ok":true,"restart_client":false})", true,
         u"Operacja zakończona pomyślnie."_s, false, {u"tunnel_install"_s, u"scan"_s}},
        {{u"tunnel_prepare"_s}, R"({"ok":true})", false,
         u"Setup on this computer is ready. Next, enable automatic tunnel startup."_s, false,
         {u"tunnel_prepare"_s, u"scan"_s}},
        {{u"repair"_s, u"gemini"_s}, R"({"ok":false,"error":"client_not_installed"})", true,
         u"Nie znaleziono tego klienta AI na komputerze."_s, true, {u"repair"_s}},
        {{u"disconnect"_s, u"codex"_s}, R"({"ok":false})", false,
         u"Operation could not complete: unknown error"_s, true, {u"disconnect"_s}},
        {{u"tunnel_prepare"_s}, R"({"ok":false,"error":"tunnel_invalid_key"})", false,
         u"Invalid API key. Use a restricted runtime key from OpenAI Platform."_s, true,
         {u"tunnel_prepare"_s}},
        {{u"diagnose"_s}, R"({"ok":false,"error":"bridge_test_failed"})", false,
         u"Could not verify the MCP connection."_s, true, {u"diagnose"_s}},
        {{u"test"_s}, R"({"ok":true,"conversations":3,"nodes":9})", false,
         u"Operation completed successfully."_s, false, {u"test"_s}},
        {{u"test"_s}, R"({"ok":false,"error":"bridge_not_responding"})", true,
         u"Serwer lokalny MCP nie odpowiada."_s, true, {u"test"_s}},
        {{u"test"_s}, R"({"ok":true})", false, u"Could not verify the MCP connection."_s, true,
         {u"test"_s}},
        {{u"test"_s}, R"({"ok":true,"nodes":9})", true, u"Nie udało się potwierdzić połączenia MCP."_s,
         true, {u"test"_s}},
        {{u"disconnect"_s, u"claude"_s}, R"({"ok":true,"restart_client":true})", false,
         u"Connection removed. Restart the AI client to apply the change."_s, false,
         {u"disconnect"_s, u"scan"_s}},
        {{u"disconnect"_s, u"claude"_s}, R"({"ok":true,"restart_client":true})", true,
         u"Połączenie usunięte. Uruchom ponownie klienta AI, aby zastosować zmianę."_s, false,
         {u"disconnect"_s, u"scan"_s}},
        {{u"disconnect"_s, u"claude"_s}, R"({"ok":true,"restart_client":false})", false,
         u"Operation completed successfully."_s, false, {u"disconnect"_s, u"scan"_s}},
        {{u"tunnel_status"_s}, R"({"ok":true})", false, std::nullopt, false, {u"tunnel_status"_s}},
        {{u"scan"_s}, R"({"ok":false,"error":"unsafe_config"})", false,
         u"Operation could not complete: unsafe_config"_s, true, {u"scan"_s}},
    };
    for (const Case &c : cases) {
        // Deleting the counter restarts numbering at 1, so actions() lists only this row's runs.
        QDir(m_resources.path(u"runtime/bin"_s)).remove(u"count"_s);
        setReply(c.action.first(), c.reply);
        MNConnectionsModel model;
        model.perform(c.action, c.isPL);
        waitForRuns(int(c.runs.size()), model);
        EXPECT_EQ(actions(), c.runs) << c.reply.constData();
        EXPECT_EQ(model.message(), c.message) << c.reply.constData();
        EXPECT_EQ(model.messageIsError(), c.isError) << c.reply.constData();
        // Restores the default scan reply, which the last row's setReply overwrites.
        setReply(u"scan"_s, scanReply);
    }
}

// A successful scan leaves the earlier error line alone. It replaces clients when clients are
// present, and a missing app_location_ok then reads as false. A scan without clients changes
// nothing, not even the app location.
TEST_F(ConnectionsModelTest, ScanKeepsTheLastLineAndAppliesClientsOnlyWhenPresent)
{
    setReply(u"test"_s, R"({"ok":false,"error":"bridge_test_failed"})");
    m_model.perform({u"test"_s}, false);
    waitForRuns(1);
    setReply(u"scan"_s, R"({"ok":true,"clients":[{"id":"x","installed":false,"state":"available"}]})");
    m_model.perform({u"scan"_s}, false);
    waitForRuns(2);
    EXPECT_EQ(m_model.message(), u"Could not verify the MCP connection.");
    EXPECT_TRUE(m_model.messageIsError());
    EXPECT_EQ(m_model.clients().size(), 1);
    EXPECT_FALSE(m_model.appLocationOK()) << "clients without app_location_ok";

    setReply(u"scan"_s, R"({"ok":true,"app_location_ok":true})");
    m_model.perform({u"scan"_s}, false);
    waitForRuns(3);
    EXPECT_EQ(m_model.clients().size(), 1);
    EXPECT_FALSE(m_model.appLocationOK()) << "no clients: nothing changes";
}

// A second test reporting only conversations clears the earlier bridge result instead of keeping
// stale counts.
TEST_F(ConnectionsModelTest, TestWithOnlyOneCountLeavesTheBridgeResultCleared)
{
    setReply(u"test"_s, R"({"ok":true,"conversations":3,"nodes":9})");
    m_model.perform({u"test"_s}, false);
    waitForRuns(1);
    ASSERT_TRUE(m_model.bridgeResult());
    EXPECT_EQ(m_model.bridgeResult()->conversations, 3);
    EXPECT_EQ(m_model.bridgeResult()->nodes, 9);

    setReply(u"test"_s, R"({"ok":true,"conversations":4})");
    m_model.perform({u"test"_s}, false);
    waitForRuns(2);
    EXPECT_FALSE(m_model.bridgeResult());
}

// The migration reply is changed and ready locally, which starts a scan, then a diagnosis, then a
// final scan. The message is Polish because the migration was performed with isPL true.
TEST_F(ConnectionsModelTest, VerifiedMigrationRescansThenDiagnosesThenRescans)
{
    setReply(u"tunnel_upgrade"_s, R"({"ok":true,"changed":true,"tunnel":)" + readyTunnel + "}");
    // The scan after the migration fails; the diagnosis runs all the same.
    setReply(u"scan"_s, R"({"ok":false,"error":"unsafe_config"})");
    setReply(u"diagnose"_s,
             R"({"ok":true,"diagnostics":{"schema":1,"app_build":"3","read_only":true,"checks":[]}})");
    m_model.perform({u"tunnel_upgrade"_s}, true);
    waitForRuns(4);
    EXPECT_EQ(actions(),
              (QStringList{u"tunnel_upgrade"_s, u"scan"_s, u"diagnose"_s, u"scan"_s}));
    EXPECT_EQ(m_model.tunnelMigrationMessage(),
              u"Tunel przepięty na tę aplikację. Lokalnie gotowy; sprawdź get_sync_status w ChatGPT.");
    EXPECT_FALSE(m_model.tunnelMigrationIsError());
    EXPECT_FALSE(m_model.refreshDiagnosticsAfterMigration());
    ASSERT_TRUE(m_model.diagnostics());
    EXPECT_EQ(m_model.diagnostics()->app_build, u"3");
    ASSERT_TRUE(m_model.tunnel());
    EXPECT_EQ(m_model.tunnel()->state, u"tunnel_ready");
}

TEST_F(ConnectionsModelTest, MigrationOutcomes)
{
    // Same tunnel but not ready locally, so the migration cannot be counted as verified.
    const QByteArray notLocal = QByteArray(readyTunnel).replace("\"local_ready\":true",
                                                                "\"local_ready\":false");
    struct Case
    {
        QByteArray reply;
        QString text;
        bool isError;
        QStringList runs;
    };
    // Unchanged and ready gives the no-change text, yet still runs diagnose. Changed but not
    // ready, or with no tunnel at all, gives the not-verified error after only a scan. A failure
    // or unreadable output triggers no follow-up.
    const Case cases[] = {
        {R"({"ok":true,"tunnel":)" + readyTunnel + "}",
         u"The tunnel already uses this app — no changes needed."_s, false,
         {u"tunnel_upgrade"_s, u"scan"_s, u"diagnose"_s, u"scan"_s}},
        {R"({"ok":true,"changed":true,"tunnel":)" + notLocal + "}",
         u"Tunnel readiness not verified. Check status; do not retry automatically."_s, true,
         {u"tunnel_upgrade"_s, u"scan"_s}},
        {R"({"ok":true,"changed":true})",
         u"Tunnel readiness not verified. Check status; do not retry automatically."_s, true,
         {u"tunnel_upgrade"_s, u"scan"_s}},
        {R"({"ok":false,"error":"tunnel_upgrade_not_ready"})",
         u"Operation could not complete: tunnel_upgrade_not_ready"_s, true, {u"tunnel_upgrade"_s}},
        {"not json", u"Nieczytelna odpowiedź modułu połączeń."_s, true, {u"tunnel_upgrade"_s}},
    };
    for (const Case &c : cases) {
        QDir(m_resources.path(u"runtime/bin"_s)).remove(u"count"_s);
        setReply(u"tunnel_upgrade"_s, c.reply);
        MNConnectionsModel model;
        model.perform({u"tunnel_upgrade"_s}, false);
        waitForRuns(int(c.runs.size()), model);
        EXPECT_EQ(actions(), c.runs) << c.reply.constData();
        EXPECT_EQ(model.tunnelMigrationMessage(), c.text) << c.reply.constData();
        EXPECT_EQ(model.tunnelMigrationIsError(), c.isError) << c.reply.constData();
        // The migration's text goes to its own line; the page's line shows only
        // what a follow-up diagnosis reports.
        if (!c.runs.contains(u"diagnose"_s))
            EXPECT_FALSE(model.message()) << c.reply.constData();
    }
}

TEST_F(ConnectionsModelTest, ProgramFailuresReadInPolishAndKeepEarlierData)
{
    m_model.perform({u"scan"_s}, false);
    waitForRuns(1);
    ASSERT_EQ(m_model.clients().size(), 1);

    // Unreadable output, whatever the exit code: no follow-up, data kept.
    write(u"exit"_s, "3");
    setReply(u"connect"_s, R"({"ok":true,"restart_client":"yes"})");
    m_model.perform({u"connect"_s, u"codex"_s}, false);
    waitForRuns(2);
    EXPECT_EQ(m_model.message(), u"Nieczytelna odpowiedź modułu połączeń.");
    EXPECT_TRUE(m_model.messageIsError());
    EXPECT_EQ(m_model.clients().size(), 1);

    // The exit status is not looked at: a readable reply counts.
    setReply(u"test"_s, R"({"ok":true,"conversations":1,"nodes":2})");
    m_model.perform({u"test"_s}, false);
    waitForRuns(3);
    // The exit file still holds 3, so success here shows the exit status is ignored.
    EXPECT_EQ(m_model.message(), u"Operation completed successfully.");

    // With the script removed, the run count stays at 3, so the interpreter is never started and
    // the missing-module text is shown instead.
    QFile::remove(m_script);
    m_model.perform({u"scan"_s}, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_model.isBusy(); }, 20000));
    EXPECT_EQ(runs(), 3);
    EXPECT_EQ(m_model.message(), u"Brak modułu połączeń AI w aplikacji.");
    EXPECT_TRUE(m_model.messageIsError());
    EXPECT_EQ(m_model.clients().size(), 1);
}

TEST_F(ConnectionsModelTest, LaunchFailureShowsThePlatformDescription)
{
    // Dropping the execute bit makes the launch itself fail. The message must then be the
    // platform's description, distinct from both fixed texts.
    QFile(m_interpreter).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_model.perform({u"diagnose"_s}, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_model.isBusy(); }, 20000));
    ASSERT_TRUE(m_model.message());
    EXPECT_FALSE(m_model.message()->isEmpty());
    EXPECT_NE(m_model.message(), MNConnectionsModel::missingModuleText());
    EXPECT_NE(m_model.message(), MNConnectionsModel::unreadableReplyText());
    EXPECT_TRUE(m_model.messageIsError());
}

TEST_F(ConnectionsModelTest, SignalsOnlyForRealChanges)
{
    m_model.perform({u"scan"_s}, false);
    // After an identical second scan, no clients, message or location signal may fire, because
    // nothing changed.
    waitForRuns(1);
    QSignalSpy clients(&m_model, &MNConnectionsModel::clientsChanged);
    QSignalSpy message(&m_model, &MNConnectionsModel::messageChanged);
    QSignalSpy location(&m_model, &MNConnectionsModel::appLocationOKChanged);
    m_model.perform({u"scan"_s}, false);
    waitForRuns(2);
    EXPECT_EQ(clients.count(), 0);
    EXPECT_EQ(message.count(), 0);
    EXPECT_EQ(location.count(), 0);

    QSignalSpy busy(&m_model, &MNConnectionsModel::busyChanged);
    m_model.perform({u"connect"_s, u"codex"_s}, false);
    // Four runs: the two scans above plus connect and its follow-up scan.
    waitForRuns(4);
    // Straight from the action's busy period into the rescan's.
    EXPECT_EQ(busy.count(), 2);
    // Only connect's restart text changes the message; the rescan keeps it.
    EXPECT_EQ(message.count(), 1);
}

TEST_F(ConnectionsModelTest, OutcomeOfAModelThatIsGoneIsDropped)
{
    {
        MNConnectionsModel model;
        model.perform({u"connect"_s, u"codex"_s}, false);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs() >= 1; }, 20000));
    runAfterTheLast();
    // A second run would be a follow-up scan started for the destroyed model.
    EXPECT_EQ(runs(), 1) << "no follow-up scan for a model that is gone";
}
