#pragma once

#include <QList>
#include <QString>

#include <optional>

// One conversation of a previewed database copy.
struct SQLitePreviewRow
{
    QString id;
    QString title;

    bool operator==(const SQLitePreviewRow &) const = default;
};

// Why a file is refused; each has one Polish description (no English text).
enum class SQLitePreviewError { invalidFile, tooLarge, unsupportedSchema, failedToOpen };

QString sqlitePreviewErrorDescription(SQLitePreviewError error);

struct SQLitePreviewResult
{
    QList<SQLitePreviewRow> rows;
    // Set on failure: the description of a SQLitePreviewError, or the system's
    // own text when the file's attributes or the file itself cannot be read.
    std::optional<QString> failure;
    std::optional<SQLitePreviewError> error;
};

// Reads up to 25 conversations (id, title) of a database copy without any way
// of changing it: a regular file (not a link) of at most 512 MiB with the SQLite
// header, opened by URI "mode=ro&immutable=1" and query-only. Synchronous.
class SQLitePreviewReader
{
public:
    static constexpr qint64 maxBytes = 536870912;

    static SQLitePreviewResult read(const QString &path);
};
