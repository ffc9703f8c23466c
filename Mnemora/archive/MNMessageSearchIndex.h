#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>

#include <optional>

class MNSqliteConnection;
struct MNFileAttributes;

// The message-search index: the archive's message texts in folded form with a
// trigram index over them, in a file of its own beside the archive. Its schema,
// its freshness rule and its trust rule are written down once, in
// "message_search_index.sql"; this class reads the index by them, and
// MNMessageSearchIndexWriter keeps it up to date. Every operation opens its own
// connections, so it may run on any thread.
class MNMessageSearchIndex
{
public:
    static constexpr int format = 2;
    static constexpr const char *fileName = "message_search_index.sqlite";
    static constexpr const char *checkFileName = "message_search_index.check";
    // Stands between two texts and for every code point no query may hold.
    static constexpr char16_t separator = 0xFFFF;
    // A stored text's doc is its conversation's number times this plus the
    // text's ordinal: a conversation owns one block of numbers per this many
    // texts.
    static constexpr qint64 textsPerBlock = 256;

    // The index belonging to an archive, and its check record: the same folder.
    static QString pathFor(const QString &archivePath);
    static QString checkPathFor(const QString &archivePath);

    // The archive's revision token (archive_revision), read on the caller's
    // connection; absent without one.
    static std::optional<QByteArray> archiveRevision(MNSqliteConnection &archive);

    // The trust rule: the index file is a regular file whose identity equals the
    // one its check record holds.
    static bool isTrusted(const QString &archivePath);
    // The check record's line for a file with these attributes.
    static QByteArray checkRecord(const MNFileAttributes &attributes);

    // Trusted, and current by the freshness rule.
    static bool isCurrent(const QString &archivePath);

    enum class Outcome {
        answered,
        notServed,  // untrusted, stale, missing, or a query the index cannot serve
        failed,     // a read of the index failed part-way: it may be damaged
    };
    struct Answer
    {
        Outcome outcome = Outcome::notServed;
        QSet<QString> conversationIds;
    };
    // The conversations whose message texts hold the NFC-normalised query, by the
    // search's rule, exactly as the scan of the archive finds them; only
    // answered when the index is trusted and current. archive is the caller's
    // read-only archive connection inside a read transaction, so the freshness
    // check sees the archive the caller reads.
    static Answer find(MNSqliteConnection &archive, const QString &archivePath, const QString &normalizedQuery);

    // The index's form of one text: NFC (which turns an unpaired surrogate into
    // U+FFFD), simple case folding, then U+0000 replaced by the separator.
    static QString folded(const QString &text);
    // Whether the index can answer a query: it holds neither U+0000 nor the
    // separator (nor an unpaired surrogate, which NFC never leaves).
    static bool canServe(const QString &normalizedQuery);
    // The FTS5 expression for a query (each distinct trigram of its folded form,
    // quoted, joined by AND); absent for a query of fewer than three code points
    // or one the index cannot serve.
    static std::optional<QByteArray> matchExpression(const QString &normalizedQuery);
    // The GLOB pattern that holds a text exactly when the text holds the query's
    // folded form: "*", the folded query with "*", "?" and "[" in brackets, "*".
    static QByteArray globPattern(const QString &normalizedQuery);
};
