#pragma once

#include "platform/MNServiceConnection.h"

#include <QAbstractButton>

// A clickable attachment card: a plain-style button drawn on the card surface
// with the hover ring. It loads its preview once, the first time load() is
// called, which its grid does when the card first comes into the visible part
// of the scroll view; later calls do nothing. A click calls the owner's action
// (clicked()); the card never opens anything itself.
class MNAttachmentTile : public QAbstractButton
{
    Q_OBJECT
public:
    virtual void load() = 0;
    bool requested() const { return m_requested; }
    // The load has ended; nothing about the tile changes after this.
    bool hasSettled() const { return m_settled; }
    const MNOptionalServiceConnection &connection() const { return m_connection; }
    // The service a tile that has not asked yet will ask: the one the owner knows
    // last (it may have become known, or come back under a new port, after the
    // tile was made). A tile that has asked keeps its answer.
    void setConnection(const MNOptionalServiceConnection &connection);

signals:
    // The load has ended, with or without a preview; nothing changes after it.
    void settled();

protected:
    MNAttachmentTile(const MNOptionalServiceConnection &connection, QWidget *parent);

    // True the first time only.
    bool beginLoad();
    void endLoad();
    void paintEvent(QPaintEvent *event) override;

private:
    MNOptionalServiceConnection m_connection;
    bool m_requested = false;
    bool m_settled = false;
};
