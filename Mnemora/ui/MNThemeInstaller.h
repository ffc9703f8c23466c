#pragma once

class MNSettings;
class QApplication;

// Sets up the application's look: the Fusion-based button style, the 12-pixel
// system font, and the appearance from `settings`, followed on every change of
// the appearance setting so all open windows recolour at once. The app calls
// it once at start; installing again replaces the earlier follower.
class MNThemeInstaller
{
public:
    MNThemeInstaller() = delete;

    static void install(QApplication &application, MNSettings &settings);
};
