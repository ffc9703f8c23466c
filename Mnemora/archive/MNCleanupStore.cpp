/*
 * Keeps the user's cleanup decisions in a private SQLite file and mirrors them in m_states. Each
 * refresh() or apply() opens a fresh connection through open(), which rejects links, makes the
 * folder and file owner-only and runs setupScript. refresh() replaces the map with the table's
 * rows, and apply() writes every id in one transaction before patching a copy of the map.
 * publish() and setError() emit their signals only when the value actually changes, so repeated
 * identical reads stay silent.
 */
#include "archive/MNCleanupStore.h"

#include "core/MNSqliteTransaction.h"
#include "platform/MNDataPaths.h"
#include "platform/MNFileSafety.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

const QString MNCleanupStore::readFailureText = u"Nie udało się odczytać rejestru porządków."_s;
const QString MNCleanupStore::writeFailureText = u"Nie udało się zapisać zmian. Niczego nie kasowano."_s;

// The CHECK allows only hidden and trash, so an active conversation is one with no row.
const char *const MNCleanupStore::setupScript =
    "PRAGMA journal_mode=DELETE;\n"
    "PRAGMA synchronous=FULL;\n"
    "CREATE TABLE IF NOT EXISTS decisions (\n"
    "    thread_id TEXT PRIMARY KEY,\n"
    "    state TEXT NOT NULL CHECK(state IN ('hidden','trash')),\n"
    "    changed_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");";

namespace {

// While another connection holds the file, statements retry for up to 3 s before failing.
constexpr int busyTimeoutMs = 3000;

constexpr const char *deleteStatement = "DELETE FROM decisions WHERE thread_id=?";
constexpr const char *upsertStatement =
    "INSERT INTO decisions(thread_id,state)\n"
    "VALUES (?,?)\n"
    "ON CONFLICT(thread_id) DO UPDATE SET\n"
    "  state=excluded.state,\n"
    "  changed_at=CURRENT_TIMESTAMP";

} // namespace

MNCleanupStore::MNCleanupStore(QObject *parent)
    : MNCleanupStore(MNDataPaths::cleanupDatabasePath(), parent)
{
}

MNCleanupStore::MNCleanupStore(const QString &path, QObject *parent)
    : MNCleanupStore(path, FirstRead::atOnce, parent)
{
}

// With atFirstRefresh nothing is read, so states() stays empty and error() unset until refresh().
MNCleanupStore::MNCleanupStore(const QString &path, FirstRead firstRead, QObject *parent)
    : QObject(parent), m_path(path)
{
    if (firstRead == FirstRead::atOnce)
        refresh();
}

MNCleanupMode MNCleanupStore::state(const QString &conversationId) const
{
    // An id with no stored decision reads as active.
    return m_states.value(conversationId, MNCleanupMode::active);
}

MNExpected<MNSqliteConnection, MNCleanupStore::StoreFailure> MNCleanupStore::open() const
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (MNFileSafety::inspect(folder).isSymlink)
        return StoreFailure::unsafePath;
    if (!MNFileSafety::ensurePrivateFolder(folder))
        return StoreFailure::fileSystem;
    // Checked again after ensurePrivateFolder, so a link put in place of the folder meanwhile is
    // still caught.
    if (MNFileSafety::inspect(folder).isSymlink)
        return StoreFailure::unsafePath;

    const MNFileAttributes file = MNFileSafety::inspect(m_path);
    // An existing regular file passes on; a missing one is created below.
    if (file.exists && (file.isSymlink || !file.isRegular))
        return StoreFailure::unsafePath;
    // Made 0600 before SQLite opens it: SQLite would create it with the umask's
    // mode, and its journal takes the mode of the database.
    if (!file.exists && !MNFileSafety::createOwnerOnlyFile(m_path))
        return StoreFailure::fileSystem;

    // NOFOLLOW closes the window between the check above and the open: a link
    // put at the path in between makes the open fail instead of being followed.
    MNSqliteConnection db = MNSqliteConnection::open(
        QFile::encodeName(m_path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW);
    if (!db.isValid())
        return StoreFailure::database;
    // Set before the script, whose statements may meet another connection's lock.
    db.setBusyTimeout(busyTimeoutMs);
    if (!db.exec(setupScript))
        return StoreFailure::database;
    // Runs for existing files too, so one found with a wider mode is narrowed to 0600.
    if (!MNFileSafety::makeOwnerOnly(m_path))
        return StoreFailure::fileSystem;
    return db;
}

