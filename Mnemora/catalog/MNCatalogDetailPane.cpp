/*
 * Shows one of three pages in a stacked layout: a holder for the selected conversation's
 * MNRealConversationWorkspace, a "select a conversation" placeholder, or an empty-archive panel
 * with optional import and guide buttons. The constructor builds all pages and then ties the
 * state's catalogue, conversation and language signals to scheduleRefresh, which folds any burst
 * of them into one deferred refresh. refresh rewrites every text in the current language and then
 * makes the workspace match the selection. It destroys the workspace when nothing is selected,
 * rebuilds it when the selected id changes, and otherwise only passes it the language. The import
 * and guide buttons exist only when their callbacks were given, so refresh checks them for null.
 */
#include "catalog/MNCatalogDetailPane.h"

#include "catalog/MNRealConversationWorkspace.h"
#include "catalog/MnemoraRealCatalogState.h"
#include "core/MNText.h"
#include "platform/MNBackground.h"
#include "ui/MNFonts.h"
#include "ui/MNInnerButtonStyle.h"
#include "ui/MNSymbolView.h"
#include "ui/MNTheme.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Builds a plain-text, word-wrapped, horizontally centred label; a secondary label draws with the
// palette's placeholder-text colour role instead of the normal text colour.
QLabel *centredLabel(QWidget *parent, const QString &name, QFont font, bool secondary)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Title3 style raised to DemiBold, shared by the titles of both the placeholder and the
// empty-archive page.
QFont semiboldTitle()
{
    QFont font = MNFonts::style(MNFonts::Style::title3);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

// The stacked layout is created on this widget and so becomes its layout; the holder, the
// placeholder and the empty-archive page are its pages 0, 1 and 2.
MNCatalogDetailPane::MNCatalogDetailPane(MnemoraRealCatalogState &state,
                                         const MNOptionalServiceConnection &connection,
                                         std::function<void()> onImport, std::function<void()> onOpenGuide,
                                         QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_connection(connection)
    , m_onImport(std::move(onImport))
    , m_onOpenGuide(std::move(onOpenGuide))
    , m_stack(new QStackedLayout(this))
    , m_workspaceHolder(new QWidget(this))
{
    setObjectName(u"mn-catalog-detail"_s);
    // The holder needs a zero-margin layout because refresh adds each new workspace through
    // m_workspaceHolder->layout(), which would otherwise be null.
    auto *holderLayout = new QVBoxLayout(m_workspaceHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    // Both builders must run before refresh, since they set the label and button pointers that
    // refresh writes to.
    m_selectPlaceholder = buildSelectPlaceholder();
    m_emptyArchive = buildEmptyArchive();
    m_stack->addWidget(m_workspaceHolder);
    m_stack->addWidget(m_selectPlaceholder);
    m_stack->addWidget(m_emptyArchive);

    for (auto signal : {&MnemoraRealCatalogState::catalogChanged, &MnemoraRealCatalogState::conversationChanged,
                        &MnemoraRealCatalogState::languageChanged})
        connect(&m_state, signal, this, &MNCatalogDetailPane::scheduleRefresh);
    // Runs synchronously once, so the right page and texts are there before the first deferred
    // refresh.
    refresh();
}

QWidget *MNCatalogDetailPane::buildSelectPlaceholder()
{
    auto *page = new QWidget(this);
    page->setObjectName(u"mn-catalog-select-placeholder"_s);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    layout->addSpacing(60);
    layout->addWidget(new MNSymbolView(u"text.bubble"_s, 35, &MNTheme::ink, 0.55, page), 0, Qt::AlignHCenter);
    m_selectTitle = centredLabel(page, u"mn-catalog-select-title"_s, semiboldTitle(), false);
    m_selectHint = centredLabel(page, u"mn-catalog-select-hint"_s, MNFonts::style(MNFonts::Style::caption), true);
    layout->addWidget(m_selectTitle);
    layout->addWidget(m_selectHint);
    // Equal spacing above and below the title block; the stretch keeps the block at the top
    // instead of centring it.
    layout->addSpacing(60);
    layout->addStretch(1);
    return page;
}

QWidget *MNCatalogDetailPane::buildEmptyArchive()
{
    auto *page = new QWidget(this);
    page->setObjectName(u"mn-catalog-empty-archive"_s);
    auto *panel = new QWidget(page);
    // The panel is capped at 480 pixels so the explanatory text wraps into a readable column on
    // wide windows.
    panel->setMaximumWidth(480);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);
    layout->addSpacing(40);
    layout->addWidget(new MNSymbolView(u"tray.and.arrow.down"_s, 38, &MNTheme::accent, 1.0, panel), 0,
                      Qt::AlignHCenter);
    m_emptyTitle = centredLabel(panel, u"mn-catalog-empty-title"_s, semiboldTitle(), false);
    m_emptyText = centredLabel(panel, u"mn-catalog-empty-text"_s, MNFonts::style(MNFonts::Style::callout), true);
    layout->addWidget(m_emptyTitle);
    layout->addWidget(m_emptyText);
    // The button is created only when a callback was given, and the lambda calls the stored
    // member, so a pane without an import action has no button at all.
    if (m_onImport) {
        m_importButton = new QPushButton(panel);
        m_importButton->setObjectName(u"mn-catalog-import"_s);
        MNInnerButtonStyle::setPrimary(m_importButton, true);
        connect(m_importButton, &QPushButton::clicked, this, [this] { m_onImport(); });
        layout->addWidget(m_importButton, 0, Qt::AlignHCenter);
    }
    if (m_onOpenGuide) {
        m_guideButton = new QPushButton(panel);
        m_guideButton->setObjectName(u"mn-catalog-guide"_s);
        connect(m_guideButton, &QPushButton::clicked, this, [this] { m_onOpenGuide(); });
        layout->addWidget(m_guideButton, 0, Qt::AlignHCenter);
    }
    m_emptyNote = centredLabel(panel, u"mn-catalog-empty-note"_s, MNFonts::style(MNFonts::Style::caption), true);
    layout->addWidget(m_emptyNote);
    layout->addSpacing(40);

    // The stretches above and below centre the panel vertically; the panel is also centred
    // horizontally.
    auto *outer = new QVBoxLayout(page);
    outer->addStretch(1);
    outer->addWidget(panel, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return page;
}

// Stored for any workspace built later and forwarded to the one that is open now.
void MNCatalogDetailPane::setAttachmentConnection(const MNOptionalServiceConnection &connection)
{
    m_connection = connection;
    if (m_workspace)
        m_workspace->setAttachmentConnection(connection);
}

// Coalesces signals: if catalogChanged and languageChanged fire in one turn, the flag is still
// true for the second, so refresh runs once.
void MNCatalogDetailPane::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    MNBackground::later(this, [this] { refresh(); });
}

void MNCatalogDetailPane::refresh()
{
    // Cleared first, so a signal raised during or after this refresh schedules another one.
    m_refreshPending = false;
    const bool pl = m_state.language().isPL();
    m_selectTitle->setText(MNText{u"Wybierz rozmowę", u"Select a conversation"}.in(pl));
    m_selectHint->setText(MNText{u"Kliknij rozmowę na liście, aby przeczytać jej treść.",
                                 u"Choose a conversation from the list to read it."}.in(pl));
    m_emptyTitle->setText(MNText{u"Twoje archiwum jest puste", u"Your archive is empty"}.in(pl));
    m_emptyText->setText(
        MNText{u"Pobierz eksport rozmów z ChatGPT, Claude lub Gemini, a potem wskaż pobrany plik ZIP albo JSON. Nie musisz go rozpakowywać.",
               u"Request an export from ChatGPT, Claude or Gemini, then select the downloaded ZIP or JSON. You don't need to extract it."}.in(pl));
    m_emptyNote->setText(
        MNText{u"Rozmowy nie są pobierane automatycznie z kont internetowych. Oryginalny eksport pozostaje bez zmian.",
               u"Conversations aren't fetched automatically from online accounts. Your original export is unchanged."}.in(pl));
    if (m_importButton)
        m_importButton->setText(MNText{u"Wybierz eksport do importu", u"Choose export to import"}.in(pl));
    if (m_guideButton)
        m_guideButton->setText(MNText{u"Jak pobrać eksport?", u"How to request an export?"}.in(pl));

    const auto &selected = m_state.selectedConversation();
    if (!selected && m_workspace) {
        // The open conversation was deleted: nothing of it stays behind.
        delete m_workspace;
        m_workspace = nullptr;
    }
    if (selected) {
        // Rebuilt only when the id differs; after a reload that keeps the same id, the open
        // workspace and its state stay. Deleting a null pointer does nothing.
        if (!m_workspace || m_workspace->entry().id != selected->id) {
            delete m_workspace;
            // The workspace is parented to the holder and added to its layout, so it fills the
            // holder page.
            m_workspace = new MNRealConversationWorkspace(*selected, pl, m_connection, m_workspaceHolder);
            m_workspaceHolder->layout()->addWidget(m_workspace);
        }
        // The language is passed on every refresh, including to a workspace that was reused.
        m_workspace->setIsPL(pl);
        m_content = Content::workspace;
        m_stack->setCurrentWidget(m_workspaceHolder);
    } else if (!m_state.loaded() || !m_state.entries().isEmpty() || m_state.cleanupEnabled()) {
        m_content = Content::selectPlaceholder;
        m_stack->setCurrentWidget(m_selectPlaceholder);
    } else {
        m_content = Content::emptyArchive;
        m_stack->setCurrentWidget(m_emptyArchive);
    }
}
