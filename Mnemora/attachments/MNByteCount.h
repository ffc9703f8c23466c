#pragma once

#include <QString>

// Attachment sizes in the file style of a byte-count formatter, decimal
// multiples: "512 B", "18 KB", "12.6 MB", "1.25 GB". The same in both languages.
class MNByteCount
{
public:
    MNByteCount() = delete;

    static QString fileStyle(qint64 bytes);
};
