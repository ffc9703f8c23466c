/*
 * Tests the connections page widget, first over the real connections script and then over a fake
 * one. Each fixture test fills a home folder with client config files, builds a shown page, waits
 * until its model is idle, then checks labels, buttons, alerts and written files found by object
 * name. ConnectionsPage prepares and wipes that home and redirects TMPDIR around each test; page()
 * wires the import callback to count into m_imports. Scans and actions run asynchronously, so
 * settled() must follow any click or construction before state is read. ScriptedConnections
 * replaces the script so a test can dictate each action's reply and hold an action mid-run.
 */
#include "connections/AIConnectionsView.h"

#include "connections/MNClientRow.h"
#include "connections/MNConnectionsModel.h"
#include "connections/MNDiagnosticsSection.h"
#include "import/MNImportTestSupport.h"
#include "support/MNArchiveFixture.h"
#include "support/MNFakeResources.h"
#include "support/MNTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Returns an empty string when no QLabel child has that object name, so a missing label fails the
// comparison instead of crashing.
QString labelText(const QWidget *parent, const QString &name)
{
    const auto *label = parent->findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

// Screenshots go beside the build's resources, never into the source tree.
QString screenshot(const QString &name)
{
    return MNTestEnvironment::buildResources() + u"/../"_s + name + u".png"_s;
}

// Visibility is judged against the widget's own top-level window, so it reflects hidden ancestors;
// a null widget counts as not shown.
bool shown(const QWidget *widget)
{
    return widget && widget->isVisibleTo(widget->window());
}

// The page over the real connections script, with a HOME of AI clients in the
// test's own folder. The script sees a temporary folder of its own, so the
// build tree counts as a permanent install wherever the checkout lies.
class ConnectionsPage : public ::testing::Test
{
protected:
    // Wipes the home, recreates the config folders the clients are looked for in plus tmp and
    // .local/share, then points TMPDIR into that home so the script's temporary folder lives under
    // the test's own folder. Resources are reset last, after the environment is in place.
    void SetUp() override
    {
        m_home = MNTestEnvironment::home();
        QDir(m_home).removeRecursively();
        for (const QString &folder : {u".codex"_s, u".config/Claude"_s, u".gemini"_s, u".cursor"_s,
                                      u"tmp"_s, u".local/share"_s})
            QDir().mkpath(m_home + u'/' + folder);
        // qgetenv returns a null QByteArray when the variable is unset; TearDown relies on that to
        // tell unset from empty.
        m_tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", (m_home + u"/tmp"_s).toUtf8());
        MNTestEnvironment::resetResources();
    }
    void TearDown() override
    {
        // Puts TMPDIR back exactly as found: removed if it was unset, otherwise restored to the
        // saved value.
        if (m_tmpdir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_tmpdir);
        QDir(m_home).removeRecursively();
        // After the wipe the home is left holding only .local/share.
        QDir().mkpath(m_home + u"/.local/share"_s);
    }

    // Parent folders are created first, so nested relative paths work on a fresh home. A failed
    // open stops the calling test through ASSERT_TRUE, which is allowed here because the function
    // returns void.
    void write(const QString &relative, const QByteArray &content)
    {
        const QString path = m_home + u'/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray read(const QString &relative) const
    {
        QFile file(m_home + u'/' + relative);
        // A missing or unreadable file reads as an empty QByteArray, which servers() then parses
        // to an empty object.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QJsonObject servers(const QString &relative) const
    {
        // A parse failure and a missing "mcpServers" key both give an empty object, so contains()
        // checks simply come out false.
        return QJsonDocument::fromJson(read(relative)).object().value(u"mcpServers"_s).toObject();
    }

    std::unique_ptr<AIConnectionsView> page(bool isPL)
    {
        // isPL picks the page language; the tests below see Polish texts when it is true. The
        // callback only counts import requests, which is how the import button is checked.
        auto view = std::make_unique<AIConnectionsView>(isPL, [this] { ++m_imports; });
        view->resize(900, 1000);
        // Shown so that isVisibleTo checks mean something; the 900x1000 size is also the size of
        // the saved screenshots.
        view->show();
        return view;
    }
    static bool idle(AIConnectionsView &view)
    {
        // Polls up to 30 seconds; false means the model was still busy at the deadline.
        return QTest::qWaitFor([&] { return !view.model().isBusy(); }, 30000);
    }
    static bool settled(AIConnectionsView &view)
    {
        // The page's first scan is queued at its construction; queued reactions
        // have run once the model is idle and the events are processed.
        QCoreApplication::processEvents();
        const bool done = idle(view);
        // A second pass lets the widgets react to the model's final idle state before the caller
        // reads them.
        QCoreApplication::processEvents();
        return done;
    }
    static MNClientRow *row(AIConnectionsView &view, const QString &id)
    {
        // Rows are named "mn-connections-client-" plus the client id, so id "codex" is found as
        // "mn-connections-client-codex".
        return view.findChild<MNClientRow *>(u"mn-connections-client-"_s + id);
    }
    static QString status(AIConnectionsView &view, const QString &id)
    {
        MNClientRow *found = row(view, id);
        // An absent row gives an empty status, so it shows up as a mismatch rather than a crash.
        return found ? labelText(found, u"mn-connections-client-status"_s) : QString();
    }

    QString m_home;
    QByteArray m_tmpdir;
    int m_imports = 0;
};

// A config with one foreign server and an unrelated top-level key; connect and disconnect must
// keep both, and after disconnect the file must parse equal to this text again.
const QByteArray otherServers = R"({
  "mcpServers": {
    "files": {"command": "npx", "args": ["-y", "files-server"]}
  },
  "theme": "dark"
}
)";

} // namespace

