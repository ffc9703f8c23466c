#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QList>

#include <atomic>
#include <functional>
#include <optional>

class MNSqliteConnection;

// The message-search index: a trigram index of the archive's message texts in a
// file of its own beside the archive, used by the message search as a prefilter.
// Its schema and freshness rule are written down once, in
// "message_search_index.sql"; this class follows them. Every operation opens its
// own connections, so it may run on any thread.
class MNMessageSearchIndex
{
public:
    static constexpr int format = 1;
    static constexpr const char *fileName = "message_search_index.sqlite";

    // The index belonging to an archive: the same folder, fileName.
    static QString pathFor(const QString &archivePath);

    enum class BuildResult {
        built,           // a current index now stands at pathFor(archivePath)
        alreadyCurrent,  // nothing to do
        archiveChanged,  // the archive was written meanwhile; nothing was kept
        unavailable,     // no regular archive file, or one without a revision token
        failed,          // a read or write failed; nothing was kept
        cancelled,
    };

    // Rebuilds the index unless it is current. Reads the archive in short read
    // transactions (a writer waits for one batch at most) and writes a temporary
    // 0600 file that replaces the index only when the archive's revision token is
    // the same after the read as before it.
    static BuildResult build(const QString &archivePath, const std::atomic_bool *cancel = nullptr);

    // The archive's revision token (archive_revision), read on the caller's
    // connection; absent without one.
    static std::optional<QByteArray> archiveRevision(MNSqliteConnection &archive);

    // The freshness rule alone: the index exists, is complete, has this format
    // and records the archive's present revision token.
    static bool isCurrent(const QString &archivePath);

    // One conversation that may contain the query, with the source indexes of its
    // nodes that may (in ascending order).
    struct Candidate
    {
        QString conversationId;
        QList<qint64> sourceIndexes;
    };

    // The nodes that may contain the NFC-normalised query, as a superset of those
    // that do; absent when the index cannot answer (query too short for
    // trigrams, index missing, stale or unreadable), and the caller scans. db is
    // the caller's read-only archive connection inside a read transaction, so
    // the freshness check and the caller's reads see one state of the archive.
    static std::optional<QList<Candidate>> candidates(MNSqliteConnection &archive, const QString &archivePath,
                                                 const QString &normalizedQuery);

    // The same candidates one conversation at a time, in the index's order, without
    // holding them all: the sink receives the conversation id as stored (UTF-8)
    // and its candidate source indexes, and returns false to stop the reading.
    // cannotAnswer may come after some conversations were handed over (a damaged
    // page in the middle of the index); the caller then discards what it had.
    enum class Visit { complete, stopped, cannotAnswer };
    using CandidateSink = std::function<bool(QByteArrayView conversationId, const QList<qint64> &sourceIndexes)>;
    static Visit visitCandidates(MNSqliteConnection &archive, const QString &archivePath,
                                 const QString &normalizedQuery, const CandidateSink &sink);

    // The index's text form: NFC, then Unicode simple case folding.
    static QString folded(const QString &text);
    // The FTS5 expression for a query (each distinct trigram of its folded form,
    // quoted, joined by AND); absent when the index cannot serve the query.
    static std::optional<QByteArray> matchExpression(const QString &normalizedQuery);
};
