/*
 * Tests of the application object, run against the real service and settings. Each test clears the
 * window settings and marks the first-run welcome as seen, then builds a MnemoraApp over qApp and
 * opens windows with newWindow or the new-window menu action. It then waits with qWaitFor on the
 * engine, the cleanup, the catalogue or a paint recorded by an application-wide event filter. The
 * tests check the Polish menu and quitting, the once-per-process cleanup of an interrupted import,
 * the engine and information flag shared between windows, what the first frame contains and leaves
 * out, and that closing the last window ends the event loop.
 */
#include "app/MnemoraApp.h"

#include "app/MNNavigationTab.h"
#include "app/MNSharedFlag.h"
#include "app/MNWindowTestSupport.h"
#include "app/MnemoraEngine.h"
#include "app/MnemoraTopBar.h"
#include "app/MnemoraView.h"
#include "catalog/MnemoraRealCatalogState.h"
#include "catalog/MnemoraRealCatalogView.h"
#include "import/MNInterruptedImportCleanUp.h"
#include "import/MnemoraHistoryBrowser.h"
#include "platform/MNDataPaths.h"
#include "ui/MNInnerButtonStyle.h"
#include "ui/MNSymbol.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmapCache>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// The action is found by object name among the menu bar's descendants; the result is nullptr when
// there is none.
QAction *menuAction(QMainWindow *window, const QString &name)
{
    return window->menuBar()->findChild<QAction *>(name);
}

// Signal 0 sends nothing and only checks whether the process exists, so this returns false once
// the service process is gone.
bool processAlive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

} // namespace

TEST(MnemoraApp, MenuCommandsArePolishAndQuitStopsTheService)
{
    mnResetWindowSettings();
    // The flag is set before the app is built, so the welcome is already marked as seen when the
    // first window opens.
    MNSettings::shared().setFlag(MNSettings::Key::FirstRunWelcomeSeen, true);
    MnemoraApp app(*qApp);
    QMainWindow *window = app.newWindow();
    EXPECT_EQ(window->windowTitle(), u"Mnemora"_s);
    EXPECT_GE(window->centralWidget()->minimumWidth(), 760);
    EXPECT_GE(window->centralWidget()->minimumHeight(), 540);

    auto *about = menuAction(window, u"mn-menu-about"_s);
    auto *quit = menuAction(window, u"mn-menu-quit"_s);
    ASSERT_TRUE(about && quit);
    EXPECT_EQ(about->text(), u"O Mnemora…"_s);
    EXPECT_EQ(quit->text(), u"Zakończ Mnemora"_s);
    EXPECT_EQ(quit->shortcut(), QKeySequence(u"Ctrl+Q"_s));

    // The Conversations page started the service when the window appeared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.engine().isReady(); }, 10000));
    // The pid is kept while the engine is ready, so the process can still be polled after quitting
    // clears the engine's state.
    const auto pid = app.engine().serviceProcessId();
    ASSERT_TRUE(pid.has_value());
    // Readiness seen on the Conversations page connects the history browser.
    auto &history = MnemoraApp::viewOf(window)->state().history();
    // The history browser has no port until the page passes the engine's readiness on to it, so
    // the test waits up to two seconds and then compares both port and token with the engine's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.port().has_value(); }, 2000));
    EXPECT_EQ(history.port(), app.engine().port());
    EXPECT_EQ(history.token(), app.engine().token());

    quit->trigger();
    // Right after the quit action triggers, before any waiting, the engine is no longer ready and
    // has no port; only the process's exit is polled, for up to five seconds.
    EXPECT_FALSE(app.engine().isReady());
    EXPECT_FALSE(app.engine().port().has_value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processAlive(*pid); }, 5000))
        << "the service process is gone after quitting";
    mnResetWindowSettings();
}

TEST(MnemoraApp, TheCleanUpOfAnInterruptedImportRunsOnceAfterTheFirstWindowIsDrawn)
{
    mnResetWindowSettings();
    MNSettings::shared().setFlag(MNSettings::Key::FirstRunWelcomeSeen, true);
    MnemoraApp app(*qApp);
    MNInterruptedImportCleanUp &cleanUp = app.interruptedImportCleanUp();
    QMainWindow *first = app.newWindow();
    // Nothing has started by the time newWindow returns; the cleanup is then given up to a minute
    // to finish.
    EXPECT_FALSE(cleanUp.started()) << "not on the way to the first frame";
    ASSERT_TRUE(QTest::qWaitFor([&] { return cleanUp.finished(); }, 60000));
    // The spy is created only after the first run finished, so it counts only runs that a second
    // window might start.
    QSignalSpy started(&cleanUp, &MNInterruptedImportCleanUp::runStarted);
    menuAction(first, u"mn-menu-new-window"_s)->trigger();
    ASSERT_EQ(app.windows().size(), 2);
    // The 100 ms wait lets any queued start happen before the count is checked.
    QTest::qWait(100);
    EXPECT_EQ(started.count(), 0) << "once per process";
    mnResetWindowSettings();
}

