#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>

// Keeps the message-search index beside an archive up to date, by the rules
// "message_search_index.sql" writes down: a full build when the index is
// missing, of another format, foreign, damaged (its check fails) or when the
// archive keeps no conversation versions; otherwise only the conversations
// whose version changed are read again. Reads the archive in short read
// transactions, so an import or a permanent delete waits for one batch at most.
// Runs on whatever thread calls it; MNMessageSearchIndexer runs it in the
// background, one at a time.
class MNMessageSearchIndexWriter
{
public:
    enum class Result {
        built,           // a new index now stands beside the archive
        updated,         // the changed conversations were replaced in place
        alreadyCurrent,  // nothing to do
        archiveChanged,  // the archive was written meanwhile: another update is due
        unavailable,     // no regular archive file, or one without a revision token
        failed,          // a read or write failed; the index is as it was, or missing
        cancelled,
    };

    // conversationsRead, when given, receives how many conversations were read
    // from the archive (and written to the index).
    static Result update(const QString &archivePath, const std::atomic_bool *cancel = nullptr,
                         qsizetype *conversationsRead = nullptr);

    // Ends the trust in the index (its check record goes), so the next update
    // checks the whole file before anything uses it again.
    static void distrust(const QString &archivePath);

    // Conversations per read transaction on the archive and per write
    // transaction on the index.
    static constexpr int conversationsPerBatch = 200;
};
