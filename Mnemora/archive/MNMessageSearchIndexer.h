#pragma once

#include <QString>

// Keeps the message-search index current in the background, one update at a
// time for the whole process. The catalogue asks after every reload (the
// window's start, each import's end, each permanent delete); a request for an
// archive whose update is already running is folded into one more after it, so
// the index follows the archive without holding up the window or the import
// report. Until an update has finished the search answers by its scan.
class MNMessageSearchIndexer
{
public:
    static void refresh(const QString &archivePath);
    // After a read of the index failed: the index is checked as a whole again
    // (and rebuilt when the check fails) before it is trusted.
    static void recheck(const QString &archivePath);

    // Waits until no build is running or queued: for tests and for shutdown.
    static void waitForIdle();
};
