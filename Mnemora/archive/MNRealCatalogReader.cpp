/*
 * Reads the archive's conversation catalogue into `MNRealEntry` rows. Every read opens through
 * `openArchive`, which maps `MNArchiveOpening` refusals onto this class's failures. `readRows`
 * then steps the ordered catalogue statement, gives untitled rows a shared title and rejects empty
 * or repeated ids. `load` reads every row. `loadFirst` reads the first `limit` rows, the table's
 * row count and which probed ids exist, inside one `BEGIN`, so all three reflect one state. Failed
 * steps go through `readFailure`, which yields `importRunning` while an import holds the lock and
 * `sqlite` otherwise.
 */
#include "archive/MNRealCatalogReader.h"

#include "archive/MNArchiveOpening.h"
#include "core/MNSqliteConnection.h"
#include "platform/MNDataPaths.h"
#include "platform/MNFileSafety.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <utility>
#include <vector>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

// One string whatever the language setting; it is stored in each entry in place of the missing
// title.
const QString MNRealCatalogReader::untitled = u"(bez tytułu)"_s;

namespace {

// The database orders the rows; untitled rows keep the place of their NULL or
// empty title, at the top.
constexpr const char *catalogStatement =
    "SELECT id, title, 0 AS in_archive, 1 AS in_local_catalog,\n"
    "           0 AS capture_count, 0 AS snapshot_count\n"
    "    FROM conversations\n"
    "    ORDER BY title COLLATE NOCASE, id";

// Whether two rows share one id. Sorting (hash, row) pairs needs one
// allocation, where a set of 100,000 strings needs one per node; rows whose
// hashes are equal are compared as strings, so a collision is never taken for
// a repeat.
bool hasRepeatedId(const QList<MNRealEntry> &entries)
{
    // Each key pairs an id's hash with its row index, so the sort moves small pairs, not entries.
    std::vector<std::pair<size_t, qsizetype>> keys;
    keys.reserve(size_t(entries.size()));
    for (qsizetype row = 0; row < entries.size(); ++row)
        keys.emplace_back(qHash(entries.at(row).id), row);
    // Ties on the hash are broken by the id itself, so equal ids end up adjacent. Take ids A, B, A
    // all with hash h: sorting by hash alone could leave B between the two As, but sorting by id
    // gives A, A, B.
    std::sort(keys.begin(), keys.end(), [&entries](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first < b.first;
        return entries.at(a.second).id < entries.at(b.second).id;
    });
    // Starts at 1, so an empty or one-row list returns false without comparing.
    for (size_t i = 1; i < keys.size(); ++i) {
        if (keys[i].first == keys[i - 1].first && entries.at(keys[i].second).id == entries.at(keys[i - 1].second).id)
            return true;
    }
    return false;
}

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
    // Tests presence only, with no open, so a file SQLite cannot read still counts as present.
    return MNFileSafety::inspect(archivePath).exists;
}

