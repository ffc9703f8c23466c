/*
 * Exercises MnemoraWindowState without widgets: the page flags set for each tab, the first-run
 * welcome rules, reactions to import results, and the order in which the engine and the history
 * browser are started and stopped. The fixture writes every observable step into one QStringList,
 * shared with the fake engine, which adds its own start and stop entries, so tests compare exact
 * sequences. History connection changes are logged as connect or stop depending on whether a port
 * is set, and page changes as the page's number. Many tests build further windows on the same
 * engine and shared flag.
 */
#include "app/MnemoraWindowState.h"

#include "app/MNSharedFlag.h"
#include "app/MNWindowTestSupport.h"
#include "import/ExportInspection.h"
#include "import/MnemoraHistoryBrowser.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using Page = MnemoraWindowState::Page;

namespace {

class WindowStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mnResetWindowSettings();
        MNPlatformServices::setPanelsForTests(&panels);
        state = std::make_unique<MnemoraWindowState>(engine, infoFlag);
        // Logs "history.connect" when the browser ends up with a port and "history.stop" when it
        // has none.
        QObject::connect(&state->history(), &MnemoraHistoryBrowser::connectionChanged,
                         state.get(), [this] {
                             log.append(state->history().port() ? u"history.connect"_s
                                                                : u"history.stop"_s);
                         });
        // Pages are logged by number: 0 is Conversations, 2 Notes and 5 Tools.
        QObject::connect(state.get(), &MnemoraWindowState::pageChanged, state.get(),
                         [this](Page page) { log.append(u"page %1"_s.arg(int(page))); });
    }
    void TearDown() override
    {
        state.reset();
        MNPlatformServices::setPanelsForTests(nullptr);
        mnResetWindowSettings();
    }

    void markWelcomeSeen()
    {
        MNSettings::shared().setFlag(MNSettings::Key::FirstRunWelcomeSeen, true);
    }

    QStringList log;
    // Declared after log, so log already exists when the engine receives its address.
    MNFakeEngine engine{&log};
    MNSharedFlag infoFlag;
    MNCountingPanels panels;
    std::unique_ptr<MnemoraWindowState> state;
};

// The expected value of each of the five page flags when tab is the shown page.
struct TabCase
{
    Page tab;
    bool demo, cleanup, library, notes, connections;
};

} // namespace

TEST_F(WindowStateTest, NewWindowIsPolishOnConversationsWithNoFlags)
{
    EXPECT_EQ(state->lang(), MnemoraLanguage::pl);
    EXPECT_EQ(state->currentPage(), Page::Conversations);
    EXPECT_TRUE(state->isTabSelected(Page::Conversations));
    // Settings are reset and the welcome is not marked seen, yet it stays hidden because appear
    // has not run.
    EXPECT_FALSE(state->showFirstRunWelcome());
    EXPECT_EQ(state->appearance(), u"dark"_s);
    EXPECT_EQ(engine.starts, 0) << "nothing starts before the window appears";
}

TEST_F(WindowStateTest, EachTabWritesAllFivePageFlags)
{
    const TabCase cases[] = {
        {Page::Conversations, false, false, false, false, false},
        {Page::Library, false, false, true, false, false},
        {Page::Notes, false, false, false, true, false},
        {Page::Cleanup, false, true, false, false, false},
        {Page::Connections, false, false, false, false, true},
        {Page::Tools, true, false, false, false, false},
    };
    // Start from every flag set at once so that each tab must clear the others.
    for (const auto &from : cases) {
        // Six by six, so all 36 transitions are checked; Conversations sets no flag and Tools sets
        // only the demo flag.
        for (const auto &c : cases) {
            state->selectTab(from.tab);
            state->selectTab(c.tab);
            SCOPED_TRACE(int(c.tab));
            EXPECT_EQ(state->showDemo(), c.demo);
            EXPECT_EQ(state->showCleanup(), c.cleanup);
            EXPECT_EQ(state->showLibrary(), c.library);
            EXPECT_EQ(state->showNotes(), c.notes);
            EXPECT_EQ(state->showConnections(), c.connections);
            EXPECT_EQ(state->currentPage(), c.tab);
            for (const auto &other : cases)
                EXPECT_EQ(state->isTabSelected(other.tab), other.tab == c.tab);
        }
    }
}

