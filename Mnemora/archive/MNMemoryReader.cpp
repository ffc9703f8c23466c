#include "archive/MNMemoryReader.h"

#include "archive/MNArchiveRecovery.h"
#include "core/MNSqliteConnection.h"
#include "platform/MNDataPaths.h"
#include "platform/MNFileSafety.h"

#include <sqlite3.h>

namespace {

constexpr const char *notesStatement =
    "SELECT id,title,description,content FROM memory_notes WHERE provider='claude' "
    "ORDER BY title COLLATE NOCASE LIMIT 2000";

bool sameFile(const MNFileAttributes &a, const MNFileAttributes &b)
{
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size
           && a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
}

} // namespace

MNExpected<QList<MNMemoryNote>, MNMemoryReader::Failure> MNMemoryReader::read()
{
    return read(MNDataPaths::notesDatabasePath());
}

MNExpected<QList<MNMemoryNote>, MNMemoryReader::Failure> MNMemoryReader::read(const QString &notesPath)
{
    if (MNFileSafety::inspect(notesPath).exists)
        MNArchiveRecovery::recoverInterruptedWrite(notesPath);
    // Twice at most: a read that a finished import overlapped is worth one more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (MNArchiveRecovery::hasHotJournal(notesPath) && MNArchiveRecovery::importRunning(notesPath))
            return Failure::importRunning;
        const MNFileAttributes before = MNFileSafety::inspect(notesPath);
        QList<MNMemoryNote> notes = readImmutable(notesPath, before);
        const MNFileAttributes after = MNFileSafety::inspect(notesPath);
        if (sameFile(before, after) && !MNArchiveRecovery::hasHotJournal(notesPath))
            return notes;
        if (MNArchiveRecovery::importRunning(notesPath))
            return Failure::importRunning;
    }
    // No import runs, yet a hot journal stays that could not be rolled back (the file
    // is not the importer's, or cannot be written): what it shows may be half-written.
    return MNArchiveRecovery::importRunning(notesPath) ? Failure::importRunning : Failure::interruptedWrite;
}

QList<MNMemoryNote> MNMemoryReader::readImmutable(const QString &notesPath, const MNFileAttributes &attributes)
{
    // lstat reads existence and attributes in one call, so an entry whose
    // attributes cannot be read counts as missing.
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
