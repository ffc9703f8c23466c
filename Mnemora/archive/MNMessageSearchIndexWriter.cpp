/*
 * Brings the message-search index in line with the archive. Update::run checks both files, reads
 * the archive's revision and whether it keeps conversation versions, and then reports the index
 * current, rebuilds it into a private temporary file renamed over the old one (build), or replaces
 * only the conversations whose versions differ (replaceChanged). ArchiveSide reads one
 * conversation's folded title, version and message texts, and IndexSide removes and inserts
 * conversations, handing out doc numbers in blocks of textsPerBlock. Every write that succeeds
 * ends by rewriting the check record, and afterward reads the archive's revision again so that a
 * write made during the update is reported as archiveChanged.
 */
#include "archive/MNMessageSearchIndexWriter.h"

#include "MNMessageSearchIndexSchema.h"
#include "archive/MNMessageSearchIndex.h"
#include "archive/MNNodeText.h"
#include "core/MNSqliteConnection.h"
#include "core/MNSqliteTransaction.h"
#include "platform/MNFileSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

using Result = MNMessageSearchIndexWriter::Result;

// The separator in UTF-8.
constexpr char separatorUtf8[] = "\xEF\xBF\xBF";
// Past this share of the archive's conversations, a new file is made rather
// than each conversation replaced.
constexpr qsizetype minimumChangesForRebuild = 1000;
// Wait for locks held by other connections on an existing index for up to this long before a
// statement fails; if the timeout cannot be set, run rebuilds instead.
constexpr int indexBusyTimeoutMs = 5000;

// One message position: its source index and its folded texts, joined.
struct Position
{
    // The source_index shared by every node row folded into this position.
    qint64 sourceIndex = 0;
    // Empty when no row at this position gave any text; flush then drops the position.
    QByteArray text;
};

// One conversation as the index holds it.
struct Conversation
{
    // Only the id is set here; ArchiveSide::read fills in the rest.
    explicit Conversation(QByteArray conversationId) : id(std::move(conversationId)) {}

    QByteArray id;
    bool exists = false;  // false: it is gone from the archive and goes from the index
    // Absent when the archive has no conversation_versions table or no row in it for this
    // conversation.
    std::optional<QByteArray> version;
    std::optional<QByteArray> title;  // folded; absent without one
    // In source_index order, one entry per source_index that produced text.
    QList<Position> positions;
};

// Puts the separator only between pieces, never in front: appending "a" and then "b" gives "a",
// U+FFFF, "b". An empty first piece leaves the target empty, so the next piece gets no separator
// either.
void appendSeparated(QByteArray &to, QByteArrayView piece)
{
    if (!to.isEmpty())
        to += separatorUtf8;
    to += piece;
}

// The index statements bind UTF-8 bytes, so texts are folded first and then encoded.
QByteArray foldedUtf8(const QString &text)
{
    return MNMessageSearchIndex::folded(text).toUtf8();
}

// The archive's side: one conversation's title, version and message texts.
class ArchiveSide
{
public:
    // An unversioned archive selects NULL as the version, so column 1 exists in both forms. Node
    // rows come ordered by source_index, which the grouping in read relies on: rows sharing an
    // index must be adjacent. Rows with a NULL role are never read.
    ArchiveSide(MNSqliteConnection &archive, bool versioned)
        : m_head(archive.prepare(versioned ? "SELECT c.title, v.version FROM conversations AS c"
                                             " LEFT JOIN conversation_versions AS v ON v.conversation_id = c.id"
                                             " WHERE c.id = ?"
                                           : "SELECT title, NULL FROM conversations WHERE id = ?"))
        , m_nodes(archive.prepare("SELECT source_index, raw_json FROM nodes"
                                  " WHERE conversation_id = ? AND role IS NOT NULL ORDER BY source_index"))
    {
    }

    // Both statements must prepare; callers check this before their first read.
    bool isValid() const { return m_head.isValid() && m_nodes.isValid(); }

