/*
 * Splits the text into pieces and keeps a table of heights for each of up to eight recently used
 * widths, with one height per piece. Each height starts as an estimate and is overwritten with the
 * exact height whenever that piece is laid out at that width. laidOut is the only place that runs
 * the line breaker. It caches each result under a key made of width and index, drops the least
 * recently used first, and reports each new height to that width's table through record.
 * refreshTops turns a table's heights into prefix-sum tops only after a change, and every position
 * query reads those tops. Changing the text or the font drops all caches.
 */
#include "ui/MNLongTextLayout.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <numeric>

namespace {

quint64 layoutKey(int width, qsizetype index)
{
    // Width goes in the high 32 bits and piece index in the low 32: width 300 and index 5 give
    // (300 << 32) | 5, which heightsAt splits back apart.
    return (quint64(quint32(width)) << 32) | quint64(quint32(index));
}

} // namespace

MNLongTextLayout::MNLongTextLayout(const QString &text, const QFont &font)
{
    setFont(font);
    setText(text);
}

MNLongTextLayout::~MNLongTextLayout() = default;

void MNLongTextLayout::setText(const QString &text)
{
    m_text = text;
    m_pieces = MNTextPieces::split(m_text);
    clearCaches();
}

void MNLongTextLayout::setFont(const QFont &font)
{
    m_font = font;
    const QFontMetricsF metrics(m_font);
    // Both are kept at least 1, so estimate never divides by zero and no piece is estimated at
    // zero height.
    m_averageAdvance = qMax<qreal>(1, metrics.averageCharWidth());
    m_lineHeight = qMax(1, qCeil(metrics.height()));
    clearCaches();
}

void MNLongTextLayout::clearCaches()
{
    m_heights.clear();
    m_layouts.clear();
    m_layoutOrder.clear();
}

int MNLongTextLayout::estimate(const MNTextPieces::Piece &piece, int width) const
{
    // E.g. width 700 over an average advance of 7 fits 100 characters, so a 250-character piece
    // with 1 hard line estimates max(1, ceil(2.5)) × 16 = 48 at a 16-pixel line.
    const qreal perLine = qMax<qreal>(1, width / m_averageAdvance);
    const qsizetype wrapped = qsizetype(std::ceil(piece.shownLength / perLine));
    return int(qMax(piece.hardLines, wrapped)) * m_lineHeight;
}

MNLongTextLayout::Heights &MNLongTextLayout::heightsAt(int width)
{
    width = qMax(1, width);
    for (auto it = m_heights.begin(); it != m_heights.end(); ++it) {
        if ((*it)->width == width) {
            // A hit moves to the back, so the erase below always drops the least recently used
            // width.
            if (it + 1 != m_heights.end())
                std::rotate(it, it + 1, m_heights.end());
            return *m_heights.back();
        }
    }
    auto heights = std::make_unique<Heights>();
    heights->width = width;
    heights->height.resize(m_pieces.size());
    heights->measured.assign(m_pieces.size(), false);
    for (qsizetype i = 0; i < m_pieces.size(); ++i)
        heights->height[i] = estimate(m_pieces.at(i), width);
    if (m_heights.size() >= cachedWidths)
        m_heights.erase(m_heights.begin());
    m_heights.push_back(std::move(heights));
    Heights &created = *m_heights.back();
    // Pieces still cached at this width keep their measured heights.
    for (auto it = m_layouts.constBegin(); it != m_layouts.constEnd(); ++it) {
        if (int(it.key() >> 32) == width)
            record(width, qsizetype(it.key() & 0xffffffffu), heightOf(*it.value()));
    }
    // The first pieces are measured at once, so a short text is exact from the
    // first query; every later query at this width lays out nothing.
    qsizetype spent = 0;
    // The budget counts only characters laid out here. Pieces already measured cost nothing, and
    // the piece that crosses the budget is still laid out whole.
    for (qsizetype index = 0; index < m_pieces.size() && spent < measureBudget; ++index) {
        if (!created.measured[index]) {
            measure(created, index);
            spent += m_pieces.at(index).shownLength;
        }
    }
    return created;
}

void MNLongTextLayout::measure(Heights &heights, qsizetype index)
{
    if (!heights.measured[index])
        laidOut(heights.width, index);
}


