#include "archive/MNRealContentSearch.h"

#include "archive/MNArchiveRecovery.h"
#include "archive/MNMessageSearchIndex.h"
#include "archive/MNNodeText.h"
#include "archive/MNSqliteConnection.h"
#include "platform/MNDataPaths.h"
#include "platform/MNFileSafety.h"

#include <QTextBoundaryFinder>

#include <algorithm>

#include <sqlite3.h>

MNExpected<QSet<QString>, MNRealContentSearch::Failure> MNRealContentSearch::find(const QString &query)
{
    return find(query, MNDataPaths::archiveDatabasePath());
}

qsizetype MNRealContentSearch::queryLength(const QString &query)
{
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
    return text.normalized(QString::NormalizationForm_C);
}

bool MNRealContentSearch::matches(const QString &text, const QString &normalizedQuery)
{
    return normalized(text).contains(normalizedQuery, Qt::CaseInsensitive);
}

namespace {

// A read that failed while an import holds the data folder's lock met the
// import, not a damaged archive.
MNExpected<QSet<QString>, MNRealContentSearch::Failure>
classified(MNExpected<QSet<QString>, MNRealContentSearch::Failure> result, const QString &archivePath)
{
    if (!result && result.failure() == MNRealContentSearch::Failure::invalidDatabase
        && MNArchiveRecovery::importRunning(archivePath))
        return MNRealContentSearch::Failure::importRunning;
    return result;
}

} // namespace

MNExpected<QSet<QString>, MNRealContentSearch::Failure>
MNRealContentSearch::find(const QString &query, const QString &archivePath)
{
    return classified(run(query, archivePath, true), archivePath);
}

MNExpected<QSet<QString>, MNRealContentSearch::Failure>
MNRealContentSearch::scanOnly(const QString &query, const QString &archivePath)
{
    return classified(run(query, archivePath, false), archivePath);
}

MNExpected<QSet<QString>, MNRealContentSearch::Failure>
MNRealContentSearch::run(const QString &query, const QString &archivePath, bool useIndex)
{
    if (query.isEmpty() || queryLength(query) > maxQueryLength)
        return Failure::invalidQuery;

    const MNFileAttributes attributes = MNFileSafety::inspect(archivePath);
    if (!attributes.exists || attributes.isSymlink || !attributes.isRegular)
        return Failure::unavailable;

    MNArchiveRecovery::recoverInterruptedWrite(archivePath);
    MNSqliteConnection db = MNSqliteConnection::openQueryOnly(archivePath);
    if (!db.isValid())
        return Failure::invalidDatabase;
    const QString needle = normalized(query);

    // One read transaction: the index's freshness check and every read of the
    // archive below see the same archive.
    if (!db.exec("BEGIN"))
        return Failure::invalidDatabase;
    if (useIndex) {
        if (const auto candidates = MNMessageSearchIndex::candidates(db, archivePath, needle))
            return confirmed(db, *candidates, needle);
    }
    return scan(db, needle);
}

// The exact matcher on the nodes the index named: a conversation is in the
// result when one of its nodes with a role matches, as in the scan.
MNExpected<QSet<QString>, MNRealContentSearch::Failure>
MNRealContentSearch::confirmed(MNSqliteConnection &db, const QList<MNMessageSearchIndex::Candidate> &candidates,
                               const QString &needle)
{
    MNSqliteStatement nodes = db.prepare(
        "SELECT raw_json FROM nodes WHERE conversation_id = ? AND source_index = ? AND role IS NOT NULL");
    if (!nodes.isValid())
        return Failure::invalidDatabase;
    QSet<QString> ids;
    for (const MNMessageSearchIndex::Candidate &candidate : candidates) {
        bool found = false;
        for (qsizetype i = 0; i < candidate.sourceIndexes.size() && !found; ++i) {
            nodes.reset();
            if (!nodes.bindText(1, candidate.conversationId) || !nodes.bindInt64(2, candidate.sourceIndexes.at(i)))
                return Failure::invalidDatabase;
            for (;;) {
                const int rc = nodes.step();
                if (rc == SQLITE_DONE)
                    break;
                if (rc != SQLITE_ROW)
                    return Failure::invalidDatabase;
                if (recordMatches(nodes.utf8(0), needle)) {
                    found = true;
                    break;
                }
            }
        }
        if (found)
            ids.insert(candidate.conversationId);
    }
    return ids;
}

bool MNRealContentSearch::recordMatches(QByteArrayView rawJson, const QString &needle)
{
    if (rawJson.isNull())
        return false;
    const std::optional<QJsonObject> record = MNNodeText::parseRecord(rawJson);
    if (!record)
        return false;
    const QStringList texts = MNNodeText::searchTexts(*record);
    return std::any_of(texts.cbegin(), texts.cend(),
                       [&needle](const QString &text) { return matches(text, needle); });
}

MNExpected<QSet<QString>, MNRealContentSearch::Failure>
MNRealContentSearch::scan(MNSqliteConnection &db, const QString &needle)
{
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
        if (conversationId.isNull())
            continue;
        const QByteArray id = QByteArray::fromRawData(conversationId.data(), conversationId.size());
        if (found.contains(id))
            continue;
        if (recordMatches(statement.utf8(1), needle))
            found.insert(conversationId.toByteArray());
    }
    QSet<QString> ids;
    ids.reserve(found.size());
    for (const QByteArray &id : std::as_const(found))
        ids.insert(QString::fromUtf8(id));
    return ids;
}
