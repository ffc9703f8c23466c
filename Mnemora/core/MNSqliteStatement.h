#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

struct sqlite3_stmt;

// One prepared statement, finalised when it goes out of scope, so every return
// path of a reader releases it before its connection closes.
class MNSqliteStatement
{
public:
    MNSqliteStatement() = default;
    explicit MNSqliteStatement(sqlite3_stmt *statement) : m_statement(statement) {}
    MNSqliteStatement(MNSqliteStatement &&other) noexcept;
    MNSqliteStatement &operator=(MNSqliteStatement &&other) noexcept;
    MNSqliteStatement(const MNSqliteStatement &) = delete;
    MNSqliteStatement &operator=(const MNSqliteStatement &) = delete;
    ~MNSqliteStatement();

    bool isValid() const { return m_statement != nullptr; }
    sqlite3_stmt *handle() const { return m_statement; }
    void finalize();

    // Texts are bound as copies SQLite takes (transient), so the caller's buffer
    // may go away before the step.
    bool bindText(int index, const QString &text);
    bool bindText(int index, QByteArrayView utf8);
    bool bindInt(int index, int value);
    bool bindInt64(int index, qint64 value);
    bool bindNull(int index);
    bool bindDouble(int index, double value);

    // The SQLite result code: SQLITE_ROW, SQLITE_DONE or an error.
    int step();
    bool reset();
    bool clearBindings();

    bool isNull(int column) const;
    // Absent when the column is NULL or SQLite yields no text for it.
    std::optional<QString> text(int column) const;
    // The column's UTF-8 bytes without a copy; valid until the next step, reset
    // or finalize. Null view when the column is NULL.
    QByteArrayView utf8(int column) const;
    int int32(int column) const;
    qint64 int64(int column) const;

private:
    sqlite3_stmt *m_statement = nullptr;
};
