#include "archive/MNRealContentSearch.h"

#include "archive/MNArchiveRecovery.h"
#include "archive/MNNodeText.h"
#include "archive/MNSqliteConnection.h"
#include "platform/MNDataPaths.h"
#include "platform/MNFileSafety.h"

#include <QTextBoundaryFinder>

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

MNExpected<QSet<QString>, MNRealContentSearch::Failure>
MNRealContentSearch::find(const QString &query, const QString &archivePath)
{
    if (query.isEmpty() || queryLength(query) > maxQueryLength)
        return Failure::invalidQuery;

    const MNFileAttributes attributes = MNFileSafety::inspect(archivePath);
    if (!attributes.exists || attributes.isSymlink || !attributes.isRegular)
        return Failure::unavailable;

    MNArchiveRecovery::recoverInterruptedWrite(archivePath);
    const auto failed = [&archivePath] {
        return MNArchiveRecovery::importRunning(archivePath) ? Failure::importRunning : Failure::invalidDatabase;
    };
    MNSqliteConnection db = MNSqliteConnection::openQueryOnly(archivePath);
    if (!db.isValid())
        return failed();
    MNSqliteStatement statement =
        db.prepare("SELECT conversation_id, raw_json FROM nodes WHERE role IS NOT NULL");
    if (!statement.isValid())
        return failed();

    const QString needle = normalized(query);
    // Ids as stored bytes: a row of a conversation already found cannot change
    // the result, so it is read but not parsed.
    QSet<QByteArray> found;
    for (;;) {
        const int rc = statement.step();
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            return failed();

        const QByteArrayView conversationId = statement.utf8(0);
        const QByteArrayView rawJson = statement.utf8(1);
        if (conversationId.isNull() || rawJson.isNull())
            continue;
        const QByteArray id = QByteArray::fromRawData(conversationId.data(), conversationId.size());
        if (found.contains(id))
            continue;
        const std::optional<QJsonObject> record = MNNodeText::parseRecord(rawJson);
        if (!record)
            continue;
        const QStringList texts = MNNodeText::searchTexts(*record);
        for (const QString &text : texts) {
            if (matches(text, needle)) {
                found.insert(conversationId.toByteArray());
                break;
            }
        }
    }
    QSet<QString> ids;
    ids.reserve(found.size());
    for (const QByteArray &id : std::as_const(found))
        ids.insert(QString::fromUtf8(id));
    return ids;
}
