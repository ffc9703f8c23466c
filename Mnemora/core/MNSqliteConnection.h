#pragma once

#include "core/MNSqliteStatement.h"

#include <QByteArray>
#include <QString>

struct sqlite3;

// One SQLite connection, closed when it goes out of scope. Statements prepared
// from it must be finalised first; declaring them after the connection in the
// same scope does that.
class MNSqliteConnection
{
public:
    MNSqliteConnection() = default;
    MNSqliteConnection(MNSqliteConnection &&other) noexcept;
    MNSqliteConnection &operator=(MNSqliteConnection &&other) noexcept;
    MNSqliteConnection(const MNSqliteConnection &) = delete;
    MNSqliteConnection &operator=(const MNSqliteConnection &) = delete;
    ~MNSqliteConnection();

    // sqlite3_open_v2 with the default file-system layer. A failed open closes
    // whatever handle SQLite returned and gives an invalid connection;
    // resultCode, when given, receives SQLite's result.
    static MNSqliteConnection open(const QByteArray &filename, int flags, int *resultCode = nullptr);

    // The read-only convention of the archive readers: the file URL of the path
    // (percent-encoded, so spaces and '?' or '#' in folder names survive) with
    // "?mode=ro", or "?mode=ro&immutable=1", opened with SQLITE_OPEN_READONLY |
    // SQLITE_OPEN_URI plus extraFlags. A final symbolic link is not followed.
    static MNSqliteConnection openReadOnlyUri(const QString &path, bool immutable, int extraFlags = 0);
    static QByteArray readOnlyUri(const QString &path, bool immutable);
    // The archive readers' open: read-only by URI, then "PRAGMA query_only=ON"
    // before anything else; invalid when either fails. A short busy time-out
    // rides over a writer's commit without holding up the main thread for long;
    // a writer that keeps the archive locked longer fails the read with SQLITE_BUSY.
    // Without SQLite's per-connection mutex: the connection must stay with one
    // thread at a time.
    static MNSqliteConnection openQueryOnly(const QString &path);
    static constexpr int defaultReaderBusyTimeoutMs = 500;
    static int readerBusyTimeoutMs();
    static void setReaderBusyTimeoutMs(int milliseconds);  // tests make it short

    bool isValid() const { return m_db != nullptr; }
    sqlite3 *handle() const { return m_db; }
    void close();

    // sqlite3_exec of one or more statements; true on SQLITE_OK.
    bool exec(const char *sql);
    bool exec(const QByteArray &sql) { return exec(sql.constData()); }
    // An invalid statement when preparation fails (or yields no statement).
    MNSqliteStatement prepare(const char *sql);
    bool setBusyTimeout(int milliseconds);
    // Rows changed by the most recent statement alone (not by foreign-key actions
    // or triggers).
    qint64 changes() const;
    // sqlite3_extended_errcode of the most recent failed call; SQLITE_CANTOPEN
    // for an invalid connection.
    int extendedErrorCode() const;

private:
    explicit MNSqliteConnection(sqlite3 *db) : m_db(db) {}
    sqlite3 *m_db = nullptr;
};