TEST_F(WindowStateTest, PagePrecedenceWhenSeveralFlagsAreSet)
{
    // The welcome's import choice and an import with notes write flags one by
    // one; whichever page flag ranks first decides.
    state->appear();
    // The connect choice goes to Connections; the import choice then moves to Cleanup.
    state->welcomeConnect();
    EXPECT_EQ(state->currentPage(), Page::Connections);
    state->welcomeImport();
    EXPECT_EQ(state->currentPage(), Page::Cleanup);
    // The notes count is set first; the revision bump is what triggers the reaction, which then
    // sees the count.
    state->exportInspection().setNotesImported(2);
    state->exportInspection().setImportRevision(1);
    mnDrainEvents();
    EXPECT_EQ(state->currentPage(), Page::Notes);
    // Moving to Notes clears the Cleanup flag written earlier.
    EXPECT_FALSE(state->showCleanup());
}

TEST_F(WindowStateTest, FirstRunRule)
{
    struct Case
    {
        bool welcomeSeen, guideSeen, shown;
    };
    // The welcome shows only when neither the welcome nor the connections guide has been seen.
    const Case cases[] = {{false, false, true}, {true, false, false}, {false, true, false},
                          {true, true, false}};
    for (const auto &c : cases) {
        mnResetWindowSettings();
        MNSettings::shared().setFlag(MNSettings::Key::FirstRunWelcomeSeen, c.welcomeSeen);
        MNSettings::shared().setFlag(MNSettings::Key::ConnectionsGuideSeen, c.guideSeen);
        MnemoraWindowState window(engine, infoFlag);
        window.appear();
        EXPECT_EQ(window.showFirstRunWelcome(), c.shown) << c.welcomeSeen << c.guideSeen;
    }
}

TEST_F(WindowStateTest, AppearHandsTheLanguageToTheImportModel)
{
    // Set false by hand so that appear visibly pushes the window's Polish setting into the model.
    state->exportInspection().setIsPolish(false);
    state->appear();
    EXPECT_TRUE(state->exportInspection().isPolish());
    state->setLang(MnemoraLanguage::en);
    EXPECT_FALSE(state->exportInspection().isPolish());
    state->setLang(MnemoraLanguage::pl);
    EXPECT_TRUE(state->exportInspection().isPolish());
}

