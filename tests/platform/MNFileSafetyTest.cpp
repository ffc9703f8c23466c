/*
 * Tests MNFileSafety's checks and file operations on files made in a temporary folder. inspect
 * reports type, size, link count and mode without following symlinks. ensurePrivateFolder creates
 * or tightens absolute folder chains to 0700, and makeOwnerOnly sets 0600 on regular files only.
 * openNoFollow refuses symlinks and creates owner-only, close-on-exec descriptors, and
 * readRegularFile reads a regular file only within a byte limit. Because umask is process-wide,
 * the tests set it around a single call and restore it at once.
 */
#include "platform/MNFileSafety.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class FileSafetyTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.path() + u'/' + name; }

    // chmod after writing makes the mode exact whatever the umask. Its result is not checked.
    QString writeFile(const QString &name, const QByteArray &content, unsigned mode = 0644)
    {
        const QString target = path(name);
        QFile file(target);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        ::chmod(QFile::encodeName(target).constData(), mode);
        return target;
    }

    // Keeps the permission bits together with setuid, setgid and sticky. A failed stat leaves info
    // zeroed and so gives 0.
    static unsigned modeOf(const QString &p)
    {
        struct stat info {};
        ::stat(QFile::encodeName(p).constData(), &info);
        return unsigned(info.st_mode & 07777);
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(FileSafetyTest, InspectReportsLinksAsLinks)
{
    const QString file = writeFile(u"a.sqlite"_s, "12345", 0640);
    ASSERT_TRUE(QFile::link(file, path(u"link"_s)));
    // The hard link raises the original's link count to 2, which inspect must report.
    ASSERT_EQ(::link(QFile::encodeName(file).constData(),
                     QFile::encodeName(path(u"hard"_s)).constData()), 0);

    const MNFileAttributes regular = MNFileSafety::inspect(file);
    EXPECT_TRUE(regular.exists);
    EXPECT_TRUE(regular.isRegular);
    EXPECT_FALSE(regular.isSymlink);
    EXPECT_EQ(regular.size, 5);
    EXPECT_EQ(regular.linkCount, 2u);
    EXPECT_EQ(regular.permissions, 0640u);

    // inspect looks at the link itself, so it is not reported as regular even though its target
    // is.
    const MNFileAttributes link = MNFileSafety::inspect(path(u"link"_s));
    EXPECT_TRUE(link.exists);
    EXPECT_TRUE(link.isSymlink);
    EXPECT_FALSE(link.isRegular);

    EXPECT_TRUE(MNFileSafety::inspect(m_dir.path()).isDirectory);
    EXPECT_FALSE(MNFileSafety::inspect(path(u"absent"_s)).exists);
}

TEST_F(FileSafetyTest, PrivateFolderIsCreatedWith0700WhateverTheUmask)
{
    // 000 gives others everything a plain mkdir asks for; 0277 takes from the
    // owner what mkdir's own mode keeps, so only an explicit chmod restores it.
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(0277)}) {
        SCOPED_TRACE(mask);
        // Each mask gets its own root, named with the mask in octal, so every level of the chain
        // is newly created.
        const QString root = path(u"umask"_s + QString::number(mask, 8));
        const QString folder = root + u"/.local/share/pl.telvik.mnemora.beta"_s;
        const mode_t previous = ::umask(mask);
        QString error;
        const bool made = MNFileSafety::ensurePrivateFolder(folder, &error);
        ::umask(previous);
        EXPECT_TRUE(made) << error.toStdString();
        // Every folder the call creates, not only the last one, must end up at 0700.
        for (const QString &created : QStringList{root, root + u"/.local"_s, root + u"/.local/share"_s, folder})
            EXPECT_EQ(modeOf(created), 0700u) << created.toStdString();
    }
    const QString folder = path(u"share/pl.telvik.mnemora.beta"_s);
    ASSERT_TRUE(MNFileSafety::ensurePrivateFolder(folder));

    // An existing real folder is accepted and tightened.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    EXPECT_TRUE(MNFileSafety::ensurePrivateFolder(folder));
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(FileSafetyTest, PrivateFolderRefusesLinksFilesAndRelativePaths)
{
    const QString target = path(u"elsewhere"_s);
    ASSERT_TRUE(QDir().mkdir(target));
    ::chmod(QFile::encodeName(target).constData(), 0755);
    ASSERT_TRUE(QFile::link(target, path(u"linked"_s)));
    writeFile(u"plain"_s, "x");

    // The cases are a symlink to a folder, a regular file, a relative path and a path under a
    // regular file. Each must fail with a message.
    for (const QString &candidate : {path(u"linked"_s), path(u"plain"_s), u"relative/folder"_s,
                                     path(u"plain/inside"_s)}) {
        SCOPED_TRACE(candidate.toStdString());
        QString error;
        EXPECT_FALSE(MNFileSafety::ensurePrivateFolder(candidate, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(modeOf(target), 0755u) << "the link's target must not be changed";
}

TEST_F(FileSafetyTest, OwnerOnlyAppliesToRegularFilesNotLinks)
{
    const QString file = writeFile(u"cleanup-decisions.sqlite"_s, "db", 0644);
    const QString other = writeFile(u"other"_s, "x", 0644);
    ASSERT_TRUE(QFile::link(other, path(u"link"_s)));

    EXPECT_TRUE(MNFileSafety::makeOwnerOnly(file));
    EXPECT_EQ(modeOf(file), 0600u);
    // On a link the call fails, and the link's target keeps its 0644 mode.
    EXPECT_FALSE(MNFileSafety::makeOwnerOnly(path(u"link"_s)));
    EXPECT_EQ(modeOf(other), 0644u);
    EXPECT_FALSE(MNFileSafety::makeOwnerOnly(m_dir.path()));
    EXPECT_FALSE(MNFileSafety::makeOwnerOnly(path(u"absent"_s)));
}

TEST_F(FileSafetyTest, OpenNoFollowRefusesLinksAndCreatesOwnerOnly)
{
    const QString other = writeFile(u"other"_s, "x");
    ASSERT_TRUE(QFile::link(other, path(u"link"_s)));
    EXPECT_EQ(MNFileSafety::openNoFollow(path(u"link"_s), O_RDONLY), -1);

    // Under umask 0 the file's mode is exactly what the call asks for, so 0600 shows that
    // openNoFollow itself requests owner-only access.
    const mode_t previous = ::umask(0);
    const int fd = MNFileSafety::openNoFollow(path(u"new"_s), O_WRONLY | O_CREAT | O_EXCL);
    ::umask(previous);
    ASSERT_GE(fd, 0);
    // FD_CLOEXEC being set means the descriptor is not inherited across exec.
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
    EXPECT_EQ(modeOf(path(u"new"_s)), 0600u);
}

TEST_F(FileSafetyTest, ReadRegularFileIsBoundedAndNeverBlocks)
{
    const QString file = writeFile(u"manifest.json"_s, "0123456789");
    const QString target = writeFile(u"target"_s, "abc");
    ASSERT_TRUE(QFile::link(target, path(u"link"_s)));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(u"fifo"_s)).constData(), 0600), 0);

    EXPECT_EQ(MNFileSafety::readRegularFile(file, 10), QByteArray("0123456789"));
    // The limit is inclusive: a 10-byte file reads with limit 10 and fails with limit 9.
    EXPECT_FALSE(MNFileSafety::readRegularFile(file, 9));
    EXPECT_FALSE(MNFileSafety::readRegularFile(path(u"link"_s), 100));
    EXPECT_FALSE(MNFileSafety::readRegularFile(path(u"fifo"_s), 100));  // returns at once
    EXPECT_FALSE(MNFileSafety::readRegularFile(m_dir.path(), 100));
    EXPECT_FALSE(MNFileSafety::readRegularFile(path(u"absent"_s), 100));
    // An empty file with limit 0 gives an empty but present result, not a failure.
    EXPECT_EQ(MNFileSafety::readRegularFile(writeFile(u"empty"_s, ""), 0), QByteArray());
}
