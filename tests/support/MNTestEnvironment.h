#pragma once

#include <QProcessEnvironment>
#include <QString>

class QWidget;

// The process-wide test environment: a temporary HOME / XDG_DATA_HOME (and
// XDG_RUNTIME_DIR where none is set), a temporary settings file and the build
// tree's resource root. Everything lies in one temporary folder that goes when
// the process ends normally.
class MNTestEnvironment
{
public:
    // Before QApplication exists: environment variables only.
    static void prepareProcess();
    // After QApplication exists: settings and resources.
    static void prepareApplication();
    static void cleanup();

    // Empties the temporary settings file (tests that read settings call it first).
    static void resetSettings();
    // Points the resources back at the build tree after a test used its own root.
    static void resetResources();

    // The temporary folder that stands for the user's home.
    static QString home();
    // The data folder the program would use ($XDG_DATA_HOME/pl.telvik.mnemora.beta).
    static QString dataHome();
    // The throw-away INI file behind MNSettings::shared().
    static QString settingsFile();
    static QString sourceResources();
    static QString buildResources();
    // The system interpreter the build links into the resources.
    static QString python3();

    // The environment for a child that runs this test executable again: its
    // temporary folder lies inside this process's own, so what the child cannot
    // remove itself (it is killed, or ends by _exit) goes with this process's.
    static QProcessEnvironment childEnvironment();

    // Where tests keep the screens they draw: $MNEMORA_SCREENSHOTS when set (to
    // look at them), else a folder inside this process's temporary root. Never
    // the source tree.
    static QString screenshotFolder();
    // Saves the widget as drawn now to `name` in that folder; returns the file's path.
    static QString saveScreenshot(QWidget *widget, const QString &name);
};
