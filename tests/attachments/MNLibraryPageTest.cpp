/*
 * Tests the page arithmetic of MNLibraryPage: the offset of a 1-based page, moving a stale offset
 * onto a valid page start, the page count, and parsing a typed page number. The rows include the
 * qint64 extremes, to show results at the edges of the range without overflow.
 */
#include "attachments/MNLibraryPage.h"

#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();

} // namespace

// The offset is (page - 1) x size, and it exists only when the page is at least 1, size and total
// are positive, and the offset is below total. For example, page 3 with size 48 gives 96, which is
// below 100, while page 4 gives 144 and none. With int64Max, size 1 gives int64Max - 1, while size
// 48 gives nothing.
TEST(LibraryPage, OffsetOfAPage)
{
    struct Row { qint64 page, total, size; std::optional<qint64> expected; };
    const std::vector<Row> rows = {
        {1, 0, 48, std::nullopt},     // no entries, no page
        {1, 1, 48, 0},
        {1, 100, 48, 0},
        {3, 100, 48, 96},
        {4, 100, 48, std::nullopt},   // past the last page
        {2, 96, 48, 48},
        {3, 96, 48, std::nullopt},
        {0, 100, 48, std::nullopt},
        {-1, 100, 48, std::nullopt},
        {1, 100, 0, std::nullopt},
        {1, 100, -48, std::nullopt},
        {1, -5, 48, std::nullopt},
        {int64Max, int64Max, 1, int64Max - 1},
        {int64Max, int64Max, 48, std::nullopt},
        {int64Min, int64Max, 48, std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(MNLibraryPage::offset(row.page, row.total, row.size), row.expected)
            << "page " << row.page << " total " << row.total << " size " << row.size;
}

// Rounds the offset down to a multiple of size, then clamps it to the last page start, (total - 1)
// / size x size. For example, total 90 and size 48 give 89 / 48 = 1, so 96 falls back to 48.
// Negative offsets, sizes or totals give 0.
TEST(LibraryPage, AdjustedOffsetLandsOnAPageStartWithinTheSection)
{
    struct Row { qint64 offset, total, size, expected; };
    const std::vector<Row> rows = {
        {96, 90, 48, 48},      // the last page emptied: back to the new last page
        {50, 200, 48, 48},     // between page starts: down to one
        {48, 200, 48, 48},
        {0, 0, 48, 0},
        {-5, 100, 48, 0},
        {-50, 100, 48, 0},
        {1000, 100, 48, 96},
        {0, 100, 48, 0},
        {96, 100, 48, 96},
        {37, 100, 0, 0},
        {37, 100, -1, 0},
        {37, -1, 48, 0},
        {int64Max, int64Max, 48, 48 * ((int64Max - 1) / 48)},
        {int64Min, 100, 48, 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(MNLibraryPage::adjustedOffset(row.offset, row.total, row.size), row.expected)
            << "offset " << row.offset << " total " << row.total << " size " << row.size;
}

// The count is total divided by size, rounded up, with a minimum of 1. An unknown total, a total
// of 0 or less, or a size of 0 gives 1. For example, 97 / 48 gives 3. The int64Max row checks that
// rounding up does not overflow.
TEST(LibraryPage, NumberOfPages)
{
    struct Row { std::optional<qint64> total; qint64 size, expected; };
    const std::vector<Row> rows = {
        {std::nullopt, 48, 1}, {0, 48, 1}, {1, 48, 1}, {48, 48, 1}, {49, 48, 2},
        {96, 48, 2}, {97, 48, 3}, {-3, 48, 1}, {100, 0, 1}, {int64Max, 1, int64Max},
    };
    for (const Row &row : rows)
        EXPECT_EQ(MNLibraryPage::numberOfPages(row.total, row.size), row.expected)
            << "total " << row.total.value_or(-999) << " size " << row.size;
}

// Accepts one optional sign and ASCII digits only, with leading zeros allowed. White space is
// trimmed on both sides, including a no-break space and an em space. Digits from other scripts,
// decimals, exponents and hex fail, as do values outside qint64. Zero and negative numbers still
// parse, and the offset check above rejects them.
TEST(LibraryPage, PageNumberAsTyped)
{
    struct Row { QString typed; std::optional<qint64> expected; };
    const std::vector<Row> rows = {
        {u"2"_s, 2}, {u" 2 "_s, 2}, {u" 02 "_s, 2}, {u"+2"_s, 2}, {u"-1"_s, -1}, {u"0"_s, 0},
        {u"\t3\n"_s, 3}, {u"\u00a04\u2003"_s, 4},  // any white space around it
        {u"2.0"_s, std::nullopt}, {u"two"_s, std::nullopt}, {u""_s, std::nullopt},
        {u"   "_s, std::nullopt}, {u"+"_s, std::nullopt}, {u"-"_s, std::nullopt},
        {u"+-2"_s, std::nullopt}, {u"2 3"_s, std::nullopt}, {u"1e3"_s, std::nullopt},
        {u"0x10"_s, std::nullopt}, {u"\u0663"_s, std::nullopt},  // an Arabic-Indic three
        {u"\uff12"_s, std::nullopt},                              // a full-width two
        {u"9223372036854775807"_s, int64Max},
        {u"9223372036854775808"_s, std::nullopt},
        {u"-9223372036854775808"_s, int64Min},
        {u"-9223372036854775809"_s, std::nullopt},
        {u"99999999999999999999999"_s, std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(MNLibraryPage::parsePageNumber(row.typed), row.expected) << row.typed.toStdString();
}
