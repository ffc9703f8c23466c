/*
 * Tests that the archive opener refuses a path by what lies there, opens a real archive for
 * reading only, and blames a failed read on a running import while the data folder's import lock
 * is held. Each test works in its own temporary directory.
 */
#include "archive/MNArchiveOpening.h"

#include "support/MNArchiveFixture.h"
#include "support/MNImportLockHolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Refusal = MNArchiveOpening::Refusal;

namespace {

class MNArchiveOpeningTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_temp.filePath(name); }

    QTemporaryDir m_temp;
};

} // namespace

// What lies at the path decides before SQLite is asked; an archive opens query-only.
TEST_F(MNArchiveOpeningTest, RefusesWhatIsNoArchiveFileAndOpensOneQueryOnly)
{
    {
        MNArchiveFixture archive(path(u"managed_messages.sqlite"_s));
        archive.addConversation(u"c1"_s, u"First"_s);
    }
    // The link points at a valid archive, so its refusal comes from being a link and not from its
    // target.
    ASSERT_TRUE(QFile::link(path(u"managed_messages.sqlite"_s), path(u"link.sqlite"_s)));
    // A directory carrying the archive suffix exercises the regular-file check.
    ASSERT_TRUE(QDir(m_temp.path()).mkdir(u"folder.sqlite"_s));

    const struct
    {
        const char *name;
        Refusal refusal;
    } refused[] = {
        {"missing.sqlite", Refusal::missing},
        {"link.sqlite", Refusal::link},
        {"folder.sqlite", Refusal::notRegularFile},
    };
    for (const auto &c : refused) {
        const auto opened = MNArchiveOpening::forQuery(path(QString::fromUtf8(c.name)));
        ASSERT_FALSE(opened) << c.name;
        EXPECT_EQ(opened.failure(), c.refusal) << c.name;
    }

    auto opened = MNArchiveOpening::forQuery(path(u"managed_messages.sqlite"_s));
    ASSERT_TRUE(opened);
    MNSqliteConnection db = std::move(opened).value();
    MNSqliteStatement count = db.prepare("SELECT count(*) FROM conversations");
    ASSERT_TRUE(count.isValid());
    ASSERT_EQ(count.step(), SQLITE_ROW);
    EXPECT_EQ(count.int64(0), 1);
    // The count above reads the one added conversation, but the DELETE must fail on the query-only
    // connection.
    EXPECT_FALSE(db.exec("DELETE FROM conversations"));
}

// A read that failed is the running import's while the data folder's lock is held.
TEST_F(MNArchiveOpeningTest, AFailedReadIsTheImportsWhileItHoldsTheLock)
{
    const QString archive = path(u"managed_messages.sqlite"_s);
    // No archive file exists here, so only the state of the lock changes the answer.
    EXPECT_EQ(MNArchiveOpening::failedRead(archive), Refusal::unreadable);
    MNImportLockHolder lock(m_temp.path());
    EXPECT_EQ(MNArchiveOpening::failedRead(archive), Refusal::importRunning);
    lock.release();
    EXPECT_EQ(MNArchiveOpening::failedRead(archive), Refusal::unreadable);
}
