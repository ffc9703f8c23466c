/*
 * Drives the connections page end to end against the real connections script. Each test gets a
 * fresh HOME with its own TMPDIR, a bin folder first on PATH, and a copied tunnel client. It then
 * clicks through the tunnel guide and checks status texts, processes found under /proc, and files
 * on disk. The fixture finds client copies and supervisors by scanning /proc, and endClients kills
 * supervisors before clients so nothing restarts. One test covers setup, autostart, recovery after
 * a killed client and a stopped session; the other moves a tunnel installed by another program
 * copy to this one after a confirmation alert.
 */
#include "connections/AIConnectionsView.h"
#include "connections/MNConnectionsModel.h"
#include "connections/MNConnectionsStyle.h"
#include "connections/MNTunnelGuide.h"
#include "connections/MNTunnelSection.h"
#include "import/MNImportTestSupport.h"
#include "support/MNTestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString tunnelId = u"tunnel_e2e0123456789"_s;
// Key typed into the guide; the tests later look for these exact bytes in every file under the
// test root and in every process command line.
const QString apiKey = u"sk-proj-EndToEnd_Key_7c3a91f0d2"_s;

// Returns an empty string when no label of that object name exists, so a missing label fails the
// comparison instead of crashing.
QString textOfLabel(const QWidget &parent, const QString &name)
{
    const auto *label = parent.findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

// The page over the real connections script in a HOME of the test's own, with
// the stand-in tunnel client the test build compiles. A `systemctl` that finds
// no user manager comes first on PATH, so the start after login is the XDG
// autostart entry, for real.
class TunnelEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_home = MNTestEnvironment::home();
        // Starts from an empty HOME so that files from an earlier run cannot satisfy the file and
        // process checks.
        QDir(m_home).removeRecursively();
        for (const QString &folder : {u"tmp"_s, u"bin"_s, u"Downloads"_s, u".local/share"_s})
            QDir().mkpath(m_home + u'/' + folder);
        // Saves TMPDIR and PATH before changing them so TearDown can restore them; PATH is the
        // second entry, which the next step uses to prepend the bin folder.
        m_saved = {{"TMPDIR", qgetenv("TMPDIR")}, {"PATH", qgetenv("PATH")}};
        qputenv("TMPDIR", (m_home + u"/tmp"_s).toUtf8());
        qputenv("PATH", (m_home + u"/bin:"_s).toUtf8() + m_saved.at(1).second);
        // This systemctl always writes a bus error to stderr and exits 1.
        writeExecutable(u"bin/systemctl"_s, "#!/bin/sh\necho 'Failed to connect to bus' >&2\nexit 1\n");
        m_client = m_home + u"/Downloads/tunnel-client"_s;
        // The client goes into Downloads and is made executable for everyone, and the user then
        // picks that file in the guide.
        ASSERT_TRUE(QFile::copy(QStringLiteral(MNEMORA_TUNNEL_STANDIN), m_client));
        QFile::setPermissions(m_client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                            | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                            | QFile::ExeOther);
        MNTestEnvironment::resetResources();
        // Sets the program file name the section uses; TearDown clears it again.
        MNTunnelSection::setProgramFileNameForTests(u"mnemora"_s);
    }
    void TearDown() override
    {
        // Stops every tunnel process before the HOME it runs from is removed.
        endClients();
        MNTunnelSection::setProgramFileNameForTests({});
        for (const auto &[name, value] : m_saved) {
            // A null saved value means the variable was unset before the test, so it is unset
            // again rather than set empty.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        QDir(m_home).removeRecursively();
        // Leaves HOME empty but with .local/share in place.
        QDir().mkpath(m_home + u"/.local/share"_s);
    }

    void writeExecutable(const QString &relative, const QByteArray &content)
    {
        QFile file(m_home + u'/' + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // The written script is readable, writable and executable by its owner only.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Folder where the setup keeps its files, including the installed copy of the client and
    // tunnel.env.
    QString tunnelFolder() const { return MNTestEnvironment::dataHome() + u"/chatgpt-tunnel"_s; }

    // The running copies of the client, by their executable.
    QList<qint64> clients() const
    {
        QList<qint64> found;
        const QString copy = tunnelFolder() + u"/tunnel-client"_s;
        for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            // Matches by the /proc exe link, so only processes running the installed copy count,
            // not the file in Downloads; entries that are not numbers are skipped.
            if (number && QFile::symLinkTarget(u"/proc/"_s + entry + u"/exe"_s) == copy)
                found << pid;
        }
        return found;
    }
    // The autostart entry's supervisors of this test's tunnel ("tunnel_run").
    QList<qint64> supervisors() const
    {
        QList<qint64> found;
        // The parent of the data home, as UTF-8 bytes, must appear as a whole argument of a
        // supervisor's command line, next to tunnel_run.
        const QByteArray dataHome = QFileInfo(MNTestEnvironment::dataHome()).absolutePath().toUtf8();
        for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            QFile cmdline(u"/proc/"_s + entry + u"/cmdline"_s);
            if (!number || !cmdline.open(QIODevice::ReadOnly))
                continue;
            // cmdline holds NUL-separated arguments, so whole arguments are compared, not
            // substrings.
            const QList<QByteArray> arguments = cmdline.readAll().split('\0');
            if (arguments.contains("tunnel_run") && arguments.contains(dataHome))
                found << pid;
        }
        return found;
    }
    void killAll(const QList<qint64> &pids)
    {
        for (qint64 pid : pids)
            ::kill(pid_t(pid), SIGKILL);
    }
    // Ends everything of the tunnel, the supervisors first so that none starts
    // a client again, as the end of a session does.
    void endClients()
    {
        killAll(supervisors());
        // Waits up to 10 s for the supervisors to go; the result is not checked, and the clients
        // are killed afterwards either way.
        QTest::qWaitFor([&] { return supervisors().isEmpty(); }, 10000);
        killAll(clients());
        QTest::qWaitFor([&] { return clients().isEmpty(); }, 10000);
    }

    // Files below the test's root whose bytes hold the text, relative to HOME.
    QStringList filesHolding(const QString &text) const
    {
        QStringList found;
        // Searches from the parent of HOME, so files written beside HOME under the test's root are
        // found too; symbolic links are skipped, which keeps the linked engine out of the search.
        QDirIterator it(QFileInfo(m_home).absolutePath(), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // Files that cannot be opened are passed over without notice.
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
                found << QDir(m_home).relativeFilePath(file.fileName());
        }
        return found;
    }
    static bool inAnyCommandLine(const QString &text)
    {
        // Looks at every process on the machine and matches a substring of the raw bytes, so the
        // text is found in any single argument.
        for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
            QFile cmdline(u"/proc/"_s + entry + u"/cmdline"_s);
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text.toUtf8()))
                return true;
        }
        return false;
    }

    std::unique_ptr<AIConnectionsView> page()
    {
        // The first argument is the Polish switch, off here; the callback does nothing.
        auto view = std::make_unique<AIConnectionsView>(false, [] {});
        view->resize(900, 1200);
        view->show();
        settle(*view);
        return view;
    }
    static void settle(AIConnectionsView &view)
    {
        QCoreApplication::processEvents();
        // Waits up to 60 s for the model to finish its work; events are processed before, so
        // queued work starts, and after, so the widgets take the result.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view.model().isBusy(); }, 60000));
        QCoreApplication::processEvents();
    }
    static void click(AIConnectionsView &view, const QString &name)
    {
        auto *button = view.findChild<QPushButton *>(name);
        // The button must exist, be visible within the page and be enabled; qPrintable(name) tells
        // which button failed.
        ASSERT_TRUE(button && button->isVisibleTo(&view) && button->isEnabled()) << qPrintable(name);
        // A busy machine can leave a just-unfolded guide's buttons without height for a moment.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !button->size().isEmpty(); }, 5000)) << qPrintable(name);
        // Scrolls the button into view so the mouse click lands on a shown widget.
        view.findChild<QScrollArea *>(u"mn-connections-scroll"_s)->ensureWidgetVisible(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    static QString status(const AIConnectionsView &view)
    {
        return textOfLabel(view, u"mn-tunnel-status-text"_s);
    }

    // "tunnel_install" run by another copy of the program, as if that copy
    // had set up the start after login.
    void installFromAnotherCopy()
    {
        // A second program root whose engine and python3 are links to the real ones, so the script
        // runs as if from another copy of the program.
        const QString root = m_home + u"/other-copy"_s;
        QDir().mkpath(root + u"/runtime/bin"_s);
        QFile::link(MNTestEnvironment::sourceResources() + u"/engine"_s, root + u"/engine"_s);
        QFile::link(MNTestEnvironment::python3(), root + u"/runtime/bin/python3"_s);
        QProcess install;
        // Standard input is the null device, so the script cannot wait for input.
        install.setStandardInputFile(QProcess::nullDevice());
        install.start(root + u"/runtime/bin/python3"_s,
                      {u"-I"_s, u"-B"_s, root + u"/engine/mcp_connections.py"_s, u"tunnel_install"_s});
        ASSERT_TRUE(install.waitForFinished(60000));
        const QJsonObject reply = QJsonDocument::fromJson(install.readAllStandardOutput()).object();
        // The script answers with a JSON object on stdout; stderr is printed if ok is not true.
        ASSERT_TRUE(reply.value(u"ok"_s).toBool()) << install.readAllStandardError().constData();
    }

    QString m_home;
    QString m_client;
    // Environment values saved by name, as pairs of name and value.
    QList<std::pair<const char *, QByteArray>> m_saved;
};

} // namespace

