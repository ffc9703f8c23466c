/*
 * Shows an MNLongTextLayout in a widget that either grows with its text or scrolls it inside with
 * its own bar, and turns mouse positions into text offsets for selection. Whether it scrolls is
 * decided from the text's height at the full widget width against the inline limit. Drawing and
 * hit testing use the narrower width left beside the bar. The selection is two character offsets,
 * m_anchor and m_cursor, in either order. A paint lays out only pieces in the exposed band.
 * Heights found there change the size, so paintEvent queues a geometry and bar update through
 * noteHeightChange rather than resizing during the paint.
 */
#include "ui/MNLongTextView.h"

#include "platform/MNPlatformServices.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QtMath>

MNLongTextView::MNLongTextView(QWidget *parent)
    : QWidget(parent), m_layout({}, font()), m_bar(new QScrollBar(Qt::Vertical, this))
{
    m_bar->hide();
    connect(m_bar, &QScrollBar::valueChanged, this, [this] { update(); });
    setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::ClickFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MNLongTextView::setText(const QString &text)
{
    m_layout.setText(text);
    // The selection and the scroll position return to the start, since offsets into the old text
    // no longer apply.
    m_anchor = m_cursor = 0;
    m_bar->setValue(0);
    m_reportedHeight = -1;
    updateGeometry();
    updateScrollBar();
    update();
}

void MNLongTextView::setInlineLimit(int pixels)
{
    m_inlineLimit = qMax(1, pixels);
    updateGeometry();
    updateScrollBar();
}

void MNLongTextView::setScrollingHeight(int pixels)
{
    m_scrollingHeight = qMax(1, pixels);
    updateGeometry();
}

void MNLongTextView::setMaximumLines(int lines)
{
    // E.g. 3 lines at a font height of 15.2 give 3 × 16 plus both insets. Using one value for both
    // the limit and the scrolling height means a taller text shows exactly that height and
    // scrolls.
    const int height = qMax(1, lines) * qCeil(QFontMetricsF(font()).height()) + 2 * m_inset;
    setInlineLimit(height);
    setScrollingHeight(height);
}

void MNLongTextView::setFillsHeight(bool fills)
{
    m_fillsHeight = fills;
    QSizePolicy policy = fills ? QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding)
                               : QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A filling view takes its height from its layout, so it offers no height for width, and
    // isScrolling always answers true.
    policy.setHeightForWidth(!fills);
    setSizePolicy(policy);
    updateGeometry();
    updateScrollBar();
}

void MNLongTextView::setVerticalInset(int pixels)
{
    m_inset = qMax(0, pixels);
    updateGeometry();
    updateScrollBar();
}

int MNLongTextView::textWidthFor(int width, bool scrolling) const
{
    // While the text scrolls, the bar's hinted width is taken from its width. A width of 1 is the
    // floor, matching the layout's own clamp.
    return qMax(1, scrolling ? width - m_bar->sizeHint().width() : width);
}

bool MNLongTextView::scrollsAt(int width) const
{
    // Measured at the full width without the bar, so the choice doesn't depend on itself: a
    // 130000-pixel text against the default limit of 120000 scrolls.
    return m_fillsHeight || m_layout.height(textWidthFor(width, false)) + 2 * m_inset > m_inlineLimit;
}

bool MNLongTextView::isScrolling() const
{
    return scrollsAt(width());
}

bool MNLongTextView::hasHeightForWidth() const
{
    return !m_fillsHeight;
}

int MNLongTextView::heightForWidth(int width) const
{
    if (m_fillsHeight)
        return -1;
    // This may lay out through the mutable layout: the first query at a width measures up to
    // measureBudget characters, and later queries reuse that width's table.
    const int height = m_layout.height(textWidthFor(width, false)) + 2 * m_inset;
    const int shown = height > m_inlineLimit ? m_scrollingHeight : height;
    if (width == this->width())
        m_reportedHeight = shown;
    return shown;
}

