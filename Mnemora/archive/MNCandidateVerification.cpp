/*
 * Checks candidate conversations against the exact matcher by reading each candidate node's raw
 * JSON from the archive. add() gathers conversations into m_filling and queues it once it holds
 * batchSize ids, starting one pool helper per queued batch until the pool's thread limit is
 * reached. Helpers and finish() both pull batches through take(), which is guarded by m_mutex and
 * m_ready. finish() queues the last partial batch, closes the queue so take() ends once it is
 * drained, verifies on the caller's connection, waits for the helpers and unites their sets.
 * m_failed is shared: any failed read stops every consumer and makes finish() return nothing.
 */
#include "archive/MNCandidateVerification.h"

#include "archive/MNMessageSearchIndex.h"
#include "archive/MNNodeRecordScanner.h"
#include "archive/MNRecordMatcher.h"
#include "core/MNSqliteConnection.h"

#include <QThread>

#include <sqlite3.h>

namespace {

constexpr const char *candidateNodes =
    "SELECT raw_json FROM nodes WHERE conversation_id = ? AND source_index = ? AND role IS NOT NULL";

} // namespace

MNCandidateVerification::MNCandidateVerification(MNSqliteConnection &archive, const QString &archivePath,
                                                 const QByteArray &revision, const MNTextMatcher &matcher)
    : m_archive(archive), m_archivePath(archivePath), m_revision(revision), m_matcher(matcher)
{
    // The caller's thread is left out, and the result is clamped to 1..maxHelpers; e.g. 8 ideal
    // threads give min(7, 3) = 3, and 1 ideal thread gives 1 (add() then starts none).
    m_pool.setMaxThreadCount(qBound(1, QThread::idealThreadCount() - 1, maxHelpers));
}

MNCandidateVerification::~MNCandidateVerification()
{
    // Sets the failure flag and waits, so no helper still reads through the references this object
    // holds once it is gone.
    abandon();
}

bool MNCandidateVerification::add(QByteArrayView conversationId, const QList<qint64> &sourceIndexes)
{
    if (m_failed.load())
        return false;
    m_filling.ids.append(conversationId.toByteArray());
    m_filling.sourceIndexes.append(sourceIndexes);
    // ends holds the running size of sourceIndexes, so conversation c owns [ends[c-1], ends[c]);
    // e.g. adding 2 and then 3 indexes gives ends 2, 5.
    m_filling.ends.append(m_filling.sourceIndexes.size());
    if (m_filling.ids.size() < batchSize)
        return true;
    {
        QMutexLocker locker(&m_mutex);
        // Only the queue is shared with helpers; m_filling and m_helpersStarted are touched by the
        // owning thread alone, so they need no lock.
        m_queue.push_back(std::move(m_filling));
    }
    // The moved-from batch is reset so the next add() starts from empty lists.
    m_filling = {};
    m_ready.wakeOne();
    // Helpers only for a long list: a short one is verified faster than a
    // thread starts.
    if (m_helpersStarted < m_pool.maxThreadCount() && QThread::idealThreadCount() > 1) {
        ++m_helpersStarted;
        m_pool.start([this] { help(); });
    }
    return true;
}

std::optional<QSet<QString>> MNCandidateVerification::finish()
{
    if (!m_filling.ids.isEmpty()) {
        QMutexLocker locker(&m_mutex);
        m_queue.push_back(std::move(m_filling));
        m_filling = {};
    }
    // Closing first lets take() return nothing once the queue is drained, instead of waiting for
    // adds that will never come.
    close();
    QSet<QString> found;
    MNSqliteStatement nodes = m_archive.prepare(candidateNodes);
    MNNodeRecordScanner scanner;
    // With no statement the loop below never runs, and take() hands the helpers nothing more.
    if (!nodes.isValid())
        m_failed = true;
    while (!m_failed.load()) {
        const std::optional<Batch> batch = take();
        if (!batch)
            break;
        if (!verify(nodes, scanner, *batch, found))
            m_failed = true;
    }
    // Helpers append to m_helperResults as they return, so it is read only after every one has
    // finished.
    m_pool.waitForDone();
    if (m_failed.load())
        return std::nullopt;
    for (const QSet<QString> &helped : std::as_const(m_helperResults))
        found.unite(helped);
    return found;
}

