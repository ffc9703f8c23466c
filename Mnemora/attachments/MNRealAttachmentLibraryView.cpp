#include "attachments/MNRealAttachmentLibraryView.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MNRealAttachmentLibraryView::MNRealAttachmentLibraryView(
    bool isPL, const MNOptionalServiceConnection &connection, QWidget *parent)
    : QWidget(parent), m_isPL(isPL), m_connection(connection), m_status(new QLabel(this))
{
    setObjectName(u"mn-attachment-library"_s);
    m_status->setObjectName(u"mn-attachment-library-status"_s);
    m_status->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    refreshTexts();
}

void MNRealAttachmentLibraryView::setIsPL(bool isPL)
{
    if (m_isPL == isPL)
        return;
    m_isPL = isPL;
    refreshTexts();
}

void MNRealAttachmentLibraryView::setConnection(const MNOptionalServiceConnection &connection)
{
    if (m_connection == connection)
        return;
    m_connection = connection;
    refreshTexts();
}

void MNRealAttachmentLibraryView::refreshTexts()
{
    if (!m_connection)
        m_status->setText(m_isPL ? u"Uruchamianie lokalnej usługi załączników..."_s
                                 : u"Starting local attachment service..."_s);
    else
        m_status->setText(m_isPL ? u"Załączniki"_s : u"Attachments"_s);
}