TEST(MnemoraApp, EveryWindowSharesTheEngineAndTheInformationFlag)
{
    mnResetWindowSettings();
    MNSettings::shared().setFlag(MNSettings::Key::FirstRunWelcomeSeen, true);
    MnemoraApp app(*qApp);
    QMainWindow *first = app.newWindow();
    menuAction(first, u"mn-menu-new-window"_s)->trigger();
    ASSERT_EQ(app.windows().size(), 2);
    QMainWindow *second = app.windows().at(1);
    // The About action of the second window sets the app's shared flag, which the first window's
    // state reflects too. Both windows then present the sheet, and clearing the flag removes it
    // from both.
    menuAction(second, u"mn-menu-about"_s)->trigger();
    EXPECT_TRUE(app.showAppInformation().value());
    EXPECT_TRUE(MnemoraApp::viewOf(first)->state().showAppInformation());
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return MnemoraApp::viewOf(first)->presentedSheet() && MnemoraApp::viewOf(second)->presentedSheet();
    }));
    app.showAppInformation().setValue(false);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return !MnemoraApp::viewOf(first)->presentedSheet() && !MnemoraApp::viewOf(second)->presentedSheet();
    }));
    mnResetWindowSettings();
}

// A new window's first frame is drawn before the work it does not need: the
// page's start of the local service, the cleanup store's file (created on a
// first start) and the style's icon files all come after it.
TEST(MnemoraApp, TheFirstFrameComesBeforeTheServiceTheStoreAndTheIconFiles)
{
    mnResetWindowSettings();
    MNSettings::shared().setFlag(MNSettings::Key::FirstRunWelcomeSeen, true);
    // The cleanup store's file is removed so that the test can see whether it is created before or
    // after the first paint.
    QFile::remove(MNDataPaths::cleanupDatabasePath());
    MnemoraApp app(*qApp);

    // The filter records, at the first paint of any widget, the engine's phase, whether the
    // store's file exists, and how many icon files were read since the struct was built. It is
    // built after the app and before newWindow.
    struct AtFirstPaint : QObject
    {
        MnemoraApp *app = nullptr;
        int iconsBefore = MNInnerButtonStyle::standardIconsRead();
        std::optional<MnemoraDemoPhase> phase;
        bool storeExisted = false;
        int iconsRead = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && !phase && watched->isWidgetType()) {
                phase = app->engine().phase();
                storeExisted = QFile::exists(MNDataPaths::cleanupDatabasePath());
                iconsRead = MNInnerButtonStyle::standardIconsRead() - iconsBefore;
            }
            return false;
        }
    } firstPaint;
    firstPaint.app = &app;
    qApp->installEventFilter(&firstPaint);
    QMainWindow *window = app.newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The filter stays installed until the engine leaves idle, so the first paint cannot be
    // missed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.engine().phase() != MnemoraDemoPhase::idle; }, 5000));
    qApp->removeEventFilter(&firstPaint);

    // phase is set only inside the filter, so having a value proves that a paint happened.
    ASSERT_TRUE(firstPaint.phase.has_value()) << "the window painted";
    EXPECT_EQ(*firstPaint.phase, MnemoraDemoPhase::idle) << "the service started before the first frame";
    EXPECT_FALSE(firstPaint.storeExisted) << "the cleanup store was created before the first frame";
    EXPECT_EQ(firstPaint.iconsRead, 0) << "icon files read before the first frame";
    // Right after it, all of it.
    EXPECT_TRUE(QTest::qWaitFor([] { return QFile::exists(MNDataPaths::cleanupDatabasePath()); }, 5000));
    EXPECT_TRUE(app.engine().serviceProcessId().has_value());
    delete window;
    mnResetWindowSettings();
}

