/*
 * Opens an archive database for reading in a fixed order. It inspects what lies at the path,
 * refuses a missing entry, a link or a non-regular file, recovers an interrupted write, then opens
 * the file query-only. A failed open is blamed on the import when the import lock is held at that
 * moment.
 */
#include "archive/MNArchiveOpening.h"

#include "archive/MNArchiveRecovery.h"

MNExpected<MNFileAttributes, MNArchiveOpening::Refusal> MNArchiveOpening::checkForQuery(const QString &databasePath)
{
    const MNFileAttributes attributes = MNFileSafety::inspect(databasePath);
    if (!attributes.exists)
        return Refusal::missing;
    if (attributes.isSymlink)
        return Refusal::link;
    if (!attributes.isRegular)
        return Refusal::notRegularFile;
    // Recovery runs only after the checks have passed, so it never starts on a link or a folder.
    MNArchiveRecovery::recoverInterruptedWrite(databasePath);
    return attributes;
}

MNExpected<MNSqliteConnection, MNArchiveOpening::Refusal> MNArchiveOpening::forQuery(const QString &databasePath)
{
    const auto checked = checkForQuery(databasePath);
    if (!checked)
        return checked.failure();
    MNSqliteConnection db = MNSqliteConnection::openQueryOnly(databasePath);
    // The failure is classed by the lock's state right after the open fails.
    if (!db.isValid())
        return failedRead(databasePath);
    return db;
}

MNArchiveOpening::Refusal MNArchiveOpening::failedRead(const QString &databasePath)
{
    return MNArchiveRecovery::importRunning(databasePath) ? Refusal::importRunning : Refusal::unreadable;
}
