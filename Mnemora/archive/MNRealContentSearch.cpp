/*
 * Finds the ids of conversations whose message texts contain a query. `find`, `scanOnly` and
 * `scanByParser` all go through `run`, which checks the query's length, opens the archive,
 * normalizes the query to NFC and starts one read transaction. On the index route it asks
 * `MNMessageSearchIndex` first and scans when the index does not answer. `scan` steps every node
 * row that has a role and tests its raw JSON with `MNRecordMatcher`, using either the fast scanner
 * or the parser. `classified` turns an `invalidDatabase` result into `importRunning` while an
 * import holds the lock.
 */
#include "archive/MNRealContentSearch.h"

#include "archive/MNArchiveOpening.h"
#include "archive/MNMessageSearchIndex.h"
#include "archive/MNMessageSearchIndexer.h"
#include "archive/MNNodeRecordScanner.h"
#include "archive/MNRecordMatcher.h"
#include "archive/MNTextMatcher.h"
#include "core/MNSqliteConnection.h"
#include "platform/MNDataPaths.h"

#include <QTextBoundaryFinder>

#include <algorithm>

#include <sqlite3.h>

MNExpected<QSet<QString>, MNRealContentSearch::Failure> MNRealContentSearch::find(const QString &query)
{
    return find(query, MNDataPaths::archiveDatabasePath());
}

qsizetype MNRealContentSearch::queryLength(const QString &query)
{
    // Counts boundaries after the start, which equals the number of clusters: "e" plus a combining
    // acute is 2 code units, but the finder stops once, at position 2, and then returns -1, giving
    // 1.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, query);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Composed and decomposed forms compare equal; letter case is folded by the
// caseless containment test, diacritics are kept.
QString MNRealContentSearch::normalized(const QString &text)
{
    // Only NFC is applied; case folding is left to `MNTextMatcher`.
    return text.normalized(QString::NormalizationForm_C);
}

bool MNRealContentSearch::matches(const QString &text, const QString &normalizedQuery)
{
    return MNTextMatcher::matches(text, normalizedQuery);
}

namespace {

// A read that failed while an import holds the data folder's lock met the
// import, not a damaged archive.
MNExpected<QSet<QString>, MNRealContentSearch::Failure>
classified(MNExpected<QSet<QString>, MNRealContentSearch::Failure> result, const QString &archivePath)
{
    // Only `invalidDatabase` is re-examined; `invalidQuery` and `unavailable` pass through
    // unchanged.
    if (!result && result.failure() == MNRealContentSearch::Failure::invalidDatabase
        && MNArchiveOpening::failedRead(archivePath) == MNArchiveOpening::Refusal::importRunning)
        return MNRealContentSearch::Failure::importRunning;
    return result;
}

} // namespace

MNExpected<QSet<QString>, MNRealContentSearch::Failure>
MNRealContentSearch::find(const QString &query, const QString &archivePath)
{
    return classified(run(query, archivePath, Route::index), archivePath);
}

MNExpected<QSet<QString>, MNRealContentSearch::Failure>
MNRealContentSearch::scanOnly(const QString &query, const QString &archivePath)
{
    return classified(run(query, archivePath, Route::scan), archivePath);
}

MNExpected<QSet<QString>, MNRealContentSearch::Failure>
MNRealContentSearch::scanByParser(const QString &query, const QString &archivePath)
{
    return classified(run(query, archivePath, Route::parser), archivePath);
}

MNExpected<QSet<QString>, MNRealContentSearch::Failure>
MNRealContentSearch::run(const QString &query, const QString &archivePath, Route route)
{
    // Tested for emptiness first, so the empty query needs no boundary finder. A query of 100
    // clusters passes; 101 is refused.
    if (query.isEmpty() || queryLength(query) > maxQueryLength)
        return Failure::invalidQuery;

    auto opened = MNArchiveOpening::forQuery(archivePath);
    if (!opened) {
        // A link, a missing file or a non-regular file is `unavailable`, while an import refusal
        // falls to `invalidDatabase` for `classified` to recheck.
        switch (opened.failure()) {
        case MNArchiveOpening::Refusal::missing:
        case MNArchiveOpening::Refusal::link:
        case MNArchiveOpening::Refusal::notRegularFile:
            return Failure::unavailable;
        case MNArchiveOpening::Refusal::importRunning:
        case MNArchiveOpening::Refusal::unreadable:
            break;
        }
        return Failure::invalidDatabase;  // classified() tells a running import
    }
    MNSqliteConnection db = std::move(opened).value();
    // Normalized once, and shared by the index lookup and the matcher.
    const QString needle = normalized(query);

    // One read transaction: the index's freshness check and every read of the
    // archive below see the same archive.
    if (!db.exec("BEGIN"))
        return Failure::invalidDatabase;
    if (route == Route::index) {
        MNMessageSearchIndex::Answer answer = MNMessageSearchIndex::find(db, archivePath, needle);
        // An answered lookup returns the index's set and skips the scan.
        if (answer.outcome == MNMessageSearchIndex::Outcome::answered)
            return std::move(answer.conversationIds);
        // Answered by the scan below; the index is checked again meanwhile.
        if (answer.outcome == MNMessageSearchIndex::Outcome::failed)
            MNMessageSearchIndexer::recheck(archivePath);
    }
    // The parser route scans with `matchesParsed`; the scan route and the index fallback use the
    // fast scanner.
    return scan(db, MNTextMatcher(needle), route == Route::parser);
}

MNExpected<QSet<QString>, MNRealContentSearch::Failure>
MNRealContentSearch::scan(MNSqliteConnection &db, const MNTextMatcher &matcher, bool byParser)
{
    // One scanner is reused for every row of the scan.
    MNNodeRecordScanner scanner;
    MNSqliteStatement statement =
        db.prepare("SELECT conversation_id, raw_json FROM nodes WHERE role IS NOT NULL");
    if (!statement.isValid())
        return Failure::invalidDatabase;

    // Ids as stored bytes: a row of a conversation already found cannot change
    // the result, so it is read but not parsed.
    QSet<QByteArray> found;
    for (;;) {
        const int rc = statement.step();
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            return Failure::invalidDatabase;

        const QByteArrayView conversationId = statement.utf8(0);
        // Rows with a NULL conversation id are skipped.
        if (conversationId.isNull())
            continue;
        // Wraps the row's bytes without copying; it is valid only until the next step, so it
        // serves just the lookup, and `toByteArray` copies the id when it is inserted.
        const QByteArray id = QByteArray::fromRawData(conversationId.data(), conversationId.size());
        if (found.contains(id))
            continue;
        const QByteArrayView record = statement.utf8(1);
        if (byParser ? MNRecordMatcher::matchesParsed(record, matcher)
                     : MNRecordMatcher::matches(record, matcher, scanner))
            found.insert(conversationId.toByteArray());
    }
    QSet<QString> ids;
    ids.reserve(found.size());
    for (const QByteArray &id : std::as_const(found))
        ids.insert(QString::fromUtf8(id));
    return ids;
}
