/*
 * Paging arithmetic for the attachment library, as stateless static functions. offset turns a
 * 1-based page into its first 0-based entry index. adjustedOffset snaps any offset onto a page
 * start no later than the last page. numberOfPages counts the pages of a reply. parsePageNumber
 * reads a typed number without overflowing.
 */
#include "attachments/MNLibraryPage.h"

#include <limits>

std::optional<qint64> MNLibraryPage::offset(qint64 page, qint64 total, qint64 size)
{
    if (total <= 0 || size <= 0 || page <= 0)
        return std::nullopt;
    // Rounding-up division that cannot overflow. Total 10 with size 4 gives 9 / 4 + 1 = 3 pages,
    // where (total + size - 1) / size could pass the 64-bit maximum.
    const qint64 pages = (total - 1) / size + 1;
    if (page > pages)
        return std::nullopt;
    // page - 1 < pages, so the product is at most total - 1.
    return (page - 1) * size;
}

qint64 MNLibraryPage::adjustedOffset(qint64 offset, qint64 total, qint64 size)
{
    if (size <= 0 || total <= 0)
        return 0;
    // Start of the last page: total 10 with size 4 gives 4 * (9 / 4) = 8. It is at most total - 1,
    // so it never overflows.
    const qint64 last = size * ((total - 1) / size);
    // Truncation toward zero: offset 7 with size 4 gives 4. Offset -5 gives -4, caught below,
    // while -3 gives 0.
    const qint64 aligned = (offset / size) * size;
    if (aligned < 0)
        return 0;
    return aligned < last ? aligned : last;
}

qint64 MNLibraryPage::numberOfPages(std::optional<qint64> total, qint64 size)
{
    if (size < 1 || !total)
        return 1;
    // With no entries, entries clamps to 0, so an empty section is 0 / size + 1 = 1 page.
    const qint64 entries = *total - 1 > 0 ? *total - 1 : 0;
    return entries / size + 1;
}

std::optional<qint64> MNLibraryPage::parsePageNumber(const QString &typed)
{
    const QString text = typed.trimmed();
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    if (at == text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range reaches one further than the
    // positive one, so that the smallest 64-bit value is still readable.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // value * 10 - digit stays at or above lowest exactly when value is at least (lowest +
        // digit) / 10 rounded up. Truncating a negative quotient toward zero rounds it up.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // Unsigned or "+" digits that reach the lowest value have no positive counterpart, so they are
    // refused.
    if (value == lowest)
        return std::nullopt;
    return -value;
}
