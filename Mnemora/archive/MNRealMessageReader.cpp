/*
 * Reads the message nodes of one conversation from the archive's SQLite database, in source_index
 * order and capped at maxNodes. load() opens its own connection through MNArchiveOpening and
 * decodes each record's display text at once. The outline reads borrow this thread's kept
 * statement from MNWarmArchive and keep each raw record in Outline::records, beside its node at
 * the same index. textOf() later decodes one of those records when it is drawn. Every refusal and
 * failed read becomes a Failure through failureOf.
 */
#include "archive/MNRealMessageReader.h"

#include "archive/MNArchiveOpening.h"
#include "archive/MNNodeRecordJudge.h"
#include "archive/MNNodeRecordScanner.h"
#include "archive/MNNodeText.h"
#include "archive/MNRecentTexts.h"
#include "archive/MNWarmArchive.h"
#include "core/MNSqliteConnection.h"
#include "platform/MNDataPaths.h"

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// One row more than the cap: its arrival is the overflow signal.
constexpr const char *nodesStatement =
    "SELECT id, parent, role, content_type, raw_json\n"
    "FROM nodes\n"
    "WHERE conversation_id = ?\n"
    "ORDER BY source_index\n"
    "LIMIT 10001";

// raw_json is column 3 here, and this statement has the same cap of 10,001 rows as nodesStatement.
constexpr const char *outlineStatement =
    "SELECT id, parent, role, raw_json\n"
    "FROM nodes\n"
    "WHERE conversation_id = ?\n"
    "ORDER BY source_index\n"
    "LIMIT 10001";

// A path that is missing, a link or not a regular file becomes unavailable, and importRunning is
// passed on. unreadable, and any value the switch does not list, ends at the final return as
// invalidDatabase.
MNRealMessageReader::Failure failureOf(MNArchiveOpening::Refusal refusal)
{
    using Refusal = MNArchiveOpening::Refusal;
    switch (refusal) {
    case Refusal::missing:
    case Refusal::link:
    case Refusal::notRegularFile:
        return MNRealMessageReader::Failure::unavailable;
    case Refusal::importRunning:
        return MNRealMessageReader::Failure::importRunning;
    case Refusal::unreadable:
        break;
    }
    return MNRealMessageReader::Failure::invalidDatabase;
}

} // namespace

MNExpected<QList<MNRealMessageNode>, MNRealMessageReader::Failure>
MNRealMessageReader::load(const QString &conversationId)
{
    // Reads the archive at the platform's default database path.
    return load(conversationId, MNDataPaths::archiveDatabasePath());
}

MNExpected<QList<MNRealMessageNode>, MNRealMessageReader::Failure>
MNRealMessageReader::load(const QString &conversationId, const QString &archivePath)
{
    auto opened = MNArchiveOpening::forQuery(archivePath);
    if (!opened)
        return failureOf(opened.failure());
    MNSqliteConnection db = std::move(opened).value();
    // A failed open, bind or step asks failedRead which refusal applies, so the result can be
    // importRunning rather than invalidDatabase when an import holds the lock.
    const auto failed = [&archivePath] { return failureOf(MNArchiveOpening::failedRead(archivePath)); };
    MNSqliteStatement statement = db.prepare(nodesStatement);
    if (!statement.isValid() || !statement.bindText(1, conversationId))
        return failed();

    QList<MNRealMessageNode> nodes;
    for (;;) {
        const int rc = statement.step();
        if (rc == SQLITE_DONE)
            break;
        // Any step result other than a row or done, such as a busy or error code, ends the read as
        // failed.
        if (rc != SQLITE_ROW)
            return failed();

        // A NULL id, a NULL raw_json or a record that does not parse as a JSON object marks the
        // row as malformed.
        std::optional<QString> id = statement.text(0);
        if (!id)
            return Failure::invalidDatabase;
        const QByteArrayView rawJson = statement.utf8(4);
        if (rawJson.isNull())
            return Failure::invalidDatabase;
        const std::optional<QJsonObject> record = MNNodeText::parseRecord(rawJson);
        if (!record)
            return Failure::invalidDatabase;

        // Checked before the append, so exactly 10,000 rows end through SQLITE_DONE, while the
        // 10,001st row returns tooManyNodes. Because the check comes after the row's own checks, a
        // malformed 10,001st row reports invalidDatabase instead.
        if (nodes.size() >= maxNodes)
            return Failure::tooManyNodes;
        MNRealMessageNode node;
        node.id = std::move(*id);
        // A NULL parent leaves the optional empty, which marks a root.
        node.parent = statement.text(1);
        node.role = statement.text(2).value_or(u"unknown"_s);
        // displayText may be absent, and the node's text then stays absent.
        node.text = MNNodeText::displayText(*record);
        nodes.append(std::move(node));
    }
    return nodes;
}

MNExpected<MNRealMessageReader::Outline, MNRealMessageReader::Failure>
MNRealMessageReader::loadOutline(const QString &conversationId, const QString &archivePath)
{
    MNNodeRecordJudge judge;
    return readOutline(conversationId, archivePath, &judge);
}

MNExpected<MNRealMessageReader::Outline, MNRealMessageReader::Failure>
MNRealMessageReader::loadUnjudgedOutline(const QString &conversationId, const QString &archivePath)
{
    return readOutline(conversationId, archivePath, nullptr);
}