namespace {

using Failure = MNRealCatalogReader::Failure;

// Opens the archive for one read, with the checks every read makes first.
MNExpected<MNSqliteConnection, Failure> openArchive(const QString &archivePath)
{
    auto opened = MNArchiveOpening::forQuery(archivePath);
    if (opened)
        return std::move(opened).value();
    // Every refusal maps to a failure; `unreadable` leaves the switch and becomes `sqlite`.
    switch (opened.failure()) {
    case MNArchiveOpening::Refusal::missing:
        return Failure::unavailable;
    case MNArchiveOpening::Refusal::link:
        return Failure::unsafePath;
    case MNArchiveOpening::Refusal::notRegularFile:
        // What SQLite cannot open either, so the read fails as any other.
        return MNRealCatalogReader::readFailure(archivePath);
    case MNArchiveOpening::Refusal::importRunning:
        return Failure::importRunning;
    case MNArchiveOpening::Refusal::unreadable:
        break;
    }
    return Failure::sqlite;
}

// Steps the catalogue's statement (all rows, or the first `limit`) into entries.
std::optional<Failure> readRows(MNSqliteConnection &db, const QString &archivePath, std::optional<int> limit,
                                QList<MNRealEntry> &entries)
{
    // The limit is bound as parameter 1 rather than spliced into the SQL text.
    const QByteArray sql = limit ? QByteArray(catalogStatement) + " LIMIT ?1" : QByteArray(catalogStatement);
    MNSqliteStatement statement = db.prepare(sql.constData());
    if (!statement.isValid() || (limit && !statement.bindInt(1, *limit)))
        return MNRealCatalogReader::readFailure(archivePath);
    if (limit) {
        entries.reserve(*limit);
    } else {
        // Reserved once: the list of 100,000 rows is otherwise regrown many times.
        MNSqliteStatement count = db.prepare("SELECT count(*) FROM conversations");
        // A failed count only skips the reservation; the read itself goes on.
        if (count.isValid() && count.step() == SQLITE_ROW)
            entries.reserve(qsizetype(qBound(qint64(0), count.int64(0), qint64(10'000'000))));
    }
    for (;;) {
        const int rc = statement.step();
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            return MNRealCatalogReader::readFailure(archivePath);
        const std::optional<QString> id = statement.text(0);
        // A NULL or empty id fails the whole read; the row is not skipped.
        if (!id || id->isEmpty())
            return Failure::incorrectCount;
        const std::optional<QString> title = statement.text(1);
        MNRealEntry entry;
        entry.id = *id;
        entry.title = title && !title->isEmpty() ? *title : MNRealCatalogReader::untitled;
        // Columns 2 to 5 are constants in the statement, so every entry is local and not archived,
        // with zero captures and snapshots.
        entry.archived = statement.int32(2) != 0;
        entry.local = statement.int32(3) != 0;
        entry.captures = statement.int32(4);
        entry.snapshots = statement.int32(5);
        entries.append(std::move(entry));
    }
    // Checked after all rows; in `loadFirst` it covers only the first `limit` rows.
    if (hasRepeatedId(entries))
        return Failure::incorrectCount;
    return std::nullopt;
}

} // namespace

MNRealCatalogReader::Failure MNRealCatalogReader::readFailure(const QString &archivePath)
{
    return MNArchiveOpening::failedRead(archivePath) == MNArchiveOpening::Refusal::importRunning
               ? Failure::importRunning
               : Failure::sqlite;
}

MNExpected<QList<MNRealEntry>, MNRealCatalogReader::Failure>
MNRealCatalogReader::load(const QString &archivePath)
{
    auto db = openArchive(archivePath);
    if (!db)
        return db.failure();
    QList<MNRealEntry> entries;
    // `readRows` returns a failure, or nothing once the entries are filled.
    if (const auto failure = readRows(db.value(), archivePath, std::nullopt, entries))
        return *failure;
    return entries;
}

MNExpected<MNRealCatalogReader::FirstRows, MNRealCatalogReader::Failure>
MNRealCatalogReader::loadFirst(const QString &archivePath, int limit, const QSet<QString> &probedIds)
{
    auto db = openArchive(archivePath);
    if (!db)
        return db.failure();
    // One read transaction: the rows, the count and the probe see one state.
    if (!db.value().exec("BEGIN"))
        return readFailure(archivePath);
    FirstRows first;
    if (const auto failure = readRows(db.value(), archivePath, limit, first.entries))
        return *failure;
    // Counts the whole table whatever the limit: 100,000 rows with a limit of 50 give 50 entries
    // and `totalRows` 100,000.
    MNSqliteStatement count = db.value().prepare("SELECT count(*) FROM conversations");
    if (!count.isValid() || count.step() != SQLITE_ROW)
        return readFailure(archivePath);
    first.totalRows = count.int64(0);
    // An empty probe set skips the query and leaves `presentIds` empty.
    if (!probedIds.isEmpty()) {
        // All probed ids travel as one JSON array bound to `?1`, which `json_each` expands, so any
        // number of ids needs a single parameter.
        QJsonArray ids;
        for (const QString &id : probedIds)
            ids.append(id);
        MNSqliteStatement present =
            db.value().prepare("SELECT id FROM conversations WHERE id IN (SELECT value FROM json_each(?1))");
        const QByteArray list = QJsonDocument(ids).toJson(QJsonDocument::Compact);
        if (!present.isValid() || !present.bindText(1, QByteArrayView(list)))
            return readFailure(archivePath);
        for (;;) {
            const int rc = present.step();
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                return readFailure(archivePath);
            // A row with a NULL id is skipped.
            if (const std::optional<QString> id = present.text(0))
                first.presentIds.insert(*id);
        }
    }
    return first;
}
