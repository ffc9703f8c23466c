#pragma once

#include <QList>
#include <QScrollArea>

#include <functional>

// A vertical grid of tiles in a scroll view, with adaptive columns (as many as
// fit between their narrowest and widest width), built lazily: a tile is made
// only when the grid comes within one viewport of it. Each tile is revealed
// once, the first time any part of it lies in the visible part of the viewport
// while the grid is on screen; tiles built ahead of the view are not revealed.
class MNTileGrid : public QScrollArea
{
    Q_OBJECT
public:
    struct Spacing
    {
        int minimumColumn = 145;
        int maximumColumn = 190;
        int betweenColumns = 12;
        int betweenRows = 10;
        int padding = 5;
    };
    // Builds the tile of entry `index`; the grid takes ownership.
    using Factory = std::function<QWidget *(qsizetype index)>;
    using Reveal = std::function<void(qsizetype index, QWidget *tile)>;

    explicit MNTileGrid(QWidget *parent = nullptr);

    void setSpacing(const Spacing &spacing);
    void setFactory(Factory factory) { m_factory = std::move(factory); }
    void setReveal(Reveal reveal) { m_reveal = std::move(reveal); }
    // Drops every tile and shows `count` entries from the top.
    void reset(qsizetype count);

    qsizetype count() const { return m_count; }
    qsizetype builtCount() const { return m_tiles.size(); }
    QWidget *tileAt(qsizetype index) const;
    bool isRevealed(qsizetype index) const;
    int columnCount() const { return m_columns; }
    int columnWidth() const { return m_columnWidth; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void relayout();
    void computeColumns();
    void place();   // puts the built tiles in rows and sizes the content
    void fill();    // builds rows until one viewport beyond the visible part
    void revealVisible();

    Spacing m_spacing;
    Factory m_factory;
    Reveal m_reveal;
    QWidget *m_content;
    QList<QWidget *> m_tiles;
    QList<bool> m_revealed;
    qsizetype m_count = 0;
    int m_columns = 1;
    int m_columnWidth = 0;
    int m_builtBottom = 0;
    bool m_updating = false;
};
