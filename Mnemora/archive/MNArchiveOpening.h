#pragma once

#include "core/MNExpected.h"
#include "core/MNSqliteConnection.h"
#include "platform/MNFileSafety.h"

#include <QString>

// The one way the archive's readers open it for a read: what lies at the path
// is inspected (without following a link), an interrupted write is recovered
// (MNArchiveRecovery), then the file is opened query-only. A failure to open,
// and any later failure of the read, counts as the running import's while the
// data folder's import lock is held, else as the file's.
class MNArchiveOpening
{
public:
    MNArchiveOpening() = delete;

    enum class Refusal {
        missing,         // nothing at the path
        link,            // a symbolic link (dangling or not)
        notRegularFile,  // a folder or another kind of file
        unreadable,      // the open, or a read after it, failed with no import at work
        importRunning,   // ... while an import holds the data folder's lock
    };

    static MNExpected<MNSqliteConnection, Refusal> forQuery(const QString &databasePath);

    // forQuery's checks of what lies at the path and its recovery of an
    // interrupted write, without the open: the attributes of the file that a
    // connection opened now would read.
    static MNExpected<MNFileAttributes, Refusal> checkForQuery(const QString &databasePath);

    // Why a read of the opened file failed: importRunning or unreadable.
    static Refusal failedRead(const QString &databasePath);
};
