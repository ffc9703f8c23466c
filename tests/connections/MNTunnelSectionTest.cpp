/*
 * Tests the tunnel section of the connections page against MNFakeConnectionsScript. That object
 * gives a set reply per action, can hold an action until released, and records the actions and the
 * standard input they received. Each test sets the scan reply first and then builds the page. It
 * then checks status texts, which blocks and buttons show, and which actions the clicks cause, in
 * order. Case tables cover the status texts, what each tunnel state shows and the connect button's
 * rules. Other tests cover autostart, migration with its confirmation, the guide's kept state and
 * links, and that the key goes only over standard input and is then forgotten.
 */
#include "connections/MNTunnelSection.h"

#include "connections/AIConnectionsView.h"
#include "connections/MNConnectionsModel.h"
#include "connections/MNConnectionsStyle.h"
#include "connections/MNTunnelGuide.h"
#include "connections/MNTunnelTestSupport.h"
#include "import/MNImportTestSupport.h"
#include "support/MNTestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A widget counts as shown when it would be visible whenever its window is; null counts as not
// shown.
bool isShown(const QWidget *widget)
{
    return widget && widget->isVisibleTo(widget->window());
}

// The flags come in the order state, configured, client, active, ready, as the cases below pass
// them.
QByteArray tunnel(const QByteArray &state, bool configured, bool client, bool active, bool ready)
{
    return MNFakeConnectionsScript::tunnel(state, configured, client, active, ready);
}

class TunnelSection : public ::testing::Test
{
protected:
    // Clears any program file name a test set, so the next test starts from the default.
    void TearDown() override { MNTunnelSection::setProgramFileNameForTests({}); }

    std::unique_ptr<AIConnectionsView> page(bool isPL = false)
    {
        auto view = std::make_unique<AIConnectionsView>(isPL, [] {});
        view->resize(900, 1400);
        view->show();
        // Fails the test if the model does not settle after the first scan.
        EXPECT_TRUE(MNFakeConnectionsScript::settle(view->model()));
        return view;
    }
    template<typename T = QWidget>
    static T *find(const AIConnectionsView &view, const QString &name)
    {
        return view.findChild<T *>(name);
    }
    static QString text(const AIConnectionsView &view, const QString &name)
    {
        const auto *label = find<QLabel>(view, name);
        return label ? label->text() : QString();
    }
    // As a person clicks: the guide unfolded and laid out (a busy machine can
    // leave its buttons without height for a moment), the button scrolled into view.
    static void click(const AIConnectionsView &view, const QString &name)
    {
        auto *button = find<QPushButton>(view, name);
        ASSERT_TRUE(button) << qPrintable(name);
        ASSERT_TRUE(button->isEnabled()) << qPrintable(name);
        QWidget *guide = view.tunnel()->guide();
        // Waits up to 5 s until the guide's maximum height is QWIDGETSIZE_MAX and the button has a
        // non-empty size.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return guide->maximumHeight() == QWIDGETSIZE_MAX && !button->size().isEmpty();
        }, 5000)) << qPrintable(name);
        find<QScrollArea>(view, u"mn-connections-scroll"_s)->ensureWidgetVisible(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void showTunnel(const QByteArray &state, bool locationOK = true)
    {
        // The scan reply carries the tunnel state and whether the app sits in a permanent
        // location.
        m_script.setReply(u"scan"_s, MNFakeConnectionsScript::scanReply(state, locationOK));
    }

    // Scripted replies and the record of actions, shared by every page a test builds.
    MNFakeConnectionsScript m_script;
};

} // namespace

