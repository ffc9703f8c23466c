#pragma once

#include "archive/MNRealMessageNode.h"
#include "core/MNExpected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

class MNNodeRecordJudge;

// The message nodes of one conversation, read-only, in ascending source_index.
// Stateless: every call opens and closes its own connection.
class MNRealMessageReader
{
public:
    enum class Failure {
        unavailable,      // nothing, or no regular file (a link, a folder) at the path
        invalidDatabase,  // open, pragma, statement, a step, or a malformed row
        tooManyNodes,     // more than maxNodes nodes
        importRunning,    // the read failed while an import holds the data folder's lock
    };

    static constexpr int maxNodes = 10000;

    static MNExpected<QList<MNRealMessageNode>, Failure> load(const QString &conversationId);
    static MNExpected<QList<MNRealMessageNode>, Failure> load(const QString &conversationId,
                                                              const QString &archivePath);

    // The same read for a sheet that draws only some of the nodes: SQLite checks
    // that every record is a JSON object (the same failures as load()) and tells
    // which records hold a "message" object, without a parse here. Each node's
    // text is then present but empty when its record has a message object and
    // absent otherwise; textOf() gives the real text of a record when it is drawn.
    // Raw records end to end in one buffer, in reader order.
    class Records
    {
    public:
        qsizetype size() const { return m_ends.size(); }
        // Record i; a position out of range gives a null view.
        QByteArrayView at(qsizetype i) const
        {
            if (i < 0 || i >= m_ends.size())
                return {};
            const qsizetype begin = i == 0 ? 0 : m_ends.at(i - 1);
            return QByteArrayView(m_bytes).sliced(begin, m_ends.at(i) - begin);
        }
        // Whether record i was stored as a BLOB (SQLite judges it as one).
        bool storedAsBlob(qsizetype i) const { return m_blobs.value(i, false); }
        void append(QByteArrayView record, bool storedAsBlob = false)
        {
            m_blobs.append(storedAsBlob);
            // Grown by doubling: an append alone may reallocate to the exact size.
            const qsizetype needed = m_bytes.size() + record.size();
            if (needed > m_bytes.capacity())
                m_bytes.reserve(qMax(needed, 2 * m_bytes.capacity()));
            m_bytes.append(record);
            m_ends.append(m_bytes.size());
        }

    private:
        QByteArray m_bytes;
        QList<qsizetype> m_ends;  // where each record ends in m_bytes
        QList<bool> m_blobs;
    };
    struct Outline
    {
        QList<MNRealMessageNode> nodes;
        Records records;  // raw_json of nodes[i]
    };
    static MNExpected<Outline, Failure> loadOutline(const QString &conversationId, const QString &archivePath);
    // The same read without judging the records: every node's text is absent
    // and nothing checks the records yet. MNNodeRecordJudge, given each record
    // and its storage, says what loadOutline would have made of it, so the
    // judgement can wait until the nodes that are drawn first have been shown.
    static MNExpected<Outline, Failure> loadUnjudgedOutline(const QString &conversationId,
                                                           const QString &archivePath);
    // load()'s text of one record; a record that SQLite took for an object with a
    // message but Qt's parser refuses (invalid UTF-8, nesting past Qt's limit)
    // shows the fall-back text.
    static QString textOf(QByteArrayView record);

private:
    // judge absent: the unjudged outline.
    static MNExpected<Outline, Failure> readOutline(const QString &conversationId, const QString &archivePath,
                                                    MNNodeRecordJudge *judge);
};
