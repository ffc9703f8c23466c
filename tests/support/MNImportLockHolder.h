#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

// What the importer does for as long as it runs: an exclusive flock on
// "import.lock" in the data folder, taken here without the program's own code.
class MNImportLockHolder
{
public:
    explicit MNImportLockHolder(const QString &folder)
    {
        m_fd = ::open(QFile::encodeName(folder + QStringLiteral("/import.lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(m_fd, 0);
        EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0);
    }
    ~MNImportLockHolder() { release(); }
    MNImportLockHolder(const MNImportLockHolder &) = delete;
    MNImportLockHolder &operator=(const MNImportLockHolder &) = delete;

    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};