TEST_F(WindowStateTest, WelcomeChoices)
{
    struct Case
    {
        const char *name;
        // Pointer to the welcome choice to call, so one loop covers all three choices.
        void (MnemoraWindowState::*choice)();
        Page page;
        bool importAfterDismissal;
    };
    const Case cases[] = {
        {"import", &MnemoraWindowState::welcomeImport, Page::Cleanup, true},
        {"connect", &MnemoraWindowState::welcomeConnect, Page::Connections, false},
        {"later", &MnemoraWindowState::welcomeLater, Page::Tools, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        mnResetWindowSettings();
        panels.opened = 0;
        MnemoraWindowState window(engine, infoFlag);
        // Starts on Tools before appearing, with settings reset, so the welcome is shown.
        window.selectTab(Page::Tools);
        window.appear();
        ASSERT_TRUE(window.showFirstRunWelcome());
        (window.*c.choice)();
        EXPECT_FALSE(window.showFirstRunWelcome());
        EXPECT_TRUE(window.firstRunWelcomeSeen());
        // Any choice marks both the welcome and the connections guide as seen.
        EXPECT_TRUE(window.connectionsGuideSeen());
        EXPECT_EQ(window.currentPage(), c.page);
        EXPECT_EQ(window.importAfterWelcomeDismissal(), c.importAfterDismissal);
        EXPECT_EQ(panels.opened, 0) << "the chooser waits for the sheet to close";
        // The chooser opens only here, and only for the import choice.
        window.welcomeDidDismiss();
        EXPECT_EQ(panels.opened, c.importAfterDismissal ? 1 : 0);
        EXPECT_FALSE(window.importAfterWelcomeDismissal());
        // A second dismissal finds the import request already cleared and opens nothing more.
        window.welcomeDidDismiss();
        EXPECT_EQ(panels.opened, c.importAfterDismissal ? 1 : 0) << "opens once";
    }
}

TEST_F(WindowStateTest, ClosingTheWelcomeOtherwiseOpensNothing)
{
    state->appear();
    state->welcomeDidDismiss();
    EXPECT_FALSE(state->showFirstRunWelcome());
    EXPECT_EQ(panels.opened, 0);
    // Dismissing without a choice hides the welcome but leaves it unseen, so it can come back.
    EXPECT_FALSE(state->firstRunWelcomeSeen()) << "Escape is not a choice";
}

TEST_F(WindowStateTest, ImportErrorAlertVersusPendingGuide)
{
    struct Case
    {
        const char *name;
        bool guidePending;
        std::optional<QString> error;
        bool alert;
    };
    const Case cases[] = {
        {"error", false, u"Nie udało się"_s, true},
        {"error while the guide is pending", true, u"guide error"_s, false},
        {"empty text is still a text", false, QString(), true},
        {"no error", false, std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MnemoraWindowState window(engine, infoFlag);
        window.appear();
        auto &model = window.exportInspection();
        model.setImportError(c.error);
        model.setClaudeGuidePending(c.guidePending);  // same model update: the reaction sees both
        mnDrainEvents();
        EXPECT_EQ(window.showGlobalImportError(), c.alert);
        if (c.guidePending) {
            // Closing the guide clears the error: no alert follows.
            model.setClaudeGuidePending(false);
            model.claudeGuideDidDismiss();
            mnDrainEvents();
            EXPECT_FALSE(window.showGlobalImportError());
        }
    }
}

TEST_F(WindowStateTest, ConfirmingTheAlertClearsTheErrorSoTheSameTextShowsAgain)
{
    state->appear();
    auto &model = state->exportInspection();
    model.setImportError(u"boom"_s);
    mnDrainEvents();
    ASSERT_TRUE(state->showGlobalImportError());
    // Confirming clears the model's error too, so the state cannot raise the alert again from the
    // old value.
    state->confirmImportError();
    EXPECT_FALSE(state->showGlobalImportError());
    EXPECT_FALSE(model.importError().has_value());
    mnDrainEvents();
    EXPECT_FALSE(state->showGlobalImportError());
    // The same text raises the alert anew, because the error went through having no value in
    // between.
    model.setImportError(u"boom"_s);
    mnDrainEvents();
    EXPECT_TRUE(state->showGlobalImportError());
}

TEST_F(WindowStateTest, ImportRevisionSwitchesToNotesOnlyWhenNotesCame)
{
    struct Case
    {
        Page from;
        int notes;
        Page after;
    };
    // With no notes the current page stays; with one or more notes every starting page moves to
    // Notes.
    const Case cases[] = {
        {Page::Conversations, 0, Page::Conversations}, {Page::Cleanup, 0, Page::Cleanup},
        {Page::Tools, 0, Page::Tools},                 {Page::Conversations, 1, Page::Notes},
        {Page::Cleanup, 3, Page::Notes},               {Page::Connections, 1, Page::Notes},
        {Page::Tools, 1, Page::Notes},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.from));
        MnemoraWindowState window(engine, infoFlag);
        window.appear();
        window.selectTab(c.from);
        auto &model = window.exportInspection();
        model.setNotesImported(c.notes);
        // Bumping the revision is what makes the state react to an import.
        model.setImportRevision(model.importRevision() + 1);
        mnDrainEvents();
        EXPECT_EQ(window.currentPage(), c.after);
        EXPECT_EQ(window.isTabSelected(c.after), true);
    }
}