TEST_F(TunnelSection, StatusTextsForEveryState)
{
    struct Case
    {
        QString state, english, polish;
    };
    // The last case is an unknown state, which falls back to the setup-needed text.
    const Case cases[] = {
        {u"tunnel_ready"_s, u"Tunnel active and ready on this computer"_s, u"Tunel aktywny i gotowy na tym komputerze"_s},
        {u"tunnel_ready_other_install"_s, u"Tunnel works but points to a different Mnemora version — unchanged"_s,
         u"Tunel działa, lecz korzysta z innej wersji Mnemora — nie zmieniono go"_s},
        {u"tunnel_starting_or_unavailable"_s, u"Service running, but tunnel not ready"_s,
         u"Usługa uruchomiona, ale tunel nie jest jeszcze gotowy"_s},
        {u"tunnel_autostart_needed"_s, u"Tunnel configured — enable autostart"_s, u"Tunel skonfigurowany — włącz autostart"_s},
        {u"tunnel_autostart_stopped"_s, u"Autostart is on, but the tunnel is not running"_s,
         u"Autostart włączony, ale tunel nie działa"_s},
        {u"tunnel_setup_needed"_s, u"Tunnel requires OpenAI account setup"_s, u"Tunel wymaga konfiguracji na koncie OpenAI"_s},
        {u"something_new"_s, u"Tunnel requires OpenAI account setup"_s, u"Tunel wymaga konfiguracji na koncie OpenAI"_s},
    };
    for (const Case &c : cases) {
        MNTunnelInfo info;
        info.state = c.state;
        EXPECT_EQ(MNTunnelSection::statusText(info, false), c.english);
        EXPECT_EQ(MNTunnelSection::statusText(info, true), c.polish);
    }
}

