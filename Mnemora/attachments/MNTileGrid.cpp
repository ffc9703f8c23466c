/*
 * Lays out tiles in rows inside a scroll area whose content widget it sizes itself. Spacing
 * changes, reset, scrolling, viewport resizes, a tile's layout request and showing all run
 * relayout. It computes the columns, places the built tiles, builds further rows through the
 * factory until one viewport beyond the visible part exists, then calls the reveal callback for
 * each newly visible tile. m_updating stops the events these steps raise from starting a nested
 * pass.
 */
#include "attachments/MNTileGrid.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

MNTileGrid::MNTileGrid(QWidget *parent) : QScrollArea(parent), m_content(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    // The content is sized here, from the built rows.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    setWidget(m_content);
    // A tile that changes its size, and a viewport resized by its scroll bar,
    // both call for a new placement.
    m_content->installEventFilter(this);
    viewport()->installEventFilter(this);
    // Scrolling can bring unbuilt rows within reach and unrevealed tiles into view.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { relayout(); });
}

void MNTileGrid::setSpacing(const Spacing &spacing)
{
    m_spacing = spacing;
    relayout();
}

QWidget *MNTileGrid::tileAt(qsizetype index) const
{
    // Indices of tiles not yet built give null, like indices out of range.
    return index >= 0 && index < m_tiles.size() ? m_tiles.at(index) : nullptr;
}

bool MNTileGrid::isRevealed(qsizetype index) const
{
    return index >= 0 && index < m_revealed.size() && m_revealed.at(index);
}

void MNTileGrid::reset(qsizetype count)
{
    for (QWidget *tile : std::as_const(m_tiles)) {
        tile->hide();
        // Deletion waits for the event loop; hiding takes the tile off screen at once.
        tile->deleteLater();
    }
    m_tiles.clear();
    m_revealed.clear();
    // A negative count becomes zero.
    m_count = std::max<qsizetype>(0, count);
    verticalScrollBar()->setValue(0);
    relayout();
}

void MNTileGrid::relayout()
{
    // Resizing tiles and content inside this pass sends resize and layout events back through
    // eventFilter; this flag ignores them.
    if (m_updating)
        return;
    m_updating = true;
    computeColumns();
    place();
    fill();
    revealVisible();
    m_updating = false;
}

void MNTileGrid::computeColumns()
{
    // The columns get only inner gaps, hence one gap added before dividing. For example, a 500 px
    // viewport with the default spacing gives 490 available, (490 + 12) / 157 = 3 columns, each
    // (490 - 24) / 3 = 155 px wide, capped at 190.
    const int available = std::max(1, viewport()->width() - 2 * m_spacing.padding);
    const int step = m_spacing.minimumColumn + m_spacing.betweenColumns;
    m_columns = std::max(1, (available + m_spacing.betweenColumns) / step);
    const int share = (available - (m_columns - 1) * m_spacing.betweenColumns) / m_columns;
    m_columnWidth = std::max(1, std::min(m_spacing.maximumColumn, share));
}

void MNTileGrid::place()
{
    const int gridWidth = m_columns * m_columnWidth + (m_columns - 1) * m_spacing.betweenColumns;
    // Centred when capped columns leave room, but never closer to the edge than the padding.
    const int left = std::max(m_spacing.padding, (viewport()->width() - gridWidth) / 2);
    int top = m_spacing.padding;
    for (qsizetype rowStart = 0; rowStart < m_tiles.size(); rowStart += m_columns) {
        const qsizetype rowEnd = std::min<qsizetype>(rowStart + m_columns, m_tiles.size());
        // The tallest tile sets the row height; shorter tiles are centred vertically in it.
        int rowHeight = 0;
        for (qsizetype i = rowStart; i < rowEnd; ++i) {
            QWidget *tile = m_tiles.at(i);
            const int height = tile->hasHeightForWidth() ? tile->heightForWidth(m_columnWidth)
                                                         : tile->sizeHint().height();
            rowHeight = std::max(rowHeight, height);
        }
        for (qsizetype i = rowStart; i < rowEnd; ++i) {
            QWidget *tile = m_tiles.at(i);
            const int height = tile->hasHeightForWidth() ? tile->heightForWidth(m_columnWidth)
                                                         : tile->sizeHint().height();
            const int column = int(i - rowStart);
            tile->setGeometry(left + column * (m_columnWidth + m_spacing.betweenColumns),
                              top + (rowHeight - height) / 2, m_columnWidth, height);
        }
        top += rowHeight + m_spacing.betweenRows;
    }
    // The last row's trailing gap is taken back and the bottom padding added; an empty grid has
    // zero height.
    m_builtBottom = m_tiles.isEmpty() ? 0 : top - m_spacing.betweenRows + m_spacing.padding;
    m_content->resize(viewport()->width(), m_builtBottom);
}

void MNTileGrid::fill()
{
    // Without a factory no tile is built, though the count is kept.
    if (!m_factory)
        return;
    // Scroll position plus two viewport heights is the bottom of the visible part plus one
    // viewport; with a zero-high viewport the target is still 2 px, so the first row gets built.
    const int wanted = verticalScrollBar()->value() + 2 * std::max(1, viewport()->height());
    while (m_tiles.size() < m_count && m_builtBottom < wanted) {
        // One row at a time, so the next decision sees its height.
        const qsizetype end = std::min<qsizetype>(m_count, m_tiles.size() + m_columns);
        while (m_tiles.size() < end) {
            QWidget *tile = m_factory(m_tiles.size());
            // Reparenting into the content widget gives the grid ownership; show is needed because
            // a child added to a visible parent stays hidden.
            tile->setParent(m_content);
            m_tiles.append(tile);
            m_revealed.append(false);
            tile->show();
        }
        place();
    }
}

void MNTileGrid::revealVisible()
{
    // While the grid is hidden or has no height nothing is revealed, so tiles built ahead wait for
    // a real view.
    if (!m_reveal || !isVisible() || viewport()->height() <= 0)
        return;
    // In content coordinates the scroll value is the top of the visible part; horizontal scrolling
    // is off, so x is 0.
    const QRect visible(0, verticalScrollBar()->value(), viewport()->width(), viewport()->height());
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        if (m_revealed.at(i) || !m_tiles.at(i)->geometry().intersects(visible))
            continue;
        // The flag is set before calling out, so each tile is revealed at most once.
        m_revealed[i] = true;
        m_reveal(i, m_tiles.at(i));
    }
}

bool MNTileGrid::eventFilter(QObject *watched, QEvent *event)
{
    // The base filter's answer is returned unchanged; relayout only adds to it.
    const bool handled = QScrollArea::eventFilter(watched, event);
    if ((watched == m_content && event->type() == QEvent::LayoutRequest)
        || (watched == viewport() && event->type() == QEvent::Resize)) {
        relayout();
    }
    return handled;
}

void MNTileGrid::showEvent(QShowEvent *event)
{
    // revealVisible does nothing while hidden, so showing needs a pass of its own.
    QScrollArea::showEvent(event);
    relayout();
}
