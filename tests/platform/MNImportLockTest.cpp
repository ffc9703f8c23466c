/*
 * Tests MNImportLock against MNImportLockHolder, which holds the lock the way an importer does.
 * isHeld only looks, tryAcquire either takes the lock or returns an invalid one, and release frees
 * it. The lock lives in import.lock inside the given folder.
 */
#include "platform/MNImportLock.h"

#include "support/MNImportLockHolder.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ImportLockTest, HeldOnlyWhileTheImporterHoldsIt)
{
    QTemporaryDir folder;
    const QString lockFile = folder.path() + u"/import.lock"_s;
    EXPECT_FALSE(MNImportLock::isHeld(folder.path()));
    EXPECT_FALSE(QFileInfo::exists(lockFile));  // looking creates nothing

    {
        MNImportLockHolder importer(folder.path());
        EXPECT_TRUE(MNImportLock::isHeld(folder.path()));
        // While another holder has the lock, tryAcquire fails instead of waiting.
        EXPECT_FALSE(MNImportLock::tryAcquire(folder.path()).isValid());
    }
    EXPECT_FALSE(MNImportLock::isHeld(folder.path()));

    MNImportLock mine = MNImportLock::tryAcquire(folder.path());
    ASSERT_TRUE(mine.isValid());
    EXPECT_TRUE(MNImportLock::isHeld(folder.path()));
    mine.release();
    EXPECT_FALSE(MNImportLock::isHeld(folder.path()));
}

TEST(ImportLockTest, TheLockFileIsCreatedOwnerOnlyAndNeverThroughALink)
{
    QTemporaryDir folder;
    const QString lockFile = folder.path() + u"/import.lock"_s;
    // umask 0 makes the 0600 seen afterwards come from the lock code, not from the process mask.
    const mode_t previous = ::umask(0);
    MNImportLock lock = MNImportLock::tryAcquire(folder.path());
    ::umask(previous);
    ASSERT_TRUE(lock.isValid());
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(lockFile).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    lock.release();

    QTemporaryDir other;
    ASSERT_TRUE(QFile::remove(lockFile));
    // A dangling symlink stands where the lock file would be. Acquiring must fail without creating
    // the link's target.
    ASSERT_TRUE(QFile::link(other.path() + u"/elsewhere"_s, lockFile));
    EXPECT_FALSE(MNImportLock::tryAcquire(folder.path()).isValid());
    EXPECT_FALSE(MNImportLock::isHeld(folder.path()));
    EXPECT_FALSE(QFileInfo::exists(other.path() + u"/elsewhere"_s));
}
