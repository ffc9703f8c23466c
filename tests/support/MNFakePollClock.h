#pragma once

#include <QtGlobal>

// The fake clock of every suite: the timers of the tunnel status poll wait on
// it instead of the event loop, so nothing in a test waits for real seconds
// and a poll only moves when a test moves the clock.
class MNFakePollClock
{
public:
    // Installed by the test main before any test runs.
    static void install();
    static qint64 now();
    // Moves the clock on, firing every timer that falls due, in order of time.
    static void advance(int milliseconds);
    // Timers waiting to fire.
    static int pending();
};
