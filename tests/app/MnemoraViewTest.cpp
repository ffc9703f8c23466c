/*
 * Drives a shown MnemoraView through its top bar, sheets and dialogs, and checks which page
 * objects exist, what they say in each language, and which alerts and file panels the window
 * raises. Each test starts from reset window settings with the welcome already marked seen. The
 * platform's panels and alerts are swapped for a counting and a recording substitute before the
 * view is built, so the view uses them from the start. Page swaps are checked by holding the old
 * page in a QPointer and flushing deferred deletes, because the page left only disappears once its
 * deletion is delivered.
 */
#include "app/MnemoraView.h"

#include "app/MNCatalogFooter.h"
#include "app/MNNavigationTab.h"
#include "app/MNSharedFlag.h"
#include "app/MNWindowTestSupport.h"
#include "app/MnemoraCleanupPage.h"
#include "app/MnemoraConversationsPage.h"
#include "app/MnemoraTopBar.h"
#include "attachments/MNRealAttachmentLibraryView.h"
#include "catalog/MnemoraNotesView.h"
#include "catalog/MnemoraRealCatalogView.h"
#include "connections/AIConnectionsView.h"
#include "import/ExportInspection.h"
#include "ui/MNAppearanceSwitcher.h"
#include "ui/MNExactSegmentButton.h"
#include "ui/MNExactSegmented.h"
#include "ui/MNSheet.h"
#include "ui/MNTheme.h"
#include "ui/MNThemeInstaller.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using Page = MnemoraWindowState::Page;

namespace {

// Alert substitute that answers {0, false} at once instead of showing a modal box, so the test
// never blocks; tests read asked to learn which alerts the window raised and with what text.
class SilentAlerts : public MNAlerts
{
public:
    MNAlertAnswer ask(QWidget *, const MNAlert &alert) override
    {
        asked << alert;
        return {0, false};
    }
    // Every alert passed to ask, in the order asked.
    QList<MNAlert> asked;
};

class MainViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mnResetWindowSettings();
        // No welcome unless a test asks for it.
        MNSettings::shared().setFlag(MNSettings::Key::FirstRunWelcomeSeen, true);
        // Installed before the view is constructed so that the view's import button and alerts
        // reach these substitutes and not the real platform ones.
        MNPlatformServices::setPanelsForTests(&panels);
        MNPlatformServices::setAlertsForTests(&alerts);
        view = std::make_unique<MnemoraView>(engine, infoFlag);
        view->resize(1280, 760);
        view->show();
        mnDrainEvents();
    }
    void TearDown() override
    {
        // The view is destroyed before the substitutes are uninstalled, so nothing it does while
        // closing reaches a removed service.
        view.reset();
        MNPlatformServices::setPanelsForTests(nullptr);
        MNPlatformServices::setAlertsForTests(nullptr);
        mnResetWindowSettings();
    }

    // Delivers only pending DeferredDelete events, for all objects, without running the rest of
    // the event loop; a page removed with deferred deletion is gone after this call.
    static void flushDeletes()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    MNFakeEngine engine;
    MNSharedFlag infoFlag;
    MNCountingPanels panels;
    SilentAlerts alerts;
    // Declared last, so it is destroyed before the engine and flag it was constructed with, even
    // without the reset in TearDown.
    std::unique_ptr<MnemoraView> view;
};

} // namespace

TEST_F(MainViewTest, TabsSwitchPagesAndTheLeftPageIsDestroyed)
{
    struct Case
    {
        Page tab;
        const char *type;
    };
    // Each row differs from the page before it, so every click must swap the page; the Tools page
    // is a plain QWidget, and the list ends back on Conversations.
    const Case cases[] = {
        {Page::Library, "MNRealAttachmentLibraryView"}, {Page::Notes, "MnemoraNotesView"},
        {Page::Cleanup, "MnemoraCleanupPage"},          {Page::Connections, "AIConnectionsView"},
        {Page::Tools, "QWidget"},                       {Page::Conversations, "MnemoraConversationsPage"},
    };
    ASSERT_TRUE(qobject_cast<MnemoraConversationsPage *>(view->currentPage()));
    for (const auto &c : cases) {
        // QPointer turns null when the widget is deleted, which is how the test sees that the old
        // page was destroyed.
        QPointer<QWidget> before = view->currentPage();
        QTest::mouseClick(view->topBar()->tab(c.tab), Qt::LeftButton);
        flushDeletes();
        EXPECT_TRUE(before.isNull()) << "the page left is destroyed: " << c.type;
        ASSERT_TRUE(view->currentPage());
        EXPECT_STREQ(view->currentPage()->metaObject()->className(), c.type);
        // Walks every page value from 0 through Tools and expects exactly the clicked tab to be
        // selected.
        for (int t = 0; t <= int(Page::Tools); ++t)
            EXPECT_EQ(view->topBar()->tab(Page(t))->isSelected(), Page(t) == c.tab);
    }
    EXPECT_EQ(view->currentPage()->objectName(), u"mn-conversations-page"_s);
}

