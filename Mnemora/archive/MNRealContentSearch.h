#pragma once

#include "core/MNExpected.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class MNSqliteConnection;
class MNTextMatcher;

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

    // Letter case is ignored, diacritics are not, and composed and decomposed
    // forms are equal. While the message-search index beside the archive is
    // trusted and current it answers from its folded texts; otherwise every node
    // with a role is read, one row at a time (the archive may be of any size and
    // only the set of matching ids is kept). Both ways give the same set.
    static MNExpected<QSet<QString>, Failure> find(const QString &query);
    static MNExpected<QSet<QString>, Failure> find(const QString &query, const QString &archivePath);

    // The length rule of the query, in grapheme clusters.
    static qsizetype queryLength(const QString &query);
    // The matching rule on one text; the query is passed through normalized().
    static bool matches(const QString &text, const QString &normalizedQuery);
    static QString normalized(const QString &text);

    // The scan alone, without the index: what the index must agree with.
    static MNExpected<QSet<QString>, Failure> scanOnly(const QString &query, const QString &archivePath);
    // The scan with Qt's JSON parser on every record and the rule on decoded
    // texts: the reference both fast readers must agree with.
    static MNExpected<QSet<QString>, Failure> scanByParser(const QString &query, const QString &archivePath);

private:
    enum class Route { index, scan, parser };
    static MNExpected<QSet<QString>, Failure> run(const QString &query, const QString &archivePath, Route route);
    static MNExpected<QSet<QString>, Failure> scan(MNSqliteConnection &db, const MNTextMatcher &matcher,
                                                   bool byParser);

};
