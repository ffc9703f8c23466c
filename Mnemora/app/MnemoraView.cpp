/*
 * Builds a window's content: the top bar first, then one page widget below it that is rebuilt
 * whenever the window state announces a page or asks for a rebuild. Language and import changes
 * are pushed into the live page instead of rebuilding it. Sheets are shown one at a time as modal
 * MNSheet dialogs. Every sheetsChanged is folded into one queued refresh, which picks the first
 * wanted sheet by a fixed priority, or else the import-error alert. When a sheet finishes, its
 * state flag is cleared and another refresh is queued, so waiting sheets follow one after another.
 */
#include "app/MnemoraView.h"

#include "app/MNAppInformationView.h"
#include "app/MNEngineControl.h"
#include "app/MNFirstRunWelcome.h"
#include "app/MnemoraCleanupPage.h"
#include "app/MnemoraConversationsPage.h"
#include "app/MnemoraToolsPage.h"
#include "app/MnemoraTopBar.h"
#include "attachments/MNRealAttachmentLibraryView.h"
#include "catalog/MnemoraNotesView.h"
#include "connections/AIConnectionsView.h"
#include "core/MNText.h"
#include "import/ExportInspection.h"
#include "import/MnemoraClaudeGuideSheet.h"
#include "import/MnemoraImportPanel.h"
#include "platform/MNBackground.h"
#include "platform/MNPlatformServices.h"
#include "platform/MNQtTranslations.h"
#include "ui/MNFirstFrame.h"
#include "ui/MNSheet.h"
#include "ui/MNTheme.h"

#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using Page = MnemoraWindowState::Page;

MnemoraView::MnemoraView(MNEngineControl &engine, MNSharedFlag &showAppInformation,
                         QWidget *parent, FirstPage firstPage)
    : QWidget(parent)
    , m_state(new MnemoraWindowState(engine, showAppInformation, this))
    , m_layout(new QVBoxLayout(this))
    , m_firstFrame(new MNFirstFrame(this))
{
    setObjectName(u"mn-main-view"_s);
    setMinimumSize(760, 540);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The bar is the layout's first item, so every page added later sits below it; this view is
    // its overlay host, so its tooltips are drawn over the page.
    m_topBar = new MnemoraTopBar(*m_state, this, this);
    m_layout->addWidget(m_topBar);

    // A page change and a rebuild request both go to buildPage; a rebuild recreates the same page
    // kind from scratch.
    connect(m_state, &MnemoraWindowState::pageChanged, this, &MnemoraView::buildPage);
    connect(m_state, &MnemoraWindowState::pageRebuildRequested, this, &MnemoraView::buildPage);
    // Language changes update the live page in place; only page changes and rebuild requests
    // replace it.
    connect(m_state, &MnemoraWindowState::languageChanged, this, &MnemoraView::updatePageInputs);
    // Qt's own dialog texts speak the language of the window that switched last.
    connect(m_state, &MnemoraWindowState::languageChanged, this,
            [](MnemoraLanguage lang) { MNQtTranslations::use(lang.isPL()); });
    connect(&m_state->exportInspection(), &ExportInspection::importRevisionChanged, this,
            &MnemoraView::updatePageInputs);
    connect(m_state, &MnemoraWindowState::sheetsChanged, this, &MnemoraView::scheduleSheets);
    // With afterFirstFrame, a stretching spacer holds the page's room, so the top bar stays at the
    // top over the empty canvas until showEvent builds the page.
    if (firstPage == FirstPage::withTheView) {
        buildPage();
    } else {
        m_pageRoom = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding);
        m_layout->addItem(m_pageRoom);
    }
}

MnemoraView::~MnemoraView()
{
    // The window's content goes away: the shown page's teardown runs (the Tools
    // page stops the engine and the history browser). What the engine and the
    // window's own models report on the way is no longer this view's business.
    m_closing = true;
    m_state->disconnect(this);
    m_state->exportInspection().disconnect(this);
    // The teardown runs only if a page was started, so a view that was never shown stops nothing.
    m_state->disappear();
    // m_sheet is a QPointer and is null once the sheet is gone; disconnecting first keeps the
    // sheet's signals from reaching sheetFinished while this view is being destroyed.
    if (m_sheet) {
        m_sheet->disconnect(this);
        delete m_sheet;
    }
}

void MnemoraView::engineChanged()
{
    if (m_closing)
        return;
    // The state's readiness reaction runs queued, but the page's inputs (port, token) are
    // refreshed at once.
    m_state->engineReadinessChanged();
    updatePageInputs();
}

MnemoraImportPanel *MnemoraView::importPanel()
{
    // The callback raises the welcome flag, which emits sheetsChanged and so reaches
    // scheduleSheets.
    return new MnemoraImportPanel(m_state->exportInspection(), m_state->lang(),
                                  [this] { m_state->setShowFirstRunWelcome(true); });
}