// Clicking the tab that is already shown must not rebuild the page; the deferred deletes are
// flushed so a replaced page would show up as a different pointer.
TEST_F(MainViewTest, PressingTheShownTabKeepsThePageObject)
{
    QTest::mouseClick(view->topBar()->tab(Page::Notes), Qt::LeftButton);
    QPointer<QWidget> notes = view->currentPage();
    QTest::mouseClick(view->topBar()->tab(Page::Notes), Qt::LeftButton);
    flushDeletes();
    EXPECT_EQ(view->currentPage(), notes.data());
}

TEST_F(MainViewTest, CompactFormWhenTheWidthIsTooSmallAndNeverRaisingTheMinimum)
{
    auto *bar = view->topBar();
    view->resize(1400, 800);
    mnDrainEvents();
    // On failure the message prints the trailing width the full form needs next to the bar's
    // width.
    EXPECT_FALSE(bar->isCompact()) << bar->trailingWidth(false) << " in " << bar->width();
    view->resize(760, 540);
    mnDrainEvents();
    EXPECT_TRUE(bar->isCompact());
    // Shrinking to 760 switches the bar to its compact form rather than raising the window's
    // minimum above the size it was given.
    EXPECT_LE(view->minimumSizeHint().width(), 760);
    EXPECT_EQ(view->minimumWidth(), 760);
    view->resize(1400, 800);
    mnDrainEvents();
    EXPECT_FALSE(bar->isCompact());
}

TEST_F(MainViewTest, TheFormFollowsTheNaturalWidthOfTheLanguage)
{
    auto *bar = view->topBar();
    // The lambda sets English before measuring, so the width is taken in English whatever language
    // the window started in.
    const int english = [&] {
        view->state().setLang(MnemoraLanguage::en);
        return bar->trailingWidth(false);
    }();
    view->state().setLang(MnemoraLanguage::pl);
    const int polish = bar->trailingWidth(false);
    EXPECT_NE(english, polish);
    // The compact form must be narrower than the full form in both languages.
    EXPECT_LT(bar->trailingWidth(true), qMin(english, polish));
}

TEST_F(MainViewTest, LanguageSwitchRelabelsTheBarAndThePage)
{
    auto *bar = view->topBar();
    // A new window is Polish, so the first tab title starts in Polish.
    EXPECT_EQ(bar->tab(Page::Conversations)->title(), u"Rozmowy"_s);
    auto *language = bar->findChild<MNExactSegmented *>(u"mn-language-switch"_s);
    ASSERT_TRUE(language);
    ASSERT_EQ(language->segments().size(), 2);
    // The second segment of the language switch selects English.
    QTest::mouseClick(language->segments().at(1), Qt::LeftButton);
    EXPECT_EQ(view->state().lang(), MnemoraLanguage::en);
    const QStringList english{u"Conversations"_s, u"Attachments"_s, u"Knowledge"_s,
                              u"Cleanup"_s,       u"AI connections"_s, u"Tools"_s};
    // The expected titles are listed in Page order, so index t doubles as the page value.
    for (int t = 0; t < english.size(); ++t) {
        EXPECT_EQ(bar->tab(Page(t))->title(), english[t]);
        EXPECT_EQ(bar->tab(Page(t))->accessibleName(), english[t]);
    }
    EXPECT_EQ(bar->importButton()->accessibleName(), u"Import history"_s);
    auto *footer = view->currentPage()->findChild<MNCatalogFooter *>();
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->leftText(), u"Local Mnemora catalogue"_s);
    EXPECT_EQ(footer->rightText(), u"Read-only"_s);
    // The language switch is passed on to the import model as well.
    EXPECT_FALSE(view->state().exportInspection().isPolish());
}

TEST_F(MainViewTest, AppearanceSwitchRecoloursLiveAndIsStored)
{
    auto *switcher = view->topBar()->findChild<MNAppearanceSwitcher *>();
    ASSERT_TRUE(switcher);
    // Installs the theme so appearance changes reach the window; before any choice the window is
    // dark.
    MNThemeInstaller::install(*qApp, MNSettings::shared());
    EXPECT_EQ(MNTheme::appearanceOf(view.get()), MNTheme::Appearance::dark);
    // A click both stores the setting and recolours the existing view without rebuilding it.
    QTest::mouseClick(switcher->lightButton(), Qt::LeftButton);
    EXPECT_EQ(MNSettings::shared().appearance(), u"light"_s);
    EXPECT_EQ(MNTheme::appearanceOf(view.get()), MNTheme::Appearance::light);
    QTest::mouseClick(switcher->darkButton(), Qt::LeftButton);
    EXPECT_EQ(MNTheme::appearanceOf(view.get()), MNTheme::Appearance::dark);
}

