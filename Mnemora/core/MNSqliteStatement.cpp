/*
 * Owns one sqlite3_stmt as a move-only handle, which is finalised on move-assignment, on
 * destruction or by finalize(), and offers parameter binding, stepping and column reads. Each call
 * hands the handle straight to SQLite, and step() returns SQLITE_MISUSE when there is no
 * statement. Column text is read as UTF-8 bytes by utf8(), which text() then decodes, so a NULL
 * column and an empty text stay apart.
 */
#include "core/MNSqliteStatement.h"

#include <sqlite3.h>

#include <utility>

MNSqliteStatement::MNSqliteStatement(MNSqliteStatement &&other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr))
{
}

MNSqliteStatement &MNSqliteStatement::operator=(MNSqliteStatement &&other) noexcept
{
    // Without this guard, a self-move would finalise the statement and then take back a null
    // handle.
    if (this != &other) {
        finalize();
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

MNSqliteStatement::~MNSqliteStatement()
{
    finalize();
}

void MNSqliteStatement::finalize()
{
    if (m_statement) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

bool MNSqliteStatement::bindText(int index, const QString &text)
{
    // The UTF-8 temporary lives until the end of this full expression, and SQLITE_TRANSIENT copies
    // it during the bind, so nothing refers to it afterwards.
    return bindText(index, QByteArrayView(text.toUtf8()));
}

bool MNSqliteStatement::bindText(int index, QByteArrayView utf8)
{
    // A null view would bind NULL; an empty text must stay an empty text.
    static const char empty[] = "";
    const char *data = utf8.data() ? utf8.data() : empty;
    return sqlite3_bind_text64(m_statement, index, data, sqlite3_uint64(utf8.size()),
                               SQLITE_TRANSIENT, SQLITE_UTF8)
        == SQLITE_OK;
}

bool MNSqliteStatement::bindInt(int index, int value)
{
    return sqlite3_bind_int(m_statement, index, value) == SQLITE_OK;
}

bool MNSqliteStatement::bindInt64(int index, qint64 value)
{
    return sqlite3_bind_int64(m_statement, index, value) == SQLITE_OK;
}

bool MNSqliteStatement::bindNull(int index)
{
    return sqlite3_bind_null(m_statement, index) == SQLITE_OK;
}

bool MNSqliteStatement::bindDouble(int index, double value)
{
    return sqlite3_bind_double(m_statement, index, value) == SQLITE_OK;
}

int MNSqliteStatement::step()
{
    return m_statement ? sqlite3_step(m_statement) : SQLITE_MISUSE;
}

bool MNSqliteStatement::reset()
{
    return sqlite3_reset(m_statement) == SQLITE_OK;
}

bool MNSqliteStatement::clearBindings()
{
    return sqlite3_clear_bindings(m_statement) == SQLITE_OK;
}

bool MNSqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::optional<QString> MNSqliteStatement::text(int column) const
{
    const QByteArrayView bytes = utf8(column);
    // A NULL column, or one for which SQLite yields no text, gives no value, while an empty text
    // gives an empty QString.
    if (bytes.isNull())
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

QByteArrayView MNSqliteStatement::utf8(int column) const
{
    // The type is checked before sqlite3_column_text, because that call converts the column's
    // value to text.
    if (isNull(column))
        return {};
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    if (!data)
        return {};
    // The byte count is taken after sqlite3_column_text, so it measures the UTF-8 form just
    // produced.
    return QByteArrayView(data, sqlite3_column_bytes(m_statement, column));
}

int MNSqliteStatement::int32(int column) const
{
    // A NULL column reads as 0, so call isNull first when NULL must be told apart.
    return sqlite3_column_int(m_statement, column);
}

qint64 MNSqliteStatement::int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}
