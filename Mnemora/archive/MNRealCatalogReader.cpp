#include "archive/MNRealCatalogReader.h"

#include "archive/MNArchiveRecovery.h"
#include "archive/MNSqliteConnection.h"
#include "platform/MNDataPaths.h"
#include "platform/MNFileSafety.h"

#include <QSet>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

const QString MNRealCatalogReader::untitled = u"(bez tytułu)"_s;

namespace {

// The database orders the rows; untitled rows keep the place of their NULL or
// empty title, at the top.
constexpr const char *catalogStatement =
    "SELECT id, title, 0 AS in_archive, 1 AS in_local_catalog,\n"
    "           0 AS capture_count, 0 AS snapshot_count\n"
    "    FROM conversations\n"
    "    ORDER BY title COLLATE NOCASE, id";

} // namespace

MNExpected<QList<MNRealEntry>, MNRealCatalogReader::Failure> MNRealCatalogReader::load()
{
    return load(MNDataPaths::archiveDatabasePath());
}

bool MNRealCatalogReader::archiveExists()
{
    return archiveExists(MNDataPaths::archiveDatabasePath());
}

bool MNRealCatalogReader::archiveExists(const QString &archivePath)
{
    return MNFileSafety::inspect(archivePath).exists;
}

MNExpected<QList<MNRealEntry>, MNRealCatalogReader::Failure>
MNRealCatalogReader::load(const QString &archivePath)
{
    const MNFileAttributes attributes = MNFileSafety::inspect(archivePath);
    if (!attributes.exists)
        return Failure::unavailable;
    if (attributes.isSymlink)
        return Failure::unsafePath;

    MNArchiveRecovery::recoverInterruptedWrite(archivePath);
    const auto failed = [&archivePath] {
        return MNArchiveRecovery::importRunning(archivePath) ? Failure::importRunning : Failure::sqlite;
    };
    MNSqliteConnection db = MNSqliteConnection::openQueryOnly(archivePath);
    if (!db.isValid())
        return failed();
    MNSqliteStatement statement = db.prepare(catalogStatement);
    if (!statement.isValid())
        return failed();

    QList<MNRealEntry> entries;
    {
        // Reserved once: the list of 100,000 rows is otherwise regrown many times.
        MNSqliteStatement count = db.prepare("SELECT count(*) FROM conversations");
        if (count.isValid() && count.step() == SQLITE_ROW)
            entries.reserve(qsizetype(qBound(qint64(0), count.int64(0), qint64(10'000'000))));
    }
    for (;;) {
        const int rc = statement.step();
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            return failed();
        const std::optional<QString> id = statement.text(0);
        if (!id || id->isEmpty())
            return Failure::incorrectCount;
        const std::optional<QString> title = statement.text(1);
        MNRealEntry entry;
        entry.id = *id;
        entry.title = title && !title->isEmpty() ? *title : untitled;
        entry.archived = statement.int32(2) != 0;
        entry.local = statement.int32(3) != 0;
        entry.captures = statement.int32(4);
        entry.snapshots = statement.int32(5);
        entries.append(std::move(entry));
    }

    QSet<QString> ids;
    ids.reserve(entries.size());
    for (const MNRealEntry &entry : std::as_const(entries))
        ids.insert(entry.id);
    if (ids.size() < entries.size())
        return Failure::incorrectCount;
    return entries;
}
