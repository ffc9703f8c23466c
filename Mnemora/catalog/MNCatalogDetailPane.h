#pragma once

#include "platform/MNServiceConnection.h"

#include <QWidget>

#include <functional>

class MNRealConversationWorkspace;
class MnemoraRealCatalogState;
class QLabel;
class QPushButton;
class QStackedLayout;

// The catalogue's right pane: the workspace of the selected conversation, else
// the "Select a conversation" placeholder, else (an empty loaded archive on the
// Conversations page) the empty-archive panel with the actions it was given.
// The workspace is built anew only when the selected id changes.
class MNCatalogDetailPane : public QWidget
{
    Q_OBJECT
public:
    enum class Content { workspace, selectPlaceholder, emptyArchive };

    MNCatalogDetailPane(MnemoraRealCatalogState &state, const MNOptionalServiceConnection &connection,
                        std::function<void()> onImport, std::function<void()> onOpenGuide,
                        QWidget *parent = nullptr);

    Content content() const { return m_content; }
    MNRealConversationWorkspace *workspace() const { return m_workspace; }
    void setAttachmentConnection(const MNOptionalServiceConnection &connection);

private:
    QWidget *buildSelectPlaceholder();
    QWidget *buildEmptyArchive();
    void scheduleRefresh();
    void refresh();

    MnemoraRealCatalogState &m_state;
    MNOptionalServiceConnection m_connection;
    std::function<void()> m_onImport;
    std::function<void()> m_onOpenGuide;
    QStackedLayout *m_stack;
    QWidget *m_workspaceHolder;
    MNRealConversationWorkspace *m_workspace = nullptr;
    QWidget *m_selectPlaceholder;
    QWidget *m_emptyArchive;
    QLabel *m_selectTitle = nullptr;
    QLabel *m_selectHint = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
    QLabel *m_emptyNote = nullptr;
    QPushButton *m_importButton = nullptr;
    QPushButton *m_guideButton = nullptr;
    Content m_content = Content::selectPlaceholder;
    bool m_refreshPending = false;
};