QWidget *MnemoraView::claudeGuideSheet()
{
    auto *content = new QWidget;
    content->setObjectName(u"mn-claude-guide-content"_s);
    // With a fixed width of 680 and margins of 24 on each side, the guide gets 680 - 48 = 632 px
    // of width.
    content->setFixedWidth(680);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto *sheet = new MnemoraClaudeGuideSheet(m_state->exportInspection(), m_state->lang());
    layout->addWidget(sheet);
    // The sheet is the receiver, so this connection ends when the sheet is destroyed.
    connect(m_state, &MnemoraWindowState::languageChanged, sheet, &MnemoraClaudeGuideSheet::setLanguage);
    return content;
}

QWidget *MnemoraView::mainContent(int availableHeight, QWidget *parent)
{
    Q_UNUSED(availableHeight)
    auto *host = new QWidget(parent);
    host->setObjectName(u"mn-tools-host"_s);
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The Tools page sits inside a plain host widget, so updatePageInputs finds it with findChild
    // rather than a cast.
    layout->addWidget(new MnemoraToolsPage(*m_state, host));
    return host;
}

void MnemoraView::buildPage()
{
    // Only the first build finds the spacer; it must leave the layout before the page takes its
    // stretch.
    if (m_pageRoom) {
        m_layout->removeItem(m_pageRoom);
        delete m_pageRoom;
        m_pageRoom = nullptr;
    }
    if (m_page) {
        // Destroyed, not kept: a page starts from scratch each time it is shown.
        m_layout->removeWidget(m_page);
        // Hidden at once and deleted later, so the old page neither draws nor stays in the layout
        // while the new one is added in this same call.
        m_page->hide();
        m_page->deleteLater();
    }
    const bool pl = m_state->isPL();
    auto &model = m_state->exportInspection();
    QWidget *page = nullptr;
    // Every Page value has a case, so page is never null after the switch.
    switch (m_state->currentPage()) {
    case Page::Connections:
        // The import action passes this window, so the chooser and its questions belong to it.
        page = new AIConnectionsView(pl, [this] { m_state->chooseAndImport(window()); }, this);
        break;
    case Page::Notes:
        page = new MnemoraNotesView(pl, model.importRevision(), this);
        break;
    case Page::Library:
        page = new MNRealAttachmentLibraryView(pl, m_state->connection(), this);
        break;
    case Page::Cleanup:
        page = new MnemoraCleanupPage(*m_state, importPanel(), this);
        break;
    case Page::Tools:
        page = mainContent(height(), this);
        break;
    case Page::Conversations:
        page = new MnemoraConversationsPage(*m_state, this);
        break;
    }
    // A zero minimum lets any page fit inside the view's own minimum of 760×540; stretch 1 gives
    // the page all height the top bar leaves.
    page->setMinimumSize(0, 0);
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_layout->addWidget(page, 1);
    m_page = page;
    // Widgets added later stack above earlier siblings, so the bar is raised again to stay above
    // the new page.
    m_topBar->raise();
}

void MnemoraView::updatePageInputs()
{
    if (!m_page)
        return;
    const bool pl = m_state->isPL();
    // The casts are tried in order; the Tools host matches none of them and is reached last
    // through findChild.
    if (auto *p = qobject_cast<MnemoraConversationsPage *>(m_page))
        p->updateInputs();
    else if (auto *p = qobject_cast<MnemoraCleanupPage *>(m_page))
        p->updateInputs();
    else if (auto *p = qobject_cast<AIConnectionsView *>(m_page))
        p->setIsPL(pl);
    else if (auto *p = qobject_cast<MnemoraNotesView *>(m_page)) {
        p->setIsPL(pl);
        p->setReloadToken(m_state->exportInspection().importRevision());
    } else if (auto *p = qobject_cast<MNRealAttachmentLibraryView *>(m_page)) {
        p->setIsPL(pl);
        p->setConnection(m_state->connection());
    } else if (auto *tools = m_page->findChild<MnemoraToolsPage *>()) {
        tools->updateInputs();
    }
}

void MnemoraView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first frame needs none of this: a first page not built yet, Qt's own
    // texts, the page's start (the local service) and the sheets come once the
    // window is on screen.
    m_firstFrame->whenDrawn(this, [this] {
        // With withTheView the page already exists and is not built twice.
        if (!m_page)
            buildPage();
        MNQtTranslations::use(m_state->isPL());
        // appear() acts only on its first call, so showing the window again does not restart the
        // first-run rule or the page.
        m_state->appear();
        scheduleSheets();
    });
}

void MnemoraView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The window in front decides the language of Qt's dialogs, which open from it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_closing)
        MNQtTranslations::use(m_state->isPL());
}

void MnemoraView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), MNTheme::canvas(MNTheme::appearanceOf(this)));
}

