/*
 * Permanently removes conversations from the archive database and reads back the registry of
 * removed ids. `purge` checks the confirmation and the id set, then opens the file through
 * `connect`, which runs the file-safety checks, opens with no-follow and applies the shared busy
 * time-out. It then turns on foreign keys and secure delete and, inside one transaction, deletes
 * each conversation's nodes and row and adds the node count to `deleted_threads`. `deletedIDs`
 * rolls back an interrupted write, opens read-only with the shorter reader time-out and collects
 * every registered thread id. A failed database step is reported as `importRunning` when an import
 * holds the lock, else as `database`.
 */
#include "archive/MNPermanentDeleteEngine.h"

#include "archive/MNArchiveRecovery.h"
#include "core/MNSqliteTransaction.h"
#include "platform/MNDataPaths.h"
#include "platform/MNFileSafety.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <limits>

namespace {

// Both deletes bind the conversation id as parameter 1; `execute` returns the rows each one
// changed.
constexpr const char *deleteNodes = "DELETE FROM nodes WHERE conversation_id=?";
constexpr const char *deleteConversation = "DELETE FROM conversations WHERE id=?";
// A repeated thread id adds to its earlier count: removing 3 nodes and later 2 more under the same
// id leaves `removed_nodes` at 5. Parameter 2 is the node count returned by `deleteNodes`.
constexpr const char *registryUpsert =
    "INSERT INTO deleted_threads(thread_id, removed_nodes)\n"
    "VALUES (?, ?)\n"
    "ON CONFLICT(thread_id) DO UPDATE SET\n"
    "    removed_nodes = deleted_threads.removed_nodes + excluded.removed_nodes";

// Atomic, so a value set by `setBusyTimeoutMs` on one thread is read without a data race by a
// `connect` on another; each `connect` reads it once.
std::atomic<int> deleteBusyTimeoutMs = MNPermanentDeleteEngine::defaultBusyTimeoutMs;

// An import that holds the archive locked past the busy time-out is no fault of
// the archive: the caller says so instead of reporting the deletion unconfirmed.
MNPermanentDeleteEngine::Failure databaseFailure(const QString &archivePath)
{
    return MNArchiveRecovery::importRunning(archivePath) ? MNPermanentDeleteEngine::Failure::importRunning
                                                         : MNPermanentDeleteEngine::Failure::database;
}

// Ascending by code point after canonical composition; UTF-8 byte order is code
// point order, which UTF-16 order is not.
QList<QString> sortedIds(const QSet<QString> &ids)
{
    // The set has no order of its own; sorting fixes the order of statements for a given set.
    // UTF-16 order differs for U+FFFD and U+1F600: the surrogate 0xD83D sorts first, while in
    // UTF-8 EF sorts before F0, as code points do.
    QList<QString> sorted(ids.cbegin(), ids.cend());
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return a.normalized(QString::NormalizationForm_C).toUtf8()
            < b.normalized(QString::NormalizationForm_C).toUtf8();
    });
    return sorted;
}

} // namespace

int MNPermanentDeleteEngine::busyTimeoutMs()
{
    return deleteBusyTimeoutMs;
}

void MNPermanentDeleteEngine::setBusyTimeoutMs(int milliseconds)
{
    deleteBusyTimeoutMs = milliseconds;
}

MNExpected<MNSqliteConnection, MNPermanentDeleteEngine::Failure>
MNPermanentDeleteEngine::connect(int flags, const QString &archivePath)
{
    // The folder is taken from the absolute path, so a relative `archivePath` still yields its
    // real parent folder.
    const MNFileAttributes folder = MNFileSafety::inspect(QFileInfo(archivePath).absolutePath());
    const MNFileAttributes file = MNFileSafety::inspect(archivePath);
    if (!folder.exists || !file.exists)
        return Failure::fileSystem;
    // The mode must be exactly 0600, so 0644 or 0400 is refused; a second hard link to the file is
    // refused too.
    if (folder.isSymlink || file.isSymlink || !file.isRegular || file.linkCount != 1
        || file.permissions != 0600)
        return Failure::unsafePath;

    // NOFOLLOW: a link put at the path after the checks makes the open fail.
    MNSqliteConnection db =
        MNSqliteConnection::open(QFile::encodeName(archivePath), flags | SQLITE_OPEN_NOFOLLOW);
    if (!db.isValid())
        return Failure::database;
    // Set at each open from the shared value; `deletedIDs` replaces it afterwards with the
    // reader's time-out.
    db.setBusyTimeout(deleteBusyTimeoutMs);
    return db;
}

