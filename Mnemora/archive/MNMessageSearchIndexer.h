#pragma once

#include <QString>

// Keeps the message-search index current in the background, one build at a time
// for the whole process. The catalogue asks after every reload (the window's
// start, each import's end, each permanent delete); a request for an archive
// whose build is already running is folded into one more check after it, so the
// index follows the archive without holding up the window or the import report.
// Until a build has finished the search answers by its scan.
class MNMessageSearchIndexer
{
public:
    static void refresh(const QString &archivePath);

    // Waits until no build is running or queued: for tests and for shutdown.
    static void waitForIdle();
};
