/*
 * Checks the catalogue reader, which loads conversation entries from the archive database.
 * Archives are built either through MNArchiveFixture or, via createLooseArchive, with raw SQL that
 * lacks the importer's constraints. That lets load be fed empty, NULL and duplicate ids, missing
 * columns and tables, files that are not databases, links and a locked database, each expected to
 * map to a specific Failure. Successful loads are checked for ordering, title replacement and the
 * default values of every entry.
 */
#include "archive/MNRealCatalogReader.h"

#include "core/MNSqliteConnection.h"
#include "platform/MNDataPaths.h"
#include "support/MNArchiveFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Failure = MNRealCatalogReader::Failure;

class MNRealCatalogReaderTest : public ::testing::Test
{
protected:
    QString folder() const { return m_temp.path() + u"/pl.telvik.mnemora.beta"_s; }
    QString archive() const { return folder() + u"/managed_messages.sqlite"_s; }

    // A table made elsewhere, without the importer's constraints.
    void createLooseArchive(const char *sql)
    {
        QDir().mkpath(folder());
        // SQLITE_OPEN_CREATE makes the file from nothing. On failure, SQLite's own error message
        // is attached to the assertion.
        MNSqliteConnection db = MNSqliteConnection::open(QFile::encodeName(archive()),
                                                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(db.exec(sql)) << sqlite3_errmsg(db.handle());
    }

    QTemporaryDir m_temp;
};

TEST_F(MNRealCatalogReaderTest, OrdersByTitleCaselessUntitledFirst)
{
    {
        MNArchiveFixture fixture(archive());
        fixture.addConversation(u"z"_s, u"Zebra"_s);
        fixture.addConversation(u"a"_s, u"apple"_s);
        fixture.addConversation(u"n"_s, std::nullopt);
        fixture.addConversation(u"e"_s, u""_s);
        fixture.addConversation(u"s"_s, u"   "_s);
        fixture.addConversation(u"a2"_s, u"Apple"_s);
    }
    const auto entries = MNRealCatalogReader::load(archive());
    ASSERT_TRUE(entries);
    // NULL and empty titles sort first, then the whitespace-only title, then titles compared
    // without case, so "apple" and "Apple" sit together ahead of "Zebra".
    EXPECT_EQ(MNArchiveFixture::ids(*entries), (QStringList{u"n"_s, u"e"_s, u"s"_s, u"a"_s, u"a2"_s, u"z"_s}));
    // A NULL or empty title is replaced by the placeholder title.
    EXPECT_EQ(entries->at(0).title, u"(bez tytułu)"_s);
    EXPECT_EQ(entries->at(1).title, u"(bez tytułu)"_s);
    // A title made only of spaces is neither replaced nor trimmed.
    EXPECT_EQ(entries->at(2).title, u"   "_s);
    EXPECT_EQ(entries->at(5).title, u"Zebra"_s);
    // Every entry read from the archive carries these defaults: not archived, local, and zero
    // captures and snapshots.
    for (const MNRealEntry &entry : *entries) {
        EXPECT_FALSE(entry.archived);
        EXPECT_TRUE(entry.local);
        EXPECT_EQ(entry.captures, 0);
        EXPECT_EQ(entry.snapshots, 0);
    }
}

TEST_F(MNRealCatalogReaderTest, EmptyTableIsAnEmptyList)
{
    { MNArchiveFixture fixture(archive()); }
    const auto entries = MNRealCatalogReader::load(archive());
    ASSERT_TRUE(entries);
    EXPECT_TRUE(entries->isEmpty());
}

TEST_F(MNRealCatalogReaderTest, BadIdsFailTheWholeLoad)
{
    struct Case
    {
        const char *name;
        const char *sql;
        std::optional<Failure> failure;
        // The expected entry count for cases that succeed; most cases insert two rows.
        qsizetype rows = 2;
    };
    // 3,000 rows whose catalogue order is the reverse of their ids' order.
#define MN_LOOSE_ROWS                                                                              \
    "CREATE TABLE conversations(id TEXT, title TEXT);"                                             \
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"               \
    " INSERT INTO conversations SELECT printf('id-%04d', i), printf('T%04d', 3000 - i) FROM n;"
    // Empty, NULL and duplicate ids fail the whole load, while ids that differ only in case are
    // distinct. In the 3,000-row cases the duplicate or NULL sits either far from its twin or
    // right next to it in title order, so detection must not depend on where the rows fall. The
    // last cases lack a column or the table and fail inside SQLite.
    const Case cases[] = {
        {"empty id", "CREATE TABLE conversations(id TEXT, title TEXT);"
                     "INSERT INTO conversations VALUES ('a','A'),('','B');",
         Failure::incorrectCount},
        {"NULL id", "CREATE TABLE conversations(id TEXT, title TEXT);"
                    "INSERT INTO conversations VALUES ('a','A'),(NULL,'B');",
         Failure::incorrectCount},
        {"duplicate id", "CREATE TABLE conversations(id TEXT, title TEXT);"
                         "INSERT INTO conversations VALUES ('a','A'),('a','B');",
         Failure::incorrectCount},
        {"ids differing in case", "CREATE TABLE conversations(id TEXT, title TEXT);"
                                  "INSERT INTO conversations VALUES ('a','A'),('A','B');",
         std::nullopt},
        {"one id twice, first and last of 3,000 rows", MN_LOOSE_ROWS "INSERT INTO conversations VALUES ('id-0001','zzz');",
         Failure::incorrectCount},
        {"one id twice, neighbours in the order", MN_LOOSE_ROWS "INSERT INTO conversations VALUES ('id-2999','T0001');",
         Failure::incorrectCount},
        {"NULL id as the last of 3,001 rows", MN_LOOSE_ROWS "INSERT INTO conversations VALUES (NULL,'zzz');",
         Failure::incorrectCount},
        {"6,000 ids, each twice in different case", MN_LOOSE_ROWS "INSERT INTO conversations SELECT upper(id), title FROM conversations;",
         std::nullopt, 6000},
        {"no title column", "CREATE TABLE conversations(id TEXT);", Failure::sqlite},
        {"no table", "CREATE TABLE other(id TEXT);", Failure::sqlite},
    };
#undef MN_LOOSE_ROWS
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty file, so no table survives from the previous case.
        QFile::remove(archive());
        createLooseArchive(c.sql);
        const auto entries = MNRealCatalogReader::load(archive());
        if (c.failure) {
            ASSERT_FALSE(entries);
            EXPECT_EQ(entries.failure(), *c.failure);
        } else {
            ASSERT_TRUE(entries);
            EXPECT_EQ(entries->size(), c.rows);
        }
    }
}