TEST_F(TunnelEndToEnd, FromTheGuideToATunnelThatStartsAfterLogin)
{
    MNScriptedPanels panels;
    // The first file panel answers with the copied client, so the choose-client click picks that
    // file.
    panels.answers << QStringList{m_client};
    auto view = page();
    EXPECT_EQ(status(*view), u"Tunnel requires OpenAI account setup");

    click(*view, u"chatgpt-first-connection-toggle"_s);
    // Waits for the guide to finish unfolding, which is marked by its maximum height returning to
    // QWIDGETSIZE_MAX.
    QTest::qWaitFor([&] { return view->tunnel()->guide()->maximumHeight() == QWIDGETSIZE_MAX; }, 5000);
    QTest::keyClicks(view->findChild<QLineEdit *>(u"tunnel-new-id"_s), tunnelId);
    QTest::keyClicks(view->findChild<QLineEdit *>(u"tunnel-new-secret"_s), apiKey);
    click(*view, u"mn-tunnel-choose-client"_s);
    click(*view, u"mn-tunnel-connect"_s);
    settle(*view);
    EXPECT_EQ(textOfLabel(*view, u"mn-connections-result-text"_s),
              u"Setup on this computer is ready. Next, enable automatic tunnel startup.");
    EXPECT_EQ(status(*view), u"Tunnel configured — enable autostart");
    // After setup, the existing-setup block is shown in place of the entry fields.
    EXPECT_TRUE(view->findChild<QWidget *>(u"mn-tunnel-existing-setup"_s)->isVisibleTo(view.get()));

    click(*view, u"mn-tunnel-autostart"_s);
    settle(*view);
    EXPECT_EQ(textOfLabel(*view, u"mn-connections-result-text"_s), u"Operation completed successfully.");
    EXPECT_EQ(status(*view), u"Tunnel active and ready on this computer");
    EXPECT_EQ(view->findChild<MNTintedSymbol *>(u"mn-tunnel-status-symbol"_s)->colour(),
              MNConnectionsStyle::green());
    // Once the tunnel runs, the autostart button is hidden.
    EXPECT_FALSE(view->findChild<QWidget *>(u"mn-tunnel-autostart"_s)->isVisibleTo(view.get()));
    EXPECT_EQ(clients().size(), 1);
    // The start after login is this XDG autostart desktop file in HOME.
    EXPECT_TRUE(QFile::exists(m_home + u"/.config/autostart/mnemora-chatgpt-tunnel.desktop"_s));

    // The key typed is nowhere but in the setup's private file.
    EXPECT_EQ(filesHolding(apiKey),
              QStringList{u".local/share/pl.telvik.mnemora.beta/chatgpt-tunnel/tunnel.env"_s});
    // tunnel.env is readable and writable by its owner only; Qt also sets ReadUser and WriteUser
    // for a file the current user owns.
    EXPECT_EQ(QFile::permissions(tunnelFolder() + u"/tunnel.env"_s),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_FALSE(inAnyCommandLine(apiKey));
    // The key field is empty after connecting.
    EXPECT_TRUE(view->findChild<QLineEdit *>(u"tunnel-new-secret"_s)->text().isEmpty());

    // The client fails: the start after login brings it back after its back-off.
    const QList<qint64> first = clients();
    killAll(first);
    // A new client must appear within 30 s that is not one of the killed processes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clients().isEmpty() && clients() != first; }, 30000));
    // Keeps clicking the check until the status recovers, because a single check could run before
    // the client is back.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle(*view);
        click(*view, u"mn-tunnel-check"_s);
        settle(*view);
        return status(*view) == u"Tunnel active and ready on this computer";
    }, 30000));

    // The session ends and nothing of the tunnel runs: the section says so and
    // offers to start it, not to enable what is enabled.
    endClients();
    settle(*view);
    click(*view, u"mn-tunnel-check"_s);
    settle(*view);
    EXPECT_EQ(status(*view), u"Autostart is on, but the tunnel is not running");
    // In this state the autostart button starts the tunnel instead of enabling autostart again.
    auto *start = view->findChild<QPushButton *>(u"mn-tunnel-autostart"_s);
    EXPECT_TRUE(start->isVisibleTo(view.get()));
    EXPECT_EQ(start->text(), u"Start tunnel");
    click(*view, u"mn-tunnel-autostart"_s);
    settle(*view);
    EXPECT_EQ(status(*view), u"Tunnel active and ready on this computer");
    EXPECT_EQ(clients().size(), 1);
}

