#include "ui/MNTextPieces.h"

#include <QTextBoundaryFinder>

namespace {

// Where a cut in a line too long for one piece looks back for a space.
constexpr qsizetype spaceSearch = 256;
// A grapheme is found in a window this wide before the wanted cut: clusters are
// local, and a finder over the whole text would analyse all of it.
constexpr qsizetype graphemeWindow = 64;

} // namespace

qsizetype MNTextPieces::boundaryAtOrBefore(const QString &text, qsizetype position, qsizetype floor)
{
    if (position >= text.size())
        return text.size();
    if (position <= floor)
        return floor;
    const qsizetype windowStart = qMax(floor, position - graphemeWindow);
    const qsizetype windowEnd = qMin(text.size(), position + graphemeWindow);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + windowStart,
                               windowEnd - windowStart);
    qsizetype relative = position - windowStart;
    finder.setPosition(relative);
    if (!finder.isAtBoundary())
        relative = finder.toPreviousBoundary();
    // The window's own start counts as a boundary to the finder but may sit inside
    // a cluster: without a boundary inside the window, at least keep pairs whole.
    qsizetype cut = windowStart + relative;
    if (relative <= 0 || cut <= floor) {
        cut = position;
        if (text.at(cut).isLowSurrogate() && text.at(cut - 1).isHighSurrogate())
            --cut;
    }
    return qMax(cut, floor);
}

QList<MNTextPieces::Piece> MNTextPieces::split(const QString &text, qsizetype limit)
{
    limit = qMax<qsizetype>(limit, 16);
    QList<Piece> pieces;
    pieces.reserve(text.size() / limit + 1);
    const QChar *data = text.constData();
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = qMin(text.size(), start + limit);
        if (end < text.size()) {
            // Whole lines when a line feed lies within the bound.
            qsizetype cut = -1;
            for (qsizetype i = end - 1; i >= start; --i) {
                if (data[i] == u'\n') {
                    cut = i + 1;
                    break;
                }
            }
            if (cut < 0) {
                for (qsizetype i = end - 1; i > start && i >= end - spaceSearch; --i) {
                    if (data[i].isSpace()) {
                        cut = i + 1;
                        break;
                    }
                }
            }
            if (cut < 0)
                cut = boundaryAtOrBefore(text, end, start + 1);
            end = cut;
        }
        Piece piece;
        piece.start = start;
        piece.length = end - start;
        piece.shownLength = data[end - 1] == u'\n' ? piece.length - 1 : piece.length;
        for (qsizetype i = start; i < start + piece.shownLength; ++i) {
            if (data[i] == u'\n')
                ++piece.hardLines;
        }
        pieces.append(piece);
        start = end;
    }
    return pieces;
}

QString MNTextPieces::prefix(const QString &text, qsizetype maxCharacters)
{
    if (text.size() <= maxCharacters)
        return text;
    const qsizetype cut = boundaryAtOrBefore(text, qMax<qsizetype>(0, maxCharacters), 0);
    return text.left(cut) + u'…';
}
