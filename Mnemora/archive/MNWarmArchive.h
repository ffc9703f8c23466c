#pragma once

#include "archive/MNArchiveOpening.h"
#include "core/MNExpected.h"

#include <QString>

class MNSqliteStatement;

// One query-only connection to the archive that a thread keeps between its
// reads, with the statements it has prepared: a read then pays neither the
// open (the schema parsed again) nor the preparation, and SQLite's page cache
// still holds the pages that earlier reads brought in.
//
// Every read goes through MNArchiveOpening's checks and its recovery of an
// interrupted write first, with the same refusals. The kept connection serves
// only while the path still names the file it opened (same device and inode):
// a file replaced, removed or put back gets a new connection. Writes to the
// same file (an import, a permanent delete, another process) need nothing of
// ours: the connection holds no lock between reads, and SQLite compares the
// file's change counter at the start of each read and drops its cache when
// another connection has written.
//
// A lease is one read: its statement is reset when the lease ends, which ends
// the read transaction. One lease at a time per thread; the connection never
// leaves its thread.
class MNWarmArchive
{
public:
    MNWarmArchive() = delete;

    using Refusal = MNArchiveOpening::Refusal;

    // Pages SQLite may keep for the kept connection: a conversation of the
    // largest size the sheet reads, with room to spare.
    static constexpr int pageCacheKiB = 32 * 1024;

    class Lease
    {
    public:
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&) = delete;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        ~Lease();

        MNSqliteStatement &statement() const { return *m_statement; }
        // The read failed: the connection is closed when the lease ends, so the
        // next read starts from a fresh open.
        void discard() { m_discard = true; }

    private:
        friend class MNWarmArchive;
        explicit Lease(MNSqliteStatement *statement) : m_statement(statement) {}

        MNSqliteStatement *m_statement = nullptr;
        bool m_discard = false;
    };

    // `sql` prepared on this thread's connection to databasePath, its
    // parameters cleared. A failed open or preparation is failedRead()'s refusal.
    static MNExpected<Lease, Refusal> statement(const QString &databasePath, const char *sql);

    // Connections this thread has opened so far.
    static qint64 connectionsOpened();
    // Closes this thread's connection, if any.
    static void close();
};
