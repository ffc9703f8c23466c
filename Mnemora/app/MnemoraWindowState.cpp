/*
 * Keeps one window's state apart from its widgets: the page comes from five flags by a fixed
 * priority, and a change tears down the old page, announces the new one, and starts it once the
 * window has appeared. Starting a page may start the engine and, for Conversations and Tools,
 * connect the history browser when the engine is ready; leaving Tools stops both. Reactions to the
 * import error, the import revision and the engine's readiness are coalesced. Each signal queues
 * at most one check through MNBackground::later, and each check compares the value with the last
 * one it saw. The first-run welcome is raised in appear() and settled by the three welcome
 * actions.
 */
#include "app/MnemoraWindowState.h"

#include "app/MNEngineControl.h"
#include "app/MNSharedFlag.h"
#include "import/ExportInspection.h"
#include "import/ImportSelection.h"
#include "import/MnemoraHistoryBrowser.h"
#include "import/SQLitePreviewSelection.h"
#include "platform/MNBackground.h"
#include "platform/MNSettings.h"

using namespace Qt::StringLiterals;

MnemoraWindowState::MnemoraWindowState(MNEngineControl &engine, MNSharedFlag &showAppInformation,
                                       QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_showAppInformation(showAppInformation)
    , m_preview(new SQLitePreviewSelection(this))
    , m_selectedImport(new ImportSelection(this))
    , m_exportInspection(new ExportInspection(this))
    , m_history(new MnemoraHistoryBrowser(this))
    , m_showTestData(new MNSharedFlag(this))
{
    connect(m_showTestData, &MNSharedFlag::changed, this, &MnemoraWindowState::showTestDataChanged);
    // Seeded with the current values, so whatever the models hold at construction starts no
    // reaction; an error present already, for example, raises no alert.
    m_seenImportError = m_exportInspection->importError();
    m_seenImportRevision = m_exportInspection->importRevision();
    m_seenReady = m_engine.isReady();

    // The queued flag folds a burst of importErrorChanged signals into one reaction that reads the
    // final value.
    connect(m_exportInspection, &ExportInspection::importErrorChanged, this, [this] {
        if (m_importErrorCheckQueued)
            return;
        m_importErrorCheckQueued = true;
        MNBackground::later(this, [this] { reactToImportError(); });
    });
    connect(m_exportInspection, &ExportInspection::importRevisionChanged, this, [this] {
        if (m_importRevisionCheckQueued)
            return;
        m_importRevisionCheckQueued = true;
        MNBackground::later(this, [this] { reactToImportRevision(); });
    });
    connect(m_exportInspection, &ExportInspection::claudeGuidePendingChanged, this,
            &MnemoraWindowState::sheetsChanged);
    connect(&m_showAppInformation, &MNSharedFlag::changed, this,
            &MnemoraWindowState::sheetsChanged);
    // Settings are shared, so every window's state sees an appearance change; other keys are
    // ignored.
    connect(&MNSettings::shared(), &MNSettings::changed, this, [this](MNSettings::Key key) {
        if (key == MNSettings::Key::Appearance)
            emit appearanceChanged(appearance());
    });
}

MnemoraWindowState::~MnemoraWindowState() = default;

MNOptionalServiceConnection MnemoraWindowState::connection() const
{
    return m_engine.connection();
}

void MnemoraWindowState::setLang(MnemoraLanguage lang)
{
    if (m_lang == lang)
        return;
    m_lang = lang;
    // The model gets the new language before the signals, so listeners read a consistent state.
    m_exportInspection->setIsPolish(lang.isPL());
    emit languageChanged(lang);
    // Tab titles depend on the language, so the top bar redraws.
    emit navigationChanged();
}

QString MnemoraWindowState::appearance() const
{
    return MNSettings::shared().appearance();
}

void MnemoraWindowState::setAppearance(const QString &appearance)
{
    MNSettings::shared().setAppearance(appearance);
}

bool MnemoraWindowState::isLightAppearance(const QString &appearance)
{
    // Exact, case-sensitive match: "Light" is not the light appearance.
    return appearance == "light"_L1;
}

bool MnemoraWindowState::firstRunWelcomeSeen() const
{
    return MNSettings::shared().flag(MNSettings::Key::FirstRunWelcomeSeen);
}

bool MnemoraWindowState::connectionsGuideSeen() const
{
    return MNSettings::shared().flag(MNSettings::Key::ConnectionsGuideSeen);
}

MnemoraWindowState::Page MnemoraWindowState::pageFromFlags() const
{
    // The checks run in priority order: with both notes and library set, the page is Notes.
    if (m_showConnections)
        return Page::Connections;
    if (m_showNotes)
        return Page::Notes;
    if (m_showLibrary)
        return Page::Library;
    if (m_showCleanup)
        return Page::Cleanup;
    if (m_showDemo)
        return Page::Tools;
    return Page::Conversations;
}

void MnemoraWindowState::selectTab(Page tab)
{
    // At most one flag is true; with Conversations none is, and pageFromFlags falls back to it.
    writePageFlags(tab == Page::Tools, tab == Page::Cleanup, tab == Page::Library,
                   tab == Page::Notes, tab == Page::Connections);
    applyPage();
}

void MnemoraWindowState::writePageFlags(bool demo, bool cleanup, bool library, bool notes,
                                        bool connections)
{
    m_showDemo = demo;
    m_showCleanup = cleanup;
    m_showLibrary = library;
    m_showNotes = notes;
    m_showConnections = connections;
}

void MnemoraWindowState::applyPage()
{
    // Emitted even when the page stays the same, so the bar redraws after every write.
    emit navigationChanged();
    const Page next = pageFromFlags();
    if (next == m_page)
        return;
    const Page previous = m_page;
    // Before appear() nothing was started, so nothing is torn down.
    if (m_pageStarted)
        teardownPage(previous);
    m_page = next;
    emit pageChanged(next);
    // Before the window appears the start waits; appear() starts whatever page is current then.
    if (m_appeared)
        startPage(next);
}

void MnemoraWindowState::startPage(Page page)
{
    m_pageStarted = true;
    switch (page) {
    case Page::Conversations:
    case Page::Tools:
        m_engine.start();
        // The readiness reaction only sees changes; a page that appears while the
        // engine is already ready connects the browser itself.
        connectHistoryIfReady();
        break;
    case Page::Cleanup:
    case Page::Library:
        m_engine.start();
        break;
    case Page::Notes:
    case Page::Connections:
        break;
    }
}

void MnemoraWindowState::teardownPage(Page page)
{
    m_pageStarted = false;
    // Only leaving Tools stops the engine and the history browser; other pages leave them running.
    if (page == Page::Tools) {
        m_engine.stop();
        m_history->stop();
    }
}

void MnemoraWindowState::connectHistoryIfReady()
{
    // Nothing happens while the engine is not ready or has no complete connection.
    if (!m_engine.isReady())
        return;
    if (const auto service = m_engine.connection())
        m_history->connect(service->port, service->token);
}

bool MnemoraWindowState::showAppInformation() const
{
    return m_showAppInformation.value();
}

void MnemoraWindowState::setShowAppInformation(bool on)
{
    m_showAppInformation.setValue(on);
}

void MnemoraWindowState::setShowFirstRunWelcome(bool on)
{
    // Only a real change emits sheetsChanged.
    if (m_showFirstRunWelcome == on)
        return;
    m_showFirstRunWelcome = on;
    emit sheetsChanged();
}

bool MnemoraWindowState::showTestData() const
{
    return m_showTestData->value();
}

void MnemoraWindowState::setShowTestData(bool on)
{
    m_showTestData->setValue(on);
}

void MnemoraWindowState::setHoveredNavigationTab(const std::optional<QString> &title)
{
    if (m_hoveredNavigationTab == title)
        return;
    m_hoveredNavigationTab = title;
    emit navigationChanged();
}

void MnemoraWindowState::setImportHovered(bool on)
{
    if (m_importHovered == on)
        return;
    m_importHovered = on;
    emit navigationChanged();
}

void MnemoraWindowState::appear()
{
    if (m_appeared)
        return;
    m_appeared = true;
    // The model gets the window's language again when the content first appears.
    m_exportInspection->setIsPolish(m_lang.isPL());
    // The welcome shows only while neither stored flag is set; any of the three welcome choices
    // sets both.
    if (!firstRunWelcomeSeen() && !connectionsGuideSeen())
        setShowFirstRunWelcome(true);
    startPage(m_page);
}

void MnemoraWindowState::disappear()
{
    // m_appeared stays true, so a later appear() does not start the page again.
    if (m_pageStarted)
        teardownPage(m_page);
}

void MnemoraWindowState::chooseAndImport(QWidget *window)
{
    m_exportInspection->chooseAndImport(window);
}

void MnemoraWindowState::markFirstRunSeen()
{
    auto &settings = MNSettings::shared();
    settings.setFlag(MNSettings::Key::FirstRunWelcomeSeen, true);
    settings.setFlag(MNSettings::Key::ConnectionsGuideSeen, true);
}

void MnemoraWindowState::welcomeImport()
{
    markFirstRunSeen();
    // Selects Cleanup and remembers to open the import chooser; the chooser itself waits for
    // welcomeDidDismiss, after the sheet is gone.
    writePageFlags(false, true, false, false, false);
    m_importAfterWelcomeDismissal = true;
    setShowFirstRunWelcome(false);
    applyPage();
}

void MnemoraWindowState::welcomeConnect()
{
    markFirstRunSeen();
    writePageFlags(false, false, false, false, true);
    setShowFirstRunWelcome(false);
    applyPage();
}

void MnemoraWindowState::welcomeLater()
{
    markFirstRunSeen();
    setShowFirstRunWelcome(false);
}

void MnemoraWindowState::welcomeDidDismiss(QWidget *window)
{
    // The sheet may also close by Escape; the flag follows the sheet.
    setShowFirstRunWelcome(false);
    // Only the import choice asks for the chooser; the flag is cleared first so it opens once.
    if (!m_importAfterWelcomeDismissal)
        return;
    m_importAfterWelcomeDismissal = false;
    m_exportInspection->chooseAndImport(window);
}

void MnemoraWindowState::confirmImportError()
{
    m_exportInspection->setImportError(std::nullopt);
    // The sheetsChanged lets the view present whatever waited behind the alert.
    if (m_showGlobalImportError) {
        m_showGlobalImportError = false;
        emit sheetsChanged();
    }
}

void MnemoraWindowState::engineReadinessChanged()
{
    if (m_readinessCheckQueued)
        return;
    m_readinessCheckQueued = true;
    MNBackground::later(this, [this] { reactToReadiness(); });
}

void MnemoraWindowState::reactToImportError()
{
    m_importErrorCheckQueued = false;
    const auto error = m_exportInspection->importError();
    if (error == m_seenImportError)
        return;
    m_seenImportError = error;
    // An error while the guide is pending raises no alert; a cleared error only updates the seen
    // value.
    if (error && !m_exportInspection->claudeGuidePending() && !m_showGlobalImportError) {
        m_showGlobalImportError = true;
        emit sheetsChanged();
    }
}

void MnemoraWindowState::reactToImportRevision()
{
    m_importRevisionCheckQueued = false;
    const int revision = m_exportInspection->importRevision();
    if (revision == m_seenImportRevision)
        return;
    m_seenImportRevision = revision;
    // Any imported note moves the window to Notes; otherwise a Library page in view is rebuilt.
    if (m_exportInspection->notesImported() >= 1) {
        writePageFlags(false, false, false, true, false);
        applyPage();
        return;
    }
    if (m_page == Page::Library) {
        // The library's identity is the import counter: a new counter is a new page.
        if (m_pageStarted)
            teardownPage(m_page);
        emit pageRebuildRequested(m_page);
        if (m_appeared)
            startPage(m_page);
    }
}

void MnemoraWindowState::reactToReadiness()
{
    m_readinessCheckQueued = false;
    const bool ready = m_engine.isReady();
    if (ready == m_seenReady)
        return;
    m_seenReady = ready;
    // Losing readiness changes nothing here; the history browser is not stopped.
    if (!ready)
        return;
    // Only the Conversations and Tools pages use the history browser.
    if (m_page == Page::Conversations || m_page == Page::Tools) {
        if (const auto service = m_engine.connection())
            m_history->connect(service->port, service->token);
    }
}
