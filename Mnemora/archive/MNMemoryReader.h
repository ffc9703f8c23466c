#pragma once

#include "archive/MNMemoryNote.h"
#include "core/MNExpected.h"
#include "platform/MNFileSafety.h"

#include <QList>
#include <QString>

// The Claude memory notes of "claude-memory.sqlite", opened read-only and
// immutable: the reader takes no lock and never changes the file. A missing,
// linked, non-regular, oversized or unreadable database gives no notes, not a
// failure; only a path whose attributes cannot be read fails.
//
// An immutable read sees the file as it lies on disk, journal or not, so a read
// counts only when no writer touched the file meanwhile: no journal beside it
// and the same file, unchanged, before and after. A read an import overlapped
// fails with importRunning; a hot journal an interrupted import left is rolled
// back first (MNArchiveRecovery).
class MNMemoryReader
{
public:
    enum class Failure {
        attributesUnreadable,
        importRunning,  // an import was writing the file while it was read
        interruptedWrite,  // a journal of an interrupted write stays beside it and could not be rolled back
    };

    static constexpr qint64 maxFileBytes = 512LL * 1024 * 1024;
    static constexpr int maxNotes = 2000;

    static MNExpected<QList<MNMemoryNote>, Failure> read();
    static MNExpected<QList<MNMemoryNote>, Failure> read(const QString &notesPath);

private:
    static QList<MNMemoryNote> readImmutable(const QString &notesPath, const MNFileAttributes &attributes);
};
