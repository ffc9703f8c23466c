#pragma once

#include "archive/MNRealEntry.h"
#include "platform/MNServiceConnection.h"

#include <QWidget>

class QLabel;

// The detail pane's content for one selected conversation: its title and the
// inputs the conversation and attachments tabs are built from. The catalogue
// builds a new one for every newly selected conversation and hands it language
// and service changes while it is shown.
class MNRealConversationWorkspace : public QWidget
{
    Q_OBJECT
public:
    MNRealConversationWorkspace(const MNRealEntry &entry, bool isPL,
                                const MNOptionalServiceConnection &attachmentConnection,
                                QWidget *parent = nullptr);

    const MNRealEntry &entry() const { return m_entry; }
    bool isPL() const { return m_isPL; }
    void setPL(bool isPL);
    const MNOptionalServiceConnection &attachmentConnection() const { return m_connection; }
    void setAttachmentConnection(const MNOptionalServiceConnection &connection);

private:
    void refresh();

    MNRealEntry m_entry;
    bool m_isPL;
    MNOptionalServiceConnection m_connection;
    QLabel *m_title;
    QLabel *m_note;
};
