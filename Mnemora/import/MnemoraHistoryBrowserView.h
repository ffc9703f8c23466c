#pragma once

#include "core/MnemoraLanguage.h"
#include "import/MnemoraHistoryBrowser.h"

#include <QHash>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The Tools page's block of demonstration history: a search field, the list of
// demonstration conversations and one branch of the selected conversation's
// message tree with a switcher between answer variants. Draws a browser it
// does not own; its own state is the search text and the chosen variants.
class MnemoraHistoryBrowserView : public QWidget
{
    Q_OBJECT
public:
    MnemoraHistoryBrowserView(MnemoraHistoryBrowser &browser, MnemoraLanguage language,
                              QWidget *parent = nullptr);

    // The branch shown, from the root: the first node whose parent is absent or
    // unknown, then at each node the chosen child (else the first); stops at a
    // node already shown and after 5,000 nodes.
    static QList<MnemoraHistoryNode> visibleBranch(const QList<MnemoraHistoryNode> &nodes,
                                                   const QHash<QString, QString> &branchChoice);
    // Siblings (same parent, node order) of a node that has a parent, when there
    // are at least two and the node is among them; else empty.
    static QList<MnemoraHistoryNode> variants(const QList<MnemoraHistoryNode> &nodes,
                                              const MnemoraHistoryNode &node);
    static QString localizedDemoTitle(const MnemoraHistoryConversation &conversation,
                                      MnemoraLanguage language);

    const QHash<QString, QString> &branchChoice() const { return m_branchChoice; }
    // Redraws every text in the window's new language.
    void setLanguage(MnemoraLanguage language);

private:
    void rebuild();
    void applyLanguageTexts();
    QWidget *messageCard(const MnemoraHistoryNode &node);
    void chooseVariant(const MnemoraHistoryNode &node, int step);

    MnemoraHistoryBrowser &m_browser;
    MnemoraLanguage m_language;
    QHash<QString, QString> m_branchChoice;
    QLineEdit *m_search;
    QLabel *m_title;
    QLabel *m_caption;
    QPushButton *m_searchButton;
    QPushButton *m_clearButton;
    QWidget *m_spinner;
    QVBoxLayout *m_dynamic;
};
