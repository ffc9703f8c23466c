#pragma once

#include "platform/MNServiceConnection.h"

#include <QWidget>

class QLabel;

// The Attachments page: the library of every indexed attachment. This build
// shows only the page's waiting state and its inputs; the library itself is not
// part of it yet. The window gives it a new identity (a new object) after each
// import.
class MNRealAttachmentLibraryView : public QWidget
{
    Q_OBJECT
public:
    MNRealAttachmentLibraryView(bool isPL, const MNOptionalServiceConnection &connection,
                                QWidget *parent = nullptr);

    bool isPL() const { return m_isPL; }
    void setIsPL(bool isPL);
    const MNOptionalServiceConnection &connection() const { return m_connection; }
    void setConnection(const MNOptionalServiceConnection &connection);

private:
    void refreshTexts();

    bool m_isPL;
    MNOptionalServiceConnection m_connection;
    QLabel *m_status;
};
