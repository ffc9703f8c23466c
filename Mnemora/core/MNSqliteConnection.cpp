#include "core/MNSqliteConnection.h"

#include <QUrl>

#include <sqlite3.h>

#include <atomic>
#include <utility>

MNSqliteConnection::MNSqliteConnection(MNSqliteConnection &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
{
}

MNSqliteConnection &MNSqliteConnection::operator=(MNSqliteConnection &&other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

MNSqliteConnection::~MNSqliteConnection()
{
    close();
}

void MNSqliteConnection::close()
{
    if (m_db) {
        // close_v2 so that a statement left unfinalised by mistake cannot keep
        // the file open with an unreported SQLITE_BUSY.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

MNSqliteConnection MNSqliteConnection::open(const QByteArray &filename, int flags, int *resultCode)
{
    // Before SQLite's first use in the process (every use begins with an open
    // here): without memory statistics SQLite's allocations take no global lock,
    // which several readers on several threads would otherwise queue on. The
    // call fails harmlessly when SQLite was already initialised.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    Q_UNUSED(configured);
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(filename.constData(), &db, flags, nullptr);
    if (resultCode)
        *resultCode = rc;
    if (rc != SQLITE_OK) {
        if (db)
            sqlite3_close_v2(db);
        return {};
    }
    return MNSqliteConnection(db);
}

QByteArray MNSqliteConnection::readOnlyUri(const QString &path, bool immutable)
{
    QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    uri += immutable ? QByteArrayLiteral("?mode=ro&immutable=1") : QByteArrayLiteral("?mode=ro");
    return uri;
}

MNSqliteConnection MNSqliteConnection::openReadOnlyUri(const QString &path, bool immutable, int extraFlags)
{
    return open(readOnlyUri(path, immutable),
                SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW | extraFlags);
}

namespace {
// Read by readers on any thread.
std::atomic<int> readerBusyTimeout = MNSqliteConnection::defaultReaderBusyTimeoutMs;
} // namespace

int MNSqliteConnection::readerBusyTimeoutMs()
{
    return readerBusyTimeout;
}

void MNSqliteConnection::setReaderBusyTimeoutMs(int milliseconds)
{
    readerBusyTimeout = milliseconds;
}

MNSqliteConnection MNSqliteConnection::openQueryOnly(const QString &path)
{
    // A connection serves one operation on one thread, so SQLite's lock around
    // each call on it is not needed.
    MNSqliteConnection db = openReadOnlyUri(path, false, SQLITE_OPEN_NOMUTEX);
    if (!db.exec("PRAGMA query_only=ON") || !db.setBusyTimeout(readerBusyTimeout))
        return {};
    return db;
}

bool MNSqliteConnection::exec(const char *sql)
{
    return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

MNSqliteStatement MNSqliteConnection::prepare(const char *sql)
{
    if (!m_db)
        return {};
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        if (statement)
            sqlite3_finalize(statement);
        return {};
    }
    return MNSqliteStatement(statement);
}

bool MNSqliteConnection::setBusyTimeout(int milliseconds)
{
    return m_db && sqlite3_busy_timeout(m_db, milliseconds) == SQLITE_OK;
}

qint64 MNSqliteConnection::changes() const
{
    return m_db ? sqlite3_changes64(m_db) : 0;
}

int MNSqliteConnection::extendedErrorCode() const
{
    return m_db ? sqlite3_extended_errcode(m_db) : SQLITE_CANTOPEN;
}
