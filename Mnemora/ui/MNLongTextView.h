#pragma once

#include "ui/MNLongTextLayout.h"

#include <QWidget>

class QScrollBar;

// A verbatim, word-wrapped, selectable plain text of any length (a pasted log of
// many megabytes included) that never lays out more than it draws: sizes come
// from MNLongTextLayout's per-width heights, a paint lays out only the pieces in
// the exposed band. Selection by mouse (drag, double-click for a word,
// shift-click to extend), Select All and Copy (keys and context menu) reach every
// character; copying goes to the program's pasteboard.
//
// It grows with its text up to `inlineLimit`; a taller text shows
// `scrollingHeight` of itself and scrolls inside, with its own scroll bar. With
// `fillsHeight` it takes whatever height its layout gives it and always scrolls
// inside (the notes detail).
class MNLongTextView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int defaultInlineLimit = 120000;
    static constexpr int defaultScrollingHeight = 560;

    explicit MNLongTextView(QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return m_layout.text(); }

    void setInlineLimit(int pixels);
    void setScrollingHeight(int pixels);
    // A limit of `lines` lines of the current font for both: a title that stays
    // a few lines high however long it is.
    void setMaximumLines(int lines);
    void setFillsHeight(bool fills);
    // Blank space above and below the text, inside the scrolled content.
    void setVerticalInset(int pixels);

    bool isScrolling() const;
    QScrollBar *scrollBar() const { return m_bar; }

    bool hasSelection() const { return m_anchor != m_cursor; }
    QString selectedText() const;
    void selectAll();
    void select(qsizetype from, qsizetype to);
    void copy() const;

    const MNLongTextLayout &textLayout() const { return m_layout; }

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Width the text wraps to at a widget width (the scroll bar takes its part).
    int textWidthFor(int width, bool scrolling) const;
    bool scrollsAt(int width) const;
    int contentHeight() const;
    void updateScrollBar();
    // Once shown: the bar, and the height for the width the view now has.
    void fitToWidth();
    qsizetype offsetAt(const QPoint &point) const;
    // A height found while drawing changes the size the layout must give.
    void noteHeightChange();
    // Keeps the position under the mouse in view while a drag selects.
    void revealWhileSelecting(const QPoint &point);

    mutable MNLongTextLayout m_layout;
    QScrollBar *m_bar;
    int m_inlineLimit = defaultInlineLimit;
    int m_scrollingHeight = defaultScrollingHeight;
    int m_inset = 0;
    bool m_fillsHeight = false;
    qsizetype m_anchor = 0;
    qsizetype m_cursor = 0;
    bool m_selecting = false;
    mutable int m_reportedHeight = -1;
    bool m_geometryPending = false;
};