TEST_F(ConnectionsPage, ListsTheClientsOfThisComputerWithTheirStates)
{
    // The four files give four states: a TOML config with another server, a truncated JSON
    // document, a JSON config already holding a "mnemora" entry of foreign content, and one client
    // folder removed outright.
    write(u".codex/config.toml"_s, "[mcp_servers.docs]\ncommand = \"docs\"\n");
    write(u".config/Claude/claude_desktop_config.json"_s, "{\"mcpServers\": {");
    write(u".gemini/settings.json"_s, R"({"mcpServers":{"mnemora":{"command":"npx","args":["x"]}}})");
    QDir(m_home + u"/.cursor"_s).removeRecursively();

    auto view = page(false);
    // The checking indicator is visible straight after construction, before the queued first scan
    // has settled.
    EXPECT_TRUE(shown(view->findChild<QWidget *>(u"mn-connections-checking"_s)));
    EXPECT_EQ(labelText(view.get(), u"mn-connections-checking-text"_s), u"Checking installed apps…");
    ASSERT_TRUE(settled(*view));
    EXPECT_FALSE(shown(view->findChild<QWidget *>(u"mn-connections-checking"_s)));

    struct Expected
    {
        QString id, title, status;
        // An empty action means the row must have no action button; a null actionButton() maps to
        // an empty string for the comparison.
        QString action;  // empty: none
    };
    // The truncated JSON file still reads as ready to connect, the foreign "mnemora" entry yields
    // the conflict state with no button, and the removed folder reads as not installed.
    const Expected expected[] = {
        {u"codex"_s, u"OpenAI Codex"_s, u"Ready to connect"_s, u"Connect"_s},
        {u"claude"_s, u"Claude"_s, u"Ready to connect"_s, u"Connect"_s},
        {u"gemini"_s, u"Gemini (Gemini CLI)"_s, u"Existing configuration conflict"_s, {}},
        {u"cursor"_s, u"Cursor"_s, u"App not installed"_s, {}},
    };
    for (const Expected &e : expected) {
        MNClientRow *found = row(*view, e.id);
        ASSERT_TRUE(found) << qPrintable(e.id);
        EXPECT_EQ(labelText(found, u"mn-connections-client-title"_s), e.title);
        EXPECT_EQ(status(*view, e.id), e.status);
        EXPECT_EQ(found->actionButton() ? found->actionButton()->text() : QString(), e.action);
    }
    EXPECT_EQ(labelText(row(*view, u"claude"_s), u"mn-connections-client-description"_s),
              u"Connect the Claude app on this computer (Claude Desktop).");
    // The banner stays hidden because the build tree counts as a permanent install, and the result
    // area stays hidden because no action has run yet.
    EXPECT_FALSE(shown(view->findChild<QWidget *>(u"mn-connections-location-banner"_s)));
    EXPECT_FALSE(shown(view->findChild<QWidget *>(u"mn-connections-result"_s)));

    // The history import works whatever the page is doing.
    view->model().perform({u"test"_s}, false);
    QTest::mouseClick(view->findChild<QPushButton *>(u"mn-connections-import"_s), Qt::LeftButton);
    EXPECT_EQ(m_imports, 1);
    // Waits for that action to end before the view goes out of scope.
    settled(*view);
}