QSize MNLongTextView::sizeHint() const
{
    const QFontMetrics metrics(font());
    int natural = 480;
    // A short one-line text hints its own advance plus one pixel, so 30 pixels gives 31. Any other
    // text hints 480, and the floor is four average characters.
    if (text().size() <= 512 && !text().contains(u'\n'))
        natural = qMin(natural, metrics.horizontalAdvance(text()) + 1);
    natural = qMax(natural, metrics.averageCharWidth() * 4);
    if (m_fillsHeight)
        return {natural, m_scrollingHeight};
    // Only a hint: layouts take the height at the width they give from
    // heightForWidth, so nothing is laid out here for a width never drawn.
    const int height = m_layout.estimatedHeight(textWidthFor(natural, false)) + 2 * m_inset;
    return {natural, height > m_inlineLimit ? m_scrollingHeight : height};
}

QSize MNLongTextView::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.averageCharWidth() * 4, m_fillsHeight ? 2 * metrics.height() : metrics.height()};
}

int MNLongTextView::contentHeight() const
{
    const bool scrolling = isScrolling();
    return m_layout.height(textWidthFor(width(), scrolling)) + 2 * m_inset;
}

void MNLongTextView::updateScrollBar()
{
    // A hidden view has no width of its own yet (layouts place it on the way):
    // its bar is placed when it is shown, and no text is laid out for a
    // passing width.
    if (!isVisible())
        return;
    const bool scrolling = isScrolling();
    // E.g. a content height of 2000 in a view 560 high gives a range of 1440. An inline view has
    // no range.
    const int range = scrolling ? qMax(0, contentHeight() - height()) : 0;
    // Heights measured at the end replace estimates: a view shown at its end
    // stays there, so the end is reached however far the estimate was off.
    const bool atEnd = m_bar->maximum() > 0 && m_bar->value() == m_bar->maximum();
    // setRange can clamp the value, which is why atEnd is read before it.
    m_bar->setRange(0, range);
    if (atEnd)
        m_bar->setValue(range);
    m_bar->setPageStep(qMax(1, height()));
    m_bar->setSingleStep(3 * qCeil(QFontMetricsF(font()).height()));
    const int barWidth = m_bar->sizeHint().width();
    m_bar->setGeometry(width() - barWidth, 0, barWidth, height());
    // A scrolling text that fits exactly keeps its bar hidden, which also stops keyPressEvent and
    // wheelEvent from scrolling it.
    m_bar->setVisible(scrolling && range > 0);
}

void MNLongTextView::noteHeightChange()
{
    // Any calls made before the queued one runs collapse into it.
    if (m_geometryPending)
        return;
    m_geometryPending = true;
    // Never from inside a paint: the new size is given on the next turn.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag clears first, so a height found by the repaint this schedules can queue
            // another round.
            m_geometryPending = false;
            updateGeometry();
            updateScrollBar();
            update();
        },
        Qt::QueuedConnection);
}

