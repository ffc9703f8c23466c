#pragma once

#include "core/MnemoraLanguage.h"
#include "platform/MNServiceConnection.h"

#include <QObject>
#include <QString>

#include <optional>

class ExportInspection;
class ImportSelection;
class MNEngineControl;
class MNSharedFlag;
class MnemoraHistoryBrowser;
class QWidget;
class SQLitePreviewSelection;

// Everything one window knows, without a widget: its language, page flags,
// sheet and alert flags, the three stored settings it reads and writes, and the
// four per-window models. It decides which page is shown, starts and stops the
// engine and the history browser as pages come and go, and reacts to changes of
// the import model and of the engine's readiness.
//
// Contracts the view relies on:
// - pageChanged() is emitted after the old page's teardown and before the new
//   page's start, so a page object is destroyed before the next one starts.
// - Reactions to the import model and the engine run queued, after the whole
//   model update that caused them, and only when the value really changed.
class MnemoraWindowState : public QObject
{
    Q_OBJECT
public:
    // In the order of the top bar's tabs.
    enum class Page { Conversations, Library, Notes, Cleanup, Connections, Tools };
    Q_ENUM(Page)

    MnemoraWindowState(MNEngineControl &engine, MNSharedFlag &showAppInformation,
                       QObject *parent = nullptr);
    ~MnemoraWindowState() override;

    MNEngineControl &engine() const { return m_engine; }
    SQLitePreviewSelection &preview() const { return *m_preview; }
    ImportSelection &selectedImport() const { return *m_selectedImport; }
    ExportInspection &exportInspection() const { return *m_exportInspection; }
    MnemoraHistoryBrowser &history() const { return *m_history; }

    // The service connection as it stands now: present only with port and token.
    MNOptionalServiceConnection connection() const;

    MnemoraLanguage lang() const { return m_lang; }
    bool isPL() const { return m_lang.isPL(); }
    void setLang(MnemoraLanguage lang);

    // Stored setting; "light" exactly selects the light appearance.
    QString appearance() const;
    void setAppearance(const QString &appearance);
    static bool isLightAppearance(const QString &appearance);

    bool firstRunWelcomeSeen() const;
    bool connectionsGuideSeen() const;

    bool showDemo() const { return m_showDemo; }
    bool showLibrary() const { return m_showLibrary; }
    bool showNotes() const { return m_showNotes; }
    bool showConnections() const { return m_showConnections; }
    bool showCleanup() const { return m_showCleanup; }

    // The page the flags choose: connections, notes, library, cleanup, tools,
    // in that order; conversations when none is set.
    Page pageFromFlags() const;
    // The page currently built (follows pageFromFlags() after every write).
    Page currentPage() const { return m_page; }

    // A tab's action: writes all five page flags, showDemo first.
    void selectTab(Page tab);
    bool isTabSelected(Page tab) const { return pageFromFlags() == tab; }

    bool showAppInformation() const;
    void setShowAppInformation(bool on);
    bool showFirstRunWelcome() const { return m_showFirstRunWelcome; }
    void setShowFirstRunWelcome(bool on);
    bool importAfterWelcomeDismissal() const { return m_importAfterWelcomeDismissal; }
    bool showTestData() const;
    void setShowTestData(bool on);
    // The switch itself, for the Tools page that draws it.
    MNSharedFlag &testDataSwitch() const { return *m_showTestData; }
    bool showGlobalImportError() const { return m_showGlobalImportError; }

    std::optional<QString> hoveredNavigationTab() const { return m_hoveredNavigationTab; }
    void setHoveredNavigationTab(const std::optional<QString> &title);
    bool importHovered() const { return m_importHovered; }
    void setImportHovered(bool on);

    // The window content appears: language hand-over, first-run rule, and the
    // start of the page shown. Runs once; later calls do nothing.
    void appear();
    // The window content goes away: the shown page's teardown.
    void disappear();

    // Every import action of the window; its panel and questions belong to
    // `window` (null: the window in front), as does the chooser a dismissed
    // welcome opens.
    void chooseAndImport(QWidget *window = nullptr);

    // The first-run welcome's three choices and its dismiss action.
    void welcomeImport();
    void welcomeConnect();
    void welcomeLater();
    void welcomeDidDismiss(QWidget *window = nullptr);

    // "OK" of the import-error alert.
    void confirmImportError();

    // The engine's readiness may have changed; the reaction runs queued.
    void engineReadinessChanged();

signals:
    void languageChanged(MnemoraLanguage lang);
    void appearanceChanged(const QString &appearance);
    // The old page is gone; build this one.
    void pageChanged(MnemoraWindowState::Page page);
    // The page's identity changed (the attachment library after an import):
    // discard the page object and build it again.
    void pageRebuildRequested(MnemoraWindowState::Page page);
    // Tab selection, hover or page flags changed: redraw the top bar.
    void navigationChanged();
    // A sheet or alert flag changed.
    void sheetsChanged();
    void showTestDataChanged(bool on);

private:
    void markFirstRunSeen();
    void writePageFlags(bool demo, bool cleanup, bool library, bool notes, bool connections);
    void applyPage();
    void startPage(Page page);
    void teardownPage(Page page);
    void connectHistoryIfReady();
    void reactToImportError();
    void reactToImportRevision();
    void reactToReadiness();

    MNEngineControl &m_engine;
    MNSharedFlag &m_showAppInformation;
    SQLitePreviewSelection *m_preview;
    ImportSelection *m_selectedImport;
    ExportInspection *m_exportInspection;
    MnemoraHistoryBrowser *m_history;
    MNSharedFlag *m_showTestData;

    MnemoraLanguage m_lang = MnemoraLanguage::pl;
    bool m_showDemo = false;
    bool m_showLibrary = false;
    bool m_showNotes = false;
    bool m_showConnections = false;
    bool m_showFirstRunWelcome = false;
    bool m_importAfterWelcomeDismissal = false;
    bool m_showCleanup = false;
    std::optional<QString> m_hoveredNavigationTab;
    bool m_importHovered = false;
    bool m_showGlobalImportError = false;

    Page m_page = Page::Conversations;
    bool m_appeared = false;
    bool m_pageStarted = false;

    // Last values the reactions saw; a reaction runs only when these differ.
    std::optional<QString> m_seenImportError;
    int m_seenImportRevision = 0;
    bool m_seenReady = false;
    bool m_importErrorCheckQueued = false;
    bool m_importRevisionCheckQueued = false;
    bool m_readinessCheckQueued = false;
};