TEST_F(ConnectionsPage, ConnectRepairAndDisconnectAfterConfirmation)
{
    write(u".cursor/mcp.json"_s, otherServers);
    // Records every alert shown; with no answer queued, the first confirmation comes back
    // cancelled.
    MNScriptedAlerts alerts;
    auto view = page(false);
    ASSERT_TRUE(settled(*view));
    ASSERT_EQ(status(*view, u"cursor"_s), u"Ready to connect");

    // Cancelled: nothing is sent, the file stays as it was.
    QTest::mouseClick(row(*view, u"cursor"_s)->actionButton(), Qt::LeftButton);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.at(0).title, u"Confirm change");
    EXPECT_TRUE(alerts.shown.at(0).message.startsWith(u"This assistant may read your entire local Mnemora history."));
    EXPECT_EQ(alerts.shown.at(0).buttons, (QStringList{u"Cancel"_s, u"Confirm"_s}));
    EXPECT_FALSE(view->model().isBusy());
    EXPECT_EQ(read(u".cursor/mcp.json"_s), otherServers);

    // Queues an answer choosing button index 1, which is "Confirm" in the button list checked
    // above.
    alerts.answers << MNAlertAnswer{1, false};
    QTest::mouseClick(row(*view, u"cursor"_s)->actionButton(), Qt::LeftButton);
    // Busy right after the click: the confirmed action starts before the click returns.
    EXPECT_TRUE(view->model().isBusy());
    ASSERT_TRUE(settled(*view));
    EXPECT_EQ(labelText(view.get(), u"mn-connections-result-text"_s),
              u"Connection saved. Restart the AI client to activate it.");
    EXPECT_EQ(status(*view, u"cursor"_s), u"Connected");
    const QJsonObject entry = servers(u".cursor/mcp.json"_s).value(u"mnemora"_s).toObject();
    // The written entry launches the script with "serve" as its last argument, the same mode the
    // archive server tests start.
    EXPECT_EQ(entry.value(u"args"_s).toArray().last().toString(), u"serve");
    EXPECT_TRUE(servers(u".cursor/mcp.json"_s).contains(u"files"_s));

    // Damage our entry by hand: the page offers Repair.
    QJsonObject document = QJsonDocument::fromJson(read(u".cursor/mcp.json"_s)).object();
    QJsonObject all = document.value(u"mcpServers"_s).toObject();
    QJsonObject broken = entry;
    broken.insert(u"command"_s, u"/gone/python3"_s);
    all.insert(u"mnemora"_s, broken);
    document.insert(u"mcpServers"_s, all);
    write(u".cursor/mcp.json"_s, QJsonDocument(document).toJson());
    QTest::mouseClick(view->findChild<QPushButton *>(u"mn-connections-rescan"_s), Qt::LeftButton);
    ASSERT_TRUE(settled(*view));
    EXPECT_EQ(status(*view, u"cursor"_s), u"Connection needs repair");
    alerts.answers << MNAlertAnswer{1, false};
    QTest::mouseClick(row(*view, u"cursor"_s)->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(settled(*view));
    EXPECT_EQ(status(*view, u"cursor"_s), u"Connected");
    // Repair must restore exactly the entry that connect wrote, not merely some working entry.
    EXPECT_EQ(servers(u".cursor/mcp.json"_s).value(u"mnemora"_s).toObject(), entry);

    alerts.answers << MNAlertAnswer{1, false};
    // The third click on the same button disconnects, because a connected row's action is
    // disconnect; the confirmation text is checked on the last alert.
    QTest::mouseClick(row(*view, u"cursor"_s)->actionButton(), Qt::LeftButton);
    EXPECT_TRUE(alerts.shown.last().message.startsWith(u"Only this assistant’s Mnemora connection will be removed."));
    ASSERT_TRUE(settled(*view));
    EXPECT_EQ(labelText(view.get(), u"mn-connections-result-text"_s),
              u"Connection removed. Restart the AI client to apply the change.");
    EXPECT_EQ(status(*view, u"cursor"_s), u"Ready to connect");
    // Compared as parsed documents, so formatting may differ but every key and value must match
    // the file as it was before connect.
    EXPECT_EQ(QJsonDocument::fromJson(read(u".cursor/mcp.json"_s)),
              QJsonDocument::fromJson(otherServers));
}

