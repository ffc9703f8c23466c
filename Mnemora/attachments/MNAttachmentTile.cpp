/*
 * Provides the common base of the attachment cards: a button holding the service connection and
 * two flags. A subclass's load() calls beginLoad and proceeds only when it returns true, and calls
 * endLoad when it finishes. setConnection takes effect only before the first beginLoad.
 */
#include "attachments/MNAttachmentTile.h"

#include "ui/MNPlainButtonHover.h"

MNAttachmentTile::MNAttachmentTile(const MNOptionalServiceConnection &connection, QWidget *parent)
    : QAbstractButton(parent), m_connection(connection)
{
    setCursor(Qt::PointingHandCursor);
    // Focus comes from the keyboard only; a mouse click does not take it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    telvikHoverOutline(this);
}

void MNAttachmentTile::setConnection(const MNOptionalServiceConnection &connection)
{
    // Once the load has begun, a newer connection is ignored.
    if (!m_requested)
        m_connection = connection;
}

bool MNAttachmentTile::beginLoad()
{
    if (m_requested)
        return false;
    m_requested = true;
    return true;
}

void MNAttachmentTile::endLoad()
{
    // The flag is set before the signal, so a connected slot already sees hasSettled() return
    // true.
    m_settled = true;
    emit settled();
}

// QAbstractButton's paintEvent is pure virtual, so this override is required even though it draws
// nothing.
void MNAttachmentTile::paintEvent(QPaintEvent *)
{
    // The surface and the hover ring paint under and over; the parts are children.
}
