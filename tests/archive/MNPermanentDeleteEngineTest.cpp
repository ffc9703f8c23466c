/*
 * Checks the permanent delete engine against a sample archive that is rebuilt in a fresh temporary
 * folder before each test. Each test calls Engine::purge or Engine::deletedIDs on the archive path
 * and checks the result or the failure kind. It then re-reads the file through query-only
 * connections to count rows in conversations, nodes and the deleted_threads registry. Refusals
 * must leave the file byte-identical, which is checked by comparing SHA-256 digests taken before
 * and after. Fixtures add rows and triggers to make a purge fail midway or to log the order in
 * which rows are deleted.
 */
#include "archive/MNPermanentDeleteEngine.h"

#include "core/MNSqliteConnection.h"
#include "support/MNArchiveFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Engine = MNPermanentDeleteEngine;
using DeleteFailure = MNPermanentDeleteEngine::Failure;

const QString chatgpt = u"6790a0b1-chatgpt"_s;  // 5 nodes in the sample
const QString claude = u"mn:claude:0b6f"_s;     // 3 nodes
const QString gemini = u"mn:gemini:2026-01-05"_s;

class MNPermanentDeleteEngineTest : public ::testing::Test
{
protected:
    // Every test starts from the same sample: four conversations, ten nodes and one registry row
    // for "c-deleted", as the counts in the tests below expect.
    void SetUp() override { MNArchiveFixture::buildSample(archive()); }

    // The archive sits in its own subfolder of the temporary directory, so a test can swap the
    // whole folder for a symbolic link.
    QString folder() const { return m_temp.path() + u"/pl.telvik.mnemora.beta"_s; }
    QString archive() const { return folder() + u"/managed_messages.sqlite"_s; }

    // Opens a new query-only connection on each call, so it sees only what the engine committed
    // and holds no connection across engine calls. The id is bound only when it is non-null, so
    // SQL without a placeholder works with the default argument.
    qint64 count(const char *sql, const QString &id = QString())
    {
        MNSqliteConnection db = MNSqliteConnection::openQueryOnly(archive());
        MNSqliteStatement statement = db.prepare(sql);
        if (!id.isNull())
            statement.bindText(1, id);
        EXPECT_EQ(statement.step(), SQLITE_ROW) << sql;
        return statement.int64(0);
    }
    qint64 conversations() { return count("SELECT count(*) FROM conversations"); }
    qint64 nodes() { return count("SELECT count(*) FROM nodes"); }
    qint64 removedNodes(const QString &id)
    {
        // sum() over no rows is NULL, which the coalesce turns into -1. That keeps "never
        // registered" apart from a registered id that removed zero nodes.
        return count("SELECT coalesce(sum(removed_nodes), -1) FROM deleted_threads WHERE thread_id=?", id);
    }
    // Hashes the whole file, so equal digests mean not a single byte changed.
    QByteArray digest()
    {
        QFile file(archive());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }

    QTemporaryDir m_temp;
};

TEST_F(MNPermanentDeleteEngineTest, RefusesBeforeTouchingTheFile)
{
    const QByteArray before = digest();
    struct Case
    {
        const char *name;
        QSet<QString> ids;
        bool confirmed;
        DeleteFailure failure;
    };
    // Confirmation is checked first: an unconfirmed call reports notConfirmed even for an empty
    // set. Once confirmed, an empty set and a set holding an empty id are both refused as database
    // failures.
    const Case cases[] = {
        {"not confirmed, empty set", {}, false, DeleteFailure::notConfirmed},
        {"not confirmed", {chatgpt}, false, DeleteFailure::notConfirmed},
        {"empty set", {}, true, DeleteFailure::database},
        {"empty id", {chatgpt, u""_s}, true, DeleteFailure::database},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto removed = Engine::purge(c.ids, c.confirmed, archive());
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.failure(), c.failure);
    }
    // None of the four refused calls may write to the file, so the digest and the four
    // conversations are unchanged.
    EXPECT_EQ(digest(), before);
    EXPECT_EQ(conversations(), 4);
}