MNExpected<MNRealMessageReader::Outline, MNRealMessageReader::Failure>
MNRealMessageReader::readOutline(const QString &conversationId, const QString &archivePath,
                                 MNNodeRecordJudge *judge)
{
    // The sheet reads on the main thread, once per conversation opened: the
    // thread's kept connection spares each click the open and the preparation.
    auto leased = MNWarmArchive::statement(archivePath, outlineStatement);
    // The warm archive runs the same opening checks, so its refusals map exactly as they do in
    // load().
    if (!leased)
        return failureOf(leased.failure());
    MNWarmArchive::Lease lease = std::move(leased).value();
    MNSqliteStatement &statement = lease.statement();
    // discard() makes the lease close the kept connection when it ends, so a read that failed
    // never reuses that connection.
    const auto failed = [&archivePath, &lease] {
        lease.discard();
        return failureOf(MNArchiveOpening::failedRead(archivePath));
    };
    if (!statement.bindText(1, conversationId))
        return failed();

    // Parents repeat the ids just read and roles repeat each other: such texts are
    // shared rather than decoded again.
    MNRecentTexts recentIds;
    MNRecentTexts recentRoles;
    Outline outline;
    for (;;) {
        const int rc = statement.step();
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            return failed();

        // The views point into SQLite's column buffers, which the next step may overwrite, so
        // records.append copies the bytes instead of keeping the view.
        const QByteArrayView idBytes = statement.utf8(0);
        const QByteArrayView rawJson = statement.utf8(3);
        if (idBytes.isNull() || rawJson.isNull())
            return Failure::invalidDatabase;
        // The storage class of raw_json is kept so the judge, and any later judgement, treats a
        // BLOB as SQLite would.
        const bool storedAsBlob = sqlite3_column_type(statement.handle(), 3) == SQLITE_BLOB;

        bool hasMessage = false;
        // Without a judge, hasMessage stays false and every node's text stays absent.
        if (judge) {
            const MNNodeRecordJudge::Verdict verdict = judge->judge(rawJson, storedAsBlob);
            // An unreadable record is a failed read and discards the connection, while a record
            // that is not an object is a malformed row and keeps it.
            if (verdict == MNNodeRecordJudge::Verdict::unreadable)
                return failed();
            if (verdict == MNNodeRecordJudge::Verdict::notAnObject)
                return Failure::invalidDatabase;
            hasMessage = verdict == MNNodeRecordJudge::Verdict::message;
        }

        // This is the same cap as in load(), checked before the node is added.
        if (outline.nodes.size() >= maxNodes)
            return Failure::tooManyNodes;
        MNRealMessageNode node;
        // take() remembers each id, so the parent of the next row, which is usually this id, is
        // found without decoding it again.
        node.id = recentIds.take(idBytes);
        const QByteArrayView parentBytes = statement.utf8(1);
        if (!parentBytes.isNull())
            node.parent = recentIds.find(parentBytes).value_or(QString::fromUtf8(parentBytes));
        const QByteArrayView roleBytes = statement.utf8(2);
        node.role = roleBytes.isNull() ? u"unknown"_s : recentRoles.take(roleBytes);
        // An empty text that is present marks a node with a message whose real text textOf gives
        // once the node is drawn.
        if (hasMessage)
            node.text = QString();
        outline.nodes.append(std::move(node));
        // Record i belongs to nodes[i], because both lists grow together by one entry for each
        // row.
        outline.records.append(rawJson, storedAsBlob);
    }
    return outline;
}

QString MNRealMessageReader::textOf(QByteArrayView record)
{
    // A record whose reading is certain is read from its bytes (a long pasted
    // answer would otherwise be built into a JSON document first); any other goes
    // to Qt's parser, and both give MNNodeText::displayText's text.
    MNNodeRecordScanner scanner;
    switch (scanner.scan(record)) {
    case MNNodeRecordScanner::Result::noMessage:
    case MNNodeRecordScanner::Result::noContent:
        return MNNodeText::fallback;
    case MNNodeRecordScanner::Result::content: {
        const QList<MNNodeRecordScanner::Text> &parts = scanner.partTexts();
        // A single part is decoded directly and needs no joining buffer.
        if (parts.size() == 1)
            return QString::fromUtf8(parts.constFirst().utf8);
        if (!parts.isEmpty()) {
            QByteArray joined;
            // The reserved size is one newline between each pair of parts plus every part's bytes.
            // For parts of 5, 0 and 7 bytes this is 2 + 12 = 14.
            qsizetype size = parts.size() - 1;
            for (const MNNodeRecordScanner::Text &part : parts)
                size += part.utf8.size();
            joined.reserve(size);
            for (qsizetype i = 0; i < parts.size(); ++i) {
                if (i)
                    joined.append('\n');
                joined.append(parts.at(i).utf8);
            }
            return QString::fromUtf8(joined);
        }
        // With no parts, the content's own text is used if the scan found one, and the fall-back
        // text otherwise.
        if (const std::optional<MNNodeRecordScanner::Text> &text = scanner.contentText())
            return QString::fromUtf8(text->utf8);
        return MNNodeText::fallback;
    }
    // Only a record the scanner cannot decide goes through Qt's parser below.
    case MNNodeRecordScanner::Result::uncertain:
        break;
    }
    const std::optional<QJsonObject> parsed = MNNodeText::parseRecord(record);
    // A record Qt refuses, or one without a display text, shows the fall-back text.
    if (!parsed)
        return MNNodeText::fallback;
    return MNNodeText::displayText(*parsed).value_or(MNNodeText::fallback);
}
