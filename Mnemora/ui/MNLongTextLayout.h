#pragma once

#include "ui/MNTextPieces.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

class QTextLayout;

// The word-wrapped layout of a text of any length, built piece by piece
// (MNTextPieces) and only where it is asked for, so that no size query or paint
// ever lays out the whole text.
//
// Per width it keeps each piece's height: exact once the piece has been laid out
// at that width, else estimated from its characters and lines. The first height
// query at a width lays out at most `measureBudget` characters (the first
// pieces, so a short text is exact at once) and estimates the rest; drawing lays out
// only the pieces that meet the drawn band. Laid-out pieces are cached per width,
// the least recently used dropped first.
class MNLongTextLayout
{
public:
    static constexpr qsizetype measureBudget = 16384;
    static constexpr int cachedWidths = 8;
    static constexpr int cachedLayouts = 96;

    explicit MNLongTextLayout(const QString &text = {}, const QFont &font = {});
    ~MNLongTextLayout();

    void setText(const QString &text);
    void setFont(const QFont &font);
    const QString &text() const { return m_text; }
    const QFont &font() const { return m_font; }
    const QList<MNTextPieces::Piece> &pieces() const { return m_pieces; }

    // The whole text's height at `width` (exact where measured, else estimated).
    // The first query at a width lays out up to `measureBudget` characters of
    // its first pieces; later ones lay out nothing.
    int height(int width);
    // The height at `width` without laying anything out: exact as far as
    // measured at that width, else estimated piece by piece.
    int estimatedHeight(int width) const;
    // The piece that holds the line at `y` (text coordinates) at `width`.
    qsizetype pieceAtY(int width, int y);

    struct Placed
    {
        qsizetype index = 0;
        int top = 0;
        std::shared_ptr<QTextLayout> layout;
    };
    // The pieces that meet the band [top, bottom) at `width`, laid out, with their
    // tops in the text's coordinates. Heights found on the way replace estimates.
    QList<Placed> piecesIn(int width, int top, int bottom);

    // The character offset (0 … text size) nearest to `point` at `width`.
    qsizetype offsetAt(int width, const QPointF &point);
    // The piece holding the character at `offset`.
    qsizetype pieceAt(qsizetype offset) const;
    // The top of piece `index` at `width`.
    int pieceTop(int width, qsizetype index);
    // Piece `index` laid out at `width`.
    std::shared_ptr<QTextLayout> laidOut(int width, qsizetype index);

    // Characters passed to the line breaker since construction: the bound that
    // tests and benchmarks read.
    qsizetype charactersLaidOut() const { return m_charactersLaidOut; }

private:
    struct Heights
    {
        int width = 0;
        std::vector<int> height;
        std::vector<bool> measured;
        std::vector<int> top;  // valid while !dirty
        bool dirty = true;
        int total = 0;
    };

    Heights &heightsAt(int width);
    void measure(Heights &heights, qsizetype index);
    void refreshTops(Heights &heights);
    int heightOf(const QTextLayout &layout) const;
    // A height found by laying out piece `index` at `width` replaces its estimate.
    void record(int width, qsizetype index, int height);
    int estimate(const MNTextPieces::Piece &piece, int width) const;
    void clearCaches();

    QString m_text;
    QFont m_font;
    QList<MNTextPieces::Piece> m_pieces;
    std::vector<std::unique_ptr<Heights>> m_heights;  // most recent last
    QHash<quint64, std::shared_ptr<QTextLayout>> m_layouts;
    QList<quint64> m_layoutOrder;  // most recent last
    qsizetype m_charactersLaidOut = 0;
    qreal m_averageAdvance = 7;
    int m_lineHeight = 16;
};