// A new window's first frame is its shell: the top bar, with the Conversations
// tab chosen, over the empty canvas. The page, its widgets and its symbols come
// right after that frame, and the window then looks as one built whole.
TEST(MnemoraApp, TheFirstFrameIsTheWindowShellAndThePageComesRightAfterIt)
{
    mnResetWindowSettings();
    MNSettings::shared().setFlag(MNSettings::Key::FirstRunWelcomeSeen, true);
    MnemoraApp app(*qApp);
    // Every symbol is drawn anew, so each one the first frame draws is counted.
    QPixmapCache::clear();

    struct AtFirstPaint : QObject
    {
        int symbolsBefore = MNSymbol::renderings();
        bool painted = false;
        // pageBuilt and catalogue start as true, so the false checks below pass only if the filter
        // actually ran and found no page or catalogue.
        bool pageBuilt = true;
        bool catalogue = true;
        bool conversationsTabChosen = false;
        int widgets = 0;
        int symbols = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && !painted && watched->isWidgetType()) {
                painted = true;
                QWidget *window = static_cast<QWidget *>(watched)->window();
                auto *view = qobject_cast<MnemoraView *>(static_cast<QMainWindow *>(window)->centralWidget());
                pageBuilt = view && view->currentPage();
                catalogue = window->findChild<MnemoraRealCatalogView *>() != nullptr;
                conversationsTabChosen =
                    view && view->topBar()->tab(MnemoraWindowState::Page::Conversations)->isSelected();
                // The widgets and symbols at the first paint are counted here, to be compared with
                // the finished window later.
                widgets = int(window->findChildren<QWidget *>().size());
                symbols = MNSymbol::renderings() - symbolsBefore;
            }
            return false;
        }
    } firstPaint;
    qApp->installEventFilter(&firstPaint);
    QMainWindow *window = app.newWindow();
    MnemoraView *view = MnemoraApp::viewOf(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstPaint.painted; }, 5000));
    qApp->removeEventFilter(&firstPaint);

    EXPECT_FALSE(firstPaint.pageBuilt) << "the page was built before the first frame";
    EXPECT_FALSE(firstPaint.catalogue);
    EXPECT_TRUE(firstPaint.conversationsTabChosen);
    // The top bar's own: six tabs, Import, the two appearance symbols, information.
    EXPECT_LE(firstPaint.symbols, 10) << "the page's symbols were drawn before the first frame";

    // Right after it: the Conversations page, whose widgets are all the first
    // frame did not have.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<MnemoraRealCatalogView *>() != nullptr; }, 5000));
    ASSERT_TRUE(view->currentPage());
    EXPECT_EQ(view->currentPage()->objectName(), u"mn-conversations-page"_s);
    // The page's descendants plus the page itself. If the window now has 50 widgets and the page
    // has 30 descendants, pageWidgets is 31 and the first frame must have had exactly 19.
    const int pageWidgets = int(view->currentPage()->findChildren<QWidget *>().size()) + 1;
    EXPECT_EQ(firstPaint.widgets, int(window->findChildren<QWidget *>().size()) - pageWidgets);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<MnemoraRealCatalogView *>()->state().loaded(); }, 5000));
    // Once the catalogue has loaded, more symbols have been rendered than at the first frame, so
    // the page's symbols came later.
    EXPECT_GT(MNSymbol::renderings() - firstPaint.symbolsBefore, firstPaint.symbols);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.engine().phase() != MnemoraDemoPhase::idle; }, 5000))
        << "the page starts the service once it is built";
    delete window;
    mnResetWindowSettings();
}

TEST(MnemoraApp, ClosingTheLastWindowQuitsAndStopsTheService)
{
    mnResetWindowSettings();
    MNSettings::shared().setFlag(MNSettings::Key::FirstRunWelcomeSeen, true);
    MnemoraApp app(*qApp);
    QMainWindow *window = app.newWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.engine().isReady(); }, 10000));
    const auto pid = app.engine().serviceProcessId();
    ASSERT_TRUE(pid.has_value());

    bool timedOut = false;
    // A zero-delay timer queues the close, so it runs inside the event loop started below.
    QTimer::singleShot(0, window, &QWidget::close);
    // The guard dies with this test: a timer owned by the application would
    // fire ten seconds later into a later test, writing to this dead frame.
    QTimer guard;
    // The guard is a ten-second ceiling: on timeout it marks the failure and quits the loop, so
    // the test cannot hang.
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    guard.start(10000);
    // exec returns when closing the last window ends the loop. After that the engine must be
    // stopped and its process gone within five seconds.
    QApplication::exec();
    EXPECT_FALSE(timedOut) << "closing the last window ends the event loop";
    EXPECT_FALSE(app.engine().isReady());
    EXPECT_FALSE(app.engine().serviceProcessId().has_value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processAlive(*pid); }, 5000));
    mnResetWindowSettings();
}