TEST_F(TunnelSection, ShowsWhatFitsTheStatus)
{
    struct Case
    {
        const char *name;
        std::optional<QByteArray> tunnel;
        // Cases that give {} here replace this default with an empty string, which the loop turns
        // back into mnemora.
        QString program = u"mnemora"_s;
        bool locationOK = true;
        // expected
        QString symbol;  // empty: no status block
        bool green = false;
        bool startingNote = false, setupNote = false, migrate = false, autostart = false;
        bool actionsEnabled = true;
    };
    // Fields follow the struct's order, and any left out keep their defaults. Notable cases: a
    // starting tunnel that answers is green and shows the starting note; a ready tunnel that is
    // not active still offers autostart; a renamed program hides migration; a temporary location
    // shows migrate and autostart but disables them.
    const Case cases[] = {
        {"no status yet", std::nullopt},
        {"setup needed", tunnel("tunnel_setup_needed", false, false, false, false), {}, true,
         u"info.circle"_s, false, false, true},
        {"starting and answering", tunnel("tunnel_starting_or_unavailable", true, true, true, true), {}, true,
         u"checkmark.circle.fill"_s, true, true},
        {"configured, no start after login", tunnel("tunnel_autostart_needed", true, true, false, false), {}, true,
         u"info.circle"_s, false, false, false, false, true},
        {"start after login installed, nothing runs", tunnel("tunnel_autostart_stopped", true, true, false, false),
         {}, true, u"info.circle"_s, false, false, false, false, true},
        {"configured, client missing", tunnel("tunnel_setup_needed", true, false, false, false), {}, true,
         u"info.circle"_s, false, false, true, false, false},
        {"ready, start switched off", tunnel("tunnel_ready", true, true, false, true), {}, true,
         u"checkmark.circle.fill"_s, true, false, false, false, true},
        {"another copy's tunnel", tunnel("tunnel_ready_other_install", true, true, true, true), {}, true,
         u"checkmark.circle.fill"_s, true, false, false, true},
        {"another copy's tunnel, renamed program", tunnel("tunnel_ready_other_install", true, true, true, true),
         u"mnemora-copy"_s, true, u"checkmark.circle.fill"_s, true},
        {"temporary location", tunnel("tunnel_ready_other_install", true, true, false, true), {}, false,
         u"checkmark.circle.fill"_s, true, false, false, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own page with the program name and scan reply of that case.
        MNTunnelSection::setProgramFileNameForTests(c.program.isEmpty() ? u"mnemora"_s : c.program);
        m_script.setReply(u"scan"_s, MNFakeConnectionsScript::scanReply(c.tunnel, c.locationOK));
        auto view = page();
        EXPECT_EQ(text(*view, u"mn-tunnel-title"_s), u"ChatGPT — secure tunnel");
        EXPECT_TRUE(isShown(find(*view, u"mn-tunnel-check"_s)));
        EXPECT_TRUE(find(*view, u"mn-tunnel-check"_s)->isEnabled());
        EXPECT_TRUE(isShown(find(*view, u"mn-tunnel-connectors-link"_s)));
        EXPECT_TRUE(isShown(find(*view, u"chatgpt-first-connection-toggle"_s)));
        EXPECT_FALSE(isShown(find(*view, u"mn-tunnel-guide"_s)));
        // The status block shows only for cases with a symbol, and the no-status case skips the
        // remaining checks.
        EXPECT_EQ(isShown(find(*view, u"mn-tunnel-status"_s)), !c.symbol.isEmpty());
        if (c.symbol.isEmpty())
            continue;
        auto *symbol = find<MNTintedSymbol>(*view, u"mn-tunnel-status-symbol"_s);
        EXPECT_EQ(symbol->symbol(), c.symbol);
        // Any status that is not green is shown orange.
        EXPECT_EQ(symbol->colour(), c.green ? MNConnectionsStyle::green() : MNConnectionsStyle::orange());
        EXPECT_EQ(isShown(find(*view, u"mn-tunnel-starting-note"_s)), c.startingNote);
        EXPECT_EQ(isShown(find(*view, u"mn-tunnel-setup-note"_s)), c.setupNote);
        EXPECT_TRUE(isShown(find(*view, u"mn-tunnel-disclaimer"_s)));
        EXPECT_EQ(isShown(find(*view, u"mn-tunnel-migrate"_s)), c.migrate);
        EXPECT_EQ(isShown(find(*view, u"mn-tunnel-migration-explanation"_s)), c.migrate);
        EXPECT_EQ(isShown(find(*view, u"mn-tunnel-autostart"_s)), c.autostart);
        // Migrate and autostart are checked for being enabled even when hidden; only the
        // temporary-location case expects them disabled.
        EXPECT_EQ(find(*view, u"mn-tunnel-migrate"_s)->isEnabled(), c.actionsEnabled);
        EXPECT_EQ(find(*view, u"mn-tunnel-autostart"_s)->isEnabled(), c.actionsEnabled);
    }
}

TEST_F(TunnelSection, AutostartAndCheckRunTheirActions)
{
    showTunnel(tunnel("tunnel_autostart_needed", true, true, false, false));
    m_script.setReply(u"tunnel_status"_s,
                      MNFakeConnectionsScript::statusReply(tunnel("tunnel_autostart_needed", true, true, false, false)));
    auto view = page(true);
    EXPECT_EQ(find<QPushButton>(*view, u"mn-tunnel-autostart"_s)->text(), u"Włącz automatyczne uruchamianie");

    // Holding tunnel_install keeps the model busy, so the disabled state of both buttons can be
    // observed.
    m_script.hold(u"tunnel_install"_s);
    click(*view, u"mn-tunnel-autostart"_s);
    ASSERT_TRUE(view->model().isBusy());
    QCoreApplication::processEvents();
    EXPECT_FALSE(find(*view, u"mn-tunnel-autostart"_s)->isEnabled());
    EXPECT_FALSE(find(*view, u"mn-tunnel-check"_s)->isEnabled());
    // The scan that follows the install will report a ready tunnel.
    showTunnel(tunnel("tunnel_ready", true, true, true, true));
    m_script.release(u"tunnel_install"_s);
    ASSERT_TRUE(MNFakeConnectionsScript::settle(view->model()));
    EXPECT_EQ(text(*view, u"mn-tunnel-status-text"_s), u"Tunel aktywny i gotowy na tym komputerze");
    EXPECT_FALSE(isShown(find(*view, u"mn-tunnel-autostart"_s)));
    EXPECT_EQ(text(*view, u"mn-connections-result-text"_s), u"Operacja zakończona pomyślnie.");

    click(*view, u"mn-tunnel-check"_s);
    ASSERT_TRUE(MNFakeConnectionsScript::settle(view->model()));
    EXPECT_FALSE(view->model().message());  // a check the user asks for clears the line
    // The install is followed by a scan, while the check sends only tunnel_status.
    EXPECT_EQ(m_script.actions(),
              (QStringList{u"scan"_s, u"tunnel_install"_s, u"scan"_s, u"tunnel_status"_s}));
}

TEST_F(TunnelSection, AStoppedTunnelIsStartedAgainNotEnabledAgain)
{
    showTunnel(tunnel("tunnel_autostart_stopped", true, true, false, false));
    auto view = page(false);
    EXPECT_EQ(text(*view, u"mn-tunnel-status-text"_s), u"Autostart is on, but the tunnel is not running");
    auto *button = find<QPushButton>(*view, u"mn-tunnel-autostart"_s);
    EXPECT_EQ(button->text(), u"Start tunnel");
    // Switching language relabels the same button and status text in place.
    view->setIsPL(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(button->text(), u"Uruchom tunel");
    EXPECT_EQ(text(*view, u"mn-tunnel-status-text"_s), u"Autostart włączony, ale tunel nie działa");

    showTunnel(tunnel("tunnel_ready", true, true, true, true));
    click(*view, u"mn-tunnel-autostart"_s);
    ASSERT_TRUE(MNFakeConnectionsScript::settle(view->model()));
    EXPECT_FALSE(isShown(button));
    // Starting sends the same tunnel_install action as enabling autostart, then a scan.
    EXPECT_EQ(m_script.actions(), (QStringList{u"scan"_s, u"tunnel_install"_s, u"scan"_s}));
}

TEST_F(TunnelSection, MigrationIsConfirmedAndItsResultStays)
{
    MNTunnelSection::setProgramFileNameForTests(u"mnemora"_s);
    showTunnel(tunnel("tunnel_ready_other_install", true, true, true, true));
    // The upgrade reply carries the tunnel's state after the move, which is ready here.
    m_script.setReply(u"tunnel_upgrade"_s,
                      "{\"ok\":true,\"changed\":true,\"tunnel\":" + tunnel("tunnel_ready", true, true, true, true) + "}");
    MNScriptedAlerts alerts;
    // The first alert answer, 0, cancels; the second, 1, confirms.
    alerts.answers << MNAlertAnswer{0, false} << MNAlertAnswer{1, false};
    auto view = page();

    click(*view, u"mn-tunnel-migrate"_s);  // cancelled
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.at(0).title, u"Move ChatGPT tunnel?");
    // A cancelled confirmation sends nothing to the script.
    EXPECT_EQ(m_script.count(u"tunnel_upgrade"_s), 0);

    click(*view, u"mn-tunnel-migrate"_s);
    ASSERT_TRUE(MNFakeConnectionsScript::settle(view->model()));
    // A confirmed move runs the upgrade, then a scan, a diagnose and another scan.
    EXPECT_EQ(m_script.actions(),
              (QStringList{u"scan"_s, u"tunnel_upgrade"_s, u"scan"_s, u"diagnose"_s, u"scan"_s}));
    const QString moved = u"Tunnel moved to this app. Locally ready; verify get_sync_status in ChatGPT."_s;
    EXPECT_EQ(text(*view, u"chatgpt-tunnel-migration-result"_s), moved);
    EXPECT_TRUE(isShown(find(*view, u"chatgpt-tunnel-migration-result"_s)));

    // Later scans and checks leave it in place.
    showTunnel(tunnel("tunnel_starting_or_unavailable", true, true, true, false));
    click(*view, u"mn-tunnel-check"_s);
    ASSERT_TRUE(MNFakeConnectionsScript::settle(view->model()));
    EXPECT_EQ(text(*view, u"chatgpt-tunnel-migration-result"_s), moved);
}

TEST_F(TunnelSection, GuideOpensClosedAndKeepsItsFieldsWhileThePageLives)
{
    showTunnel(tunnel("tunnel_setup_needed", false, false, false, false));
    MNScriptedPanels panels;
    // One scripted answer: the first choose-client click gets this path, and the later click finds
    // none and acts as a cancelled panel.
    panels.answers << QStringList{u"/downloads/tunnel-client"_s};
    auto view = page();
    auto *toggle = find<QPushButton>(*view, u"chatgpt-first-connection-toggle"_s);
    EXPECT_EQ(toggle->text(), u"First connection — step-by-step guide");
    EXPECT_EQ(toggle->property("mnSymbol").toString(), u"chevron.right");
    EXPECT_EQ(toggle->property("mnAccessibleValue").toString(), u"Collapsed");
    EXPECT_EQ(toggle->accessibleDescription(), u"Opens or closes the first connection guide.");

    click(*view, u"chatgpt-first-connection-toggle"_s);
    EXPECT_TRUE(isShown(find(*view, u"mn-tunnel-guide"_s)));
    EXPECT_EQ(toggle->property("mnSymbol").toString(), u"chevron.down");
    EXPECT_EQ(toggle->property("mnAccessibleValue").toString(), u"Expanded");
    QTest::keyClicks(find<QLineEdit>(*view, u"tunnel-new-id"_s), u"tunnel_abc"_s);
    click(*view, u"mn-tunnel-choose-client"_s);
    // Only the file name is shown, not the full path.
    EXPECT_EQ(text(*view, u"mn-tunnel-chosen-client"_s), u"Selected: tunnel-client");
    ASSERT_EQ(panels.shown.size(), 1);
    EXPECT_EQ(panels.shown.at(0).title, u"Choose extracted tunnel-client");
    // The panel has no name filters, so any file can be picked.
    EXPECT_TRUE(panels.shown.at(0).nameFilters.isEmpty());

    click(*view, u"chatgpt-first-connection-toggle"_s);
    EXPECT_FALSE(isShown(find(*view, u"mn-tunnel-guide"_s)));
    // Folding and unfolding the guide keeps the typed id and the chosen file.
    click(*view, u"chatgpt-first-connection-toggle"_s);
    EXPECT_EQ(find<QLineEdit>(*view, u"tunnel-new-id"_s)->text(), u"tunnel_abc");
    EXPECT_EQ(view->tunnel()->guide()->selectedTunnelClient(), u"/downloads/tunnel-client");

    // A cancelled panel keeps the choice.
    click(*view, u"mn-tunnel-choose-client"_s);
    EXPECT_EQ(view->tunnel()->guide()->selectedTunnelClient(), u"/downloads/tunnel-client");

    // A new showing of the page starts closed and empty.
    view = page();
    EXPECT_FALSE(view->tunnel()->isGuideExpanded());
    EXPECT_FALSE(view->tunnel()->guide()->selectedTunnelClient());
    EXPECT_TRUE(find<QLineEdit>(*view, u"tunnel-new-id"_s)->text().isEmpty());
    EXPECT_FALSE(find(*view, u"mn-tunnel-connect"_s)->isEnabled());
}

TEST_F(TunnelSection, ConnectButtonEnablingRules)
{
    // Only client_installed is set; notInstalled keeps every default.
    MNTunnelInfo installed;
    installed.client_installed = true;
    MNTunnelInfo notInstalled;
    struct Case
    {
        const char *name;
        bool busy, locationOK;
        QString id, key;
        std::optional<MNTunnelInfo> tunnel;
        bool chosen, enabled;
    };
    // canConnect needs the model to be idle, a permanent location, a non-empty id and key, and
    // either a chosen file or a tunnel whose client is installed; white space is not trimmed for
    // this check.
    const Case cases[] = {
        {"all there, file chosen", false, true, u"tunnel_a"_s, u"sk-a"_s, std::nullopt, true, true},
        {"all there, client installed", false, true, u"tunnel_a"_s, u"sk-a"_s, installed, false, true},
        {"white space counts as content", false, true, u" "_s, u"\t"_s, installed, false, true},
        {"busy", true, true, u"tunnel_a"_s, u"sk-a"_s, installed, true, false},
        {"temporary location", false, false, u"tunnel_a"_s, u"sk-a"_s, installed, true, false},
        {"no id", false, true, {}, u"sk-a"_s, installed, true, false},
        {"no key", false, true, u"tunnel_a"_s, {}, installed, true, false},
        {"no client, none chosen", false, true, u"tunnel_a"_s, u"sk-a"_s, notInstalled, false, false},
        {"no status, none chosen", false, true, u"tunnel_a"_s, u"sk-a"_s, std::nullopt, false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MNTunnelGuide::canConnect(c.busy, c.locationOK, c.id, c.key, c.tunnel, c.chosen), c.enabled)
            << c.name;

    // The same rules on the screen, as the user types.
    showTunnel(tunnel("tunnel_setup_needed", false, false, false, false));
    MNScriptedPanels panels;
    panels.answers << QStringList{u"/downloads/tunnel-client"_s};
    auto view = page();
    view->tunnel()->setGuideExpanded(true);
    auto *connectButton = find<QPushButton>(*view, u"mn-tunnel-connect"_s);
    EXPECT_EQ(connectButton->text(), u"Set up connection on this computer");
    QTest::keyClicks(find<QLineEdit>(*view, u"tunnel-new-id"_s), u"tunnel_abc"_s);
    QTest::keyClicks(find<QLineEdit>(*view, u"tunnel-new-secret"_s), u"sk-abc"_s);
    // The id and key alone are not enough while no client is installed or chosen.
    EXPECT_FALSE(connectButton->isEnabled());
    click(*view, u"mn-tunnel-choose-client"_s);
    EXPECT_TRUE(connectButton->isEnabled());
    // Clearing the key turns the button off again at once.
    find<QLineEdit>(*view, u"tunnel-new-secret"_s)->clear();
    EXPECT_FALSE(connectButton->isEnabled());
}

TEST_F(TunnelSection, ConnectSendsTheThreeValuesOnStandardInputAndForgetsTheKey)
{
    showTunnel(tunnel("tunnel_setup_needed", false, false, false, false));
    m_script.setReply(u"tunnel_prepare"_s, R"({"ok":true})");
    MNScriptedPanels panels;
    panels.answers << QStringList{u"/downloads/tunnel-client"_s};
    auto view = page();
    view->tunnel()->setGuideExpanded(true);
    auto *key = find<QLineEdit>(*view, u"tunnel-new-secret"_s);
    // The key field hides what is typed.
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(key->placeholderText(), u"Restricted API key: sk-…");
    // Spaces are typed around the id and the key, but the values sent are trimmed.
    QTest::keyClicks(find<QLineEdit>(*view, u"tunnel-new-id"_s), u"  tunnel_abc "_s);
    QTest::keyClicks(key, u" sk-secret-value "_s);
    click(*view, u"mn-tunnel-choose-client"_s);

    // The scan after prepare reports a configured tunnel without autostart.
    showTunnel(tunnel("tunnel_autostart_needed", true, true, false, false));
    click(*view, u"mn-tunnel-connect"_s);
    // The key field is empty right after the click and undo cannot bring the key back, while the
    // id stays as typed.
    EXPECT_TRUE(key->text().isEmpty());
    key->undo();
    EXPECT_TRUE(key->text().isEmpty());
    EXPECT_EQ(find<QLineEdit>(*view, u"tunnel-new-id"_s)->text(), u"  tunnel_abc ");
    ASSERT_TRUE(MNFakeConnectionsScript::settle(view->model()));

    ASSERT_EQ(m_script.actions(), (QStringList{u"scan"_s, u"tunnel_prepare"_s, u"scan"_s}));
    // standardInput(2) holds the JSON object sent for tunnel_prepare: the trimmed id and key and
    // the chosen file.
    const QJsonObject sent = QJsonDocument::fromJson(m_script.standardInput(2)).object();
    EXPECT_EQ(sent, (QJsonObject{{u"tunnel_id"_s, u"tunnel_abc"_s},
                                 {u"api_key"_s, u"sk-secret-value"_s},
                                 {u"client_file"_s, u"/downloads/tunnel-client"_s}}));
    EXPECT_EQ(text(*view, u"mn-connections-result-text"_s),
              u"Setup on this computer is ready. Next, enable automatic tunnel startup.");

    // The follow-up scan reports the setup: steps 3 and 4 show what exists.
    EXPECT_TRUE(isShown(find(*view, u"mn-tunnel-client-installed"_s)));
    EXPECT_FALSE(isShown(find(*view, u"mn-tunnel-choose-client"_s)));
    EXPECT_TRUE(isShown(find(*view, u"mn-tunnel-existing-setup"_s)));
    EXPECT_TRUE(isShown(find(*view, u"mn-tunnel-saved-hint"_s)));
    EXPECT_FALSE(isShown(find(*view, u"tunnel-new-secret"_s)));
    EXPECT_TRUE(isShown(find(*view, u"mn-tunnel-autostart"_s)));
}

TEST_F(TunnelSection, WithTheClientInstalledAndNoFileChosenTheFileIsEmpty)
{
    // The client is already installed (third flag) and no file is picked.
    showTunnel(tunnel("tunnel_setup_needed", false, true, false, false));
    m_script.setReply(u"tunnel_prepare"_s, R"({"ok":false,"error":"tunnel_invalid_key"})");
    auto view = page();
    view->tunnel()->setGuideExpanded(true);
    EXPECT_TRUE(isShown(find(*view, u"mn-tunnel-client-installed"_s)));
    QTest::keyClicks(find<QLineEdit>(*view, u"tunnel-new-id"_s), u"tunnel_abc"_s);
    // Spaces alone pass canConnect, but the key is trimmed before sending and arrives as an empty
    // string.
    QTest::keyClicks(find<QLineEdit>(*view, u"tunnel-new-secret"_s), u"   "_s);
    click(*view, u"mn-tunnel-connect"_s);
    ASSERT_TRUE(MNFakeConnectionsScript::settle(view->model()));
    const QJsonObject sent = QJsonDocument::fromJson(m_script.standardInput(2)).object();
    EXPECT_EQ(sent.value(u"api_key"_s).toString(), u"");
    // With no file chosen, client_file is sent empty.
    EXPECT_EQ(sent.value(u"client_file"_s).toString(), u"");
    EXPECT_EQ(text(*view, u"mn-connections-result-text"_s),
              u"Invalid API key. Use a restricted runtime key from OpenAI Platform.");
    // A failed prepare shows the mapped error text and triggers no rescan.
    EXPECT_EQ(m_script.actions(), (QStringList{u"scan"_s, u"tunnel_prepare"_s}));  // no rescan
}

TEST_F(TunnelSection, CopiesTheTestPromptAndOpensTheProvidersPages)
{
    // These capture what is copied and which URLs are asked for.
    MNRecordingPasteboard pasteboard;
    MNScriptedLinks links;
    auto view = page(true);
    view->tunnel()->setGuideExpanded(true);
    click(*view, u"mn-tunnel-copy-prompt"_s);
    EXPECT_EQ(pasteboard.texts, QStringList{u"Wywołaj get_sync_status w Mnemora. Podaj tylko liczby rozmów i węzłów — bez odczytywania treści rozmów."_s});
    view->setIsPL(false);
    click(*view, u"mn-tunnel-copy-prompt"_s);
    // text() gives the most recent copy, now the English prompt.
    EXPECT_EQ(pasteboard.text(), u"Call get_sync_status in Mnemora. Return only conversation and node counts, without reading chat content.");

    // Six links are clicked in this order, and the checks below compare the URLs by position.
    for (const QString &name : {u"mn-tunnel-setup-link"_s, u"mn-tunnel-connectors-link"_s, u"mn-tunnel-step1-link"_s,
                                u"mn-tunnel-step2-link"_s, u"mn-tunnel-step3-link"_s, u"mn-tunnel-step5-link"_s})
        click(*view, name);
    ASSERT_EQ(links.asked.size(), 6);
    EXPECT_EQ(links.asked.at(0), links.asked.at(2));  // the tunnel settings page
    EXPECT_EQ(links.asked.at(0), links.asked.at(4));  // where the client is offered
    EXPECT_EQ(links.asked.at(1), links.asked.at(5));  // ChatGPT's connectors
    // Every link opened is https.
    for (const QUrl &url : links.asked)
        EXPECT_EQ(url.scheme(), u"https");

    // Saves a screenshot of the enlarged page beside the build resources.
    const QString shot = MNTestEnvironment::buildResources() + u"/../tunnel-section.png"_s;
    view->resize(900, 2400);
    EXPECT_TRUE(view->grab().save(shot));
}
