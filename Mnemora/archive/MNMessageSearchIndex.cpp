/*
 * Answers message searches from a trigram index file beside the archive, or declines so the caller
 * scans. find() serves only a query canServe() accepts, an index whose check record matches its
 * file attributes, and an index_state row whose format, completeness and revision match the token
 * read from the caller's archive connection. The query is folded into an FTS MATCH expression of
 * trigrams and a GLOB pattern, and its folded length picks one of three statements. Busy or locked
 * errors give notServed and other errors failed, so any outcome but answered leaves no ids.
 */
#include "archive/MNMessageSearchIndex.h"

#include "core/MNSqliteConnection.h"
#include "platform/MNFileSafety.h"

#include <QFileInfo>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// Any subset of the query's trigrams is a sound prefilter; past this many the
// extra terms only slow the index down.
constexpr qsizetype maxTerms = 32;
// Cap on the check file read; a record of five numbers fits well within it.
constexpr qint64 maxCheckRecordBytes = 256;

// The statements of the search; the MCP server runs the same ones. A stored
// text's doc is its conversation's number times 256 plus its ordinal, so doc >> 8
// is one of the blocks the conversation owns, from its number up. ?1 is the
// match expression, ?2 the GLOB pattern of the folded query.

// A query of exactly one trigram: the trigram table alone decides.
constexpr const char *messagesByTrigram =
    "SELECT conversation_id FROM conversation_ref WHERE conversation IN (SELECT (SELECT conversation"
    " FROM conversation_ref WHERE conversation <= block ORDER BY conversation DESC LIMIT 1)"
    " FROM (SELECT DISTINCT rowid >> 8 AS block FROM node_text WHERE node_text MATCH ?1))";
// Longer queries: the texts the trigrams name are tested, each block's first
// candidate first and the other candidates only of blocks where it failed.
constexpr const char *messagesByTrigrams =
    "WITH candidate(block, doc) AS MATERIALIZED (SELECT rowid >> 8, rowid FROM node_text"
    " WHERE node_text MATCH ?1),"
    " first(block, doc) AS MATERIALIZED (SELECT block, min(doc) FROM candidate GROUP BY block),"
    " confirmed(block) AS MATERIALIZED (SELECT block FROM first"
    " WHERE (SELECT text FROM node_store WHERE doc = first.doc) GLOB ?2),"
    " found(block) AS (SELECT block FROM confirmed UNION SELECT block FROM candidate"
    " WHERE block NOT IN confirmed AND (SELECT text FROM node_store WHERE doc = candidate.doc) GLOB ?2)"
    " SELECT conversation_id FROM conversation_ref WHERE conversation IN (SELECT (SELECT conversation"
    " FROM conversation_ref WHERE conversation <= block ORDER BY conversation DESC LIMIT 1) FROM found)";
// Queries of fewer than three code points: every stored text is tested, up to
// each conversation's first match.
constexpr const char *messagesByTexts =
    "SELECT conversation_id FROM conversation_ref AS r WHERE EXISTS (SELECT 1 FROM node_store"
    " WHERE doc BETWEEN r.conversation << 8 AND ((r.conversation + r.blocks) << 8) - 1 AND text GLOB ?2)";

// A missing row, NULL or empty token counts as no revision, and then find() answers nothing.
std::optional<QByteArray> revisionToken(MNSqliteConnection &db)
{
    MNSqliteStatement statement = db.prepare("SELECT token FROM archive_revision WHERE id = 1");
    if (!statement.isValid() || statement.step() != SQLITE_ROW)
        return std::nullopt;
    const QByteArrayView token = statement.utf8(0);
    if (token.isNull() || token.isEmpty())
        return std::nullopt;
    return token.toByteArray();
}

bool isUnservable(char32_t c)
{
    // NUL and the separator (which folded() puts in place of NUL) are refused, and so is any
    // surrogate canServe() meets outside a valid pair.
    return c == 0 || c == MNMessageSearchIndex::separator || (c >= 0xD800 && c <= 0xDFFF);
}

// Busy and locked mean a writer at work; anything else met part-way through the
// index means the file may be damaged.
MNMessageSearchIndex::Outcome outcomeOf(int rc)
{
    // The low byte of an extended code is its primary code; e.g. SQLITE_BUSY_SNAPSHOT reduces to
    // SQLITE_BUSY and gives notServed.
    const int primary = rc & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? MNMessageSearchIndex::Outcome::notServed
                                                              : MNMessageSearchIndex::Outcome::failed;
}

} // namespace

