/*
 * Checks what every reader of the archive and of the notes database does when it meets a journal
 * left by an interrupted SQLite write. A reader may roll the journal back; it must refuse while
 * the import lock is held and must refuse files that are not owner-only. A journal whose write was
 * never synced must read as committed. The fixture builds a small database at a live path and
 * opens a large transaction on it. It copies the file and its journal into the managed folder
 * while the writer still holds its lock, then rolls the live file back, so the copy holds what a
 * killed writer leaves. archiveReaders pairs each reader with a check of the committed rows, and
 * the tests run them against that copy.
 */
#include "archive/MNArchiveRecovery.h"

#include "archive/MNMemoryReader.h"
#include "archive/MNPermanentDeleteEngine.h"
#include "archive/MNRealCatalogReader.h"
#include "archive/MNRealContentSearch.h"
#include "archive/MNRealMessageReader.h"
#include "core/MNSqliteConnection.h"
#include "platform/MNFileSafety.h"
#include "support/MNArchiveFixture.h"
#include "support/MNImportLockHolder.h"
#include "support/MNShortBusyTimeouts.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Changes many pages, existing ones included, so that a cache of two pages
// spills them into the file before the transaction ends.
constexpr const char *archiveScribble =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
    "INSERT INTO conversations(id, provider, title) SELECT 'uncommitted' || i, 'chatgpt', hex(randomblob(300)) "
    "FROM n; UPDATE conversations SET title = 'scribbled'; UPDATE nodes SET raw_json = '[]';";
// The same scribble for the notes database: 300 new rows, each titled with 600 hex characters from
// 300 random bytes, then an update of every title, so the committed note's page is changed as
// well.
constexpr const char *notesScribble =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
    "INSERT INTO memory_notes(id, title, content) SELECT 'uncommitted' || i, 'x', hex(randomblob(300)) FROM n; "
    "UPDATE memory_notes SET title = 'scribbled';";

// Every path lies under a fresh temporary folder, so each test starts without an archive, notes,
// journal or lock.
class MNArchiveRecoveryTest : public ::testing::Test
{
protected:
    QString folder() const { return m_temp.path() + u"/pl.telvik.mnemora.beta"_s; }
    QString archive() const { return folder() + u"/managed_messages.sqlite"_s; }
    QString notes() const { return folder() + u"/claude-memory.sqlite"_s; }
    // Takes the journal's name from MNArchiveRecovery itself, so the tests look where the recovery
    // code looks.
    QString journal(const QString &path) const { return MNArchiveRecovery::journalPath(path); }

    // Each row here is what one reader case checks: c1 with n1 and its answer n2, an empty c2, and
    // the registry entry "gone".
    void buildArchive(const QString &path)
    {
        MNArchiveFixture fixture(path);
        fixture.addConversation(u"c1"_s, u"First"_s);
        fixture.addMessage(u"c1"_s, u"n1"_s, std::nullopt, u"user"_s, u"committed words"_s);
        fixture.addMessage(u"c1"_s, u"n2"_s, u"n1"_s, u"assistant"_s, u"an answer"_s);
        fixture.addConversation(u"c2"_s, u"Second"_s);
        fixture.addDeletedThread(u"gone"_s, 3);
    }

    void buildNotes(const QString &path)
    {
        // One note, m1 titled "A note"; reading that title back shows the committed row survived
        // the rollback.
        MNArchiveFixture::createNotes(path, {{u"m1"_s, u"A note"_s, u""_s, u"remembered"_s}});
    }

    // Leaves at target (with its journal) what a writer killed in the middle of a
    // large transaction leaves behind: its pages in the file and the original
    // pages in a hot journal. The live writer spills its cache, the pair is
    // copied while it still holds its lock, and the live one is rolled back.
    // With spill false, what a writer killed before its first sync leaves: the
    // file untouched and a journal whose header SQLite has not filled in yet.
    void leaveInterruptedWrite(const QString &live, const QString &target, const char *scribble, bool spill = true)
    {
        MNSqliteConnection writer = MNSqliteConnection::open(QFile::encodeName(live), SQLITE_OPEN_READWRITE);
        // A cache of two pages forces SQLite to write changed pages into the file before commit.
        // BEGIN IMMEDIATE takes the write lock at once, so the journal exists before the copy is
        // made.
        ASSERT_TRUE(writer.exec(spill ? "PRAGMA cache_size=2; BEGIN IMMEDIATE;" : "BEGIN IMMEDIATE;"));
        ASSERT_TRUE(writer.exec(scribble)) << sqlite3_errmsg(writer.handle());
        // Without a journal at this point there would be nothing for the readers to recover.
        ASSERT_TRUE(QFileInfo::exists(journal(live)));
        // Leftovers of an earlier call are removed first, because QFile::copy fails when the
        // destination already exists.
        QFile::remove(target);
        QFile::remove(journal(target));
        ASSERT_TRUE(QFile::copy(live, target));
        ASSERT_TRUE(QFile::copy(journal(live), journal(target)));
        // Both copies get the owner-only mode the importer's own files have;
        // OnlyTheImportersOwnFilesAreOpenedToRollBack shows that readers refuse to roll back any
        // other file.
        ASSERT_TRUE(MNFileSafety::makeOwnerOnly(target));
        ASSERT_TRUE(MNFileSafety::makeOwnerOnly(journal(target)));
        // Only the live database is rolled back; the copied pair at target keeps the half-written
        // pages and their journal.
        ASSERT_TRUE(writer.exec("ROLLBACK"));
    }

