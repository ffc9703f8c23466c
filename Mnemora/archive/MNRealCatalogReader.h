#pragma once

#include "archive/MNRealEntry.h"
#include "core/MNExpected.h"

#include <QList>
#include <QSet>
#include <QString>

// The list of conversations in the archive, read-only. Stateless: every call
// opens and closes its own connection on the caller's thread. A hot journal an
// interrupted writer left is rolled back first (MNArchiveRecovery).
class MNRealCatalogReader
{
public:
    enum class Failure {
        unavailable,     // nothing at the archive path
        sqlite,          // open, pragma, preparation or a step failed
        incorrectCount,  // a row with a NULL or empty id, or two rows with one id
        unsafePath,      // a symbolic link at the archive path (dangling or not)
        importRunning,   // the read failed while an import holds the data folder's lock
    };

    // Title shown for a NULL or empty title, in both languages.
    static const QString untitled;

    // The archive at MNDataPaths::archiveDatabasePath(), built afresh per call.
    static MNExpected<QList<MNRealEntry>, Failure> load();
    static MNExpected<QList<MNRealEntry>, Failure> load(const QString &archivePath);

    // The first rows of the catalogue's order, for drawing a first screen before
    // the whole list is read, with what the counts need, read in one transaction:
    // the table's number of rows and which of probedIds it holds. Fails where
    // load() would fail on those rows; a fault further down is load()'s to find.
    struct FirstRows
    {
        QList<MNRealEntry> entries;  // at most limit
        qint64 totalRows = 0;
        QSet<QString> presentIds;
    };
    static MNExpected<FirstRows, Failure> loadFirst(const QString &archivePath, int limit,
                                                    const QSet<QString> &probedIds);

    // importRunning while an import holds the data folder's lock, else sqlite.
    static Failure readFailure(const QString &archivePath);

    // Whether anything, a link included, is at the archive path. The catalogue
    // uses it to tell an archive never imported from one it cannot read.
    static bool archiveExists();
    static bool archiveExists(const QString &archivePath);
};
