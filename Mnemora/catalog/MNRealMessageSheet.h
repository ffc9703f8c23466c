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
    QList<MNRealMessageNode> drawnNodes() const;
    QWidget *buildCard(qsizetype index);

    bool m_isPL;
    MNRealMessageSheetModel *m_model;
    // The visible nodes that draw a card (a node without text draws none).
    QList<MNRealMessageNode> m_drawn;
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