    void leaveInterruptedArchive(bool spill = true)
    {
        // The live database sits outside folder(), so the managed folder holds only the
        // interrupted pair and the readers never see the live file.
        const QString live = m_temp.path() + u"/live/managed_messages.sqlite"_s;
        QFile::remove(live);
        buildArchive(live);
        MNFileSafety::ensurePrivateFolder(folder());
        leaveInterruptedWrite(live, archive(), archiveScribble, spill);
    }

    void leaveInterruptedNotes(bool spill = true)
    {
        const QString live = m_temp.path() + u"/live/claude-memory.sqlite"_s;
        QFile::remove(live);
        buildNotes(live);
        MNFileSafety::ensurePrivateFolder(folder());
        leaveInterruptedWrite(live, notes(), notesScribble, spill);
    }

    // SQLite's own test of a journal that still has to be played back.
    bool journalIsHot(const QString &path)
    {
        QFile file(journal(path));
        // Returns false when the journal is missing or unreadable. A zero first byte means the
        // header was never written, which is what a write killed before its first sync leaves.
        return file.open(QIODevice::ReadOnly) && file.read(1) != QByteArray(1, '\0');
    }

    QString integrity(const QString &path)
    {
        // A prepare or step failure returns "unreadable" rather than an empty string, so it can
        // never compare equal to "ok".
        MNSqliteConnection db = MNSqliteConnection::open(QFile::encodeName(path), SQLITE_OPEN_READONLY);
        MNSqliteStatement statement = db.prepare("PRAGMA integrity_check");
        if (!statement.isValid() || statement.step() != SQLITE_ROW)
            return u"unreadable"_s;
        return statement.text(0).value_or(QString());
    }

    QTemporaryDir m_temp;
};

// Every reader of the archive, each as the program calls it and with what it
// must see of the committed state.
struct ReaderCase
{
    // Label shown by SCOPED_TRACE and in failure messages.
    const char *name;
    // True only when the reader succeeds and sees exactly the committed rows. A failed read or a
    // sight of the scribble gives false: the 300 "uncommitted" rows, the "scribbled" titles or
    // raw_json set to "[]".
    std::function<bool(const QString &archive)> readsCommittedState;
};

QList<ReaderCase> archiveReaders()
{
    return {
        {"catalogue",
         [](const QString &path) {
             const auto entries = MNRealCatalogReader::load(path);
             // The list must be exactly c1 then c2; any of the 300 scribbled conversations would
             // make it longer.
             return entries && MNArchiveFixture::ids(*entries) == QStringList{u"c1"_s, u"c2"_s};
         }},
        {"registry",
         [](const QString &path) {
             const auto deleted = MNPermanentDeleteEngine::deletedIDs(path);
             return deleted && *deleted == QSet<QString>{u"gone"_s};
         }},
        {"nodes",
         [](const QString &path) {
             const auto nodes = MNRealMessageReader::load(u"c1"_s, path);
             // The scribble replaced every raw_json with "[]", so an intact first text proves the
             // rolled-back pages are back.
             return nodes && nodes->size() == 2 && nodes->first().text == u"committed words"_s;
         }},
        {"outline",
         [](const QString &path) {
             const auto outline = MNRealMessageReader::loadOutline(u"c1"_s, path);
             return outline && outline->nodes.size() == 2
                 && MNRealMessageReader::textOf(outline->records.at(0)) == u"committed words"_s;
         }},
        {"search",
         [](const QString &path) {
             // The scribbled nodes hold no text, so finding c1 by its message text shows the
             // search read the restored pages.
             const auto found = MNRealContentSearch::find(u"committed"_s, path);
             return found && *found == QSet<QString>{u"c1"_s};
         }},
    };
}

