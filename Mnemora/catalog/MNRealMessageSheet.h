#pragma once

#include "archive/MNRealEntry.h"
#include "archive/MNRealMessageNode.h"

#include <QList>
#include <QWidget>

class MNLazyCardColumn;
class MNLongTextView;
class MNRealMessageSheetModel;
class QLabel;
class QPushButton;

// The Conversation tab: the conversation read once from the archive when the
// sheet is first shown, drawn along one answer branch as a column of cards built
// as they come into view. A variant switcher moves the branch to a sibling; the
// choices last as long as the sheet.
class MNRealMessageSheet : public QWidget
{
    Q_OBJECT
public:
    MNRealMessageSheet(const MNRealEntry &entry, bool isPL, QWidget *parent = nullptr);

    MNRealMessageSheetModel *model() const { return m_model; }
    bool isPL() const { return m_isPL; }
    void setIsPL(bool isPL);

    // "Węzły w eksporcie: 12. Widoczna jest jedna gałąź rozmowy." | "Export nodes: 12. ..."
    static QString countLine(qsizetype nodeCount, bool isPL);

    // Lines of the title shown before it scrolls inside itself.
    static constexpr int titleLines = 4;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshTexts();
    // Shows the state after a read: failure, empty conversation or the branch.
    void showLoaded();
    // The branch after a new choice: cards above the first changed node stay.
    void showChoice();
    // Finds drawn nodes until there are `count` or the branch ends; false then.
    bool findDrawn(qsizetype count);
    // How many cards the branch can still draw at most.
    qsizetype drawnBound() const { return m_drawn.size() + (m_visible.size() - m_searched); }
    QWidget *buildCard(qsizetype index);

    bool m_isPL;
    MNRealMessageSheetModel *m_model;
    // The visible branch, as positions of the model's nodes.
    QList<qsizetype> m_visible;
    // Those of m_visible before m_searched that draw a card (a node without
    // text draws none): found as the column asks for cards, so opening judges
    // only the records of the first cards.
    QList<qsizetype> m_drawn;
    qsizetype m_searched = 0;
    MNLongTextView *m_title;
    QLabel *m_caption;
    QWidget *m_failureBlock;
    QLabel *m_failureText;
    QPushButton *m_retry;
    QLabel *m_empty;
    QLabel *m_count;
    MNLazyCardColumn *m_column;
    QWidget *m_filler;
};
