#pragma once

#include "core/MNExpected.h"
#include "core/MNSqliteConnection.h"

#include <QSet>
#include <QString>

#include <optional>

// The only writer of the archive: removes conversations and their nodes in one
// transaction and keeps the deletion registry (deleted_threads) in the same file.
// Before any open, read-write or read-only, the file and its folder must be what
// the importer leaves: a regular file, 0600, one hard link, in a folder that is
// not a link. Stateless; synchronous on the caller's thread.
class MNPermanentDeleteEngine
{
public:
    enum class Failure {
        unsafePath,    // a check refused the file or its folder
        database,      // an open, statement or transaction failed, or a bad id set
        notConfirmed,  // the removal was not explicitly confirmed
        fileSystem,    // the file or its folder could not be examined (missing, no access)
        importRunning, // a database step failed while an import holds the data folder's lock
    };

    struct Removed
    {
        qint64 conversations = 0;
        qint64 nodes = 0;
        friend bool operator==(const Removed &, const Removed &) = default;
    };

    // How long a deletion waits for a lock another connection holds (a reader's
    // moment, an import's merge) before it fails; tests make it short.
    static constexpr int defaultBusyTimeoutMs = 5000;
    static int busyTimeoutMs();
    static void setBusyTimeoutMs(int milliseconds);

    static MNExpected<Removed, Failure> purge(const QSet<QString> &conversationIds, bool explicitlyConfirmed);
    static MNExpected<Removed, Failure> purge(const QSet<QString> &conversationIds, bool explicitlyConfirmed,
                                              const QString &archivePath);

    static MNExpected<QSet<QString>, Failure> deletedIDs();
    static MNExpected<QSet<QString>, Failure> deletedIDs(const QString &archivePath);

    // The file-safety checks, then an open of the plain path with flags (plus
    // SQLITE_OPEN_NOFOLLOW) and the busy time-out.
    static MNExpected<MNSqliteConnection, Failure> connect(int flags, const QString &archivePath);

    // Runs sql once with id bound to parameter 1 and, when given, count (0 to
    // INT32_MAX) to parameter 2; on success returns the rows the statement
    // itself changed.
    static MNExpected<qint64, Failure> execute(const char *sql, const QString &id, std::optional<qint64> count,
                                               MNSqliteConnection &db);
};
