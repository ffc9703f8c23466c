#pragma once

#include "platform/MNServiceConnection.h"

#include <QString>
#include <QWidget>

class QLabel;

// The attachment gallery of one conversation, hosted by the conversation
// workspace's Attachments tab. This build takes the gallery's inputs and shows
// that the attachment service is unavailable; the gallery itself is not part of it yet.
class MNRealAttachmentsView : public QWidget
{
    Q_OBJECT
public:
    // fullPane: the tile grid has no height limit and fills the pane it is given.
    MNRealAttachmentsView(const QString &conversationID, bool isPL,
                          const MNOptionalServiceConnection &connection, bool fullPane,
                          QWidget *parent = nullptr);

    const QString &conversationID() const { return m_conversationID; }
    bool isPL() const { return m_isPL; }
    void setIsPL(bool isPL);
    const MNOptionalServiceConnection &connection() const { return m_connection; }
    void setConnection(const MNOptionalServiceConnection &connection) { m_connection = connection; }
    bool fullPane() const { return m_fullPane; }

private:
    void refreshTexts();

    QString m_conversationID;
    bool m_isPL;
    MNOptionalServiceConnection m_connection;
    bool m_fullPane;
    QLabel *m_status;
};