void MNLongTextView::paintEvent(QPaintEvent *event)
{
    if (text().isEmpty())
        return;
    const bool scrolling = isScrolling();
    const int textWidth = textWidthFor(width(), scrolling);
    const int offset = scrolling ? m_bar->value() : 0;
    const QRect exposed = event->rect();
    // The band in text coordinates: exposed rows 0 to 559 with scroll 1000 and inset 8 give [992,
    // 1552). QRect::bottom is inclusive, hence the +1.
    const int bandTop = exposed.top() + offset - m_inset;
    const int bandBottom = exposed.bottom() + 1 + offset - m_inset;

    // A piece measured now that starts above the view would push what is shown
    // down: inside our own scroll, keep the view on the same text instead.
    const qsizetype firstIndex = m_layout.pieceAtY(textWidth, bandTop);
    // Both are read before piecesIn lays out, which may replace estimates with exact heights.
    const int afterFirstBefore = m_layout.pieceTop(textWidth, firstIndex + 1);
    const int totalBefore = m_layout.height(textWidth);

    const QList<MNLongTextLayout::Placed> placed = m_layout.piecesIn(textWidth, bandTop, bandBottom);

    // shift is how far laying out the first visible piece moved the next piece's top: an estimate
    // of 480 measured as 520 gives 40. It is corrected only for a piece starting above the band,
    // and only in a repaint that reaches the view's top.
    const int shift = m_layout.pieceTop(textWidth, firstIndex + 1) - afterFirstBefore;
    if (scrolling && shift != 0 && m_layout.pieceTop(textWidth, firstIndex) < bandTop && exposed.top() <= 0) {
        // The maximum is raised first so the new value isn't clamped by the old range. Returning
        // skips drawing at the stale offset, and the update repaints at the new one.
        m_bar->setMaximum(qMax(0, contentHeight() - height()));
        m_bar->setValue(m_bar->value() + shift);
        update();
        return;
    }

    QPainter painter(this);
    painter.setClipRect(exposed.intersected(QRect(0, 0, textWidth, height())));
    painter.setPen(palette().color(foregroundRole()));
    const qsizetype selectionStart = qMin(m_anchor, m_cursor);
    const qsizetype selectionEnd = qMax(m_anchor, m_cursor);
    for (const MNLongTextLayout::Placed &piece : placed) {
        const MNTextPieces::Piece &range = m_layout.pieces().at(piece.index);
        QList<QTextLayout::FormatRange> selections;
        // The selection is cut to this piece and made relative to it: a selection from 90 to 130
        // over a piece starting at 100 with length 50 gives start 0 and length 30.
        const qsizetype from = qMax(selectionStart, range.start);
        const qsizetype to = qMin(selectionEnd, range.start + range.shownLength);
        if (from < to) {
            QTextLayout::FormatRange selected;
            selected.start = int(from - range.start);
            selected.length = int(to - from);
            selected.format.setBackground(palette().brush(QPalette::Highlight));
            selected.format.setForeground(palette().brush(QPalette::HighlightedText));
            selections.append(selected);
        }
        // Piece tops are in text coordinates: the inset moves them down and the scroll value moves
        // them up.
        piece.layout->draw(&painter, QPointF(0, piece.top + m_inset - offset), selections);
    }

    if (m_layout.height(textWidth) != totalBefore)
        noteHeightChange();
}

void MNLongTextView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitToWidth();
}

void MNLongTextView::fitToWidth()
{
    if (!isVisible())
        return;
    updateScrollBar();
    // A new width can change the height heightForWidth gives. A filling view's height comes from
    // outside, so it never asks for a change.
    if (!m_fillsHeight && heightForWidth(width()) != height())
        noteHeightChange();
}

qsizetype MNLongTextView::offsetAt(const QPoint &point) const
{
    const bool scrolling = isScrolling();
    const int offset = scrolling ? m_bar->value() : 0;
    // The inverse of the paint's placement: the scroll offset is added and the inset taken off.
    return m_layout.offsetAt(textWidthFor(width(), scrolling), QPointF(point.x(), point.y() + offset - m_inset));
}

QString MNLongTextView::selectedText() const
{
    const qsizetype from = qMin(m_anchor, m_cursor);
    return text().mid(from, qMax(m_anchor, m_cursor) - from);
}

void MNLongTextView::select(qsizetype from, qsizetype to)
{
    // Each end is clamped to the text on its own, so from may lie after to for a backward
    // selection.
    m_anchor = qBound<qsizetype>(0, from, text().size());
    m_cursor = qBound<qsizetype>(0, to, text().size());
    update();
}

void MNLongTextView::selectAll()
{
    select(0, text().size());
}

void MNLongTextView::copy() const
{
    if (hasSelection())
        MNPlatformServices::pasteboard().setText(selectedText());
}

void MNLongTextView::revealWhileSelecting(const QPoint &point)
{
    if (isScrolling()) {
        // Scrolls by how far the pointer lies outside the view; the bar clamps the value at its
        // ends.
        if (point.y() < 0)
            m_bar->setValue(m_bar->value() + point.y());
        else if (point.y() > height())
            m_bar->setValue(m_bar->value() + point.y() - height());
        return;
    }
    // Inline: the column around us scrolls.
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(ancestor)) {
            // Only the nearest QScrollArea ancestor is asked, with a vertical margin of 20 pixels
            // around the point.
            const QPoint inArea = mapTo(area->widget(), point);
            area->ensureVisible(inArea.x(), inArea.y(), 0, 20);
            return;
        }
    }
}

void MNLongTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const qsizetype offset = offsetAt(event->position().toPoint());
    // Shift keeps the old anchor, so the click extends the selection.
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = offset;
    m_cursor = offset;
    m_selecting = true;
    update();
    event->accept();
}

void MNLongTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting)
        return;
    const QPoint point = event->position().toPoint();
    // Scrolling first makes the new cursor offset use the new scroll value.
    revealWhileSelecting(point);
    m_cursor = offsetAt(point);
    update();
}

void MNLongTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_selecting = false;
}

void MNLongTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || text().isEmpty())
        return;
    const qsizetype offset = offsetAt(event->position().toPoint());
    // Words are found inside the piece only: the finder never sees the whole text.
    const MNTextPieces::Piece &piece = m_layout.pieces().at(m_layout.pieceAt(offset));
    // Finder positions count from the piece's first character, so piece.start is added back when
    // selecting.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text().constData() + piece.start, piece.shownLength);
    finder.setPosition(int(offset - piece.start));
    // At the start of a word, the word begins at the offset itself; otherwise it begins at the
    // previous boundary. Both searches start from the clicked offset.
    qsizetype start = finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                          ? finder.position()
                          : finder.toPreviousBoundary();
    finder.setPosition(int(offset - piece.start));
    qsizetype end = finder.toNextBoundary();
    // A search that finds no boundary returns -1, which stands here for the piece's start or end.
    if (start < 0)
        start = 0;
    if (end < 0)
        end = piece.shownLength;
    select(piece.start + start, piece.start + end);
    // Clearing the flag stops a move before release from turning the word into a drag selection.
    m_selecting = false;
}

bool MNLongTextView::event(QEvent *event)
{
    // Copy and Select All belong to the text while it has focus, not to a window shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            // Accepting the override delivers the key to keyPressEvent instead of to any shortcut
            // with the same sequence.
            event->accept();
            return true;
        }
    }
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Show)
        fitToWidth();
    return handled;
}

void MNLongTextView::keyPressEvent(QKeyEvent *event)
{
    // While the text scrolls inside, the arrow, page, Home and End keys scroll
    // it; Ctrl+Shift+Home/End extend the selection to either end of the text.
    const bool scrolling = m_bar->isVisible();
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectStartOfDocument)) {
        // Selecting to an end keeps the anchor and moves only the cursor.
        select(m_anchor, 0);
        m_bar->setValue(0);
    } else if (event->matches(QKeySequence::SelectEndOfDocument)) {
        select(m_anchor, text().size());
        m_bar->setValue(m_bar->maximum());
    } else if (scrolling && (event->matches(QKeySequence::MoveToStartOfDocument) || event->key() == Qt::Key_Home)) {
        m_bar->setValue(0);
    } else if (scrolling && (event->matches(QKeySequence::MoveToEndOfDocument) || event->key() == Qt::Key_End)) {
        m_bar->setValue(m_bar->maximum());
    } else if (scrolling && event->key() == Qt::Key_PageDown) {
        m_bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    } else if (scrolling && event->key() == Qt::Key_PageUp) {
        m_bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    } else if (scrolling && event->key() == Qt::Key_Down) {
        m_bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else if (scrolling && event->key() == Qt::Key_Up) {
        m_bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else {
        event->ignore();
        return;
    }
    event->accept();
}

void MNLongTextView::wheelEvent(QWheelEvent *event)
{
    if (m_bar->isVisible()) {
        const int before = m_bar->value();
        QCoreApplication::sendEvent(m_bar, event);
        if (m_bar->value() != before) {
            event->accept();
            return;
        }
    }
    // At an end, or not scrolling here: the column around us scrolls.
    event->ignore();
}

void MNLongTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    // Qt's own words for a text's menu, so its translations apply.
    QAction *copyAction = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"));
    // Copy is enabled only while there is a selection.
    copyAction->setEnabled(hasSelection());
    connect(copyAction, &QAction::triggered, this, [this] { copy(); });
    QAction *selectAllAction = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"));
    connect(selectAllAction, &QAction::triggered, this, [this] { selectAll(); });
    menu.exec(event->globalPos());
}

void MNLongTextView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // setFont drops every cached height and layout, because the line height and advances
        // change.
        m_layout.setFont(font());
        m_reportedHeight = -1;
        updateGeometry();
        updateScrollBar();
    }
}
