#include "attachments/MNRealAttachmentsView.h"

#include "ui/MNFonts.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MNRealAttachmentsView::MNRealAttachmentsView(const QString &conversationID, bool isPL,
                                             const MNOptionalServiceConnection &connection,
                                             bool fullPane, QWidget *parent)
    : QWidget(parent), m_conversationID(conversationID), m_isPL(isPL), m_connection(connection),
      m_fullPane(fullPane), m_status(new QLabel(this))
{
    setObjectName(u"mn-conversation-attachments"_s);
    m_status->setObjectName(u"mn-conversation-attachments-status"_s);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setFont(MNFonts::system());
    m_status->setForegroundRole(QPalette::PlaceholderText);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_status);
    layout->addStretch(1);
    refreshTexts();
}

void MNRealAttachmentsView::setIsPL(bool isPL)
{
    if (m_isPL == isPL)
        return;
    m_isPL = isPL;
    refreshTexts();
}

void MNRealAttachmentsView::refreshTexts()
{
    m_status->setText(m_isPL ? u"Usługa załączników jest niedostępna."_s : u"Attachment service unavailable."_s);
}
