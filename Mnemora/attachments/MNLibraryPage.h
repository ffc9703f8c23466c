#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Paging arithmetic of the attachment library. Offsets are 0-based entry
// indexes, pages 1-based; every division truncates toward zero. Pure functions
// on signed 64-bit integers that never overflow, whatever they are given.
class MNLibraryPage
{
public:
    MNLibraryPage() = delete;

    // The first offset of `page`, or none when there is no such page (no entries,
    // no page size, a page below 1 or past the last).
    static std::optional<qint64> offset(qint64 page, qint64 total, qint64 size);

    // `offset` moved down to a page start and back onto the last page: 0 without
    // entries or without a page size, or when the offset is negative.
    static qint64 adjustedOffset(qint64 offset, qint64 total, qint64 size);

    // Pages of a reply with `total` entries (one for an empty section); 1 without
    // a reply or a page size.
    static qint64 numberOfPages(std::optional<qint64> total, qint64 size);

    // A page number as typed: trimmed, then an optional "+" or "-" and one or more
    // ASCII digits, nothing else, within 64 bits. None for anything else.
    static std::optional<qint64> parsePageNumber(const QString &typed);
};