    // Fills in everything but the id; false when a read failed.
    bool read(Conversation &conversation)
    {
        m_head.reset();
        if (!m_head.bindText(1, QByteArrayView(conversation.id)))
            return false;
        const int rc = m_head.step();
        // No row: the conversation is gone from the archive, which is no read error. The caller
        // then only removes it from the index.
        if (rc == SQLITE_DONE) {
            conversation.exists = false;
            m_head.reset();
            return true;
        }
        if (rc != SQLITE_ROW)
            return false;
        conversation.exists = true;
        if (const std::optional<QString> title = m_head.text(0))
            conversation.title = foldedUtf8(*title);
        // A null view means a NULL version, from the LEFT JOIN finding no row or from the
        // unversioned query.
        const QByteArrayView version = m_head.utf8(1);
        if (!version.isNull())
            conversation.version = version.toByteArray();
        m_head.reset();

        m_nodes.reset();
        if (!m_nodes.bindText(1, QByteArrayView(conversation.id)))
            return false;
        Position position;
        bool pending = false;
        // Appends the pending position only when it gathered text, then starts a fresh one.
        const auto flush = [&] {
            if (pending && !position.text.isEmpty())
                conversation.positions.append(std::move(position));
            position = {};
            pending = false;
        };
        for (;;) {
            const int step = m_nodes.step();
            if (step == SQLITE_DONE)
                break;
            if (step != SQLITE_ROW)
                return false;
            const qint64 sourceIndex = m_nodes.int64(0);
            // A new source_index closes the previous position. Rows (3, "a"), (3, "b"), (5, "c")
            // give position 3 holding "a", separator, "b", and position 5 holding "c".
            if (pending && sourceIndex != position.sourceIndex)
                flush();
            position.sourceIndex = sourceIndex;
            pending = true;
            const QByteArrayView raw = m_nodes.utf8(1);
            // A row without JSON or with an unparsable record adds no text, but its position stays
            // pending, so later rows at the same index still join it.
            if (raw.isNull())
                continue;
            const std::optional<QJsonObject> record = MNNodeText::parseRecord(raw);
            if (!record)
                continue;
            for (const QString &text : MNNodeText::searchTexts(*record))
                appendSeparated(position.text, foldedUtf8(text));
        }
        // Closes the last position, which no following row did.
        flush();
        m_nodes.reset();
        return true;
    }

private:
    MNSqliteStatement m_head;
    MNSqliteStatement m_nodes;
};

// The numbers a conversation owns: its number and the blocks from there.
struct Place
{
    qint64 number = 0;  // 0: none yet
    // Owned docs run from number × textsPerBlock to (number + blocks) × textsPerBlock − 1.
    qint64 blocks = 0;
};

// The index's side: replaces conversations inside the caller's write transaction.
class IndexSide
{
public:
    // Each statement is prepared once and reused for every conversation. The two 'delete' inserts
    // are the FTS5 command form, which needs the rowid and the very text that was indexed.
    explicit IndexSide(MNSqliteConnection &index)
        : m_index(index)
        , m_find(index.prepare("SELECT conversation, blocks, title FROM conversation_ref WHERE conversation_id = ?"))
        , m_texts(index.prepare("SELECT doc, text FROM node_store WHERE doc BETWEEN ? AND ?"))
        , m_forgetText(index.prepare("INSERT INTO node_text(node_text, rowid, text) VALUES ('delete', ?, ?)"))
        , m_forgetTitle(index.prepare("INSERT INTO title_text(title_text, rowid, title) VALUES ('delete', ?, ?)"))
        , m_dropTexts(index.prepare("DELETE FROM node_store WHERE doc BETWEEN ? AND ?"))
        , m_dropRef(index.prepare("DELETE FROM conversation_ref WHERE conversation = ?"))
        , m_addText(index.prepare("INSERT INTO node_store(doc, source_index, text) VALUES (?, ?, ?)"))
        , m_addRef(index.prepare("INSERT INTO conversation_ref(conversation, conversation_id, version, title, blocks)"
                                 " VALUES (?, ?, ?, ?, ?)"))
        , m_indexText(index.prepare("INSERT INTO node_text(rowid, text) VALUES (?, ?)"))
        , m_indexTitle(index.prepare("INSERT INTO title_text(rowid, title) VALUES (?, ?)"))
    {
    }

    bool isValid() const
    {
        return m_find.isValid() && m_texts.isValid() && m_forgetText.isValid() && m_forgetTitle.isValid()
            && m_dropTexts.isValid() && m_dropRef.isValid() && m_addText.isValid() && m_addRef.isValid()
            && m_indexText.isValid() && m_indexTitle.isValid();
    }

