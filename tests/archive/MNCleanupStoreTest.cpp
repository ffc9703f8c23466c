/*
 * Tests the store of per-thread cleanup decisions kept in one SQLite file. It covers creating the
 * file and folder private, storing, patching and clearing modes, refusing links and folders,
 * rejecting unknown stored states, and rolling back an apply that fails part way. rawDb opens the
 * same file directly, so tests can read rows, forge dates or add triggers behind the store's back,
 * and storedState reads one row's raw state. Each test then compares the store's states() and
 * error() with what is on disk.
 */
#include "archive/MNCleanupStore.h"

#include "core/MNSqliteConnection.h"
#include "platform/MNFileSafety.h"
#include "support/MNSqliteOpenRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using States = QHash<QString, MNCleanupMode>;

class MNCleanupStoreTest : public ::testing::Test
{
protected:
    QString folder() const { return m_temp.path() + u"/share/pl.telvik.mnemora.beta"_s; }
    QString path() const { return folder() + u"/cleanup-decisions.sqlite"_s; }

    // Creates the folder, and the file if needed, without the store's own safety checks; tests use
    // it only to inspect or tamper.
    MNSqliteConnection rawDb()
    {
        QDir().mkpath(folder());
        return MNSqliteConnection::open(QFile::encodeName(path()), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    }

    QString storedState(const QString &id)
    {
        MNSqliteConnection db = rawDb();
        MNSqliteStatement statement = db.prepare("SELECT state FROM decisions WHERE thread_id=?");
        statement.bindText(1, id);
        // A missing row reads as an empty string.
        return statement.step() == SQLITE_ROW ? statement.text(0).value_or(QString()) : QString();
    }

    QTemporaryDir m_temp;
};

TEST_F(MNCleanupStoreTest, FirstRunCreatesPrivateFolderAndFile)
{
    MNCleanupStore store(path());
    EXPECT_FALSE(store.error());
    EXPECT_TRUE(store.states().isEmpty());
    EXPECT_EQ(MNFileSafety::inspect(folder()).permissions, 0700u);
    EXPECT_EQ(MNFileSafety::inspect(path()).permissions, 0600u);

    MNSqliteConnection db = rawDb();
    MNSqliteStatement statement = db.prepare("SELECT thread_id, state, changed_at FROM decisions");
    EXPECT_TRUE(statement.isValid());
    MNSqliteStatement mode = db.prepare("PRAGMA journal_mode");
    ASSERT_EQ(mode.step(), SQLITE_ROW);
    // The store keeps a rollback journal ("delete" mode), not a write-ahead log.
    EXPECT_EQ(mode.text(0), u"delete"_s);
}

TEST_F(MNCleanupStoreTest, TheFileIsOwnerOnlyFromItsFirstMomentWhateverTheUmask)
{
    // The recorder's opened paths are compared against this canonical root, and the store is given
    // a path under it.
    const QString root = QFileInfo(m_temp.path()).canonicalFilePath();
    const QString file = root + u"/share/pl.telvik.mnemora.beta/cleanup-decisions.sqlite"_s;
    MNSqliteOpenRecorder recorder;
    // With umask 0, any file created without an explicit mode would come out readable by others
    // and fail the checks below.
    const mode_t previous = ::umask(0);
    {
        MNCleanupStore store(file);
        EXPECT_FALSE(store.error());
        EXPECT_TRUE(store.apply({u"a"_s}, MNCleanupMode::trash));
    }
    ::umask(previous);
    const QList<MNSqliteOpenRecorder::Opened> opened = recorder.openedUnder(root);
    QStringList paths;
    for (const MNSqliteOpenRecorder::Opened &each : opened) {
        paths.append(each.path);
        // A journal takes the mode of its database while it is written.
        EXPECT_EQ(each.mode, 0600u) << each.path.toStdString();
    }
    EXPECT_TRUE(paths.contains(file));
    // The journal, the store's path with "-journal" added, must be among the files SQLite opened,
    // each with mode 0600.
    EXPECT_TRUE(paths.contains(file + u"-journal"_s));
    EXPECT_EQ(MNFileSafety::inspect(root + u"/share"_s).permissions, 0700u);
    EXPECT_EQ(MNFileSafety::inspect(file).permissions, 0600u);

    // A file an older version left readable by others is made owner-only.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    MNCleanupStore again(file);
    EXPECT_EQ(again.states(), (States{{u"a"_s, MNCleanupMode::trash}}));
    EXPECT_EQ(MNFileSafety::inspect(file).permissions, 0600u);
}

TEST_F(MNCleanupStoreTest, ApplyStoresPatchesAndPersists)
{
    MNCleanupStore store(path());
    // One apply of two ids must emit statesChanged once, not once per id.
    QSignalSpy changed(&store, &MNCleanupStore::statesChanged);
    ASSERT_TRUE(store.apply({u"a"_s, u"b"_s}, MNCleanupMode::trash));
    EXPECT_EQ(store.states(), (States{{u"a"_s, MNCleanupMode::trash}, {u"b"_s, MNCleanupMode::trash}}));
    EXPECT_EQ(changed.count(), 1);

    {
        MNSqliteConnection db = rawDb();
        // Forges an old changed_at, so the next apply is seen to write a new time on the row it
        // patches.
        ASSERT_TRUE(db.exec("UPDATE decisions SET changed_at='2000-01-01 00:00:00'"));
    }
    ASSERT_TRUE(store.apply({u"a"_s}, MNCleanupMode::hidden));
    EXPECT_EQ(storedState(u"a"_s), u"hidden"_s);
    {
        MNSqliteConnection db = rawDb();
        MNSqliteStatement statement = db.prepare("SELECT changed_at FROM decisions WHERE thread_id='a'");
        ASSERT_EQ(statement.step(), SQLITE_ROW);
        EXPECT_NE(statement.text(0), u"2000-01-01 00:00:00"_s);
    }

    // Restoring ids without a row succeeds and touches nothing else.
    ASSERT_TRUE(store.apply({u"b"_s, u"never-stored"_s}, MNCleanupMode::active));
    EXPECT_EQ(store.states(), (States{{u"a"_s, MNCleanupMode::hidden}}));

    MNCleanupStore reopened(path());
    EXPECT_EQ(reopened.states(), (States{{u"a"_s, MNCleanupMode::hidden}}));
    // An id with no row reads as active.
    EXPECT_EQ(reopened.state(u"b"_s), MNCleanupMode::active);
}

TEST_F(MNCleanupStoreTest, EmptySetChangesNothing)
{
    QDir().mkpath(folder());
    ASSERT_TRUE(QFile::link(m_temp.path() + u"/missing"_s, path()));
    MNCleanupStore store(path());
    ASSERT_EQ(store.error(), MNCleanupStore::readFailureText);
    // An empty set writes nothing and returns false, and the earlier read error stays rather than
    // becoming the write error.
    EXPECT_FALSE(store.apply({}, MNCleanupMode::hidden));
    EXPECT_EQ(store.error(), MNCleanupStore::readFailureText);
}

TEST_F(MNCleanupStoreTest, StoredStatesOutsideTheRuleFailTheRead)
{
    {
        MNSqliteConnection db = rawDb();
        // A table without NOT NULL rules lets rows with a NULL state or a NULL id exist, which the
        // store must cope with.
        ASSERT_TRUE(db.exec("CREATE TABLE decisions(thread_id TEXT PRIMARY KEY, state TEXT,"
                            " changed_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
                            "INSERT INTO decisions(thread_id, state) VALUES"
                            " ('h','hidden'),('a','active'),('n',NULL),(NULL,'trash');"));
    }
    MNCleanupStore store(path());
    EXPECT_FALSE(store.error());
    // Only h survives the read: the active row adds nothing, and the rows with a NULL state or a
    // NULL id are left out.
    EXPECT_EQ(store.states(), (States{{u"h"_s, MNCleanupMode::hidden}}));

    {
        MNSqliteConnection db = rawDb();
        ASSERT_TRUE(db.exec("INSERT INTO decisions(thread_id, state) VALUES ('x','Hidden')"));
    }
    // A state outside the exact raw values, here "Hidden", fails the whole read, and states()
    // keeps the last good result.
    store.refresh();
    EXPECT_EQ(store.error(), MNCleanupStore::readFailureText);
    EXPECT_EQ(store.states(), (States{{u"h"_s, MNCleanupMode::hidden}}));
}

TEST_F(MNCleanupStoreTest, LinksAreRefusedAndNotFollowed)
{
    const QString target = m_temp.path() + u"/target"_s;
    QDir().mkpath(target);
    struct Case
    {
        const char *name;
        QString link;
        QString linkTarget;
    };
    // Each case puts a link at the folder or at the file, one of them dangling.
    const Case cases[] = {
        {"linked folder", folder(), target},
        {"linked file", path(), target + u"/cleanup-decisions.sqlite"_s},
        {"dangling link", path(), target + u"/nothing"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_temp.path() + u"/share"_s).removeRecursively();
        QDir().mkpath(m_temp.path() + u"/share"_s);
        // A link at the file's path needs the real folder to exist around it.
        if (c.link == path())
            QDir().mkpath(folder());
        ASSERT_TRUE(QFile::link(c.linkTarget, c.link));

        MNCleanupStore store(path());
        EXPECT_EQ(store.error(), MNCleanupStore::readFailureText);
        EXPECT_FALSE(store.apply({u"a"_s}, MNCleanupMode::hidden));
        EXPECT_EQ(store.error(), MNCleanupStore::writeFailureText);
        EXPECT_TRUE(store.states().isEmpty());
        // The target stays empty, so nothing was created or written through a link.
        EXPECT_TRUE(QDir(target).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }
}

TEST_F(MNCleanupStoreTest, FolderAtTheFilePathIsUnsafe)
{
    QDir().mkpath(path());
    MNCleanupStore store(path());
    // A folder where the file should be is reported as unsafePath, not as a SQLite failure.
    auto opened = store.open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.failure(), MNCleanupStore::StoreFailure::unsafePath);
    EXPECT_EQ(store.error(), MNCleanupStore::readFailureText);
}

TEST_F(MNCleanupStoreTest, AbortedIdRollsTheWholeApplyBack)
{
    MNCleanupStore store(path());
    ASSERT_TRUE(store.apply({u"kept"_s}, MNCleanupMode::hidden));
    {
        MNSqliteConnection db = rawDb();
        // Refuses the third new row, whichever ids come first: by then two rows
        // were written, which only the transaction takes back.
        ASSERT_TRUE(db.exec("CREATE TRIGGER refuse BEFORE INSERT ON decisions"
                            " WHEN (SELECT count(*) FROM decisions) >= 3"
                            " BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }
    QSet<QString> ids;
    for (int i = 0; i < 50; ++i)
        ids.insert(u"id-%1"_s.arg(i));
    ids.insert(u"kept"_s);

    // 51 ids against a trigger that allows only three rows: all of them are refused together, and
    // "kept" keeps hidden in memory and on disk.
    EXPECT_FALSE(store.apply(ids, MNCleanupMode::trash));
    EXPECT_EQ(store.error(), MNCleanupStore::writeFailureText);
    EXPECT_EQ(store.states(), (States{{u"kept"_s, MNCleanupMode::hidden}}));
    EXPECT_EQ(storedState(u"kept"_s), u"hidden"_s);
    EXPECT_EQ(storedState(u"id-0"_s), QString());
    {
        MNSqliteConnection db = rawDb();
        MNSqliteStatement rows = db.prepare("SELECT count(*) FROM decisions");
        ASSERT_EQ(rows.step(), SQLITE_ROW);
        // One row remains, so the two rows written before the refusal were taken back by the
        // transaction.
        EXPECT_EQ(rows.int64(0), 1);
    }

    MNCleanupStore reopened(path());
    EXPECT_EQ(reopened.states(), (States{{u"kept"_s, MNCleanupMode::hidden}}));

    // The next good write clears the error.
    EXPECT_TRUE(store.apply({u"id-1"_s}, MNCleanupMode::trash));
    EXPECT_FALSE(store.error());
}

TEST(MNCleanupModeTest, RawValuesAreExact)
{
    EXPECT_EQ(MNCleanupModes::all(),
              (QList<MNCleanupMode>{MNCleanupMode::active, MNCleanupMode::hidden, MNCleanupMode::trash}));
    for (MNCleanupMode mode : MNCleanupModes::all())
        EXPECT_EQ(MNCleanupModes::fromRawValue(MNCleanupModes::rawValue(mode)), mode);
    EXPECT_EQ(MNCleanupModes::rawValue(MNCleanupMode::trash), u"trash"_s);
    // Raw values match exactly: a change of case, a trailing space, an empty string or an unknown
    // word is refused.
    for (const QString &raw : {u"Hidden"_s, u""_s, u"trash "_s, u"deleted"_s})
        EXPECT_FALSE(MNCleanupModes::fromRawValue(raw));
}

} // namespace