void MNCandidateVerification::abandon()
{
    m_failed = true;
    close();
    m_pool.waitForDone();
}

void MNCandidateVerification::close()
{
    {
        QMutexLocker locker(&m_mutex);
        m_closed = true;
    }
    // wakeAll, not wakeOne, because every waiting consumer must see m_closed and leave.
    m_ready.wakeAll();
}

std::optional<MNCandidateVerification::Batch> MNCandidateVerification::take()
{
    QMutexLocker locker(&m_mutex);
    // The loop also absorbs spurious wake-ups.
    while (m_queue.empty() && !m_closed)
        m_ready.wait(&m_mutex);
    // Once failed, any queued batches are dropped; a closed, empty queue ends the consumer.
    if (m_queue.empty() || m_failed.load())
        return std::nullopt;
    Batch batch = std::move(m_queue.front());
    m_queue.pop_front();
    return batch;
}

void MNCandidateVerification::help()
{
    // Each helper reads through its own connection inside its own read transaction.
    MNSqliteConnection db = MNSqliteConnection::openQueryOnly(m_archivePath);
    // A helper that returns here takes no batch and adds no set, so the caller verifies its share.
    if (!db.isValid() || !db.exec("BEGIN"))
        return;
    // The first read takes the shared lock; while the caller holds its own no
    // writer can commit, so an equal token means the same archive.
    if (MNMessageSearchIndex::archiveRevision(db) != m_revision)
        return;
    MNSqliteStatement nodes = db.prepare(candidateNodes);
    if (!nodes.isValid())
        return;
    MNNodeRecordScanner scanner;
    QSet<QString> found;
    while (!m_failed.load()) {
        const std::optional<Batch> batch = take();
        if (!batch)
            break;
        if (!verify(nodes, scanner, *batch, found)) {
            // close() wakes the caller and the other helpers so that none waits on a queue that
            // will never be filled.
            m_failed = true;
            close();
            return;
        }
    }
    // Several helpers may finish together, so the append is made under the lock.
    QMutexLocker locker(&m_mutex);
    m_helperResults.append(std::move(found));
}

bool MNCandidateVerification::verify(MNSqliteStatement &nodes, MNNodeRecordScanner &scanner, const Batch &batch,
                                     QSet<QString> &found)
{
    qsizetype next = 0;
    for (qsizetype c = 0; c < batch.ids.size(); ++c) {
        const QByteArray &id = batch.ids.at(c);
        const qsizetype end = batch.ends.at(c);
        bool matched = false;
        // The first matching node settles the conversation, and its remaining source indexes are
        // skipped.
        for (qsizetype i = next; i < end && !matched; ++i) {
            // The one statement is reused for every index, so it is reset before it is bound
            // again.
            nodes.reset();
            if (!nodes.bindText(1, QByteArrayView(id)) || !nodes.bindInt64(2, batch.sourceIndexes.at(i)))
                return false;
            for (;;) {
                const int rc = nodes.step();
                // No row (no such node, or its role is NULL) just moves on to the next index.
                if (rc == SQLITE_DONE)
                    break;
                if (rc != SQLITE_ROW)
                    return false;
                if (MNRecordMatcher::matches(nodes.utf8(0), m_matcher, scanner)) {
                    matched = true;
                    break;
                }
            }
        }
        if (matched)
            found.insert(QString::fromUtf8(id));
        next = end;
    }
    // Left reset so the statement holds no pending step between batches.
    nodes.reset();
    return true;
}