    // Inside a write transaction, before the first change: where free numbers
    // begin (numbers are handed out upwards, so the highest conversation owns the
    // highest blocks).
    bool begin()
    {
        // The highest conversation's number plus its blocks is the first free number. Conversation
        // 40 with 2 blocks gives 42, and an empty table gives 1, since 0 means no number. Being
        // called inside each write transaction, it sees numbers handed out by earlier batches.
        MNSqliteStatement statement =
            m_index.prepare("SELECT conversation + blocks FROM conversation_ref ORDER BY conversation DESC LIMIT 1");
        if (!statement.isValid())
            return false;
        const int rc = statement.step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return false;
        m_free = rc == SQLITE_ROW ? statement.int64(0) : 1;
        return true;
    }

    // Takes the conversation out of the index, its trigram rows with it (a
    // contentless table forgets a row only when given its text again). Where it
    // was; a place without a number when the index did not hold it.
    std::optional<Place> remove(const QByteArray &id)
    {
        m_find.reset();
        if (!m_find.bindText(1, QByteArrayView(id)))
            return std::nullopt;
        const int rc = m_find.step();
        // Not in the index: a place with number 0, so insert takes a fresh number.
        if (rc == SQLITE_DONE)
            return Place{};
        if (rc != SQLITE_ROW)
            return std::nullopt;
        const Place place{m_find.int64(0), m_find.int64(1)};
        const QByteArrayView titleView = m_find.utf8(2);
        // Copied before the reset on the next line, which ends the row the view points into.
        const QByteArray title = titleView.isNull() ? QByteArray() : titleView.toByteArray();
        m_find.reset();
        // Conversation 42 with 2 blocks covers docs 10752 to 11263.
        const qint64 first = place.number * MNMessageSearchIndex::textsPerBlock;
        const qint64 last = (place.number + place.blocks) * MNMessageSearchIndex::textsPerBlock - 1;
        m_texts.reset();
        if (!m_texts.bindInt64(1, first) || !m_texts.bindInt64(2, last))
            return std::nullopt;
        for (;;) {
            const int step = m_texts.step();
            if (step == SQLITE_DONE)
                break;
            // Each stored text is fed back to the delete command under its doc, so its trigram
            // rows go too.
            if (step != SQLITE_ROW || !run(m_forgetText, m_texts.int64(0), m_texts.utf8(1)))
                return std::nullopt;
        }
        m_texts.reset();
        // insert indexes only a non-empty title, so only such a title is forgotten here.
        if (!title.isEmpty() && !run(m_forgetTitle, place.number, title))
            return std::nullopt;
        m_dropTexts.reset();
        m_dropRef.reset();
        // The stored rows and the reference row go only after the FTS deletes, because those
        // deletes read their texts from node_store.
        if (!m_dropTexts.bindInt64(1, first) || !m_dropTexts.bindInt64(2, last) || m_dropTexts.step() != SQLITE_DONE
            || !m_dropRef.bindInt64(1, place.number) || m_dropRef.step() != SQLITE_DONE)
            return std::nullopt;
        // Handed back so insert can reuse the same numbers.
        return place;
    }

