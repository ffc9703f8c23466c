#pragma once

#include "app/MnemoraWindowState.h"
#include "ui/MNSheet.h"

#include <QPointer>
#include <QWidget>

class MNEngineControl;
class MNFirstFrame;
class MNSharedFlag;
class MnemoraImportPanel;
class MnemoraTopBar;
class QSpacerItem;
class QVBoxLayout;

// The content of every window: the top bar above the current page, the page
// built when it is shown and destroyed when it is left, the three sheets (app
// information, first-run welcome, Claude download guide) and the import-error
// alert. All decisions live in the window state; this view draws it.
class MnemoraView : public QWidget
{
    Q_OBJECT
public:
    // How the first page comes: built with the view (what a test that looks at
    // the page at once needs), or after the window's first frame, which then
    // shows the window's shell: its top bar over the empty canvas.
    enum class FirstPage { withTheView, afterFirstFrame };

    MnemoraView(MNEngineControl &engine, MNSharedFlag &showAppInformation,
                QWidget *parent = nullptr, FirstPage firstPage = FirstPage::withTheView);
    ~MnemoraView() override;

    MnemoraWindowState &state() const { return *m_state; }
    MnemoraTopBar *topBar() const { return m_topBar; }
    // The page object now shown; none before a first page waiting for the
    // window's first frame is built.
    QWidget *currentPage() const { return m_page; }
    // The sheet now presented, if any.
    MNSheet *presentedSheet() const { return m_sheet; }

    // The engine's readiness, phase, port or token may have changed.
    void engineChanged();

    // Members that the import subsystem fills in.
    MnemoraImportPanel *importPanel();
    QWidget *claudeGuideSheet();
    QWidget *mainContent(int availableHeight, QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    enum class Sheet { none, appInformation, firstRunWelcome, claudeGuide };

    void buildPage();
    void updatePageInputs();
    void scheduleSheets();
    void refreshSheets();
    void present(Sheet sheet);
    void sheetFinished(Sheet sheet);
    void showImportErrorAlert();
    bool sheetWanted(Sheet sheet) const;

    MnemoraWindowState *m_state;
    MnemoraTopBar *m_topBar;
    QVBoxLayout *m_layout;
    // Holds the page's room while the first page waits for the first frame.
    QSpacerItem *m_pageRoom = nullptr;
    MNFirstFrame *m_firstFrame;
    QPointer<QWidget> m_page;
    QPointer<MNSheet> m_sheet;
    Sheet m_sheetKind = Sheet::none;
    bool m_closing = false;
    bool m_sheetsQueued = false;
    bool m_alertShown = false;
};
