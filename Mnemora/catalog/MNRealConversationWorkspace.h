#pragma once

#include "archive/MNRealEntry.h"
#include "platform/MNServiceConnection.h"

#include <QWidget>

class MNExactSegmented;
class MNRealAttachmentsView;
class MNRealMessageSheet;
class QVBoxLayout;

// The detail of one selected conversation: a bar with the Conversation and
// Attachments tabs above the chosen tab's content. Choosing a tab discards the
// other tab's content with all its state, so coming back reads the conversation
// again with no variant choices, or loads the gallery again.
class MNRealConversationWorkspace : public QWidget
{
    Q_OBJECT
public:
    enum Tab { conversationTab = 0, attachmentsTab = 1 };

    MNRealConversationWorkspace(const MNRealEntry &entry, bool isPL,
                                const MNOptionalServiceConnection &attachmentConnection,
                                QWidget *parent = nullptr);

    const MNRealEntry &entry() const { return m_entry; }
    int selectedTab() const { return m_selectedTab; }
    // 0 shows the message sheet, every other value the gallery.
    void setSelectedTab(int tab);

    bool isPL() const { return m_isPL; }
    void setIsPL(bool isPL);
    const MNOptionalServiceConnection &attachmentConnection() const { return m_connection; }
    void setAttachmentConnection(const MNOptionalServiceConnection &connection);

    // The current tab's content; the other one does not exist.
    MNRealMessageSheet *messageSheet() const { return m_sheet; }
    MNRealAttachmentsView *attachments() const { return m_attachments; }

private:
    void buildContent();
    void refreshTabTitles();

    MNRealEntry m_entry;
    bool m_isPL;
    MNOptionalServiceConnection m_connection;
    int m_selectedTab = conversationTab;
    MNExactSegmented *m_tabs;
    QVBoxLayout *m_contentLayout;
    MNRealMessageSheet *m_sheet = nullptr;
    MNRealAttachmentsView *m_attachments = nullptr;
};
