/*
 * Shows one conversation entry below a two-tab bar, and each tab change rebuilds the area under
 * the bar from scratch. buildContent deletes whichever of the message sheet or the attachments
 * view exists and creates the one for m_selectedTab. Language and attachment connection are stored
 * here, so a tab built later starts with the current values, and are also forwarded to whichever
 * content exists now. The constructor creates m_tabs and m_contentLayout before buildContent runs,
 * since both are used there.
 */
#include "catalog/MNRealConversationWorkspace.h"

#include "attachments/MNRealAttachmentsView.h"
#include "catalog/MNRealMessageSheet.h"
#include "core/MNText.h"
#include "ui/MNExactSegmented.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MNRealConversationWorkspace::MNRealConversationWorkspace(const MNRealEntry &entry, bool isPL,
                                                         const MNOptionalServiceConnection &attachmentConnection,
                                                         QWidget *parent)
    : QWidget(parent), m_entry(entry), m_isPL(isPL), m_connection(attachmentConnection),
      m_tabs(new MNExactSegmented(this))
{
    setObjectName(u"mn-conversation-workspace"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(12, 12, 12, 12);
    m_tabs->setObjectName(u"mn-workspace-tabs"_s);
    m_tabs->setFixedWidth(260);
    refreshTabTitles();
    m_tabs->setSelection(m_selectedTab);
    // The value is the Tab number given in refreshTabTitles. setSelectedTab ignores an unchanged
    // value, so a repeated selection does not rebuild the content.
    connect(m_tabs, &MNExactSegmented::selectionChanged, this,
            [this](const QVariant &value) { setSelectedTab(value.toInt()); });
    tabRow->addWidget(m_tabs);
    tabRow->addStretch(1);
    column->addLayout(tabRow);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    m_contentLayout = new QVBoxLayout;
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    // Stretch 1 gives the content all the height left below the tab row and divider.
    column->addLayout(m_contentLayout, 1);
    buildContent();
}

void MNRealConversationWorkspace::setSelectedTab(int tab)
{
    // Returning here keeps reselecting the current tab from throwing away its state.
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    // Keeps the bar in step when the tab is changed from code rather than by a click.
    m_tabs->setSelection(tab);
    buildContent();
}

void MNRealConversationWorkspace::setIsPL(bool isPL)
{
    if (m_isPL == isPL)
        return;
    m_isPL = isPL;
    refreshTabTitles();
    // Only content that exists is updated; content built later reads m_isPL itself.
    if (m_sheet)
        m_sheet->setIsPL(isPL);
    if (m_attachments)
        m_attachments->setIsPL(isPL);
}

void MNRealConversationWorkspace::setAttachmentConnection(const MNOptionalServiceConnection &connection)
{
    // Stored so that an attachments view built later by buildContent gets it too.
    m_connection = connection;
    if (m_attachments)
        m_attachments->setConnection(connection);
}

void MNRealConversationWorkspace::refreshTabTitles()
{
    m_tabs->setOptions({{conversationTab, MNText{u"Rozmowa", u"Conversation"}.in(m_isPL)},
                        {attachmentsTab, MNText{u"Załączniki", u"Attachments"}.in(m_isPL)}});
}

void MNRealConversationWorkspace::buildContent()
{
    // The tab left goes with all its state. deleteLater: the change may come from
    // a click inside the content being replaced.
    for (QWidget *old : {static_cast<QWidget *>(m_sheet), static_cast<QWidget *>(m_attachments)}) {
        if (!old)
            continue;
        m_contentLayout->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    // Cleared so that the getters never hand out a widget already queued for deletion.
    m_sheet = nullptr;
    m_attachments = nullptr;

    QWidget *content = nullptr;
    // Any value other than conversationTab builds the attachments view.
    if (m_selectedTab == conversationTab) {
        m_contentLayout->setContentsMargins(0, 0, 0, 0);
        content = m_sheet = new MNRealMessageSheet(m_entry, m_isPL, this);
    } else {
        m_contentLayout->setContentsMargins(12, 12, 12, 12);
        content = m_attachments = new MNRealAttachmentsView(m_entry.id, m_isPL, m_connection, true, this);
    }
    m_contentLayout->addWidget(content);
    // A widget added to an already visible parent stays hidden until shown. While the workspace is
    // hidden, the content appears together with it.
    if (isVisible())
        content->show();
}
