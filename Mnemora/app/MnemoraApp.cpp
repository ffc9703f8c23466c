/*
 * Creates the process-wide objects, all parented to this controller: the engine, the control
 * wrapped around it, the shared information flag and the interrupted-import cleanup. The
 * constructor names the application, installs the theme and dialogs, and ties quitting to stopping
 * the engine. newWindow builds each window with its view, menu and size, and tracks it through a
 * QPointer, so a window deleted on close turns into a null entry. windows() skips those null
 * entries. The destructor deletes the windows still open before it stops the engine.
 */
#include "app/MnemoraApp.h"

#include "app/MNSharedFlag.h"
#include "app/MnemoraEngine.h"
#include "app/MnemoraEngineControl.h"
#include "app/MnemoraView.h"
#include "import/MNInterruptedImportCleanUp.h"
#include "platform/MNDesktopDialogs.h"
#include "platform/MNSettings.h"
#include "ui/MNTheme.h"
#include "ui/MNThemeInstaller.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

using namespace Qt::StringLiterals;

MnemoraApp::MnemoraApp(QApplication &application, QObject *parent)
    : QObject(parent)
    , m_engine(new MnemoraEngine(this))
    , m_engineControl(new MnemoraEngineControl(*m_engine, this))
    , m_showAppInformation(new MNSharedFlag(this))
    , m_cleanUp(new MNInterruptedImportCleanUp(this))
{
    QApplication::setApplicationName(u"Mnemora"_s);
    QApplication::setApplicationDisplayName(u"Mnemora"_s);
    MNThemeInstaller::install(application, MNSettings::shared());
    MNDesktopDialogs::install();
    // A Linux application without windows cannot be reached: the last window
    // closing quits, and quitting stops the engine.
    application.setQuitOnLastWindowClosed(true);
    // The engine stops when the event loop ends, whether that came from the last window closing or
    // from quit().
    connect(&application, &QCoreApplication::aboutToQuit, m_engine, &MnemoraEngine::stop);
}

MnemoraApp::~MnemoraApp()
{
    // Entries for windows already closed are null here, and deleting a null pointer does nothing.
    for (const auto &window : std::as_const(m_windows))
        delete window.data();
    m_engine->stop();
}

QMainWindow *MnemoraApp::newWindow()
{
    // The window has no parent. WA_DeleteOnClose frees it when it closes, which turns its entry in
    // m_windows to null.
    auto *window = new QMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(u"Mnemora"_s);
    // The window's first frame is its shell; the page is built right after it.
    auto *view = new MnemoraView(*m_engineControl, *m_showAppInformation, window,
                                 MnemoraView::FirstPage::afterFirstFrame);
    // Every window's view hears each notice from the one shared engine control.
    connect(m_engineControl, &MnemoraEngineControl::notice, view, &MnemoraView::engineChanged);
    window->setCentralWidget(view);
    installMenu(window);
    // Room for the wide top bar where the screen has it.
    QSize size(1440, 820);
    // Example: on a 1280×800 free area the size becomes 1240×760. On a 700×500 area it becomes
    // 660×460, and expandedTo then raises it to the minimum of 760×540.
    if (const QScreen *screen = window->screen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(40, 40));
    window->resize(size.expandedTo(QSize(760, 540)));
    // Null entries are dropped before appending, so windows that have closed do not pile up in the
    // list.
    m_windows.removeAll(nullptr);
    m_windows.append(window);
    window->show();
    // What an interrupted import left is removed in the background, once the
    // first window is on screen.
    m_cleanUp->startAfterFirstFrame(view);
    return window;
}

QList<QMainWindow *> MnemoraApp::windows() const
{
    QList<QMainWindow *> open;
    for (const auto &window : m_windows)
        if (window)
            open.append(window.data());
    return open;
}

MnemoraView *MnemoraApp::viewOf(QMainWindow *window)
{
    // Returns null for a null window or when the central widget is not a MnemoraView.
    return window ? qobject_cast<MnemoraView *>(window->centralWidget()) : nullptr;
}

void MnemoraApp::quit()
{
    // aboutToQuit calls stop() again afterwards. With no child and nothing held, that second call
    // emits nothing.
    m_engine->stop();
    QCoreApplication::quit();
}

void MnemoraApp::installMenu(QMainWindow *window)
{
    // The menu titles are Polish whatever the window's language.
    auto *menu = window->menuBar()->addMenu(u"Mnemora"_s);
    auto *newWindowAction = menu->addAction(u"Nowe okno"_s);
    newWindowAction->setObjectName(u"mn-menu-new-window"_s);
    newWindowAction->setShortcut(QKeySequence::New);
    connect(newWindowAction, &QAction::triggered, this, [this] { newWindow(); });
    auto *about = menu->addAction(u"O Mnemora…"_s);
    about->setObjectName(u"mn-menu-about"_s);
    about->setMenuRole(QAction::AboutRole);
    // Choosing this while the flag is already set emits nothing, because setValue ignores a value
    // that does not change.
    connect(about, &QAction::triggered, this, [this] { m_showAppInformation->setValue(true); });
    menu->addSeparator();
    auto *quitAction = menu->addAction(u"Zakończ Mnemora"_s);
    quitAction->setObjectName(u"mn-menu-quit"_s);
    quitAction->setMenuRole(QAction::QuitRole);
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Ctrl+Q is bound per window, so each window's own action handles it while that window is
    // active.
    quitAction->setShortcutContext(Qt::WindowShortcut);
    connect(quitAction, &QAction::triggered, this, &MnemoraApp::quit);
}
