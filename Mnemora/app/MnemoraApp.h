#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class MNInterruptedImportCleanUp;
class MNSharedFlag;
class MnemoraEngine;
class MnemoraEngineControl;
class MnemoraView;
class QApplication;
class QMainWindow;

// The application controller: the one engine of the process, the information
// flag every window shares, the appearance applied to every window, the menu
// commands and the windows themselves. Closing the last window quits, and
// quitting stops the engine.
class MnemoraApp : public QObject
{
    Q_OBJECT
public:
    explicit MnemoraApp(QApplication &application, QObject *parent = nullptr);
    ~MnemoraApp() override;

    MnemoraEngine &engine() const { return *m_engine; }
    MNSharedFlag &showAppInformation() const { return *m_showAppInformation; }
    // Runs once, after the first window's first frame.
    MNInterruptedImportCleanUp &interruptedImportCleanUp() const { return *m_cleanUp; }

    // Opens a further window (also the first one), shown on the Conversations page.
    QMainWindow *newWindow();
    QList<QMainWindow *> windows() const;
    static MnemoraView *viewOf(QMainWindow *window);

    // "Zakończ Mnemora": ends the application; the engine stops on the way out.
    void quit();

private:
    void installMenu(QMainWindow *window);

    MnemoraEngine *m_engine;
    MnemoraEngineControl *m_engineControl;
    MNSharedFlag *m_showAppInformation;
    MNInterruptedImportCleanUp *m_cleanUp;
    QList<QPointer<QMainWindow>> m_windows;
};