    // Adds the conversation where it was when its texts still fit there, else
    // at the next free number.
    bool insert(const Conversation &conversation, Place place)
    {
        // Blocks needed, rounded up and never below one, so a conversation without texts still
        // owns a number: 300 positions need 2 blocks, 0 positions need 1.
        const qint64 needed =
            qMax<qint64>(1, (qint64(conversation.positions.size()) + MNMessageSearchIndex::textsPerBlock - 1)
                                / MNMessageSearchIndex::textsPerBlock);
        // An old place is reused only when it has a number and enough blocks, and it keeps its own
        // block count even when that is more than needed. Place {42, 1} with 300 positions instead
        // gets {m_free, 2}, leaving 42's docs unused.
        if (place.number == 0 || place.blocks < needed) {
            place = {m_free, needed};
            m_free += needed;
        }
        // Docs run consecutively from the block start; since positions fit in the blocks, they
        // stay inside the place.
        qint64 doc = place.number * MNMessageSearchIndex::textsPerBlock;
        for (const Position &position : conversation.positions) {
            m_addText.reset();
            if (!m_addText.bindInt64(1, doc) || !m_addText.bindInt64(2, position.sourceIndex)
                || !m_addText.bindText(3, QByteArrayView(position.text)) || m_addText.step() != SQLITE_DONE
                || !run(m_indexText, doc, position.text))
                return false;
            ++doc;
        }
        m_addRef.reset();
        if (!m_addRef.bindInt64(1, place.number) || !m_addRef.bindText(2, QByteArrayView(conversation.id))
            || !(conversation.version ? m_addRef.bindText(3, QByteArrayView(*conversation.version))
                                      : m_addRef.bindNull(3))
            || !(conversation.title ? m_addRef.bindText(4, QByteArrayView(*conversation.title)) : m_addRef.bindNull(4))
            || !m_addRef.bindInt64(5, place.blocks) || m_addRef.step() != SQLITE_DONE)
            return false;
        // No title row is indexed for an absent or empty title, matching remove.
        return !conversation.title || conversation.title->isEmpty()
            || run(m_indexTitle, place.number, *conversation.title);
    }

private:
    // One step of a two-parameter statement: the rowid, then the text. Used for every FTS insert
    // and delete.
    static bool run(MNSqliteStatement &statement, qint64 rowid, QByteArrayView text)
    {
        statement.reset();
        return statement.bindInt64(1, rowid) && statement.bindText(2, text) && statement.step() == SQLITE_DONE;
    }

    MNSqliteConnection &m_index;
    MNSqliteStatement m_find;
    MNSqliteStatement m_texts;
    MNSqliteStatement m_forgetText;
    MNSqliteStatement m_forgetTitle;
    MNSqliteStatement m_dropTexts;
    MNSqliteStatement m_dropRef;
    MNSqliteStatement m_addText;
    MNSqliteStatement m_addRef;
    MNSqliteStatement m_indexText;
    MNSqliteStatement m_indexTitle;
    // Set by begin(); each insert that needs a fresh place moves it up by that place's blocks.
    qint64 m_free = 1;
};

// What update() learns of the archive before it decides anything.
struct ArchiveState
{
    QByteArray revision;
    // Whether the archive has a conversation_versions table.
    bool versioned = false;
};

// Reads the revision and the table's presence in one read transaction, so both describe the same
// snapshot. Without a revision there is no state, and run reports unavailable.
std::optional<ArchiveState> archiveState(MNSqliteConnection &archive)
{
    if (!archive.exec("BEGIN"))
        return std::nullopt;
    ArchiveState state;
    const std::optional<QByteArray> revision = MNMessageSearchIndex::archiveRevision(archive);
    MNSqliteStatement versions = archive.prepare(
        "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'conversation_versions'");
    // A failed prepare or step counts as unversioned, which only leads to full rebuilds.
    state.versioned = versions.isValid() && versions.step() == SQLITE_ROW;
    versions.finalize();
    archive.exec("COMMIT");
    if (!revision)
        return std::nullopt;
    state.revision = *revision;
    return state;
}