bool MnemoraView::sheetWanted(Sheet sheet) const
{
    switch (sheet) {
    case Sheet::appInformation: return m_state->showAppInformation();
    case Sheet::firstRunWelcome: return m_state->showFirstRunWelcome();
    case Sheet::claudeGuide: return m_state->exportInspection().claudeGuidePending();
    case Sheet::none: return false;
    }
    return false;
}

void MnemoraView::scheduleSheets()
{
    // Several sheetsChanged emitted in one turn, such as a flag cleared and another raised, lead
    // to a single refresh that sees the final flags.
    if (m_sheetsQueued)
        return;
    m_sheetsQueued = true;
    MNBackground::later(this, [this] {
        m_sheetsQueued = false;
        refreshSheets();
    });
}

void MnemoraView::refreshSheets()
{
    // A hidden view presents nothing; the first-frame callback in showEvent schedules the refresh
    // again.
    if (!isVisible())
        return;
    // While a sheet is open nothing else is presented; if its own flag dropped, rejecting it ends
    // in sheetFinished, which schedules the next refresh.
    if (m_sheet) {
        if (!sheetWanted(m_sheetKind))
            m_sheet->done(QDialog::Rejected);
        return;
    }
    // Fixed priority: if the welcome and the guide are both wanted, the welcome comes first and
    // the guide follows after it finishes.
    for (const Sheet sheet : {Sheet::appInformation, Sheet::firstRunWelcome, Sheet::claudeGuide}) {
        if (sheetWanted(sheet)) {
            present(sheet);
            return;
        }
    }
    // The alert comes only when no sheet is wanted, and m_alertShown keeps a second alert from
    // being queued while one is pending.
    if (m_state->showGlobalImportError() && !m_alertShown)
        showImportErrorAlert();
}

void MnemoraView::present(Sheet sheet)
{
    const bool pl = m_state->isPL();
    QWidget *content = nullptr;
    switch (sheet) {
    case Sheet::appInformation: {
        auto *info = new MNAppInformationView(pl);
        connect(info, &MNAppInformationView::closeRequested, this, [this] {
            if (m_sheet)
                m_sheet->done(QDialog::Rejected);
        });
        content = info;
        break;
    }
    case Sheet::firstRunWelcome:
        content = new MNFirstRunWelcome(
            pl, [this] { m_state->welcomeImport(); }, [this] { m_state->welcomeConnect(); },
            [this] { m_state->welcomeLater(); });
        break;
    case Sheet::claudeGuide:
        content = claudeGuideSheet();
        break;
    case Sheet::none:
        return;
    }
    // The welcome closes only through its three choices.
    m_sheet = new MNSheet(content, window(), sheet != Sheet::firstRunWelcome);
    // The kind is kept so refreshSheets can check whether the open sheet is still wanted.
    m_sheetKind = sheet;
    // The kind is captured by value because m_sheetKind is reset in sheetFinished.
    connect(m_sheet, &QDialog::finished, this, [this, sheet] { sheetFinished(sheet); });
    // open() shows the dialog window-modal and returns at once, so control goes back to the event
    // loop.
    m_sheet->open();
}

void MnemoraView::sheetFinished(Sheet sheet)
{
    if (m_sheet) {
        // deleteLater because this runs from the sheet's own finished signal.
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
    m_sheetKind = Sheet::none;
    switch (sheet) {
    case Sheet::appInformation:
        m_state->setShowAppInformation(false);
        break;
    case Sheet::firstRunWelcome:
        // The import chooser (after the import choice) opens only once the sheet is gone.
        MNBackground::later(this, [this] { m_state->welcomeDidDismiss(window()); });
        break;
    case Sheet::claudeGuide: {
        auto &model = m_state->exportInspection();
        // The pending flag is cleared before the dismiss action, so the refresh queued below does
        // not present the guide again.
        model.setClaudeGuidePending(false);
        model.claudeGuideDidDismiss(window());
        break;
    }
    case Sheet::none:
        break;
    }
    // Presents the next wanted sheet or the alert, if any.
    scheduleSheets();
}

void MnemoraView::showImportErrorAlert()
{
    // Set before queueing, so refreshes that run before the alert is shown do not queue a second
    // one.
    m_alertShown = true;
    MNBackground::later(this, [this] {
        const bool pl = m_state->isPL();
        MNAlert alert;
        alert.style = MNAlert::Style::Warning;
        alert.title = MNText{u"Nie udało się zaimportować", u"Import failed"}.in(pl);
        // Shown verbatim.
        alert.message = m_state->exportInspection().importError().value_or(QString());
        alert.buttons = {u"OK"_s};
        alert.cancelIndex = 0;
        MNPlatformServices::alerts().ask(window(), alert);
        // Once ask returns, the flag is reset and the error confirmed; the refresh then sees the
        // cleared global-error flag.
        m_alertShown = false;
        m_state->confirmImportError();
        scheduleSheets();
    });
}
