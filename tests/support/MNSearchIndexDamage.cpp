/*
 * Damages a search index file in place with plain file writes, after finding the target pages
 * through SQLite's dbstat table on a query-only connection. Page numbers from dbstat start at 1,
 * so page n begins at (n - 1) times the page size. vouchFor then rewrites the check record from
 * the file as it stands now.
 */
#include "support/MNSearchIndexDamage.h"

#include "archive/MNMessageSearchIndex.h"
#include "core/MNSqliteConnection.h"
#include "platform/MNFileSafety.h"

#include <QFile>
#include <QList>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

// Every offset in this file is counted in pages of this size.
constexpr qint64 pageSize = 4096;

// Writes the bytes at the offset into every page a dbstat query names.
void overwrite(const QString &indexPath, const char *pagesQuery, qint64 offset, const QByteArray &bytes)
{
    QList<qint64> pages;
    {
        MNSqliteConnection db = MNSqliteConnection::openQueryOnly(indexPath);
        MNSqliteStatement statement = db.prepare(pagesQuery);
        ASSERT_TRUE(statement.isValid());
        while (statement.step() == SQLITE_ROW)
            pages << statement.int64(0);
    }
    // An empty result fails the test, so a query that names no page cannot pass silently.
    ASSERT_FALSE(pages.isEmpty());
    QFile file(indexPath);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    for (const qint64 page : std::as_const(pages)) {
        ASSERT_TRUE(file.seek((page - 1) * pageSize + offset));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
}

} // namespace

void MNSearchIndexDamage::zeroLastThird(const QString &indexPath)
{
    QFile file(indexPath);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 pages = file.size() / pageSize;
    // Pages are counted from 0 here: with 9 pages, pages 6 to 8 get their second halves zeroed.
    for (qint64 page = pages - pages / 3; page < pages; ++page) {
        ASSERT_TRUE(file.seek(page * pageSize + pageSize / 2));
        ASSERT_EQ(file.write(QByteArray(pageSize / 2, '\0')), pageSize / 2);
    }
}

void MNSearchIndexDamage::zeroConversationList(const QString &indexPath)
{
    overwrite(indexPath, "SELECT pageno FROM dbstat WHERE name = 'conversation_ref' AND pagetype = 'leaf'",
              pageSize / 2, QByteArray(pageSize / 2, '\0'));
}

void MNSearchIndexDamage::breakStoredTexts(const QString &indexPath)
{
    overwrite(indexPath, "SELECT pageno FROM dbstat WHERE name = 'node_store' AND pagetype = 'leaf'", 0,
              QByteArray(512, '\x5a'));
}

void MNSearchIndexDamage::vouchFor(const QString &archivePath)
{
    QFile record(MNMessageSearchIndex::checkPathFor(archivePath));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
    record.write(MNMessageSearchIndex::checkRecord(MNFileSafety::inspect(MNMessageSearchIndex::pathFor(archivePath))));
}
