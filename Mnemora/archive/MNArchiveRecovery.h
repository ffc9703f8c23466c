#pragma once

#include <QString>

// Reading the databases the importer writes ("managed_messages.sqlite",
// "claude-memory.sqlite") while a writer is at work or after one was interrupted.
//
// A write interrupted by a crash, a power loss or kill -9 leaves a hot journal
// beside the file, which a read-only connection cannot roll back, so every read
// would fail although the data are intact. recoverInterruptedWrite() lets SQLite
// roll it back, and only when no writer can be at work: it holds the importer's
// lock for the duration (so no import can start), and SQLite itself rolls back
// only a journal whose writer holds no lock any more.
//
// importRunning() tells a read that failed because an import is writing from a
// damaged file: callers then say that an import runs, keep what they showed and
// read again once it has ended, instead of reporting the archive unreadable.
class MNArchiveRecovery
{
public:
    // Before a read: when a journal lies beside the database and the data
    // folder's import lock is free, opens the file read-write once (after the
    // checks the importer's files pass: a regular file, 0600, one link, in a
    // folder that is not a link) and reads it, which is what makes SQLite roll
    // back a hot journal. Otherwise, or when anything fails, does nothing: the
    // read then fails as it would have.
    static void recoverInterruptedWrite(const QString &databasePath);

    // Whether a journal lies beside the database that SQLite would play back: one
    // whose header has been written. A writer fills the header in only when it
    // syncs the journal, before its first change reaches the file, so a journal
    // with an empty header (a writer at work or killed early) leaves the file as
    // last committed.
    static bool hasHotJournal(const QString &databasePath);

    // Whether the import lock of the database's folder is held now.
    static bool importRunning(const QString &databasePath);

    static QString journalPath(const QString &databasePath);
};
