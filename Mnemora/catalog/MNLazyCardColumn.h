#pragma once

#include <QList>
#include <QScrollArea>

#include <functional>

class QVBoxLayout;

// A vertical column of cards in a scroll view that builds a card only when the
// column reaches it: at most the cards that fill the visible part and one more
// viewport below it, plus whatever the user has already scrolled past. A list of
// thousands of entries therefore opens as fast as a short one; scrolling on
// builds the next cards before they come into view. After a reset or a
// replacement only the visible part is built before the column is painted; the
// viewport below follows right after that paint.
class MNLazyCardColumn : public QScrollArea
{
    Q_OBJECT
public:
    // Builds the card of entry `index`; the column takes ownership. No card
    // (nullptr) says that the entries end before `index`: the count given was
    // only a bound, and the column holds `index` entries from then on.
    using Factory = std::function<QWidget *(qsizetype index)>;

    static constexpr int spacing = 10;
    static constexpr int verticalInset = 4;
    // Cards built per step while filling; small enough that one step stays short.
    static constexpr qsizetype batchSize = 8;

    explicit MNLazyCardColumn(QWidget *parent = nullptr);

    void setFactory(Factory factory) { m_factory = std::move(factory); }

    // Drops every card and shows `count` entries from the top.
    void reset(qsizetype count);
    // Entries before `index` keep their cards; the cards from `index` on are
    // dropped and the column then holds `count` entries. Safe to call from a
    // signal of a card that is dropped: dropped cards are deleted later.
    void replaceFrom(qsizetype index, qsizetype count);

    qsizetype count() const { return m_count; }
    qsizetype builtCount() const { return m_cards.size(); }
    QWidget *cardAt(qsizetype index) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void dropFrom(qsizetype index);
    // Builds cards until the built column reaches one viewport below the visible part.
    void fill();
    void resizeContent();

    Factory m_factory;
    QWidget *m_content;
    QVBoxLayout *m_layout;
    QList<QWidget *> m_cards;
    qsizetype m_count = 0;
    bool m_filling = false;
    // Whether the column was painted since its entries were last replaced: only
    // then does it build a viewport ahead.
    bool m_readsAhead = false;
};
