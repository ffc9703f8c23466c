#pragma once

#include <QWidget>

class MNCatalogFooter;
class MnemoraRealCatalogView;
class MnemoraWindowState;

// The Conversations page: the read-only catalogue filling the page, with its
// import and guide actions, and the footer line.
class MnemoraConversationsPage : public QWidget
{
    Q_OBJECT
public:
    explicit MnemoraConversationsPage(MnemoraWindowState &state, QWidget *parent = nullptr);

    MnemoraRealCatalogView *catalog() const { return m_catalog; }
    MNCatalogFooter *footer() const { return m_footer; }
    // Language, service connection and import counter as they stand now.
    void updateInputs();

private:
    MnemoraWindowState &m_state;
    MnemoraRealCatalogView *m_catalog;
    MNCatalogFooter *m_footer;
};
