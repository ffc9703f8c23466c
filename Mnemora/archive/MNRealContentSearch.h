#pragma once

#include "archive/MNExpected.h"

#include <QSet>
#include <QString>

// Finds the conversations whose message texts contain a query. A plain function
// over copies of its inputs with its own connection, so it may run on any
// thread; the caller drops results a newer search has superseded.
class MNRealContentSearch
{
public:
    enum class Failure {
        invalidQuery,     // empty, or more than maxQueryLength characters
        unavailable,      // nothing, or no regular file (a link, a folder) at the path
        invalidDatabase,  // open, pragma, statement or a step failed
        importRunning,    // the read failed while an import holds the data folder's lock
    };

    // User-perceived characters (grapheme clusters), not code units.
    static constexpr int maxQueryLength = 100;

    // Every node with a role is read, one row at a time: the archive may be of any
    // size and only the set of matching ids is kept. Letter case is ignored,
    // diacritics are not, and composed and decomposed forms are equal.
    static MNExpected<QSet<QString>, Failure> find(const QString &query);
    static MNExpected<QSet<QString>, Failure> find(const QString &query, const QString &archivePath);

    // The length rule of the query, in grapheme clusters.
    static qsizetype queryLength(const QString &query);
    // The matching rule on one text; the query is passed through normalized().
    static bool matches(const QString &text, const QString &normalizedQuery);
    static QString normalized(const QString &text);
};