// Records the index file's identity as it is now; a missing, symlinked or non-regular index gets
// no record. The record is written to a private file with a random name and then renamed over the
// old one.
bool writeCheckRecord(const QString &archivePath)
{
    const MNFileAttributes attributes = MNFileSafety::inspect(MNMessageSearchIndex::pathFor(archivePath));
    if (!attributes.exists || attributes.isSymlink || !attributes.isRegular)
        return false;
    const QString path = MNMessageSearchIndex::checkPathFor(archivePath);
    const QString temporary =
        path + u".%1.tmp"_s.arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    if (!MNFileSafety::createPrivateFile(temporary))
        return false;
    QFile file(temporary);
    const QByteArray record = MNMessageSearchIndex::checkRecord(attributes);
    // Written only when every byte went out and the flush succeeded.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(record) == record.size() && file.flush();
    file.close();
    if (!written || !MNFileSafety::renameOver(temporary, path)) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

// A sound index passes SQLite's own check of every page.
bool passesCheck(MNSqliteConnection &index)
{
    // quick_check answers a single "ok" row for a sound file; any other first row, or any further
    // row, counts as a failure.
    MNSqliteStatement check = index.prepare("PRAGMA quick_check");
    if (!check.isValid() || check.step() != SQLITE_ROW || check.utf8(0) != QByteArrayView("ok"))
        return false;
    return check.step() == SQLITE_DONE;
}

// Removes the file and its rollback journal when it goes out of scope, unless keep() was called,
// so every early return from build discards the partial file.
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

class Update
{
public:
    Update(const QString &archivePath, const std::atomic_bool *cancel, qsizetype *conversationsRead)
        : m_archivePath(archivePath)
        , m_indexPath(MNMessageSearchIndex::pathFor(archivePath))
        , m_cancel(cancel)
        , m_conversationsRead(conversationsRead)
    {
        // The caller's counter starts again at zero for each update.
        if (m_conversationsRead)
            *m_conversationsRead = 0;
    }

    Result run()
    {
        const MNFileAttributes attributes = MNFileSafety::inspect(m_archivePath);
        // Only a regular file that is no symlink is read; anything else is unavailable, not
        // failed.
        if (!attributes.exists || attributes.isSymlink || !attributes.isRegular)
            return Result::unavailable;
        m_archive = MNSqliteConnection::openQueryOnly(m_archivePath);
        if (!m_archive.isValid())
            return Result::failed;
        const std::optional<ArchiveState> state = archiveState(m_archive);
        if (!state)
            return Result::unavailable;
        m_state = *state;

        const MNFileAttributes index = MNFileSafety::inspect(m_indexPath);
        // With no usable index file there is nothing to compare, so a fresh one is built.
        if (!index.exists || index.isSymlink || !index.isRegular)
            return build();
        MNSqliteConnection db =
            MNSqliteConnection::open(QFile::encodeName(m_indexPath), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
        if (!db.isValid() || !db.setBusyTimeout(indexBusyTimeoutMs))
            return build();
        stopWhenCancelled(db);
        MNSqliteStatement stateRow =
            db.prepare("SELECT format, complete, archive_revision, versioned FROM index_state WHERE id = 1");
        // A different format or an unfinished build is never patched; it is rebuilt.
        if (!stateRow.isValid() || stateRow.step() != SQLITE_ROW
            || stateRow.int64(0) != MNMessageSearchIndex::format || stateRow.int64(1) != 1)
            return build();
        // Copied before finalize ends the row.
        const QByteArray revision = stateRow.utf8(2).toByteArray();
        const bool versioned = stateRow.int64(3) != 0;
        stateRow.finalize();
        // An untrusted index that passes SQLite's page check is adopted again by writing a new
        // check record, instead of being rebuilt.
        if (!MNMessageSearchIndex::isTrusted(m_archivePath)) {
            if (!passesCheck(db)) {
                db.close();
                return build();
            }
            if (!writeCheckRecord(m_archivePath))
                return Result::failed;
        }
        // Current needs both trust, secured above, and an equal revision.
        if (revision == m_state.revision)
            return Result::alreadyCurrent;
        // When either side lacks versions, the changed conversations cannot be found, so
        // everything is rebuilt.
        if (!versioned || !m_state.versioned)
            return build();
        return replaceChanged(db);
    }

private:
    // The flag carries no data with it, so a relaxed load is enough.
    bool cancelled() const { return m_cancel && m_cancel->load(std::memory_order_relaxed); }

    // The whole-file check and long statements end early when cancelled.
    void stopWhenCancelled(MNSqliteConnection &db)
    {
        if (!m_cancel)
            return;
        // Every 100000 virtual-machine steps, SQLite calls the handler; a nonzero answer
        // interrupts the running statement, which then fails. The const_cast only fits the flag
        // into the handler's void pointer.
        sqlite3_progress_handler(
            db.handle(), 100000,
            [](void *cancel) -> int { return static_cast<const std::atomic_bool *>(cancel)->load() ? 1 : 0; },
            const_cast<std::atomic_bool *>(m_cancel));
    }

    // A revision different from the one the update worked from means the archive was written
    // meanwhile; the index stays as written, but the caller learns it lags.
    Result afterward(Result done)
    {
        if (MNMessageSearchIndex::archiveRevision(m_archive) != m_state.revision)
            return Result::archiveChanged;
        return done;
    }

    // Fills the batch's conversations from the archive, in one read transaction.
    bool readBatch(ArchiveSide &archive, QList<Conversation> &batch)
    {
        // All of a batch is read in one snapshot of the archive.
        if (!m_archive.exec("BEGIN"))
            return false;
        bool ok = true;
        for (Conversation &conversation : batch) {
            if (!archive.read(conversation)) {
                ok = false;
                break;
            }
        }
        // Counted even when a read failed.
        counted(batch.size());
        // The COMMIT is attempted even after a failed read, so the read transaction still ends.
        return m_archive.exec("COMMIT") && ok;
    }

    void counted(qsizetype conversations)
    {
        if (m_conversationsRead)
            *m_conversationsRead += conversations;
    }

    // The conversations whose version differs between the archive and the
    // index, or that only one of them holds, in id order.
    std::optional<QList<QByteArray>> changedConversations(MNSqliteConnection &index, qsizetype &archiveCount)
    {
        // Both lists are sorted by id and walked side by side, like a merge. Archive a, b, d and
        // index a, c, d yield b and c, plus a or d if their versions differ. archiveCount counts
        // every archive row.
        MNSqliteStatement ours = m_archive.prepare(
            "SELECT c.id, v.version FROM conversations AS c"
            " LEFT JOIN conversation_versions AS v ON v.conversation_id = c.id ORDER BY c.id");
        MNSqliteStatement theirs =
            index.prepare("SELECT conversation_id, version FROM conversation_ref ORDER BY conversation_id");
        if (!ours.isValid() || !theirs.isValid())
            return std::nullopt;
        QList<QByteArray> changed;
        archiveCount = 0;
        int a = ours.step();
        int b = theirs.step();
        while (a == SQLITE_ROW || b == SQLITE_ROW) {
            const QByteArrayView archiveId = a == SQLITE_ROW ? ours.utf8(0) : QByteArrayView();
            const QByteArrayView indexId = b == SQLITE_ROW ? theirs.utf8(0) : QByteArrayView();
            // Bytes in SQLite's own order of the two ORDER BYs (BINARY: memcmp).
            const int order = a != SQLITE_ROW ? 1 : b != SQLITE_ROW ? -1 : archiveId.compare(indexId);
            if (order < 0) {
                changed.append(archiveId.toByteArray());
                ++archiveCount;
                a = ours.step();
            } else if (order > 0) {
                changed.append(indexId.toByteArray());
                b = theirs.step();
            } else {
                const QByteArrayView archiveVersion = ours.utf8(1);
                const QByteArrayView indexVersion = theirs.utf8(1);
                // NULL and an empty version are told apart by isNull, so one turning into the
                // other counts as a change.
                if (archiveVersion.isNull() != indexVersion.isNull() || archiveVersion != indexVersion)
                    changed.append(archiveId.toByteArray());
                ++archiveCount;
                a = ours.step();
                b = theirs.step();
            }
        }
        // The walk stops once neither side has a row; an end other than DONE on either side is a
        // read error.
        if (a != SQLITE_DONE || b != SQLITE_DONE)
            return std::nullopt;
        return changed;
    }

    Result replaceChanged(MNSqliteConnection &index)
    {
        qsizetype archiveCount = 0;
        std::optional<QList<QByteArray>> changed;
        {
            // Both read transactions are open before the revision is read, so the revision and the
            // comparison describe one snapshot.
            if (!m_archive.exec("BEGIN") || !index.exec("BEGIN"))
                return Result::failed;
            // Read again inside the transaction the comparison reads in.
            const std::optional<QByteArray> revision = MNMessageSearchIndex::archiveRevision(m_archive);
            changed = changedConversations(index, archiveCount);
            index.exec("COMMIT");
            m_archive.exec("COMMIT");
            if (!revision || !changed)
                return Result::failed;
            // The revision the index will record is the one the change list came from.
            m_state.revision = *revision;
        }
        // A rebuild needs at least 1000 changes that are also more than half the archive. 1200
        // changed of 2000 rebuild; 900 of 1000 are replaced one by one.
        if (changed->size() >= minimumChangesForRebuild && changed->size() * 2 > archiveCount) {
            // Closed first, because build renames a new file over this one.
            index.close();
            return build();
        }

        ArchiveSide archive(m_archive, true);
        IndexSide writer(index);
        if (!archive.isValid() || !writer.isValid())
            return Result::failed;
        MNSqliteStatement setState =
            index.prepare("UPDATE index_state SET archive_revision = ?, versioned = 1 WHERE id = 1");
        if (!setState.isValid())
            return Result::failed;
        qsizetype next = 0;
        // A do-while, so that even an empty change list (the revision moved, no version did) makes
        // one pass and records the new revision.
        do {
            if (cancelled())
                return Result::cancelled;
            QList<Conversation> batch;
            for (; next < changed->size() && batch.size() < MNMessageSearchIndexWriter::conversationsPerBatch; ++next)
                batch.append(Conversation(changed->at(next)));
            // Each batch reads a newer snapshot than the change list; a write made since then is
            // caught by afterward.
            if (!readBatch(archive, batch))
                return Result::failed;
            // Each batch is its own write transaction, and begin() reads the free number inside
            // it.
            MNSqliteTransaction transaction(index);
            if (!transaction.isActive() || !writer.begin())
                return Result::failed;
            for (const Conversation &conversation : std::as_const(batch)) {
                // Every conversation is removed first and, if it still exists, inserted again at
                // the place it held.
                const std::optional<Place> place = writer.remove(conversation.id);
                if (!place || (conversation.exists && !writer.insert(conversation, *place)))
                    return Result::failed;
            }
            // With the last batch the index becomes current, in one commit.
            if (next == changed->size()) {
                setState.reset();
                if (!setState.bindText(1, QByteArrayView(m_state.revision)) || setState.step() != SQLITE_DONE)
                    return Result::failed;
            }
            // After each commit the check record is written anew from the file's current
            // attributes.
            if (!transaction.commit() || !writeCheckRecord(m_archivePath))
                return Result::failed;
        } while (next < changed->size());
        return afterward(Result::updated);
    }

    Result build()
    {
        // A build cut short by a crash leaves its temporary file; nothing else uses one.
        const QFileInfo indexInfo(m_indexPath);
        // Only files named after the index with a ".*.tmp" suffix are removed; the check record's
        // temporary files have another name.
        const QStringList leftovers = QDir(indexInfo.absolutePath())
                                          .entryList({indexInfo.fileName() + u".*.tmp"_s}, QDir::Files | QDir::Hidden);
        for (const QString &leftover : leftovers)
            QFile::remove(indexInfo.absolutePath() + u'/' + leftover);

        TemporaryFile temporary(m_indexPath + u".%1.tmp"_s.arg(QRandomGenerator::system()->generate64(), 16, 16,
                                                                 QLatin1Char('0')));
        // The file is created private before SQLite opens it.
        if (!MNFileSafety::createPrivateFile(temporary.path()))
            return Result::failed;
        // The revision the build starts from, which the index records.
        const QByteArray startRevision = m_state.revision;
        {
            MNSqliteConnection index =
                MNSqliteConnection::open(QFile::encodeName(temporary.path()), SQLITE_OPEN_READWRITE);
            // No journal while the private temporary file is filled: a failure
            // discards the whole file.
            if (!index.isValid() || !index.exec(mnMessageSearchIndexSchema) || !index.exec("PRAGMA journal_mode=OFF")
                || !index.exec("BEGIN IMMEDIATE"))
                return Result::failed;
            stopWhenCancelled(index);
            // Without versions, every conversation's version stays absent.
            ArchiveSide archive(m_archive, m_state.versioned);
            IndexSide writer(index);
            // Each batch resumes after the previous batch's last id, so no earlier row is scanned
            // again.
            MNSqliteStatement ids =
                m_archive.prepare("SELECT id FROM conversations WHERE id > ? ORDER BY id LIMIT ?");
            if (!archive.isValid() || !writer.isValid() || !ids.isValid() || !writer.begin())
                return Result::failed;

            QByteArray last;
            for (bool more = true; more;) {
                if (cancelled())
                    return Result::cancelled;
                // One read transaction per batch; between batches writers may
                // commit, which the revision check at the end detects.
                if (!m_archive.exec("BEGIN"))
                    return Result::failed;
                ids.reset();
                if (!ids.bindText(1, QByteArrayView(last))
                    || !ids.bindInt(2, MNMessageSearchIndexWriter::conversationsPerBatch))
                    return Result::failed;
                QList<Conversation> batch;
                for (;;) {
                    const int rc = ids.step();
                    if (rc == SQLITE_DONE)
                        break;
                    if (rc != SQLITE_ROW)
                        return Result::failed;
                    batch.append(Conversation(ids.utf8(0).toByteArray()));
                }
                ids.reset();
                bool read = true;
                for (Conversation &conversation : batch)
                    read = read && archive.read(conversation);
                counted(batch.size());
                if (!m_archive.exec("COMMIT") || !read)
                    return Result::failed;
                // Only a full batch asks for more, so 2 × conversationsPerBatch conversations take
                // a third query that returns nothing and ends the loop.
                more = batch.size() == MNMessageSearchIndexWriter::conversationsPerBatch;
                for (const Conversation &conversation : std::as_const(batch)) {
                    // Each conversation gets a fresh place, so numbers rise in id order.
                    if (conversation.exists && !writer.insert(conversation, Place{}))
                        return Result::failed;
                }
                if (!batch.isEmpty())
                    last = batch.constLast().id;
            }

            // Without versions a change made while the archive was read cannot be
            // found again: the result is dropped. With them, the index records the
            // revision it began with, and the next update replaces what changed.
            const bool changedMeanwhile = MNMessageSearchIndex::archiveRevision(m_archive) != startRevision;
            if (changedMeanwhile && !m_state.versioned)
                return Result::archiveChanged;
            // The state row, with complete set to 1, commits together with the texts, so the file
            // never holds one without the other.
            MNSqliteStatement state = index.prepare("INSERT INTO index_state(id, format, complete, archive_revision,"
                                                    " versioned) VALUES (1, ?, 1, ?, ?)");
            if (!state.isValid() || !state.bindInt(1, MNMessageSearchIndex::format)
                || !state.bindText(2, QByteArrayView(startRevision)) || !state.bindInt(3, m_state.versioned)
                || state.step() != SQLITE_DONE)
                return Result::failed;
            state.finalize();
            // Both statements are finalized before the COMMIT.
            ids.finalize();
            if (!index.exec("COMMIT"))
                return Result::failed;
            // Merged into one segment each: smaller, and each query reads one
            // doclist per term.
            if (!index.exec("INSERT INTO node_text(node_text) VALUES ('optimize')")
                || !index.exec("INSERT INTO title_text(title_text) VALUES ('optimize')"))
                return Result::failed;
        }
        // A cancel here leaves the old index untouched; the finished temporary file is removed by
        // its owner.
        if (cancelled())
            return Result::cancelled;
        // A journal left beside the old file by a writer that crashed would be
        // played back into the new one.
        QFile::remove(m_indexPath + u"-journal"_s);
        if (!MNFileSafety::renameOver(temporary.path(), m_indexPath))
            return Result::failed;
        // After the rename the temporary path is the index, which must not be removed.
        temporary.keep();
        if (!writeCheckRecord(m_archivePath))
            return Result::failed;
        // A versioned build whose archive changed meanwhile keeps its file but reports
        // archiveChanged.
        return afterward(Result::built);
    }

    const QString m_archivePath;
    const QString m_indexPath;
    const std::atomic_bool *m_cancel;
    qsizetype *m_conversationsRead;
    // Query-only connection opened by run and used by every later step.
    MNSqliteConnection m_archive;
    // replaceChanged moves the revision to the snapshot its change list came from.
    ArchiveState m_state;
};

} // namespace

MNMessageSearchIndexWriter::Result MNMessageSearchIndexWriter::update(const QString &archivePath,
                                                                      const std::atomic_bool *cancel,
                                                                      qsizetype *conversationsRead)
{
    // Each call has its own Update with its own connections, so calls share no state.
    return Update(archivePath, cancel, conversationsRead).run();
}

void MNMessageSearchIndexWriter::distrust(const QString &archivePath)
{
    // Without a check record the trust rule cannot hold, so the next update runs the page check
    // before trusting the index again.
    QFile::remove(MNMessageSearchIndex::checkPathFor(archivePath));
}
