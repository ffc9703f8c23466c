#pragma once

#include "archive/MNExpected.h"
#include "archive/MNRealMessageNode.h"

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
};