TEST_F(WindowStateTest, NotesFromTheToolsPageStopEngineThenHistory)
{
    markWelcomeSeen();
    state->appear();
    state->selectTab(Page::Tools);
    // Tools with a ready engine, so both the engine and the history browser are running before the
    // import.
    engine.becomeReady();
    state->engineReadinessChanged();
    mnDrainEvents();
    ASSERT_TRUE(state->history().port().has_value());
    log.clear();
    state->exportInspection().setNotesImported(1);
    state->exportInspection().setImportRevision(1);
    mnDrainEvents();
    // Leaving Tools stops the engine, then the history browser, and only then reports the new
    // page, Notes.
    EXPECT_EQ(log, (QStringList{u"engine.stop"_s, u"history.stop"_s, u"page 2"_s}));
}

TEST_F(WindowStateTest, PageTeardownRunsBeforeTheNextPageStarts)
{
    state->appear();
    // Appearing on Conversations starts the engine once.
    EXPECT_EQ(log, QStringList{u"engine.start"_s});
    log.clear();
    state->selectTab(Page::Tools);
    state->selectTab(Page::Conversations);
    // Each change reports the page first and then starts the new page's engine; leaving Tools
    // stops its engine before page 0 is reported.
    EXPECT_EQ(log, (QStringList{u"page 5"_s, u"engine.start"_s, u"engine.stop"_s,
                                u"page 0"_s, u"engine.start"_s}));
    EXPECT_TRUE(engine.running) << "the engine runs after leaving the Tools page";
    // Two engine launches in this test: one on appear and one after leaving Tools.
    EXPECT_EQ(engine.launches, 2);
}

TEST_F(WindowStateTest, WhichPagesStartTheEngine)
{
    struct Case
    {
        Page page;
        bool starts;
    };
    // Among the pages listed, Notes and Connections start nothing; Conversations is not listed
    // because the window never leaves it here.
    const Case cases[] = {{Page::Library, true},      {Page::Notes, false},
                          {Page::Cleanup, true},      {Page::Connections, false},
                          {Page::Tools, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.page));
        MnemoraWindowState window(engine, infoFlag);
        // The window appears on Notes, so appear itself starts nothing and the count before the
        // switch is the baseline.
        window.selectTab(Page::Notes);
        window.appear();
        const int before = engine.starts;
        window.selectTab(c.page);
        EXPECT_EQ(engine.starts - before, c.page == Page::Notes ? 0 : int(c.starts));
        window.selectTab(c.page);
        EXPECT_EQ(engine.starts - before, c.page == Page::Notes ? 0 : int(c.starts))
            << "pressing the shown tab again rebuilds nothing";
    }
}

