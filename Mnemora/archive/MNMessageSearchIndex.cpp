#include "archive/MNMessageSearchIndex.h"

#include "MNMessageSearchIndexSchema.h"
#include "archive/MNNodeText.h"
#include "core/MNSqliteConnection.h"
#include "platform/MNFileSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// Documents per read transaction on the archive while building: small enough
// that an import or a permanent delete waiting for the write lock waits briefly.
constexpr int conversationsPerBatch = 200;
// Any subset of the query's trigrams is a sound prefilter; past this many the
// extra terms only slow the index down.
constexpr qsizetype maxTerms = 32;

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

// The revision the index records, when the index is complete and of our format.
std::optional<QByteArray> indexedRevision(MNSqliteConnection &index)
{
    MNSqliteStatement statement =
        index.prepare("SELECT format, complete, archive_revision FROM index_state WHERE id = 1");
    if (!statement.isValid() || statement.step() != SQLITE_ROW)
        return std::nullopt;
    if (statement.int64(0) != MNMessageSearchIndex::format || statement.int64(1) != 1)
        return std::nullopt;
    const QByteArrayView token = statement.utf8(2);
    if (token.isNull() || token.isEmpty())
        return std::nullopt;
    return token.toByteArray();
}

MNSqliteConnection openIndexReadOnly(const QString &indexPath)
{
    const MNFileAttributes attributes = MNFileSafety::inspect(indexPath);
    if (!attributes.exists || attributes.isSymlink || !attributes.isRegular)
        return {};
    return MNSqliteConnection::openQueryOnly(indexPath);
}

bool hasLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

// The folded texts of one node record, joined; empty when the record holds no
// text the search would test.
QString documentText(QByteArrayView rawJson)
{
    QString document;
    const std::optional<QJsonObject> record = MNNodeText::parseRecord(rawJson);
    if (!record)
        return document;
    const QStringList texts = MNNodeText::searchTexts(*record);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i)
            document += QLatin1Char('\n');
        document += MNMessageSearchIndex::folded(texts.at(i));
    }
    return document;
}

class TemporaryFile
{
public:
    explicit TemporaryFile(QString path) : m_path(std::move(path)) {}
    ~TemporaryFile()
    {
        if (!m_kept) {
            QFile::remove(m_path);
            QFile::remove(m_path + u"-journal"_s);
        }
    }
    const QString &path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

} // namespace

QString MNMessageSearchIndex::pathFor(const QString &archivePath)
{
    return QFileInfo(archivePath).absolutePath() + u'/' + QLatin1StringView(fileName);
}

std::optional<QByteArray> MNMessageSearchIndex::archiveRevision(MNSqliteConnection &archive)
{
    return revisionToken(archive);
}

QString MNMessageSearchIndex::folded(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C).toCaseFolded();
}

std::optional<QByteArray> MNMessageSearchIndex::matchExpression(const QString &normalizedQuery)
{
    if (normalizedQuery.contains(QChar(0)) || hasLoneSurrogate(normalizedQuery))
        return std::nullopt;
    const QList<uint> codePoints = folded(normalizedQuery).toUcs4();
    if (codePoints.size() < 3)
        return std::nullopt;
    QList<QByteArray> trigrams;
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
        for (qsizetype k = 0; k < maxTerms; ++k)
            terms.append(trigrams.at(k * (trigrams.size() - 1) / (maxTerms - 1)));
    }
    QByteArray expression;
    for (const QByteArray &term : std::as_const(terms)) {
        if (!expression.isEmpty())
            expression += " AND ";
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
    MNSqliteConnection index = openIndexReadOnly(pathFor(archivePath));
    if (!archive.isValid() || !index.isValid())
        return false;
    const std::optional<QByteArray> token = revisionToken(archive);
    const std::optional<QByteArray> recorded = indexedRevision(index);
    return token && recorded && *token == *recorded;
}

std::optional<QList<MNMessageSearchIndex::Candidate>>
MNMessageSearchIndex::candidates(MNSqliteConnection &archive, const QString &archivePath,
                                 const QString &normalizedQuery)
{
    QList<Candidate> found;
    const Visit visit = visitCandidates(archive, archivePath, normalizedQuery,
                                        [&found](QByteArrayView id, const QList<qint64> &sourceIndexes) {
                                            found.append({QString::fromUtf8(id), sourceIndexes});
                                            return true;
                                        });
    if (visit != Visit::complete)
        return std::nullopt;
    return found;
}

