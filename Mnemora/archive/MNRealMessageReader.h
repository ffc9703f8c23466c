#pragma once

#include "archive/MNExpected.h"
#include "archive/MNRealMessageNode.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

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
    struct Outline
    {
        QList<MNRealMessageNode> nodes;
        QList<QByteArray> records;  // raw_json of nodes[i]
    };
    static MNExpected<Outline, Failure> loadOutline(const QString &conversationId, const QString &archivePath);
    // load()'s text of one record; a record that SQLite took for an object with a
    // message but Qt's parser refuses (invalid UTF-8, nesting past Qt's limit)
    // shows the fall-back text.
    static QString textOf(QByteArrayView record);
};
