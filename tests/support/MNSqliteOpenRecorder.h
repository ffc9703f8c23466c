#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <sqlite3.h>

#include <sys/stat.h>

// While an instance lives, every file SQLite opens through its default file
// layer (databases and their journals) is recorded with the mode it has the
// moment the open returns: the first moment anyone else could open it too.
// The real file layer does all the work; this only looks. One at a time.
class MNSqliteOpenRecorder
{
public:
    struct Opened
    {
        QString path;
        unsigned mode = 0;
    };

    MNSqliteOpenRecorder()
    {
        m_real = sqlite3_vfs_find(nullptr);
        m_layer = *m_real;  // the real layer's own data and methods, xOpen aside
        m_layer.zName = "mn-open-recorder";
        m_layer.pNext = nullptr;
        m_layer.xOpen = &MNSqliteOpenRecorder::open;
        current() = this;
        sqlite3_vfs_register(&m_layer, 1);
    }
    ~MNSqliteOpenRecorder()
    {
        sqlite3_vfs_unregister(&m_layer);
        current() = nullptr;
    }
    MNSqliteOpenRecorder(const MNSqliteOpenRecorder &) = delete;
    MNSqliteOpenRecorder &operator=(const MNSqliteOpenRecorder &) = delete;

    // The files opened so far whose path starts with folder.
    QList<Opened> openedUnder(const QString &folder) const
    {
        const QMutexLocker locker(&m_mutex);
        QList<Opened> result;
        for (const Opened &opened : m_opened) {
            if (opened.path.startsWith(folder))
                result.append(opened);
        }
        return result;
    }

private:
    static MNSqliteOpenRecorder *&current()
    {
        static MNSqliteOpenRecorder *recorder = nullptr;
        return recorder;
    }

    static int open(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
    {
        MNSqliteOpenRecorder *self = current();
        const int rc = self->m_real->xOpen(self->m_real, name, file, flags, outFlags);
        struct stat info {};
        if (rc == SQLITE_OK && name && ::stat(name, &info) == 0) {
            const QMutexLocker locker(&self->m_mutex);
            self->m_opened.append({QString::fromUtf8(name), unsigned(info.st_mode & 07777)});
        }
        return rc;
    }

    sqlite3_vfs *m_real = nullptr;
    sqlite3_vfs m_layer {};
    mutable QMutex m_mutex;
    QList<Opened> m_opened;
};
