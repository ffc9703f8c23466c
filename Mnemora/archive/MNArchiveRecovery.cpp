#include "archive/MNArchiveRecovery.h"

#include "core/MNSqliteConnection.h"
#include "platform/MNFileSafety.h"
#include "platform/MNImportLock.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

QString folderOf(const QString &databasePath)
{
    return QFileInfo(databasePath).absolutePath();
}

bool isImportersFile(const QString &databasePath)
{
    const MNFileAttributes folder = MNFileSafety::inspect(folderOf(databasePath));
    const MNFileAttributes file = MNFileSafety::inspect(databasePath);
    return folder.exists && !folder.isSymlink && folder.isDirectory && file.exists && !file.isSymlink
           && file.isRegular && file.linkCount == 1 && file.permissions == 0600;
}

} // namespace

QString MNArchiveRecovery::journalPath(const QString &databasePath)
{
    return databasePath + u"-journal"_s;
}

void MNArchiveRecovery::recoverInterruptedWrite(const QString &databasePath)
{
    if (!MNFileSafety::inspect(journalPath(databasePath)).exists)
        return;
    // A journal also lies beside the file while a writer is at work; then the
    // lock is held (an import) or SQLite sees the writer's lock and leaves the
    // journal alone (the program's own delete in another window).
    const MNImportLock lock = MNImportLock::tryAcquire(folderOf(databasePath));
    if (!lock.isValid() || !isImportersFile(databasePath))
        return;
    MNSqliteConnection db =
        MNSqliteConnection::open(QFile::encodeName(databasePath), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
    if (!db.isValid() || !db.setBusyTimeout(MNSqliteConnection::readerBusyTimeoutMs()))
        return;
    // The first read of a read-write connection takes the shared lock, and that
    // is where SQLite rolls back a hot journal and deletes it.
    db.exec("SELECT count(*) FROM sqlite_master");
}

bool MNArchiveRecovery::hasHotJournal(const QString &databasePath)
{
    // SQLite's own test: a journal is played back only when its first byte is not zero.
    QFile journal(journalPath(databasePath));
    if (!journal.open(QIODevice::ReadOnly))
        return false;
    char first = 0;
    return journal.read(&first, 1) == 1 && first != 0;
}

bool MNArchiveRecovery::importRunning(const QString &databasePath)
{
    return MNImportLock::isHeld(folderOf(databasePath));
}
