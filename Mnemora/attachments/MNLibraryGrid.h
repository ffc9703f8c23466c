#pragma once

#include <QList>
#include <QScrollArea>

#include <functional>

// The library's card grid in a vertical scroll view: adaptive columns, each
// 170 to 230 points wide, as many as fit, 14 points apart; a row is as high as
// its tallest card. Cards are built row by row only as the view reaches them
// (what fills the visible part and one viewport more, plus what was scrolled
// past), and each card is announced once, the first time it shows, so its
// thumbnail is fetched only then. A new list can keep the cards it still
// shows, with what they loaded and with the scroll position.
class MNLibraryGrid : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int minimumColumnWidth = 170;
    static constexpr int maximumColumnWidth = 230;
    static constexpr int spacing = 14;
    static constexpr int inset = 5;

    // Builds the card of entry `index`; the grid takes ownership.
    using Factory = std::function<QWidget *(qsizetype index)>;
    // Called once per card, when it first intersects the visible part.
    using Shown = std::function<void(QWidget *card)>;

    explicit MNLibraryGrid(QWidget *parent = nullptr);

    void setFactory(Factory factory) { m_factory = std::move(factory); }
    void setShown(Shown shown) { m_shown = std::move(shown); }

    // Drops every card and shows `count` entries from the top.
    void reset(qsizetype count);
    // The position in a new list of a built card, or -1 when it has no place there.
    using Place = std::function<qsizetype(QWidget *card)>;
    // Shows `count` entries and keeps every built card that `placeOf` finds a
    // place for (the first card of a place wins), as it is and announced as it
    // was; the others are dropped. The scroll position stays, or goes to the
    // top with `fromTop`.
    void rearrange(qsizetype count, const Place &placeOf, bool fromTop);

    qsizetype count() const { return m_count; }
    qsizetype builtCount() const { return m_cards.size(); }
    QWidget *cardAt(qsizetype index) const;
    const QList<QWidget *> &cards() const { return m_cards; }

    // Columns and their width for a grid of `width` points, inset excluded.
    struct Columns
    {
        int count;
        int width;
    };
    static Columns columnsFor(int width);
    Columns columns() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *build(qsizetype index);
    void fill();
    // Places every built card and sizes the content; rows not built yet are
    // estimated at the height of the last built row.
    void layoutCards();
    void announceVisible();

    Factory m_factory;
    Shown m_shown;
    QWidget *m_content;
    QList<QWidget *> m_cards;
    QList<bool> m_announced;
    QList<int> m_rowBottoms;  // bottom edge of each built row
    qsizetype m_count = 0;
    bool m_filling = false;
};