MNMessageSearchIndex::Visit MNMessageSearchIndex::visitCandidates(MNSqliteConnection &archive,
                                                                  const QString &archivePath,
                                                                  const QString &normalizedQuery,
                                                                  const CandidateSink &sink)
{
    const std::optional<QByteArray> expression = matchExpression(normalizedQuery);
    if (!expression)
        return Visit::cannotAnswer;
    MNSqliteConnection index = openIndexReadOnly(pathFor(archivePath));
    if (!index.isValid() || !index.exec("BEGIN"))
        return Visit::cannotAnswer;
    const std::optional<QByteArray> token = revisionToken(archive);
    const std::optional<QByteArray> recorded = indexedRevision(index);
    if (!token || !recorded || *token != *recorded)
        return Visit::cannotAnswer;

    // Documents are numbered conversation by conversation, so the candidates of
    // one conversation arrive together; its id is looked up once.
    MNSqliteStatement match = index.prepare(
        "SELECT n.conversation, n.source_index FROM node_text AS t"
        " JOIN node_ref AS n ON n.doc = t.rowid"
        " WHERE node_text MATCH ?");
    MNSqliteStatement conversationId =
        index.prepare("SELECT conversation_id FROM conversation_ref WHERE conversation = ?");
    if (!match.isValid() || !conversationId.isValid() || !match.bindText(1, QByteArrayView(*expression)))
        return Visit::cannotAnswer;
    QList<qint64> sourceIndexes;
    qint64 current = -1;
    const auto handOver = [&]() -> std::optional<Visit> {
        if (sourceIndexes.isEmpty())
            return std::nullopt;
        conversationId.reset();
        if (!conversationId.bindInt64(1, current) || conversationId.step() != SQLITE_ROW)
            return Visit::cannotAnswer;
        const QByteArrayView id = conversationId.utf8(0);
        if (id.isNull())
            return Visit::cannotAnswer;
        if (!sink(id, sourceIndexes))
            return Visit::stopped;
        sourceIndexes.resize(0);
        return std::nullopt;
    };
    for (;;) {
        const int rc = match.step();
        if (rc == SQLITE_DONE)
            break;
        // A damaged index answers nothing: the caller scans instead.
        if (rc != SQLITE_ROW)
            return Visit::cannotAnswer;
        const qint64 conversation = match.int64(0);
        if (conversation != current) {
            if (const std::optional<Visit> end = handOver())
                return *end;
            current = conversation;
        }
        sourceIndexes.append(match.int64(1));
    }
    if (const std::optional<Visit> end = handOver())
        return *end;
    return Visit::complete;
}