QString MNMessageSearchIndex::pathFor(const QString &archivePath)
{
    return QFileInfo(archivePath).absolutePath() + u'/' + QLatin1StringView(fileName);
}

QString MNMessageSearchIndex::checkPathFor(const QString &archivePath)
{
    return QFileInfo(archivePath).absolutePath() + u'/' + QLatin1StringView(checkFileName);
}

std::optional<QByteArray> MNMessageSearchIndex::archiveRevision(MNSqliteConnection &archive)
{
    return revisionToken(archive);
}

QByteArray MNMessageSearchIndex::checkRecord(const MNFileAttributes &attributes)
{
    // A fixed prefix, then device, inode, size, mtime and ctime in ns, space-separated and ending
    // in a newline; any change to the index file changes the record, so isTrusted() fails.
    return "mnemora-search-index-check 1 " + QByteArray::number(attributes.device) + ' '
        + QByteArray::number(attributes.inode) + ' ' + QByteArray::number(attributes.size) + ' '
        + QByteArray::number(attributes.modifiedNs) + ' ' + QByteArray::number(attributes.changedNs) + '\n';
}

bool MNMessageSearchIndex::isTrusted(const QString &archivePath)
{
    const MNFileAttributes attributes = MNFileSafety::inspect(pathFor(archivePath));
    // A missing, linked or non-regular index file is refused before the check file is read.
    if (!attributes.exists || attributes.isSymlink || !attributes.isRegular)
        return false;
    const std::optional<QByteArray> record =
        MNFileSafety::readRegularFile(checkPathFor(archivePath), maxCheckRecordBytes);
    return record && *record == checkRecord(attributes);
}

QString MNMessageSearchIndex::folded(const QString &text)
{
    // NFC has turned every unpaired surrogate into U+FFFD already.
    return text.normalized(QString::NormalizationForm_C).toCaseFolded().replace(QChar(0), QChar(separator));
}

QByteArray MNMessageSearchIndex::globPattern(const QString &normalizedQuery)
{
    // The stars make it a substring match, and *, ? and [ are bracketed to be literal: e.g. a*b
    // gives *a[*]b*. Scanning bytes works because no byte of a multibyte UTF-8 sequence is ASCII.
    QByteArray pattern = "*";
    for (const char c : folded(normalizedQuery).toUtf8()) {
        if (c == '*' || c == '?' || c == '[')
            pattern += '[' + QByteArray(1, c) + ']';
        else
            pattern += c;
    }
    pattern += '*';
    return pattern;
}

bool MNMessageSearchIndex::canServe(const QString &normalizedQuery)
{
    for (qsizetype i = 0; i < normalizedQuery.size(); ++i) {
        const QChar c = normalizedQuery.at(i);
        // A valid pair is skipped as a whole; a lone high or low surrogate falls through to
        // isUnservable().
        if (c.isHighSurrogate() && i + 1 < normalizedQuery.size() && normalizedQuery.at(i + 1).isLowSurrogate())
            ++i;
        else if (isUnservable(c.unicode()))
            return false;
    }
    // An empty query is never served.
    return !normalizedQuery.isEmpty();
}

std::optional<QByteArray> MNMessageSearchIndex::matchExpression(const QString &normalizedQuery)
{
    if (!canServe(normalizedQuery))
        return std::nullopt;
    const QList<uint> codePoints = folded(normalizedQuery).toUcs4();
    // Fewer than three code points make no trigram; find() then runs messagesByTexts.
    if (codePoints.size() < 3)
        return std::nullopt;
    QList<QByteArray> trigrams;
    // One trigram per position, e.g. abcd gives abc and bcd; repeats are kept once, in first-seen
    // order.
    for (qsizetype i = 0; i + 3 <= codePoints.size(); ++i) {
        const QByteArray trigram =
            QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData() + i), 3).toUtf8();
        if (!trigrams.contains(trigram))
            trigrams.append(trigram);
    }
    QList<QByteArray> terms;
    if (trigrams.size() <= maxTerms) {
        terms = trigrams;
    } else {
        // Samples evenly from first to last: index k*(n-1)/31, so with n = 63 trigrams it takes 0,
        // 2, 4, ..., 62.
        for (qsizetype k = 0; k < maxTerms; ++k)
            terms.append(trigrams.at(k * (trigrams.size() - 1) / (maxTerms - 1)));
    }
    QByteArray expression;
    for (const QByteArray &term : std::as_const(terms)) {
        if (!expression.isEmpty())
            expression += " AND ";
        // Each term is an FTS string with inner quotes doubled, and AND requires every term.
        expression += '"' + QByteArray(term).replace('"', "\"\"") + '"';
    }
    return expression;
}