MNExpected<qint64, MNPermanentDeleteEngine::Failure>
MNPermanentDeleteEngine::execute(const char *sql, const QString &id, std::optional<qint64> count,
                                 MNSqliteConnection &db)
{
    MNSqliteStatement statement = db.prepare(sql);
    if (!statement.isValid() || !statement.bindText(1, id))
        return Failure::database;
    if (count) {
        // Checked before narrowing to `int`, so a count of 2^31 is refused instead of being bound
        // as a negative number.
        if (*count < 0 || *count > std::numeric_limits<qint32>::max())
            return Failure::database;
        if (!statement.bindInt(2, int(*count)))
            return Failure::database;
    }
    // A single step must end in `SQLITE_DONE`; a statement that yields a row counts as a failure.
    if (statement.step() != SQLITE_DONE)
        return Failure::database;
    return db.changes();
}

MNExpected<MNPermanentDeleteEngine::Removed, MNPermanentDeleteEngine::Failure>
MNPermanentDeleteEngine::purge(const QSet<QString> &conversationIds, bool explicitlyConfirmed)
{
    return purge(conversationIds, explicitlyConfirmed, MNDataPaths::archiveDatabasePath());
}

MNExpected<MNPermanentDeleteEngine::Removed, MNPermanentDeleteEngine::Failure>
MNPermanentDeleteEngine::purge(const QSet<QString> &conversationIds, bool explicitlyConfirmed,
                               const QString &archivePath)
{
    // Checked before the id set and before any file access, so an unconfirmed call never touches
    // the disk.
    if (!explicitlyConfirmed)
        return Failure::notConfirmed;
    // An empty set or an empty id is a bad id set, refused before the file is opened.
    if (conversationIds.isEmpty() || conversationIds.contains(QString()))
        return Failure::database;

    auto connected = connect(SQLITE_OPEN_READWRITE, archivePath);
    if (!connected)
        return connected.failure();
    MNSqliteConnection db = std::move(connected).value();
    // SQLite leaves foreign keys off on each new connection, so they are enabled here on every
    // open; `secure_delete` overwrites deleted content in the file.
    if (!db.exec("PRAGMA foreign_keys=ON; PRAGMA secure_delete=ON;"))
        return databaseFailure(archivePath);

    MNSqliteTransaction transaction(db);
    if (!transaction.isActive())
        return databaseFailure(archivePath);

    Removed removed;
    // Nodes are deleted first, so their count is known before the conversation row goes.
    for (const QString &id : sortedIds(conversationIds)) {
        const auto nodes = execute(deleteNodes, id, std::nullopt, db);
        if (!nodes)
            return databaseFailure(archivePath);
        const auto conversations = execute(deleteConversation, id, std::nullopt, db);
        if (!conversations)
            return databaseFailure(archivePath);
        // Runs for every id, even one with no rows: such an id is still registered, with 0 added
        // to its count.
        if (!execute(registryUpsert, id, *nodes, db))
            return databaseFailure(archivePath);
        // Totals cover the whole set: two ids with 4 and 6 nodes give `nodes` 10.
        removed.nodes += *nodes;
        removed.conversations += *conversations;
    }
    // Until this commit succeeds, none of the deletions or registry updates are committed, and no
    // `Removed` is returned.
    if (!transaction.commit())
        return databaseFailure(archivePath);
    return removed;
}

MNExpected<QSet<QString>, MNPermanentDeleteEngine::Failure> MNPermanentDeleteEngine::deletedIDs()
{
    return deletedIDs(MNDataPaths::archiveDatabasePath());
}

MNExpected<QSet<QString>, MNPermanentDeleteEngine::Failure>
MNPermanentDeleteEngine::deletedIDs(const QString &archivePath)
{
    // Read-only, so a hot journal an interrupted writer left must be rolled back first.
    MNArchiveRecovery::recoverInterruptedWrite(archivePath);
    // The read-only open goes through the same file checks as a removal.
    auto connected = connect(SQLITE_OPEN_READONLY, archivePath);
    if (!connected)
        return connected.failure();
    MNSqliteConnection db = std::move(connected).value();
    // A read need not wait as long as a removal: the catalogue reads the
    // registry on the main thread before every load.
    db.setBusyTimeout(MNSqliteConnection::readerBusyTimeoutMs());
    MNSqliteStatement statement = db.prepare("SELECT thread_id FROM deleted_threads");
    if (!statement.isValid())
        return databaseFailure(archivePath);

    QSet<QString> ids;
    for (;;) {
        const int rc = statement.step();
        if (rc == SQLITE_DONE)
            return ids;
        // Any code other than a row or done, such as a busy time-out, is classified by the import
        // lock.
        if (rc != SQLITE_ROW)
            return databaseFailure(archivePath);
        std::optional<QString> id = statement.text(0);
        // A NULL `thread_id` returns `database` directly, without the lock check that step
        // failures get.
        if (!id)
            return Failure::database;
        // Ids collapse in the set, so a repeated `thread_id` appears once.
        ids.insert(std::move(*id));
    }
}