TEST_F(ConnectionsPage, AConnectWhosePageIsGoneStillCompletes)
{
    write(u".config/Claude/claude_desktop_config.json"_s, otherServers);
    // QPointer turns null when the model is destroyed, which is how the test sees it go with its
    // page.
    QPointer<MNConnectionsModel> model;
    {
        auto view = page(true);
        ASSERT_TRUE(settled(*view));
        model = &view->model();
        view->model().perform({u"connect"_s, u"claude"_s}, true);
    }
    // The view has left scope, yet the write started inside it must still land in the config
    // within 30 seconds, keeping the foreign server.
    EXPECT_FALSE(model) << "the model goes with its page";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return servers(u".config/Claude/claude_desktop_config.json"_s).contains(u"mnemora"_s); },
        30000));
    EXPECT_TRUE(servers(u".config/Claude/claude_desktop_config.json"_s).contains(u"files"_s));
}

TEST_F(ConnectionsPage, TestShowsTheArchiveCounts)
{
    const QString archive = MNTestEnvironment::dataHome() + u"/managed_messages.sqlite"_s;
    {
        MNArchiveFixture fixture(archive);
        fixture.addConversation(u"c1"_s, u"One"_s);
        fixture.addMessage(u"c1"_s, u"a"_s, std::nullopt, u"user"_s, u"hi"_s);
        fixture.addMessage(u"c1"_s, u"b"_s, u"a"_s, u"assistant"_s, u"hello"_s);
    }
    auto view = page(true);
    ASSERT_TRUE(settled(*view));
    QTest::mouseClick(view->findChild<QPushButton *>(u"mn-connections-test"_s), Qt::LeftButton);
    QCoreApplication::processEvents();
    // Events are processed once after the click so the disabled state of the running test button
    // can be seen.
    EXPECT_FALSE(view->findChild<QPushButton *>(u"mn-connections-test"_s)->isEnabled());
    ASSERT_TRUE(settled(*view));
    // The page was built with isPL true, so the counts of one conversation and two items come back
    // in Polish.
    EXPECT_EQ(labelText(view.get(), u"mn-connections-bridge-result"_s),
              u"Serwer odpowiada: 1 rozmów, 2 elementów.");
    // The fixture wipes only the home, so the archive file in the data folder is removed here.
    QFile::remove(archive);
}

