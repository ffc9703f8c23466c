#include "attachments/MNAttachmentTile.h"

#include "ui/MNPlainButtonHover.h"

MNAttachmentTile::MNAttachmentTile(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    telvikHoverOutline(this);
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
    m_settled = true;
    emit settled();
}

void MNAttachmentTile::paintEvent(QPaintEvent *)
{
    // The surface and the hover ring paint under and over; the parts are children.
}