TEST_F(MainViewTest, ToolsPageFollowsTheEnginePhase)
{
    QTest::mouseClick(view->topBar()->tab(Page::Tools), Qt::LeftButton);
    // The same label object is read before and after readiness, so its text must change in place.
    auto *phase = view->currentPage()->findChild<QLabel *>(u"mn-tools-engine-phase"_s);
    ASSERT_TRUE(phase);
    EXPECT_EQ(phase->text(), u"Tryb demonstracyjny"_s);
    engine.becomeReady();
    view->engineChanged();
    EXPECT_EQ(phase->text(), u"Przykładowe rozmowy są gotowe"_s);
}

TEST_F(MainViewTest, ImportButtonAndInformationButton)
{
    QTest::mouseClick(view->topBar()->importButton(), Qt::LeftButton);
    // The import button opens the counting panel substitute exactly once.
    EXPECT_EQ(panels.opened, 1);
    auto *info = view->topBar()->findChild<QWidget *>(u"mn-app-info-button"_s);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->toolTip(), u"O aplikacji i prywatność"_s);
    QTest::mouseClick(info, Qt::LeftButton);
    // The information button works through the shared flag; the sheet is presented once queued
    // events run.
    EXPECT_TRUE(infoFlag.value());
    mnDrainEvents();
    ASSERT_TRUE(view->presentedSheet());
    EXPECT_EQ(view->presentedSheet()->content()->objectName(), u"mn-app-information"_s);
    QTest::mouseClick(view->presentedSheet()->findChild<QPushButton *>(
                          u"mn-app-information-close-footer"_s),
                      Qt::LeftButton);
    mnDrainEvents();
    EXPECT_FALSE(infoFlag.value());
    EXPECT_FALSE(view->presentedSheet());

    // Setting the flag from outside also presents the sheet, so the flag drives the sheet both
    // ways.
    infoFlag.setValue(true);
    mnDrainEvents();
    ASSERT_TRUE(view->presentedSheet());
    QTest::keyClick(view->presentedSheet(), Qt::Key_Escape);
    mnDrainEvents();
    EXPECT_FALSE(infoFlag.value()) << "Escape closes the information sheet";
}

TEST_F(MainViewTest, CleanupPageScrollsAndSizesTheCatalogue)
{
    QTest::mouseClick(view->topBar()->tab(Page::Cleanup), Qt::LeftButton);
    auto *page = qobject_cast<MnemoraCleanupPage *>(view->currentPage());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->scrollArea()->objectName(), u"mn-cleanup-whole-page-scroll"_s);
    // Two sample values of the minimum-height rule: a page 900 high gives 770 and one 700 high
    // gives 620.
    EXPECT_EQ(MnemoraCleanupPage::catalogMinimumHeight(900), 770);
    EXPECT_EQ(MnemoraCleanupPage::catalogMinimumHeight(700), 620);
    mnDrainEvents();
    // After layout settles the catalogue's minimum follows the page's actual height.
    EXPECT_EQ(page->catalog()->minimumHeight(), MnemoraCleanupPage::catalogMinimumHeight(page->height()));
    EXPECT_TRUE(page->catalog()->cleanupEnabled());
    EXPECT_EQ(page->footer()->rightText(), u"Dane lokalne"_s);
}

TEST_F(MainViewTest, WelcomeImportLandsOnCleanupAndOpensTheChooserAfterTheSheet)
{
    MnemoraView fresh(engine, infoFlag);
    // Settings are reset after construction but before show, so the welcome is decided when the
    // window appears, not when it is built.
    mnResetWindowSettings();
    fresh.show();
    mnDrainEvents();
    ASSERT_TRUE(fresh.presentedSheet());
    EXPECT_EQ(fresh.presentedSheet()->content()->objectName(), u"mn-first-run-welcome"_s);
    QTest::keyClick(fresh.presentedSheet(), Qt::Key_Escape);
    mnDrainEvents();
    // Escape leaves the welcome open.
    ASSERT_TRUE(fresh.presentedSheet()) << "the welcome closes only through its choices";
    QTest::mouseClick(fresh.presentedSheet()->findChild<QPushButton *>(u"mn-first-run-import"_s),
                      Qt::LeftButton);
    // The file chooser is not opened by the click itself; it opens only after the sheet has been
    // dismissed and queued events have run.
    EXPECT_EQ(panels.opened, 0);
    mnDrainEvents();
    EXPECT_FALSE(fresh.presentedSheet());
    EXPECT_TRUE(qobject_cast<MnemoraCleanupPage *>(fresh.currentPage()));
    EXPECT_EQ(panels.opened, 1);
}

