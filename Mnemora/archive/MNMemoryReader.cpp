#include "archive/MNMemoryReader.h"

#include "archive/MNSqliteConnection.h"
#include "platform/MNDataPaths.h"
#include "platform/MNFileSafety.h"

#include <sqlite3.h>

namespace {

constexpr const char *notesStatement =
    "SELECT id,title,description,content FROM memory_notes WHERE provider='claude' "
    "ORDER BY title COLLATE NOCASE LIMIT 2000";

} // namespace

MNExpected<QList<MNMemoryNote>, MNMemoryReader::Failure> MNMemoryReader::read()
{
    return read(MNDataPaths::notesDatabasePath());
}

MNExpected<QList<MNMemoryNote>, MNMemoryReader::Failure> MNMemoryReader::read(const QString &notesPath)
{
    // lstat reads existence and attributes in one call, so an entry whose
    // attributes cannot be read counts as missing.
    const MNFileAttributes attributes = MNFileSafety::inspect(notesPath);
    QList<MNMemoryNote> notes;
    if (!attributes.exists || attributes.isSymlink || !attributes.isRegular || attributes.size < 0
        || attributes.size > maxFileBytes)
        return notes;

    MNSqliteConnection db = MNSqliteConnection::openReadOnlyUri(notesPath, true, SQLITE_OPEN_NOMUTEX);
    if (!db.isValid())
        return notes;
    MNSqliteStatement statement = db.prepare(notesStatement);
    if (!statement.isValid())
        return notes;

    // A step error ends the read with the notes read so far.
    while (statement.step() == SQLITE_ROW) {
        MNMemoryNote note;
        note.id = statement.text(0).value_or(QString());
        note.title = statement.text(1).value_or(QString());
        note.description = statement.text(2).value_or(QString());
        note.content = statement.text(3).value_or(QString());
        notes.append(std::move(note));
    }
    return notes;
}