TEST_F(ConnectionsPage, DiagnosticsShowCopyAndSaveTheReport)
{
    // A settings file of invalid JSON, so the diagnostics report carries a WARN line for that
    // client.
    write(u".gemini/settings.json"_s, "{ damaged");
    // Records save panels and answers them from saveAnswers; with nothing queued, the panel counts
    // as cancelled.
    MNScriptedPanels panels;
    MNRecordingPasteboard pasteboard;
    auto view = page(false);
    ASSERT_TRUE(settled(*view));
    MNDiagnosticsSection *section = view->diagnostics();
    // No report exists until diagnostics are run, and the copy button stays hidden meanwhile.
    EXPECT_FALSE(section->diagnosticsText());
    EXPECT_FALSE(shown(section->findChild<QPushButton *>(u"mn-diagnostics-copy"_s)));

    QTest::mouseClick(section->findChild<QPushButton *>(u"mn-diagnostics-run"_s), Qt::LeftButton);
    ASSERT_TRUE(settled(*view));
    ASSERT_TRUE(section->diagnosticsText());
    const QString report = *section->diagnosticsText();
    EXPECT_TRUE(report.startsWith(u"TELVIK MNEMORA - LOCAL DIAGNOSTICS\nSchema: 1\nApp build: "_s));
    EXPECT_TRUE(report.contains(u"PASS | Installation location | Installed in a permanent location\n"));
    EXPECT_TRUE(report.contains(u"PASS | Local MCP | Read-only status responds\n"));
    EXPECT_TRUE(report.contains(u"WARN | Gemini (Gemini CLI) | Settings file has invalid JSON\n"));
    EXPECT_TRUE(report.contains(u"INFO | ChatGPT Tunnel | Account setup required\n"));
    // The report must not reveal the home path.
    EXPECT_FALSE(report.contains(m_home));
    QStringList details;
    for (QLabel *label : section->findChildren<QLabel *>(u"mn-diagnostics-check-detail"_s))
        details << label->text();
    // Detail labels use the "LEVEL — text" form, not the report's pipe-separated lines.
    EXPECT_TRUE(details.contains(u"WARN — Settings file has invalid JSON"_s)) << details.join(u'|').toStdString();
    EXPECT_EQ(labelText(view.get(), u"mn-connections-result-text"_s), u"Operation completed successfully.");

    QTest::mouseClick(section->findChild<QPushButton *>(u"mn-diagnostics-copy"_s), Qt::LeftButton);
    EXPECT_EQ(pasteboard.texts, QStringList{report});

    // A cancelled panel changes nothing, not even the result line.
    view->model().showResult(u"before"_s, false);
    QCoreApplication::processEvents();
    QTest::mouseClick(section->findChild<QPushButton *>(u"mn-diagnostics-save"_s), Qt::LeftButton);
    ASSERT_EQ(panels.saveShown.size(), 1);
    EXPECT_EQ(panels.saveShown.at(0).suggestedName, u"Mnemora-diagnostyka.txt");
    EXPECT_EQ(panels.saveShown.at(0).title, u"Save diagnostic report");
    EXPECT_EQ(view->model().message(), u"before");

    const QString target = m_home + u"/tmp/report.txt"_s;
    panels.saveAnswers << target;
    QTest::mouseClick(section->findChild<QPushButton *>(u"mn-diagnostics-save"_s), Qt::LeftButton);
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), report);
    EXPECT_EQ(view->model().message(), u"Report saved to selected location.");
    EXPECT_FALSE(view->model().messageIsError());

    // A folder that does not exist makes the save fail: the error message and flag are set and the
    // report is kept.
    panels.saveAnswers << m_home + u"/no/such/folder/report.txt"_s;
    QTest::mouseClick(section->findChild<QPushButton *>(u"mn-diagnostics-save"_s), Qt::LeftButton);
    EXPECT_EQ(view->model().message(), u"Could not save report.");
    EXPECT_TRUE(view->model().messageIsError());
    EXPECT_TRUE(section->diagnosticsText());

    // The report follows the page's language.
    view->setIsPL(true);
    EXPECT_TRUE(section->diagnosticsText()->contains(u"WARN | Gemini (Gemini CLI) | Plik ustawień zawiera błędny JSON\n"));
    EXPECT_EQ(labelText(section, u"mn-diagnostics-heading"_s), u"4. Diagnostyka");

    QCoreApplication::processEvents();
    view->grab().save(screenshot(u"connections-page"_s));
}