TEST_F(MNPermanentDeleteEngineTest, PurgeRemovesAndRegisters)
{
    // Two of the three ids exist, with 5 and 3 nodes, giving Removed{2, 8}. The never-imported id
    // removes nothing but is still registered, with 0 removed nodes.
    const auto removed = Engine::purge({claude, chatgpt, u"never-imported"_s}, true, archive());
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, (Engine::Removed{2, 8}));
    EXPECT_EQ(conversations(), 2);
    // 10 sample nodes minus the 8 removed leaves 2.
    EXPECT_EQ(nodes(), 2);
    EXPECT_EQ(removedNodes(chatgpt), 5);
    EXPECT_EQ(removedNodes(claude), 3);
    EXPECT_EQ(removedNodes(u"never-imported"_s), 0);

    const auto registered = Engine::deletedIDs(archive());
    ASSERT_TRUE(registered);
    // The registry keeps its earlier "c-deleted" row and gains every requested id, including the
    // one that was never imported.
    EXPECT_EQ(*registered, (QSet<QString>{chatgpt, claude, u"never-imported"_s, u"c-deleted"_s}));
}

TEST_F(MNPermanentDeleteEngineTest, PurgingTwiceAddsUpRemovedNodes)
{
    ASSERT_TRUE(Engine::purge({chatgpt}, true, archive()));
    {
        // The fixture lives in an inner block, so its connection is closed before the second purge
        // opens the file.
        MNArchiveFixture again(archive());
        again.addConversation(chatgpt, u"Imported again"_s);
        again.addMessage(chatgpt, u"x1"_s, std::nullopt, u"user"_s, u"one"_s);
        again.addMessage(chatgpt, u"x2"_s, u"x1"_s, u"assistant"_s, u"two"_s);
    }
    const auto second = Engine::purge({chatgpt}, true, archive());
    ASSERT_TRUE(second);
    // The re-imported conversation holds 1 conversation and 2 nodes. The registry row accumulates
    // 5 + 2 = 7 instead of gaining a second row for the same id.
    EXPECT_EQ(*second, (Engine::Removed{1, 2}));
    EXPECT_EQ(removedNodes(chatgpt), 7);
    EXPECT_EQ(count("SELECT count(*) FROM deleted_threads WHERE thread_id=?", chatgpt), 1);
}

// Each case rebuilds a sound archive and then breaks its path in one way. deletedIDs and purge
// must both report the same failure, or both succeed for the untouched file.
TEST_F(MNPermanentDeleteEngineTest, FileSafetyChecks)
{
    const QString elsewhere = m_temp.path() + u"/elsewhere"_s;
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        std::optional<DeleteFailure> failure;
    };
    const Case cases[] = {
        {"sound file", [] {}, std::nullopt},
        {"0644", [&] {
             // Read bits for group and others are enough to refuse the file, so only an owner-only
             // archive passes.
             QFile::setPermissions(archive(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                  | QFile::ReadOther);
         },
         DeleteFailure::unsafePath},
        {"hard link", [&] { ASSERT_EQ(::link(QFile::encodeName(archive()).constData(), QFile::encodeName(elsewhere).constData()), 0); },
         DeleteFailure::unsafePath},
        {"linked file", [&] {
             // The real file moves away and a symbolic link takes its place, and the engine must
             // refuse it rather than follow it.
             QFile::rename(archive(), elsewhere);
             QFile::link(elsewhere, archive());
         },
         DeleteFailure::unsafePath},
        {"linked folder", [&] {
             // The link is on the containing folder rather than the file, and that is refused as
             // well.
             QDir().rename(folder(), elsewhere);
             QFile::link(elsewhere, folder());
         },
         DeleteFailure::unsafePath},
        {"missing file", [&] { QFile::remove(archive()); }, DeleteFailure::fileSystem},
        {"folder at the path", [&] {
             QFile::remove(archive());
             QDir().mkpath(archive());
         },
         DeleteFailure::unsafePath},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A previous case may have left a link or a real folder at either path. QFile::remove
        // deletes a link without touching its target, and removeRecursively clears a real
        // directory.
        QFile::remove(folder());
        QDir(folder()).removeRecursively();
        QFile::remove(elsewhere);
        QDir(elsewhere).removeRecursively();
        MNArchiveFixture::buildSample(archive());
        c.arrange();

        // deletedIDs runs first, so the purge that follows sees the path exactly as arranged.
        const auto registered = Engine::deletedIDs(archive());
        const auto removed = Engine::purge({chatgpt}, true, archive());
        if (!c.failure) {
            EXPECT_TRUE(registered);
            EXPECT_TRUE(removed);
            continue;
        }
        ASSERT_FALSE(registered);
        EXPECT_EQ(registered.failure(), *c.failure);
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.failure(), *c.failure);
    }
}

