#pragma once

// The desktop's open and save panels (Qt's own file dialog, carrying the
// panel's message line) and its modal questions (message boxes whose Escape
// answers only the cancel button). A panel or question whose view names no
// window belongs to the window in front. The app installs them at start, the
// tests' main too; until then MNPlatformServices cancels every panel and
// question.
class MNDesktopDialogs
{
public:
    MNDesktopDialogs() = delete;

    static void install();
};