void MNCleanupStore::refresh()
{
    auto opened = open();
    if (!opened) {
        setError(readFailureText);
        return;
    }
    MNSqliteConnection db = std::move(opened).value();
    MNSqliteStatement statement = db.prepare("SELECT thread_id, state FROM decisions");
    if (!statement.isValid()) {
        setError(readFailureText);
        return;
    }

    QHash<QString, MNCleanupMode> states;
    for (;;) {
        const int rc = statement.step();
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            setError(readFailureText);
            return;
        }
        const std::optional<QString> id = statement.text(0);
        const std::optional<QString> raw = statement.text(1);
        // A row whose id or state reads as absent is skipped rather than failing the read.
        if (!id || !raw)
            continue;
        const std::optional<MNCleanupMode> mode = MNCleanupModes::fromRawValue(*raw);
        // Unknown state text fails the whole read, and the published map stays as it was.
        if (!mode) {
            setError(readFailureText);
            return;
        }
        // A stored "active" (only possible in a table made elsewhere) is no decision.
        if (*mode == MNCleanupMode::active)
            states.remove(*id);
        else
            states.insert(*id, *mode);
    }
    statement.finalize();
    publish(std::move(states));
    setError(std::nullopt);
}

bool MNCleanupStore::apply(const QSet<QString> &conversationIds, MNCleanupMode mode)
{
    // An empty set returns before the file is opened, leaving error() untouched.
    if (conversationIds.isEmpty())
        return false;

    auto opened = open();
    if (!opened) {
        setError(writeFailureText);
        return false;
    }
    MNSqliteConnection db = std::move(opened).value();
    {
        // Every early return below leaves the transaction uncommitted, so nothing is stored for
        // any id.
        MNSqliteTransaction transaction(db);
        if (!transaction.isActive()) {
            setError(writeFailureText);
            return false;
        }
        // Active deletes the row; hidden and trash insert it, or update its state and changed_at
        // on conflict.
        const bool removing = mode == MNCleanupMode::active;
        MNSqliteStatement statement = db.prepare(removing ? deleteStatement : upsertStatement);
        if (!statement.isValid()) {
            setError(writeFailureText);
            return false;
        }
        const QByteArray raw = MNCleanupModes::rawValue(mode).toUtf8();
        for (const QString &id : conversationIds) {
            // Reset and cleared for each id, so no binding carries over from the previous one.
            statement.reset();
            statement.clearBindings();
            // When removing, only ?1 is bound: the || skips binding ?2.
            const bool bound = statement.bindText(1, id) && (removing || statement.bindText(2, QByteArrayView(raw)));
            if (!bound || statement.step() != SQLITE_DONE) {
                statement.finalize();
                setError(writeFailureText);
                return false;
            }
        }
        statement.finalize();
        if (!transaction.commit()) {
            setError(writeFailureText);
            return false;
        }
    }

    // The map is patched only after the commit, so memory never shows a decision that was not
    // stored.
    QHash<QString, MNCleanupMode> states = m_states;
    for (const QString &id : conversationIds) {
        if (mode == MNCleanupMode::active)
            states.remove(id);
        else
            states.insert(id, mode);
    }
    publish(std::move(states));
    setError(std::nullopt);
    return true;
}

void MNCleanupStore::publish(QHash<QString, MNCleanupMode> states)
{
    // An unchanged map emits no statesChanged.
    if (states == m_states)
        return;
    m_states = std::move(states);
    emit statesChanged();
}

void MNCleanupStore::setError(std::optional<QString> error)
{
    // An unchanged error, including staying absent, emits nothing.
    if (error == m_error)
        return;
    m_error = std::move(error);
    emit errorChanged();
}