// Dropping the registry makes the registering step fail after rows could already have been
// deleted. The counts prove the deletions were rolled back.
TEST_F(MNPermanentDeleteEngineTest, MissingRegistryRollsBack)
{
    {
        MNSqliteConnection db = MNSqliteConnection::open(QFile::encodeName(archive()), SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(db.exec("DROP TABLE deleted_threads"));
    }
    const auto registered = Engine::deletedIDs(archive());
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.failure(), DeleteFailure::database);

    const auto removed = Engine::purge({chatgpt}, true, archive());
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.failure(), DeleteFailure::database);
    EXPECT_EQ(conversations(), 4);
    EXPECT_EQ(nodes(), 10);
}

TEST_F(MNPermanentDeleteEngineTest, FailureMidPurgeLeavesEveryRow)
{
    {
        MNArchiveFixture more(archive());
        more.addConversation(u"d1"_s, u"d1"_s);
        more.addMessage(u"d1"_s, u"n1"_s, std::nullopt, u"user"_s, u"text"_s);
        more.addConversation(u"d2"_s, u"d2"_s);
        more.addMessage(u"d2"_s, u"n1"_s, std::nullopt, u"user"_s, u"text"_s);
        // Sorted, the five ids are 6790…, d1, d2, mn:claude…, mn:gemini…: the third fails.
        more.exec("CREATE TRIGGER refuse BEFORE DELETE ON conversations WHEN OLD.id='d2'"
                  " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    const qint64 nodesBefore = nodes();
    // The ids are deleted in sorted order, so the five-node id and d1 are already gone when the
    // trigger aborts on d2. Six conversations and the original node count show that both came
    // back.
    const auto removed = Engine::purge({gemini, claude, u"d2"_s, u"d1"_s, chatgpt}, true, archive());
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.failure(), DeleteFailure::database);
    EXPECT_EQ(conversations(), 6);
    EXPECT_EQ(nodes(), nodesBefore);
    // The registry still holds only the sample row, so nothing from the failed purge was
    // registered.
    EXPECT_EQ(count("SELECT count(*) FROM deleted_threads"), 1);
    EXPECT_EQ(*Engine::deletedIDs(archive()), QSet<QString>{u"c-deleted"_s});
}

TEST_F(MNPermanentDeleteEngineTest, IdsAreRemovedInCodePointOrderOfTheirComposedForm)
{
    // Composed, "e" + U+0301 is U+00E9, after "f" (raw, it sorts before "f");
    // U+1F600 comes after U+FF61 by code point, before it in UTF-16 units.
    const QString decomposed = u"e\u0301"_s;
    const QString halfwidth = u"\uFF61"_s;
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    {
        MNArchiveFixture more(archive());
        for (const QString &id : {emoji, u"f"_s, halfwidth, u"a"_s, decomposed})
            more.addConversation(id, id);
        // The trigger logs each deleted id with a growing seq, which records the order in which
        // the engine really deleted the rows.
        more.exec("CREATE TABLE removal_order(seq INTEGER PRIMARY KEY, id TEXT);"
                  "CREATE TRIGGER log_removal AFTER DELETE ON conversations"
                  " BEGIN INSERT INTO removal_order(id) VALUES (OLD.id); END;");
    }
    ASSERT_TRUE(Engine::purge({halfwidth, decomposed, u"a"_s, emoji, u"f"_s}, true, archive()));

    MNSqliteConnection db = MNSqliteConnection::openQueryOnly(archive());
    MNSqliteStatement statement = db.prepare("SELECT id FROM removal_order ORDER BY seq");
    QStringList order;
    // text() yields an optional; a NULL id would show up as an empty string and fail the
    // comparison.
    while (statement.step() == SQLITE_ROW)
        order << statement.text(0).value_or(QString());
    // "a" and "f" come first. The decomposed id sorts as U+00E9, after "f". U+FF61 comes before
    // U+1F600 by code point.
    EXPECT_EQ(order, (QStringList{u"a"_s, u"f"_s, decomposed, halfwidth, emoji}));
}

// In the untouched sample the registry holds only "c-deleted".
TEST_F(MNPermanentDeleteEngineTest, DeletedIdsReadsTheRegistry)
{
    const auto registered = Engine::deletedIDs(archive());
    ASSERT_TRUE(registered);
    EXPECT_EQ(*registered, QSet<QString>{u"c-deleted"_s});
}

} // namespace
