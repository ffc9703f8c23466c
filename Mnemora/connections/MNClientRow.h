#pragma once

#include "connections/MNClientInfo.h"

#include <QFrame>
#include <QString>

#include <functional>

class MNTintedSymbol;
class QLabel;
class QPushButton;

// One AI client of the connections page: its symbol, title, description and
// status, and the one action its state offers (Connect, Repair, Disconnect, or
// the Gemini CLI installation link).
class MNClientRow : public QFrame
{
    Q_OBJECT
public:
    // Called with the client id and "connect", "repair" or "disconnect".
    using Request = std::function<void(const QString &clientId, const QString &action)>;

    MNClientRow(const MNClientInfo &client, bool isPL, Request request, QWidget *parent = nullptr);

    const MNClientInfo &client() const { return m_client; }
    // The action button, or null when the state offers none (or offers the link).
    QPushButton *actionButton() const { return m_action; }
    void setEnabledStates(bool busy, bool appLocationOK);

    static QString title(const QString &clientId);
    static QString description(const QString &clientId, bool isPL);
    static QString statusCopy(const MNClientInfo &client, bool isPL);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MNClientInfo m_client;
    QPushButton *m_action = nullptr;
    QString m_actionName;
};
