#include "archive/MNWarmArchive.h"

#include "archive/MNRealMessageReader.h"
#include "core/MNSqliteConnection.h"
#include "platform/MNFileSafety.h"
#include "support/MNArchiveFixture.h"
#include "support/MNSqliteOpenRecorder.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using ReadFailure = MNRealMessageReader::Failure;

class MNWarmArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override { MNWarmArchive::close(); }
    void TearDown() override { MNWarmArchive::close(); }

    QString archive() const { return m_temp.path() + u"/data/managed_messages.sqlite"_s; }

    // The archive's own file opened by SQLite so far (journals aside).
    qsizetype archiveOpens(const MNSqliteOpenRecorder &recorder) const
    {
        qsizetype opens = 0;
        for (const MNSqliteOpenRecorder::Opened &opened : recorder.openedUnder(m_temp.path()))
            opens += opened.path == archive() ? 1 : 0;
        return opens;
    }

    static qsizetype outlineSize(const QString &conversation, const QString &path)
    {
        const auto outline = MNRealMessageReader::loadOutline(conversation, path);
        return outline ? outline->nodes.size() : -1;
    }

    QTemporaryDir m_temp;
};

} // namespace

// Conversations opened one after another read through one connection, and a
// write in between (another connection, as an import or a delete is) is seen
// by the next read without a new open; between reads no lock is held, so the
// writer never waits for the reader.
TEST_F(MNWarmArchiveTest, ReadsShareOneConnectionAndSeeEveryWrite)
{
    {
        MNArchiveFixture fixture(archive());
        fixture.addConversation(u"a"_s, u"a"_s);
        fixture.addChain(u"a"_s, 3, u"words"_s);
        fixture.addConversation(u"b"_s, u"b"_s);
        fixture.addChain(u"b"_s, 5, u"words"_s);
    }
    MNSqliteOpenRecorder recorder;
    // A connection opened through the recorder's file layer must not outlive it.
    const auto closeWarm = qScopeGuard([] { MNWarmArchive::close(); });
    EXPECT_EQ(outlineSize(u"a"_s, archive()), 3);
    EXPECT_EQ(outlineSize(u"b"_s, archive()), 5);
    EXPECT_EQ(outlineSize(u"a"_s, archive()), 3);
    EXPECT_EQ(archiveOpens(recorder), 1);
    const qint64 opened = MNWarmArchive::connectionsOpened();

    {
        MNSqliteConnection writer = MNSqliteConnection::open(QFile::encodeName(archive()), SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(writer.setBusyTimeout(0));
        ASSERT_TRUE(writer.exec("BEGIN EXCLUSIVE; DELETE FROM nodes WHERE conversation_id = 'b' AND id = 'n4';"
                                " COMMIT;"))
            << sqlite3_errmsg(writer.handle());
    }
    EXPECT_EQ(outlineSize(u"b"_s, archive()), 4);
    EXPECT_EQ(outlineSize(u"a"_s, archive()), 3);
    EXPECT_EQ(MNWarmArchive::connectionsOpened(), opened);
}

// Another file put at the path (renamed over it, as a whole database is put in
// place) is read, not the one opened before; nothing, a link or a folder there
// is refused as by every reader, and the archive back in place reads again.
TEST_F(MNWarmArchiveTest, AFileReplacedOrRemovedIsNotReadThroughTheKeptConnection)
{
    const QString other = m_temp.path() + u"/data/other.sqlite"_s;
    {
        MNArchiveFixture fixture(archive());
        fixture.addConversation(u"a"_s, u"a"_s);
        fixture.addChain(u"a"_s, 3, u"words"_s);
    }
    {
        MNArchiveFixture fixture(other);
        fixture.addConversation(u"a"_s, u"a"_s);
        fixture.addChain(u"a"_s, 7, u"other words"_s);
    }
    EXPECT_EQ(outlineSize(u"a"_s, archive()), 3);
    const qint64 opened = MNWarmArchive::connectionsOpened();

    ASSERT_TRUE(MNFileSafety::renameOver(other, archive()));
    EXPECT_EQ(outlineSize(u"a"_s, archive()), 7);
    EXPECT_EQ(MNWarmArchive::connectionsOpened(), opened + 1);

    const QString aside = m_temp.path() + u"/data/aside.sqlite"_s;
    ASSERT_TRUE(QFile::rename(archive(), aside));
    const auto missing = MNRealMessageReader::loadOutline(u"a"_s, archive());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.failure(), ReadFailure::unavailable);

    ASSERT_TRUE(QFile::link(aside, archive()));
    const auto linked = MNRealMessageReader::loadOutline(u"a"_s, archive());
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.failure(), ReadFailure::unavailable);

    ASSERT_TRUE(QFile::remove(archive()));
    ASSERT_TRUE(QFile::rename(aside, archive()));
    EXPECT_EQ(outlineSize(u"a"_s, archive()), 7);
}

// A statement that does not prepare (no nodes table yet) fails the read as the
// file's; once the table exists in the same file, the next read finds it.
TEST_F(MNWarmArchiveTest, ASchemaChangedInPlaceIsReadAfresh)
{
    ASSERT_TRUE(MNFileSafety::ensurePrivateFolder(m_temp.path() + u"/data"_s));
    MNSqliteConnection writer =
        MNSqliteConnection::open(QFile::encodeName(archive()), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(writer.exec("CREATE TABLE conversations(id TEXT)"));
    const auto broken = MNRealMessageReader::loadOutline(u"a"_s, archive());
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.failure(), ReadFailure::invalidDatabase);

    ASSERT_TRUE(writer.exec("CREATE TABLE nodes(id TEXT, parent TEXT, role TEXT, source_index INTEGER,"
                            " raw_json TEXT, conversation_id TEXT);"
                            "INSERT INTO nodes VALUES ('n0', NULL, 'user', 0, '{\"message\":{}}', 'a');"));
    EXPECT_EQ(outlineSize(u"a"_s, archive()), 1);
    ASSERT_TRUE(writer.exec("ALTER TABLE nodes ADD COLUMN extra TEXT;"
                            "INSERT INTO nodes(id, parent, role, source_index, raw_json, conversation_id)"
                            " VALUES ('n1', 'n0', 'user', 1, '{}', 'a');"));
    EXPECT_EQ(outlineSize(u"a"_s, archive()), 2);
}
