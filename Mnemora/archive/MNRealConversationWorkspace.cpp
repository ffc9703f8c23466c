/*
 * Shows the selected conversation's title and a placeholder note in the chosen language, and keeps
 * the entry, the language flag and the attachment connection for whoever builds on this pane.
 * `refresh` rewrites both labels from `m_entry` and `m_isPL`; the constructor and `setPL` call it,
 * while `setAttachmentConnection` only stores its value.
 */
#include "archive/MNRealConversationWorkspace.h"

#include "ui/MNFonts.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MNRealConversationWorkspace::MNRealConversationWorkspace(
    const MNRealEntry &entry, bool isPL, const MNOptionalServiceConnection &attachmentConnection,
    QWidget *parent)
    : QWidget(parent)
    , m_entry(entry)
    , m_isPL(isPL)
    , m_connection(attachmentConnection)
    , m_title(new QLabel(this))
    , m_note(new QLabel(this))
{
    setObjectName(u"mn-conversation-workspace"_s);
    m_title->setObjectName(u"mn-conversation-workspace-title"_s);
    m_title->setFont(MNFonts::style(MNFonts::Style::title3));
    // Plain text, so a title containing markup-like characters is shown literally.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_note->setFont(MNFonts::style(MNFonts::Style::caption));
    m_note->setForegroundRole(QPalette::PlaceholderText);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(8);
    layout->addWidget(m_title);
    layout->addWidget(m_note);
    layout->addStretch(1);
    refresh();
}

void MNRealConversationWorkspace::setPL(bool isPL)
{
    // An unchanged language skips relabelling.
    if (m_isPL == isPL)
        return;
    m_isPL = isPL;
    refresh();
}

void MNRealConversationWorkspace::setAttachmentConnection(const MNOptionalServiceConnection &connection)
{
    // No `refresh`: the connection is not shown on this pane.
    m_connection = connection;
}

void MNRealConversationWorkspace::refresh()
{
    m_title->setText(m_entry.title);
    m_note->setText(m_isPL ? u"Treść rozmowy pojawi się tutaj."_s
                           : u"The conversation's messages appear here."_s);
}