bool MNMessageSearchIndex::isCurrent(const QString &archivePath)
{
    const MNFileAttributes attributes = MNFileSafety::inspect(archivePath);
    if (!attributes.exists || attributes.isSymlink || !attributes.isRegular)
        return false;
    MNSqliteConnection archive = MNSqliteConnection::openQueryOnly(archivePath);
    // The token and the index state are read while this read transaction is open.
    if (!archive.isValid() || !archive.exec("BEGIN"))
        return false;
    const std::optional<QByteArray> token = revisionToken(archive);
    if (!token || !isTrusted(archivePath))
        return false;
    MNSqliteConnection index = MNSqliteConnection::openQueryOnly(pathFor(archivePath));
    MNSqliteStatement state =
        index.prepare("SELECT format, complete, archive_revision FROM index_state WHERE id = 1");
    // Current only when the format matches, complete is 1 and the stored revision equals the
    // archive's token.
    return state.isValid() && state.step() == SQLITE_ROW && state.int64(0) == format && state.int64(1) == 1
        && state.utf8(2) == QByteArrayView(*token);
}

MNMessageSearchIndex::Answer MNMessageSearchIndex::find(MNSqliteConnection &archive, const QString &archivePath,
                                                        const QString &normalizedQuery)
{
    Answer answer;
    if (!canServe(normalizedQuery) || !isTrusted(archivePath))
        return answer;
    // Read on the caller's connection, so it is the revision of the archive state the caller is
    // reading.
    const std::optional<QByteArray> token = revisionToken(archive);
    if (!token)
        return answer;
    MNSqliteConnection index = MNSqliteConnection::openQueryOnly(pathFor(archivePath));
    if (!index.isValid())
        return answer;
    // One read transaction: the state checked and the rows read below are one
    // state of the index.
    if (!index.exec("BEGIN")) {
        answer.outcome = outcomeOf(index.extendedErrorCode());
        return answer;
    }
    {
        MNSqliteStatement state =
            index.prepare("SELECT format, complete, archive_revision FROM index_state WHERE id = 1");
        if (!state.isValid()) {
            answer.outcome = outcomeOf(index.extendedErrorCode());
            return answer;
        }
        // No state row (DONE) leaves the default answer; any other error is mapped through
        // outcomeOf().
        const int rc = state.step();
        if (rc != SQLITE_ROW) {
            if (rc != SQLITE_DONE)
                answer.outcome = outcomeOf(rc);
            return answer;
        }
        // A stale, incomplete or other-format index is not used.
        if (state.int64(0) != format || state.int64(1) != 1 || state.utf8(2) != QByteArrayView(*token))
            return answer;
    }

    const std::optional<QByteArray> expression = matchExpression(normalizedQuery);
    // Exactly three folded code points, e.g. abc, form one trigram, which alone decides, so no
    // GLOB is bound.
    const bool oneTrigram = expression && folded(normalizedQuery).toUcs4().size() == 3;
    MNSqliteStatement statement =
        index.prepare(oneTrigram ? messagesByTrigram : expression ? messagesByTrigrams : messagesByTexts);
    if (!statement.isValid()) {
        answer.outcome = outcomeOf(index.extendedErrorCode());
        return answer;
    }
    // messagesByTexts has no ?1, and messagesByTrigram has no ?2.
    if ((expression && !statement.bindText(1, QByteArrayView(*expression)))
        || (!oneTrigram && !statement.bindText(2, QByteArrayView(globPattern(normalizedQuery))))) {
        answer.outcome = Outcome::failed;
        return answer;
    }
    QSet<QString> found;
    for (;;) {
        const int rc = statement.step();
        if (rc == SQLITE_DONE)
            break;
        // A read that fails part-way answers nothing: the caller scans.
        if (rc != SQLITE_ROW) {
            answer.outcome = outcomeOf(rc);
            return answer;
        }
        const QByteArrayView id = statement.utf8(0);
        // A NULL id fails the whole answer rather than dropping one conversation.
        if (id.isNull()) {
            answer.outcome = Outcome::failed;
            return answer;
        }
        found.insert(QString::fromUtf8(id));
    }
    answer.outcome = Outcome::answered;
    answer.conversationIds = std::move(found);
    return answer;
}
