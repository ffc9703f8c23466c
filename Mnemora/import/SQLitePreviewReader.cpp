/*
 * Reads a conversation preview from a database copy in stages, and any stage can refuse the file.
 * It checks the lstat attributes, opens a descriptor without following links, reads the 16-byte
 * SQLite header through it, then opens a read-only SQLite connection and runs one fixed query. A
 * refusal carries both a description and a SQLitePreviewError. An operating-system failure carries
 * only the system's text, so callers test failure rather than error.
 */
#include "import/SQLitePreviewReader.h"

#include "core/MNSqliteConnection.h"
#include "platform/MNFileSafety.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

SQLitePreviewResult previewRefused(SQLitePreviewError error)
{
    return {{}, sqlitePreviewErrorDescription(error), error};
}

SQLitePreviewResult systemFailure(int code)
{
    return {{}, QString::fromLocal8Bit(std::strerror(code)), std::nullopt};
}

} // namespace

QString sqlitePreviewErrorDescription(SQLitePreviewError error)
{
    switch (error) {
    case SQLitePreviewError::invalidFile:
        return u"Wybrany plik nie jest obsługiwaną bazą SQLite."_s;
    case SQLitePreviewError::tooLarge:
        return u"Plik przekracza limit podglądu 512 MiB."_s;
    case SQLitePreviewError::unsupportedSchema:
        return u"Nie znaleziono tabeli conversations z kolumnami id i title."_s;
    case SQLitePreviewError::failedToOpen:
        return u"Nie udało się otworzyć bazy w trybie tylko do odczytu."_s;
    }
    return {};
}

SQLitePreviewResult SQLitePreviewReader::read(const QString &path)
{
    // Cleared so that a failure of inspect that never reached lstat, as for an empty path, is
    // reported as ENOENT rather than as a stale errno.
    errno = 0;
    const MNFileAttributes attributes = MNFileSafety::inspect(path);
    if (!attributes.exists)
        return systemFailure(errno ? errno : ENOENT);
    // inspect uses lstat, so a link is refused even when it points at a valid database.
    if (!attributes.isRegular || attributes.isSymlink)
        return previewRefused(SQLitePreviewError::invalidFile);
    // A file of exactly maxBytes is accepted; one byte more is refused as tooLarge.
    if (attributes.size > maxBytes)
        return previewRefused(SQLitePreviewError::tooLarge);

    const int fd = MNFileSafety::openNoFollow(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return systemFailure(errno);
    // Held open (and closed on every path) while SQLite reads the same file.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    static constexpr char header[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                        'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    char head[16];
    qsizetype got = 0;
    // Reads until 16 bytes have arrived, retrying on EINTR and stopping at end of file or on an
    // error; a file shorter than 16 bytes leaves got below 16 and is refused.
    while (got < 16) {
        const ssize_t n = ::read(fd, head + got, 16 - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    if (got != 16 || std::memcmp(head, header, 16) != 0)
        return previewRefused(SQLitePreviewError::invalidFile);

    MNSqliteConnection db = MNSqliteConnection::openReadOnlyUri(path, true, SQLITE_OPEN_NOMUTEX);
    if (!db.isValid())
        return previewRefused(SQLitePreviewError::failedToOpen);
    db.setBusyTimeout(2000);
    db.exec("PRAGMA query_only=ON");
    // Any prepare failure, such as a missing table or column, is reported as unsupportedSchema.
    MNSqliteStatement statement = db.prepare("SELECT id, title FROM conversations ORDER BY id LIMIT 25");
    if (!statement.isValid())
        return previewRefused(SQLitePreviewError::unsupportedSchema);

    SQLitePreviewResult result;
    // Stops at the first result that is not a row, so a step error returns the rows read so far
    // with no failure set.
    while (statement.step() == SQLITE_ROW) {
        const auto id = statement.text(0);
        const auto title = statement.text(1);
        // A row whose id or title has no text is skipped, so fewer than 25 rows can come back.
        if (id && title)
            result.rows.append({*id, *title});
    }
    return result;
}