std::shared_ptr<QTextLayout> MNLongTextLayout::laidOut(int width, qsizetype index)
{
    width = qMax(1, width);
    const quint64 key = layoutKey(width, index);
    if (auto found = m_layouts.constFind(key); found != m_layouts.constEnd()) {
        m_layoutOrder.removeOne(key);
        m_layoutOrder.append(key);
        return found.value();
    }
    const MNTextPieces::Piece &piece = m_pieces.at(index);
    QString shown = m_text.mid(piece.start, piece.shownLength);
    // One character replaces one, so offsets in the layout stay equal to offsets from piece.start.
    shown.replace(u'\n', QChar::LineSeparator);
    auto layout = std::make_shared<QTextLayout>(shown, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    qreal y = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    m_charactersLaidOut += piece.shownLength;

    // The height is recorded before caching. The eviction pops from the front, never the key just
    // appended, and a shared_ptr a caller holds outlives eviction.
    record(width, index, heightOf(*layout));
    m_layouts.insert(key, layout);
    m_layoutOrder.append(key);
    while (m_layoutOrder.size() > cachedLayouts)
        m_layouts.remove(m_layoutOrder.takeFirst());
    return layout;
}

int MNLongTextLayout::heightOf(const QTextLayout &layout) const
{
    const int lines = layout.lineCount();
    if (lines == 0)
        return m_lineHeight;
    const QTextLine last = layout.lineAt(lines - 1);
    // The last line's bottom rounded up, at least one line: a bottom at 47.3 gives 48.
    return qMax(m_lineHeight, qCeil(last.y() + last.height()));
}

void MNLongTextLayout::record(int width, qsizetype index, int height)
{
    for (const auto &heights : m_heights) {
        // Only a piece's first exact height counts, and the tops go dirty only when it differs
        // from the estimate.
        if (heights->width == width && !heights->measured[index]) {
            heights->measured[index] = true;
            if (heights->height[index] != height) {
                heights->height[index] = height;
                heights->dirty = true;
            }
        }
    }
}

void MNLongTextLayout::refreshTops(Heights &heights)
{
    if (!heights.dirty)
        return;
    // Tops are prefix sums: heights {16, 48, 32} give tops {0, 16, 64} and a total of 96. A new
    // table starts dirty, so its first refresh always runs.
    heights.top.resize(heights.height.size());
    int top = 0;
    for (size_t i = 0; i < heights.height.size(); ++i) {
        heights.top[i] = top;
        top += heights.height[i];
    }
    heights.total = top;
    heights.dirty = false;
}

int MNLongTextLayout::height(int width)
{
    if (m_pieces.isEmpty())
        return 0;
    Heights &heights = heightsAt(width);
    refreshTops(heights);
    return heights.total;
}

int MNLongTextLayout::estimatedHeight(int width) const
{
    width = qMax(1, width);
    for (const auto &heights : m_heights) {
        if (heights->width == width)
            return std::accumulate(heights->height.cbegin(), heights->height.cend(), 0);
    }
    int total = 0;
    for (const MNTextPieces::Piece &piece : m_pieces)
        total += estimate(piece, width);
    return total;
}

int MNLongTextLayout::pieceTop(int width, qsizetype index)
{
    Heights &heights = heightsAt(width);
    refreshTops(heights);
    // Past the last piece the total stands in, so index count gives the text's bottom.
    return index < qsizetype(heights.top.size()) ? heights.top[index] : heights.total;
}

qsizetype MNLongTextLayout::pieceAtY(int width, int y)
{
    if (m_pieces.isEmpty())
        return 0;
    Heights &heights = heightsAt(width);
    refreshTops(heights);
    // The first top above y, less one, is the last piece starting at or above y: tops {0, 32, 80}
    // and y 40 give 1. A negative y gives 0.
    auto first = std::upper_bound(heights.top.begin(), heights.top.end(), y);
    return qMax<qsizetype>(0, (first - heights.top.begin()) - 1);
}

QList<MNLongTextLayout::Placed> MNLongTextLayout::piecesIn(int width, int top, int bottom)
{
    QList<Placed> placed;
    if (m_pieces.isEmpty())
        return placed;
    // The last piece that starts at or above the band's top.
    qsizetype index = pieceAtY(width, top);
    // laidOut changes only table contents, not m_heights, so this reference stays valid through
    // the loop. y advances by heights just recorded, so later pieces in the band sit under exact
    // heights.
    Heights &heights = heightsAt(width);
    int y = heights.top[index];
    for (; index < m_pieces.size() && y < bottom; ++index) {
        std::shared_ptr<QTextLayout> layout = laidOut(heights.width, index);
        placed.append({index, y, std::move(layout)});
        y += heights.height[index];
    }
    return placed;
}

qsizetype MNLongTextLayout::pieceAt(qsizetype offset) const
{
    auto after = std::upper_bound(m_pieces.begin(), m_pieces.end(), offset,
                                  [](qsizetype value, const MNTextPieces::Piece &piece) { return value < piece.start; });
    // Returns the last piece starting at or before offset. An offset before the first start gives
    // 0.
    return qMax<qsizetype>(0, (after - m_pieces.begin()) - 1);
}

qsizetype MNLongTextLayout::offsetAt(int width, const QPointF &point)
{
    if (m_pieces.isEmpty() || point.y() < 0)
        return 0;
    // Uses a one-pixel band at the point's row. No piece there means the point lies below the
    // text, which maps to its end.
    const QList<Placed> hit = piecesIn(width, int(point.y()), int(point.y()) + 1);
    if (hit.isEmpty())
        return m_text.size();
    const Placed &piece = hit.first();
    const MNTextPieces::Piece &range = m_pieces.at(piece.index);
    const qreal y = point.y() - piece.top;
    QTextLayout &layout = *piece.layout;
    if (layout.lineCount() == 0)
        return range.start;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (y < line.y() + line.height())
            return range.start + line.xToCursor(point.x());
    }
    // Below the piece's last line (the band lies past the end of the text).
    return y < 0 ? range.start : range.start + range.shownLength;
}
