#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>
#include <deque>
#include <optional>

class MNNodeRecordScanner;
class MNSqliteConnection;
class MNSqliteStatement;
class MNTextMatcher;

// The message search's exact matcher over the candidate conversations the index
// names: a conversation is found when one of its candidate nodes (by source
// index, role not NULL) matches. Candidates are handed over as the index yields
// them; once there are many, up to maxHelpers threads of a private pool verify
// batches beside the caller. Each helper opens its own read-only connection and
// takes part only when it could begin reading while the caller's read
// transaction was open and sees the same archive revision token, so every
// thread reads the same archive; a helper that cannot simply stays out and the
// caller verifies its share.
//
// Owned and driven by one thread; finish() or abandon() must be called before
// the caller's read transaction ends (the destructor abandons).
class MNCandidateVerification
{
public:
    MNCandidateVerification(MNSqliteConnection &archive, const QString &archivePath, const QByteArray &revision,
                            const MNTextMatcher &matcher);
    ~MNCandidateVerification();
    MNCandidateVerification(const MNCandidateVerification &) = delete;
    MNCandidateVerification &operator=(const MNCandidateVerification &) = delete;

    static constexpr int maxHelpers = 3;
    static constexpr qsizetype batchSize = 256;

    // One candidate conversation (its id as stored) and its candidate source
    // indexes. False once a read has failed anywhere.
    bool add(QByteArrayView conversationId, const QList<qint64> &sourceIndexes);
    // Verifies what is left on this thread and waits for the helpers: the ids
    // found, or absent when a read of the archive failed.
    std::optional<QSet<QString>> finish();
    // Stops the helpers and waits for them; nothing is kept.
    void abandon();

private:
    struct Batch
    {
        QList<QByteArray> ids;
        QList<qint64> sourceIndexes;
        QList<qsizetype> ends;  // one past each conversation's last source index
    };

    bool verify(MNSqliteStatement &nodes, MNNodeRecordScanner &scanner, const Batch &batch, QSet<QString> &found);
    void help();
    std::optional<Batch> take();
    void close();

    MNSqliteConnection &m_archive;
    const QString m_archivePath;
    const QByteArray m_revision;
    const MNTextMatcher &m_matcher;

    Batch m_filling;
    QMutex m_mutex;
    QWaitCondition m_ready;
    std::deque<Batch> m_queue;
    bool m_closed = false;
    QList<QSet<QString>> m_helperResults;
    std::atomic_bool m_failed = false;
    int m_helpersStarted = 0;
    QThreadPool m_pool;
};