MNMessageSearchIndex::BuildResult MNMessageSearchIndex::build(const QString &archivePath,
                                                              const std::atomic_bool *cancel)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    const MNFileAttributes attributes = MNFileSafety::inspect(archivePath);
    if (!attributes.exists || attributes.isSymlink || !attributes.isRegular)
        return BuildResult::unavailable;
    MNSqliteConnection archive = MNSqliteConnection::openQueryOnly(archivePath);
    if (!archive.isValid())
        return BuildResult::failed;
    const std::optional<QByteArray> before = revisionToken(archive);
    if (!before)
        return BuildResult::unavailable;
    const QString indexPath = pathFor(archivePath);
    {
        MNSqliteConnection index = openIndexReadOnly(indexPath);
        if (index.isValid() && indexedRevision(index) == before)
            return BuildResult::alreadyCurrent;
    }

    // A build cut short by a crash leaves its temporary file; nothing else uses one.
    const QFileInfo indexInfo(indexPath);
    const QStringList leftovers = QDir(indexInfo.absolutePath())
                                      .entryList({indexInfo.fileName() + u".*.tmp"_s}, QDir::Files | QDir::Hidden);
    for (const QString &leftover : leftovers)
        QFile::remove(indexInfo.absolutePath() + u'/' + leftover);

    TemporaryFile temporary(indexPath + u".%1.tmp"_s.arg(QRandomGenerator::system()->generate64(), 16, 16,
                                                          QLatin1Char('0')));
    if (!MNFileSafety::createPrivateFile(temporary.path()))
        return BuildResult::failed;
    {
        MNSqliteConnection index =
            MNSqliteConnection::open(QFile::encodeName(temporary.path()), SQLITE_OPEN_READWRITE);
        // No journal while the private temporary file is filled: a failure
        // discards the whole file.
        if (!index.isValid() || !index.exec(mnMessageSearchIndexSchema) || !index.exec("PRAGMA journal_mode=OFF")
            || !index.exec("BEGIN IMMEDIATE"))
            return BuildResult::failed;
        MNSqliteStatement conversations = archive.prepare(
            "SELECT DISTINCT conversation_id FROM nodes WHERE conversation_id > ?"
            " ORDER BY conversation_id LIMIT ?");
        MNSqliteStatement nodes = archive.prepare(
            "SELECT source_index, raw_json FROM nodes WHERE conversation_id = ? AND role IS NOT NULL"
            " ORDER BY source_index");
        MNSqliteStatement conversationRef =
            index.prepare("INSERT INTO conversation_ref(conversation, conversation_id) VALUES (?, ?)");
        MNSqliteStatement nodeRef =
            index.prepare("INSERT INTO node_ref(doc, conversation, source_index) VALUES (?, ?, ?)");
        MNSqliteStatement text = index.prepare("INSERT INTO node_text(rowid, text) VALUES (?, ?)");
        if (!conversations.isValid() || !nodes.isValid() || !conversationRef.isValid() || !nodeRef.isValid()
            || !text.isValid())
            return BuildResult::failed;

        qint64 conversation = 0;
        qint64 doc = 0;
        // One document per (conversation, source_index); written when the next
        // position begins.
        QString pending;
        qint64 pendingIndex = 0;
        const auto flush = [&]() -> bool {
            if (pending.isEmpty())
                return true;
            ++doc;
            nodeRef.reset();
            text.reset();
            const QByteArray utf8 = pending.toUtf8();
            pending.clear();
            return nodeRef.bindInt64(1, doc) && nodeRef.bindInt64(2, conversation)
                && nodeRef.bindInt64(3, pendingIndex) && nodeRef.step() == SQLITE_DONE && text.bindInt64(1, doc)
                && text.bindText(2, QByteArrayView(utf8)) && text.step() == SQLITE_DONE;
        };

        QByteArray last;
        for (bool more = true; more;) {
            if (cancelled())
                return BuildResult::cancelled;
            // One read transaction per batch; between batches writers may commit,
            // which the revision check at the end detects.
            if (!archive.exec("BEGIN"))
                return BuildResult::failed;
            conversations.reset();
            if (!conversations.bindText(1, QByteArrayView(last)) || !conversations.bindInt(2, conversationsPerBatch))
                return BuildResult::failed;
            QList<QByteArray> batch;
            for (;;) {
                const int rc = conversations.step();
                if (rc == SQLITE_DONE)
                    break;
                if (rc != SQLITE_ROW)
                    return BuildResult::failed;
                const QByteArrayView id = conversations.utf8(0);
                if (!id.isNull())
                    batch.append(id.toByteArray());
            }
            conversations.reset();
            more = batch.size() == conversationsPerBatch;
            for (const QByteArray &id : std::as_const(batch)) {
                ++conversation;
                conversationRef.reset();
                if (!conversationRef.bindInt64(1, conversation) || !conversationRef.bindText(2, QByteArrayView(id))
                    || conversationRef.step() != SQLITE_DONE)
                    return BuildResult::failed;
                nodes.reset();
                if (!nodes.bindText(1, QByteArrayView(id)))
                    return BuildResult::failed;
                for (;;) {
                    const int rc = nodes.step();
                    if (rc == SQLITE_DONE)
                        break;
                    if (rc != SQLITE_ROW)
                        return BuildResult::failed;
                    const qint64 sourceIndex = nodes.int64(0);
                    if (sourceIndex != pendingIndex && !flush())
                        return BuildResult::failed;
                    const QString node = documentText(nodes.utf8(1));
                    if (!node.isEmpty()) {
                        if (!pending.isEmpty())
                            pending += QLatin1Char('\n');
                        pending += node;
                    }
                    pendingIndex = sourceIndex;
                }
                if (!flush())
                    return BuildResult::failed;
            }
            nodes.reset();
            if (!archive.exec("COMMIT"))
                return BuildResult::failed;
            if (!batch.isEmpty())
                last = batch.constLast();
        }

        if (revisionToken(archive) != before)
            return BuildResult::archiveChanged;
        MNSqliteStatement state = index.prepare(
            "INSERT INTO index_state(id, format, complete, archive_revision) VALUES (1, ?, 1, ?)");
        if (!state.isValid() || !state.bindInt(1, format) || !state.bindText(2, QByteArrayView(*before))
            || state.step() != SQLITE_DONE)
            return BuildResult::failed;
        state.finalize();
        conversationRef.finalize();
        nodeRef.finalize();
        text.finalize();
        if (!index.exec("COMMIT"))
            return BuildResult::failed;
        // Merged into one segment: smaller, and each query reads one doclist per term.
        if (!index.exec("INSERT INTO node_text(node_text) VALUES ('optimize')"))
            return BuildResult::failed;
    }
    if (cancelled())
        return BuildResult::cancelled;
    if (!MNFileSafety::renameOver(temporary.path(), indexPath))
        return BuildResult::failed;
    temporary.keep();
    return BuildResult::built;
}