namespace {

// A fake script whose replies the test chooses, for states the real clients
// cannot be put in at will.
class ScriptedConnections
{
public:
    ScriptedConnections()
    {
        m_resources.writeInterpreter(uR"(dir=$(dirname "$0")
if [ -f "$dir/hold.$4" ]; then while [ -f "$dir/hold.$4" ]; do sleep 0.02; done; fi
if [ -f "$dir/reply.$4" ]; then cat "$dir/reply.$4"; else echo '{"ok":true}'; fi
)"_s);
        m_resources.writeScript(u"mcp_connections"_s, "# stand-in\n");
    }
    void reply(const QString &action, const QByteArray &json)
    {
        // Written under runtime/bin, the folder the shell script looks in through dirname "$0".
        m_resources.writeFile(u"runtime/bin/reply."_s + action, json);
    }
    void hold(const QString &action) { m_resources.writeFile(u"runtime/bin/hold."_s + action, "1"); }
    // Removing the hold file lets a blocked run go on and print whatever reply is in place at that
    // moment.
    void release(const QString &action) { QFile::remove(m_resources.path(u"runtime/bin/hold."_s + action)); }

private:
    MNFakeResources m_resources;
};

} // namespace

TEST(ConnectionsPageStates, LocationBannerBusyStatesAndUnusualClients)
{
    ScriptedConnections script;
    // The scan reports a non-permanent location and unusual states: an upgrading client, two
    // uninstalled ones, and an id listed as available.
    script.reply(u"scan"_s, R"({"ok":true,"app_location_ok":false,"clients":[
        {"id":"codex","installed":true,"state":"upgrading"},
        {"id":"claude","installed":false,"state":"not_installed"},
        {"id":"gemini","installed":false,"state":"not_installed"},
        {"id":"windsurf","installed":true,"state":"available"},
        {"id":"cursor","installed":true,"state":"connected"}]})");
    MNScriptedLinks links;
    // An empty import callback; this test never clicks import for its effect.
    AIConnectionsView view(false, {});
    view.resize(900, 1000);
    view.show();
    // No fixture here, so the test waits directly for the first rows to appear from the
    // asynchronous scan.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.findChildren<MNClientRow *>().isEmpty(); }, 20000));
    QCoreApplication::processEvents();

    EXPECT_TRUE(view.findChild<QWidget *>(u"mn-connections-location-banner"_s)->isVisibleTo(&view));
    auto rowOf = [&](const QString &id) { return view.findChild<MNClientRow *>(u"mn-connections-client-"_s + id); };
    EXPECT_EQ(labelText(rowOf(u"codex"_s), u"mn-connections-client-status"_s), u"Needs attention: upgrading");
    EXPECT_FALSE(rowOf(u"codex"_s)->actionButton());
    EXPECT_EQ(labelText(rowOf(u"claude"_s), u"mn-connections-client-status"_s), u"App not installed");
    EXPECT_FALSE(rowOf(u"claude"_s)->findChild<QPushButton *>());
    EXPECT_EQ(labelText(rowOf(u"gemini"_s), u"mn-connections-client-status"_s), u"Gemini CLI not found");
    EXPECT_EQ(labelText(rowOf(u"windsurf"_s), u"mn-connections-client-title"_s), u"Cursor");
    EXPECT_EQ(labelText(rowOf(u"windsurf"_s), u"mn-connections-client-description"_s), u"Connect the Cursor editor.");

    // Away from a permanent location: Connect waits, Disconnect does not.
    EXPECT_FALSE(rowOf(u"windsurf"_s)->actionButton()->isEnabled());
    EXPECT_TRUE(rowOf(u"cursor"_s)->actionButton()->isEnabled());

    auto *install = rowOf(u"gemini"_s)->findChild<QPushButton *>(u"mn-connections-gemini-install"_s);
    ASSERT_TRUE(install);
    EXPECT_EQ(install->text(), u"Get Gemini CLI");
    EXPECT_EQ(install->accessibleDescription(), u"Opens Google's official installation instructions.");
    // MNScriptedLinks records the requested link instead of opening it; only its scheme is
    // checked.
    QTest::mouseClick(install, Qt::LeftButton);
    ASSERT_EQ(links.asked.size(), 1);
    EXPECT_EQ(links.asked.at(0).scheme(), u"https");

    // While an action runs, every action button waits; the import does not.
    script.hold(u"test"_s);
    QTest::mouseClick(view.findChild<QPushButton *>(u"mn-connections-test"_s), Qt::LeftButton);
    QCoreApplication::processEvents();
    for (const char *name : {"mn-connections-rescan", "mn-connections-test", "mn-diagnostics-run"})
        EXPECT_FALSE(view.findChild<QPushButton *>(QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_FALSE(rowOf(u"cursor"_s)->actionButton()->isEnabled());
    EXPECT_TRUE(view.findChild<QPushButton *>(u"mn-connections-import"_s)->isEnabled());
    // The reply is set before release, so the blocked run prints these counts.
    script.reply(u"test"_s, R"({"ok":true,"conversations":12,"nodes":340})");
    script.release(u"test"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.model().isBusy(); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(labelText(&view, u"mn-connections-bridge-result"_s),
              u"Server is responding: 12 conversations, 340 items.");
    // Once idle, the row's action button is enabled again.
    EXPECT_TRUE(rowOf(u"cursor"_s)->actionButton()->isEnabled());

    // A failed test removes the line and shows its error.
    script.reply(u"test"_s, R"({"ok":false,"error":"bridge_not_responding"})");
    QTest::mouseClick(view.findChild<QPushButton *>(u"mn-connections-test"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.model().isBusy(); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.findChild<QLabel *>(u"mn-connections-bridge-result"_s)->isVisibleTo(&view));
    EXPECT_EQ(labelText(&view, u"mn-connections-result-text"_s), u"The local MCP server is not responding.");
    view.grab().save(screenshot(u"connections-states"_s));
}

TEST(ConnectionsPageStates, AFailedScanKeepsTheIndicatorAndShowsTheFailure)
{
    ScriptedConnections script;
    // Output that is not JSON; the model must end with a message while the checking indicator
    // stays visible.
    script.reply(u"scan"_s, "not json");
    AIConnectionsView view(true, {});
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().message().has_value(); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.findChild<QWidget *>(u"mn-connections-checking"_s)->isVisibleTo(&view));
    EXPECT_EQ(labelText(&view, u"mn-connections-checking-text"_s), u"Sprawdzam zainstalowane aplikacje…");
    EXPECT_EQ(labelText(&view, u"mn-connections-result-text"_s), u"Nieczytelna odpowiedź modułu połączeń.");
}

TEST(ConnectionsPageStates, ConfirmationTexts)
{
    using Pending = AIConnectionsView::PendingAction;
    // The text functions are static, so no view is needed; without a pending action the title is
    // the generic one.
    EXPECT_EQ(AIConnectionsView::alertTitle(std::nullopt, false), u"Confirm change");
    EXPECT_EQ(AIConnectionsView::alertTitle(Pending{u"chatgpt_tunnel"_s, u"tunnel_upgrade"_s}, true),
              u"Przepiąć tunel ChatGPT?");
    EXPECT_TRUE(AIConnectionsView::alertMessage(Pending{u"claude"_s, u"repair"_s}, true)
                    .startsWith(u"Wybrany asystent otrzyma możliwość odczytu całej lokalnej historii Mnemora."));
    EXPECT_TRUE(AIConnectionsView::alertMessage(Pending{u"claude"_s, u"disconnect"_s}, true)
                    .startsWith(u"Usuniemy wyłącznie połączenie Mnemora z tym asystentem."));
    // The English tunnel message must not contain ".app".
    EXPECT_FALSE(AIConnectionsView::alertMessage(Pending{u"x"_s, u"tunnel_upgrade"_s}, false).contains(u".app"));
}