TEST_F(MNArchiveRecoveryTest, AnInterruptedWriteIsRolledBackByTheFirstReader)
{
    // Each reader in turn is the first to meet the interrupted pair, because the pair is laid down
    // again on every pass.
    for (const ReaderCase &reader : archiveReaders()) {
        SCOPED_TRACE(reader.name);
        leaveInterruptedArchive();
        ASSERT_TRUE(QFileInfo::exists(journal(archive())));
        EXPECT_TRUE(reader.readsCommittedState(archive()));
        // The journal is gone only if this first reader played it back.
        EXPECT_FALSE(QFileInfo::exists(journal(archive())));
        EXPECT_EQ(integrity(archive()), u"ok"_s);
        // Once one reader has rolled back, every other reader must see the same committed state.
        for (const ReaderCase &other : archiveReaders())
            EXPECT_TRUE(other.readsCommittedState(archive())) << other.name;
    }
}

TEST_F(MNArchiveRecoveryTest, NoRollbackWhileAnImportHoldsTheLock)
{
    // While the import lock is held, a hot journal may belong to the running import, so the
    // readers must report importRunning and leave the journal alone.
    leaveInterruptedArchive();
    {
        MNImportLockHolder import(folder());
        const auto entries = MNRealCatalogReader::load(archive());
        ASSERT_FALSE(entries);
        EXPECT_EQ(entries.failure(), MNRealCatalogReader::Failure::importRunning);
        const auto nodes = MNRealMessageReader::load(u"c1"_s, archive());
        ASSERT_FALSE(nodes);
        EXPECT_EQ(nodes.failure(), MNRealMessageReader::Failure::importRunning);
        EXPECT_TRUE(QFileInfo::exists(journal(archive())));
    }
    // The first reader of the list, the catalogue, does the rollback as soon as the lock is
    // released.
    EXPECT_TRUE(archiveReaders().first().readsCommittedState(archive()));
    EXPECT_FALSE(QFileInfo::exists(journal(archive())));
}

TEST_F(MNArchiveRecoveryTest, OnlyTheImportersOwnFilesAreOpenedToRollBack)
{
    leaveInterruptedArchive();
    // A mode of 0644 marks the file as not made by the importer: the catalogue fails with a plain
    // SQLite failure and keeps the journal.
    ASSERT_EQ(::chmod(QFile::encodeName(archive()).constData(), 0644), 0);
    const auto entries = MNRealCatalogReader::load(archive());
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.failure(), MNRealCatalogReader::Failure::sqlite);
    EXPECT_TRUE(QFileInfo::exists(journal(archive())));

    // Not an import either: the notes page must not wait for one that never ends.
    leaveInterruptedNotes();
    ASSERT_EQ(::chmod(QFile::encodeName(notes()).constData(), 0644), 0);
    // The notes reader reports interruptedWrite instead of importRunning, because no import lock
    // is held for it to wait on.
    const auto read = MNMemoryReader::read(notes());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.failure(), MNMemoryReader::Failure::interruptedWrite);
    EXPECT_TRUE(QFileInfo::exists(journal(notes())));
}

// The writer's insert lives only in its cache, so the file holds just committed pages. Every
// reader succeeds even with the import lock held.
TEST_F(MNArchiveRecoveryTest, AWriterThatHasNotSpilledLeavesTheArchiveReadable)
{
    buildArchive(archive());
    MNImportLockHolder import(folder());
    MNSqliteConnection writer = MNSqliteConnection::open(QFile::encodeName(archive()), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE; INSERT INTO conversations(id, provider, title) "
                            "VALUES ('c3', 'chatgpt', 'Not yet');"));
    for (const ReaderCase &reader : archiveReaders())
        EXPECT_TRUE(reader.readsCommittedState(archive())) << reader.name;
    // The commit succeeds after the reads, so none of the readers left a lock on the file.
    EXPECT_TRUE(writer.exec("COMMIT"));
}

