#pragma once

#include "archive/MNExpected.h"
#include "archive/MNMemoryNote.h"

#include <QList>
#include <QString>

// The Claude memory notes of "claude-memory.sqlite", opened read-only and
// immutable: the reader takes no lock and never changes the file. A missing,
// linked, non-regular, oversized or unreadable database gives no notes, not a
// failure; only a path whose attributes cannot be read fails.
class MNMemoryReader
{
public:
    enum class Failure { attributesUnreadable };

    static constexpr qint64 maxFileBytes = 512LL * 1024 * 1024;
    static constexpr int maxNotes = 2000;

    static MNExpected<QList<MNMemoryNote>, Failure> read();
    static MNExpected<QList<MNMemoryNote>, Failure> read(const QString &notesPath);
};