TEST_F(MainViewTest, ImportErrorShowsTheAlertWithTheTextVerbatim)
{
    view->state().setLang(MnemoraLanguage::en);
    // The text holds a %1 placeholder and HTML markup, and the alert must carry it unchanged.
    view->state().exportInspection().setImportError(u"%1 <b>raw</b>"_s);
    mnDrainEvents();
    mnDrainEvents();
    ASSERT_EQ(alerts.asked.size(), 1);
    EXPECT_EQ(alerts.asked.first().title, u"Import failed"_s);
    EXPECT_EQ(alerts.asked.first().message, u"%1 <b>raw</b>"_s);
    EXPECT_EQ(alerts.asked.first().buttons, QStringList{u"OK"_s});
    // SilentAlerts answers at once, so by now the window has confirmed the alert and the error is
    // cleared.
    EXPECT_FALSE(view->state().exportInspection().importError().has_value());
}

namespace {

// Runs read() on the first visible dialog of type T, then closes it.
template <typename T>
void readThenClose(std::function<void(T *)> read)
{
    // The chooser is modal and its call blocks, so a timer polling every 20 ms finds it from
    // inside the dialog's own event loop.
    auto *timer = new QTimer;
    timer->setInterval(20);
    // The timer is the connection's context, so the lambda goes away together with the timer.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, read] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<T *>(widget); dialog && dialog->isVisible()) {
                // Stopped before reading so the timeout cannot fire again while read runs.
                timer->stop();
                timer->deleteLater();
                read(dialog);
                // Rejecting ends the dialog's loop, which lets the blocking chooser call return.
                dialog->reject();
                return;
            }
        }
    });
    timer->start();
}

QString dialogButtonText(QFileDialog *dialog, QDialogButtonBox::StandardButton which)
{
    auto *box = dialog->findChild<QDialogButtonBox *>();
    // Returns the button text with mnemonic & markers removed, or an empty string if there is no
    // button box or no such button.
    return box && box->button(which) ? box->button(which)->text().remove(u'&') : QString();
}

} // namespace

// Qt's own texts in the file panel and in message boxes follow the window's language
// (mnemonic markers aside).
TEST_F(MainViewTest, QtsOwnDialogTextsFollowTheWindowsLanguage)
{
    // Removes the counting substitute so chooseFiles shows a real QFileDialog with Qt's own texts.
    MNPlatformServices::setPanelsForTests(nullptr);
    // Polish, then English, then Polish again, so the texts must follow switches in both
    // directions.
    const struct { MnemoraLanguage lang; const char16_t *lookIn, *open, *cancel, *messageCancel, *yes; } cases[] = {
        {MnemoraLanguage::pl, u"Szukaj w:", u"Otwórz", u"Anuluj", u"Anuluj", u"Tak"},
        {MnemoraLanguage::en, u"Look in:", u"Open", u"Cancel", u"Cancel", u"Yes"},
        {MnemoraLanguage::pl, u"Szukaj w:", u"Otwórz", u"Anuluj", u"Anuluj", u"Tak"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lang.isPL() ? "pl" : "en");
        view->state().setLang(c.lang);
        QString lookIn, open, cancel;
        readThenClose<QFileDialog>([&](QFileDialog *dialog) {
            lookIn = dialog->findChild<QLabel *>(u"lookInLabel"_s)->text();
            open = dialogButtonText(dialog, QDialogButtonBox::Open);
            cancel = dialogButtonText(dialog, QDialogButtonBox::Cancel);
        });
        // Blocks until readThenClose has read the dialog and rejected it.
        MNPlatformServices::panels().chooseFiles(view.get(), MNOpenPanelOptions{});
        EXPECT_EQ(lookIn, QString::fromUtf16(c.lookIn));
        EXPECT_EQ(open, QString::fromUtf16(c.open));
        EXPECT_EQ(cancel, QString::fromUtf16(c.cancel));

        // A message box built after the switch must also use the current language.
        QMessageBox box(QMessageBox::Question, u"t"_s, u"m"_s, QMessageBox::Yes | QMessageBox::Cancel, view.get());
        EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove(u'&'), QString::fromUtf16(c.messageCancel));
        EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove(u'&'), QString::fromUtf16(c.yes));
    }
    // Ends in English so later tests do not inherit a Polish window.
    view->state().setLang(MnemoraLanguage::en);
}