// BEGIN EXCLUSIVE shuts all readers out, and the same lock is met twice. With the import lock held
// each reader reports importRunning; without it each reports its own database failure kind.
TEST_F(MNArchiveRecoveryTest, ALockedArchiveIsAnImportOnlyWhileTheImportLockIsHeld)
{
    const MNShortBusyTimeouts shortTimeouts;
    buildArchive(archive());
    MNSqliteConnection writer = MNSqliteConnection::open(QFile::encodeName(archive()), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(writer.exec("BEGIN EXCLUSIVE"));
    for (const bool importing : {true, false}) {
        SCOPED_TRACE(importing ? "import lock held" : "no import");
        // The lock holder is constructed only in the importing pass and is destroyed at the end of
        // that iteration, before the next pass.
        std::optional<MNImportLockHolder> import;
        if (importing)
            import.emplace(folder());
        const auto entries = MNRealCatalogReader::load(archive());
        ASSERT_FALSE(entries);
        EXPECT_EQ(entries.failure(), importing ? MNRealCatalogReader::Failure::importRunning
                                               : MNRealCatalogReader::Failure::sqlite);
        const auto deleted = MNPermanentDeleteEngine::deletedIDs(archive());
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.failure(), importing ? MNPermanentDeleteEngine::Failure::importRunning
                                               : MNPermanentDeleteEngine::Failure::database);
        const auto nodes = MNRealMessageReader::load(u"c1"_s, archive());
        ASSERT_FALSE(nodes);
        EXPECT_EQ(nodes.failure(), importing ? MNRealMessageReader::Failure::importRunning
                                             : MNRealMessageReader::Failure::invalidDatabase);
        const auto outline = MNRealMessageReader::loadOutline(u"c1"_s, archive());
        ASSERT_FALSE(outline);
        EXPECT_EQ(outline.failure(), importing ? MNRealMessageReader::Failure::importRunning
                                               : MNRealMessageReader::Failure::invalidDatabase);
        const auto found = MNRealContentSearch::find(u"committed"_s, archive());
        ASSERT_FALSE(found);
        EXPECT_EQ(found.failure(), importing ? MNRealContentSearch::Failure::importRunning
                                             : MNRealContentSearch::Failure::invalidDatabase);
    }
    EXPECT_TRUE(writer.exec("ROLLBACK"));
}

// The purge meets the write transaction of an import and says importRunning rather than a database
// error. Once both are gone, the same purge succeeds.
TEST_F(MNArchiveRecoveryTest, APermanentDeleteDuringAnImportMergeSaysSo)
{
    const MNShortBusyTimeouts shortTimeouts;
    buildArchive(archive());
    MNImportLockHolder import(folder());
    MNSqliteConnection writer = MNSqliteConnection::open(QFile::encodeName(archive()), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE"));
    const auto removed = MNPermanentDeleteEngine::purge({u"c1"_s}, true, archive());
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.failure(), MNPermanentDeleteEngine::Failure::importRunning);
    EXPECT_TRUE(writer.exec("ROLLBACK"));
    import.release();
    EXPECT_TRUE(MNPermanentDeleteEngine::purge({u"c1"_s}, true, archive()));
}

TEST_F(MNArchiveRecoveryTest, AJournalAWriteNeverSyncedIsNoDamage)
{
    // Killed before its first sync, a writer has changed nothing in the file: every
    // reader shows it as committed, though the journal stays until the next write.
    leaveInterruptedArchive(false);
    leaveInterruptedNotes(false);
    for (const QString &path : {archive(), notes()}) {
        ASSERT_TRUE(QFileInfo::exists(journal(path)));
        // A journal that is not hot confirms that the writer never wrote its header: the file
        // itself was never touched.
        ASSERT_FALSE(journalIsHot(path));
    }
    for (const ReaderCase &reader : archiveReaders())
        EXPECT_TRUE(reader.readsCommittedState(archive())) << reader.name;
    const auto read = MNMemoryReader::read(notes());
    // On failure the reason is printed as its number.
    ASSERT_TRUE(read) << int(read.failure());
    ASSERT_EQ(read->size(), 1);
    EXPECT_EQ(read->first().title, u"A note"_s);
    EXPECT_EQ(integrity(notes()), u"ok"_s);
}

// The notes reader refuses while an import holds the lock and keeps the journal. After the lock is
// released it rolls the write back and shows the committed note.
TEST_F(MNArchiveRecoveryTest, NotesAfterAnInterruptedImportAndDuringOne)
{
    leaveInterruptedNotes();
    {
        MNImportLockHolder import(folder());
        const auto during = MNMemoryReader::read(notes());
        ASSERT_FALSE(during);
        EXPECT_EQ(during.failure(), MNMemoryReader::Failure::importRunning);
        EXPECT_TRUE(QFileInfo::exists(journal(notes())));
    }
    const auto after = MNMemoryReader::read(notes());
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), 1);
    EXPECT_EQ(after->first().title, u"A note"_s);
    EXPECT_FALSE(QFileInfo::exists(journal(notes())));
    EXPECT_EQ(integrity(notes()), u"ok"_s);
}

} // namespace