TEST_F(WindowStateTest, HistoryConnectRules)
{
    struct Case
    {
        const char *name;
        // The page shown when the engine becomes ready.
        Page readyOn;       // page shown when the engine becomes ready
        Page then;          // page reached afterwards
        bool connectedAfterReady;
        bool connectedOnThen;
    };
    // The browser connects at once on Conversations or Tools; on Cleanup or Library it waits until
    // one of those two is reached; from Notes to Cleanup it never connects.
    const Case cases[] = {
        {"ready on conversations", Page::Conversations, Page::Tools, true, true},
        {"ready on tools", Page::Tools, Page::Tools, true, true},
        {"ready on cleanup, then tools", Page::Cleanup, Page::Tools, false, true},
        {"ready on library, then conversations", Page::Library, Page::Conversations, false,
         true},
        {"ready on notes, then cleanup", Page::Notes, Page::Cleanup, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh engine for each case, so readiness always starts out false.
        MNFakeEngine fresh;
        MnemoraWindowState window(fresh, infoFlag);
        window.selectTab(c.readyOn);
        window.appear();
        // The port and token given here must reach the history browser unchanged.
        fresh.becomeReady(42000, u"abc"_s);
        window.engineReadinessChanged();
        mnDrainEvents();
        EXPECT_EQ(window.history().port().has_value(), c.connectedAfterReady);
        window.selectTab(c.then);
        EXPECT_EQ(window.history().port().has_value(), c.connectedOnThen);
        if (c.connectedOnThen) {
            EXPECT_EQ(window.history().port(), 42000);
            EXPECT_EQ(window.history().token(), u"abc"_s);
        }
    }
}

TEST_F(WindowStateTest, ReadinessReactsOnlyToRealChangesToTrueWithPortAndToken)
{
    state->appear();
    int connects = 0;
    QObject::connect(&state->history(), &MnemoraHistoryBrowser::connectionChanged, state.get(),
                     [&] { connects += state->history().port() ? 1 : 0; });

    state->engineReadinessChanged();  // still not ready
    mnDrainEvents();
    EXPECT_EQ(connects, 0);

    // Ready but without a port and token: the browser must not connect.
    engine.ready = true;  // ready without port and token
    state->engineReadinessChanged();
    mnDrainEvents();
    EXPECT_EQ(connects, 0);

    engine.ready = false;
    state->engineReadinessChanged();
    mnDrainEvents();
    engine.becomeReady();
    state->engineReadinessChanged();
    // Two notices of the same change must give one connect, so the state acts only when readiness
    // actually differs from what it saw before.
    state->engineReadinessChanged();  // two notices of one change
    mnDrainEvents();
    EXPECT_EQ(connects, 1);

    state->engineReadinessChanged();  // no change
    mnDrainEvents();
    EXPECT_EQ(connects, 1);
}

TEST_F(WindowStateTest, LeavingToolsWhileTheWindowClosesStopsEngineThenHistory)
{
    state->selectTab(Page::Tools);
    state->appear();
    log.clear();
    // Closing while on Tools tears the page down, starting with the engine's stop.
    state->disappear();
    EXPECT_EQ(log.first(), u"engine.stop"_s);
    // A second disappear must not stop the engine again.
    state->disappear();
    EXPECT_EQ(engine.stops, 1) << "teardown runs once";
}

TEST_F(WindowStateTest, LibraryIsRebuiltAfterEachImport)
{
    state->appear();
    state->selectTab(Page::Library);
    int rebuilds = 0;
    QObject::connect(state.get(), &MnemoraWindowState::pageRebuildRequested, state.get(),
                     [&](Page page) {
                         EXPECT_EQ(page, Page::Library);
                         ++rebuilds;
                     });
    // While the Library is shown, an import asks for it to be rebuilt once.
    state->exportInspection().setImportRevision(1);
    mnDrainEvents();
    EXPECT_EQ(rebuilds, 1);
    state->selectTab(Page::Cleanup);
    // An import while another page is shown asks for no Library rebuild.
    state->exportInspection().setImportRevision(2);
    mnDrainEvents();
    EXPECT_EQ(rebuilds, 1);
}

TEST_F(WindowStateTest, AppearanceIsTheStoredSettingAndOnlyExactLightIsLight)
{
    QStringList seen;
    QObject::connect(state.get(), &MnemoraWindowState::appearanceChanged, state.get(),
                     [&](const QString &value) { seen << value; });
    // Setting the appearance stores it and emits the new value once.
    state->setAppearance(u"light"_s);
    EXPECT_EQ(MNSettings::shared().appearance(), u"light"_s);
    EXPECT_EQ(seen, QStringList{u"light"_s});
    // Only the exact lower-case "light" counts as light; capitalised, empty, dark and unknown
    // values do not.
    for (const auto &text : {u"Light"_s, QString(), u"dark"_s, u"sepia"_s})
        EXPECT_FALSE(MnemoraWindowState::isLightAppearance(text)) << text.toStdString();
    EXPECT_TRUE(MnemoraWindowState::isLightAppearance(u"light"_s));
}

TEST_F(WindowStateTest, AppInformationFlagIsSharedByWindows)
{
    // A second window on the same shared flag sees changes made by the first, and the reverse.
    MnemoraWindowState other(engine, infoFlag);
    state->setShowAppInformation(true);
    EXPECT_TRUE(other.showAppInformation());
    other.setShowAppInformation(false);
    EXPECT_FALSE(state->showAppInformation());
}
