#include "archive/MNMessageSearchIndexer.h"

#include "archive/MNMessageSearchIndexWriter.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThreadPool>

#include <atomic>

namespace {

class Indexer
{
public:
    Indexer() { m_pool.setMaxThreadCount(1); }
    // At exit a running build stops at its next batch and leaves no file behind.
    ~Indexer()
    {
        m_cancel.store(true);
        m_pool.waitForDone();
    }

    void refresh(const QString &archivePath, bool distrust)
    {
        {
            QMutexLocker lock(&m_mutex);
            if (distrust)
                m_distrusted.insert(archivePath);
            if (m_queued.contains(archivePath))
                return;
            m_queued.insert(archivePath);
        }
        m_pool.start([this, archivePath] {
            bool distrusted = false;
            {
                QMutexLocker lock(&m_mutex);
                m_queued.remove(archivePath);
                distrusted = m_distrusted.remove(archivePath);
            }
            if (distrusted)
                MNMessageSearchIndexWriter::distrust(archivePath);
            // Written again while it was read: the writer's own reload asks
            // again, but a writer in another process does not, so retry a little.
            for (int attempt = 0; attempt < 3; ++attempt) {
                if (MNMessageSearchIndexWriter::update(archivePath, &m_cancel)
                    != MNMessageSearchIndexWriter::Result::archiveChanged)
                    break;
            }
        });
    }

    void waitForIdle() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
    QMutex m_mutex;
    QSet<QString> m_queued;
    QSet<QString> m_distrusted;
    std::atomic_bool m_cancel = false;
};

Indexer &indexer()
{
    static Indexer instance;
    return instance;
}

} // namespace

void MNMessageSearchIndexer::refresh(const QString &archivePath)
{
    indexer().refresh(archivePath, false);
}

void MNMessageSearchIndexer::recheck(const QString &archivePath)
{
    indexer().refresh(archivePath, true);
}

void MNMessageSearchIndexer::waitForIdle()
{
    indexer().waitForIdle();
}