TEST_F(TunnelEndToEnd, MovesAnotherCopysTunnelToThisCopy)
{
    MNScriptedPanels panels;
    panels.answers << QStringList{m_client};
    MNScriptedAlerts alerts;
    // The one alert answer, button 1, confirms the move.
    alerts.answers << MNAlertAnswer{1, false};
    {
        auto view = page();
        view->tunnel()->setGuideExpanded(true);
        view->findChild<QLineEdit *>(u"tunnel-new-id"_s)->setText(tunnelId);
        view->findChild<QLineEdit *>(u"tunnel-new-secret"_s)->setText(apiKey);
        view->tunnel()->guide()->selectTunnelClientExecutable();
        view->tunnel()->guide()->connectTunnel();
        settle(*view);
        ASSERT_EQ(status(*view), u"Tunnel configured — enable autostart");
    }
    // The other copy then installs the start after login, so the running tunnel belongs to that
    // copy.
    installFromAnotherCopy();

    auto view = page();
    EXPECT_EQ(status(*view), u"Tunnel works but points to a different Mnemora version — unchanged");
    click(*view, u"mn-tunnel-migrate"_s);
    // Exactly one confirmation alert is shown for the move.
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.at(0).title, u"Move ChatGPT tunnel?");
    settle(*view);
    EXPECT_EQ(textOfLabel(*view, u"chatgpt-tunnel-migration-result"_s),
              u"Tunnel moved to this app. Locally ready; verify get_sync_status in ChatGPT.");
    EXPECT_EQ(status(*view), u"Tunnel active and ready on this computer");
    EXPECT_FALSE(view->findChild<QWidget *>(u"mn-tunnel-migrate"_s)->isVisibleTo(view.get()));
    // The migration's diagnosis ran and saw the moved tunnel.
    ASSERT_TRUE(view->model().diagnostics());
    EXPECT_EQ(clients().size(), 1);
    // After the move the key is still in exactly one file.
    EXPECT_EQ(filesHolding(apiKey).size(), 1);
    EXPECT_FALSE(inAnyCommandLine(apiKey));

    // Saves a screenshot beside the build resources, after enlarging the page and scrolling to the
    // tunnel section.
    const QString shot = MNTestEnvironment::buildResources() + u"/../tunnel-migrated.png"_s;
    view->resize(900, 1700);
    view->findChild<QScrollArea *>(u"mn-connections-scroll"_s)->ensureWidgetVisible(view->tunnel());
    EXPECT_TRUE(view->grab().save(shot));
}