TEST_F(MNRealCatalogReaderTest, FilesThatAreNoArchive)
{
    // A missing file is unavailable and archiveExists reports false, unlike the non-database files
    // that follow.
    const auto missing = MNRealCatalogReader::load(archive());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.failure(), Failure::unavailable);
    EXPECT_FALSE(MNRealCatalogReader::archiveExists(archive()));

    QDir().mkpath(folder());
    // A zero-length file and a text file both exist, so they fail inside SQLite rather than as
    // unavailable.
    for (const QByteArray &content : {QByteArray(), QByteArrayLiteral("not a database at all, just text")}) {
        QFile file(archive());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        const auto entries = MNRealCatalogReader::load(archive());
        ASSERT_FALSE(entries);
        EXPECT_EQ(entries.failure(), Failure::sqlite);
    }
}

TEST_F(MNRealCatalogReaderTest, LinkAtTheArchivePathIsUnsafe)
{
    const QString elsewhere = m_temp.path() + u"/elsewhere.sqlite"_s;
    MNArchiveFixture::buildSample(elsewhere);
    QDir().mkpath(folder());

    // A dangling link exists (it is no missing archive) and a live one is not followed.
    for (const QString &target : QStringList{m_temp.path() + u"/nothing-here"_s, elsewhere}) {
        QFile::remove(archive());
        ASSERT_TRUE(QFile::link(target, archive()));
        EXPECT_TRUE(MNRealCatalogReader::archiveExists(archive()));
        const auto entries = MNRealCatalogReader::load(archive());
        ASSERT_FALSE(entries);
        EXPECT_EQ(entries.failure(), Failure::unsafePath);
    }
}

TEST_F(MNRealCatalogReaderTest, PathsWithSpacesAndUriCharactersOpen)
{
    // The path holds a space, '#', '?', '%20' and a non-ASCII letter. It must open as a plain file
    // path, and the four sample entries prove it did.
    const QString odd = m_temp.path() + u"/My Files #1?x=%20 ł/managed_messages.sqlite"_s;
    MNArchiveFixture::buildSample(odd);
    const auto entries = MNRealCatalogReader::load(odd);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 4);
}

TEST_F(MNRealCatalogReaderTest, LockedArchiveFailsAtOnce)
{
    // The fixture stays open, so its exclusive transaction holds the lock while load runs.
    MNArchiveFixture fixture(archive());
    fixture.addConversation(u"a"_s, u"A"_s);
    fixture.exec("BEGIN EXCLUSIVE");
    fixture.exec("INSERT INTO conversations(id, provider) VALUES ('b', 'chatgpt')");
    const auto entries = MNRealCatalogReader::load(archive());
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.failure(), Failure::sqlite);
    // Once the lock is released, the same archive loads, so the earlier failure came from the lock
    // alone.
    fixture.exec("ROLLBACK");
    EXPECT_TRUE(MNRealCatalogReader::load(archive()));
}

TEST_F(MNRealCatalogReaderTest, DefaultLocationIsTheDataFolder)
{
    const QString path = MNDataPaths::archiveDatabasePath();
    ASSERT_TRUE(path.endsWith(u"/pl.telvik.mnemora.beta/managed_messages.sqlite"_s));
    MNArchiveFixture::buildSample(path);
    const auto entries = MNRealCatalogReader::load();
    // The file is removed before any assertion can stop the test, so a failure does not leave a
    // real archive in the user's data folder.
    QFile::remove(path);
    ASSERT_TRUE(entries);
    EXPECT_EQ(MNArchiveFixture::ids(*entries), (QStringList{u"mn:gemini:2026-01-05"_s, u"c-empty-title"_s,
                                          u"mn:claude:0b6f"_s, u"6790a0b1-chatgpt"_s}));
}

} // namespace
