/*
 * Drives a real MnemoraView over a fixture archive and checks its two catalogue pages,
 * Conversations and Cleanup. The fixture empties the data folder, writes 120 conversations for
 * each of three providers, then builds and shows the window. Each test switches pages through the
 * top bar's tabs and reaches the shown catalogue through catalog(). Together the tests cover theme
 * and language combinations with screenshots, check that the catalogue object keeps its filter,
 * selection and service connection across a language change and an engine change, and check that
 * fixed texts fit the widths they are drawn in.
 */
#include "app/MNCatalogFooter.h"
#include "app/MNNavigationTab.h"
#include "app/MNSharedFlag.h"
#include "app/MNWindowTestSupport.h"
#include "app/MnemoraCleanupPage.h"
#include "app/MnemoraConversationsPage.h"
#include "app/MnemoraTopBar.h"
#include "app/MnemoraView.h"
#include "catalog/MNCatalogListColumn.h"
#include "catalog/MNCatalogListModel.h"
#include "catalog/MNCatalogRowDelegate.h"
#include "catalog/MnemoraRealCatalogState.h"
#include "catalog/MnemoraRealCatalogView.h"
#include "platform/MNDataPaths.h"
#include "support/MNArchiveFixture.h"
#include "support/MNTestEnvironment.h"
#include "ui/MNExactSegmentButton.h"
#include "ui/MNFonts.h"
#include "ui/MNTheme.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using Page = MnemoraWindowState::Page;

namespace {

// The two catalogue pages in a real main window over a fixture archive of all
// three providers in the program's data folder.
class MnemoraCatalogPagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Settings are reset and the welcome flag set before the view is created. The data folder
        // is then emptied, so the archive holds only what this fixture writes.
        mnResetWindowSettings();
        MNSettings::shared().setFlag(MNSettings::Key::FirstRunWelcomeSeen, true);
        QDir(MNDataPaths::dataFolder()).removeRecursively();
        MNArchiveFixture archive(MNDataPaths::archiveDatabasePath());
        archive.begin();
        // Each round adds three conversations, one per id form, so 120 rounds give the 360 entries
        // the first test expects. Every conversation gets one user message whose text carries its
        // number.
        for (int n = 0; n < 120; ++n) {
            const QString number = QString::number(n);
            const QStringList ids{u"gpt-"_s + number, u"mn:claude:"_s + number, u"mn:gemini:"_s + number};
            for (const QString &id : ids) {
                // The title carries the round number and the provider that
                // MNArchiveFixture::providerOf derives from the id.
                archive.addConversation(id, u"Rozmowa "_s + number + u" (" + MNArchiveFixture::providerOf(id) + u')');
                archive.addMessage(id, u"m"_s, std::nullopt, u"user"_s, u"Pytanie "_s + number);
            }
        }
        archive.commit();
        // The archive is committed before the view is built, so the catalogue it loads already
        // holds every conversation.
        view = std::make_unique<MnemoraView>(engine, infoFlag);
        view->resize(1280, 820);
        view->show();
        mnDrainEvents();
    }
    void TearDown() override
    {
        // The view is destroyed before the data folder it was built over is deleted. Settings are
        // then reset so the next test starts from defaults.
        view.reset();
        QDir(MNDataPaths::dataFolder()).removeRecursively();
        mnResetWindowSettings();
    }

    // Looks up the catalogue inside whichever page is current. findChild gives null when that page
    // holds none, which the tests check with ASSERT_TRUE before using it.
    MnemoraRealCatalogView *catalog() const { return view->currentPage()->findChild<MnemoraRealCatalogView *>(); }

    void save(const QString &name)
    {
        MNTestEnvironment::saveScreenshot(view.get(), name + u".png"_s);
    }

    // engine and infoFlag are declared before view, so they are constructed before the view that
    // is given them and destroyed after it.
    MNFakeEngine engine;
    MNSharedFlag infoFlag;
    std::unique_ptr<MnemoraView> view;
};

TEST_F(MnemoraCatalogPagesTest, BothPagesShowTheArchiveInBothLanguages)
{
    // Two appearances times two languages give four rounds, and each round saves one screenshot of
    // each page.
    for (auto appearance : {MNTheme::Appearance::dark, MNTheme::Appearance::light}) {
        MNTheme::setWindowAppearance(view.get(), appearance);
        const QString suffix = appearance == MNTheme::Appearance::dark ? u"dark"_s : u"light"_s;
        for (MnemoraLanguage language : {MnemoraLanguage::pl, MnemoraLanguage::en}) {
            view->state().setLang(language);
            QTest::mouseClick(view->topBar()->tab(Page::Conversations), Qt::LeftButton);
            mnDrainEvents();
            ASSERT_TRUE(qobject_cast<MnemoraConversationsPage *>(view->currentPage()));
            ASSERT_TRUE(catalog());
            // The Conversations page shows the catalogue with cleanup off. The 360 entries are 120
            // rounds times three providers, while the list model is expected to hold 60
            // conversation rows.
            EXPECT_FALSE(catalog()->cleanupEnabled());
            EXPECT_TRUE(catalog()->state().loaded());
            EXPECT_EQ(catalog()->state().entries().size(), 360);
            EXPECT_EQ(catalog()->listColumn()->listModel()->conversationRows(), 60);
            EXPECT_EQ(catalog()->language(), language);
            save(u"page-conversations-"_s + language.rawValue() + u'-' + suffix);

            QTest::mouseClick(view->topBar()->tab(Page::Cleanup), Qt::LeftButton);
            mnDrainEvents();
            ASSERT_TRUE(qobject_cast<MnemoraCleanupPage *>(view->currentPage()));
            ASSERT_TRUE(catalog()->cleanupEnabled());
            // The Cleanup page's counts label must list all 360 as active, with none hidden or
            // trashed, worded in the current language.
            auto *counts = catalog()->findChild<QLabel *>(u"mn-cleanup-counts"_s);
            ASSERT_TRUE(counts);
            EXPECT_EQ(counts->text(), language.isPL() ? u"Aktywne: 360 · Ukryte: 0 · Kosz: 0"_s
                                                      : u"Active: 360 · Hidden: 0 · Trash: 0"_s);
            save(u"page-cleanup-"_s + language.rawValue() + u'-' + suffix);
        }
    }
}

TEST_F(MnemoraCatalogPagesTest, TheShownCatalogueFollowsALanguageChangeAndKeepsItsState)
{
    // The catalogue shown at startup is changed before the language changes: it is filtered to one
    // provider and its first filtered entry is selected.
    MnemoraRealCatalogView *shown = catalog();
    ASSERT_TRUE(shown);
    shown->state().setProviderFilter(u"claude"_s);
    shown->state().selectConversation(shown->state().filteredEntry(0));
    view->state().setLang(MnemoraLanguage::en);
    mnDrainEvents();
    // The same object must still be shown, so the change reached the existing catalogue rather
    // than a rebuilt one, and its filter and selection survived.
    ASSERT_EQ(catalog(), shown);
    EXPECT_EQ(shown->language(), MnemoraLanguage::en);
    EXPECT_EQ(shown->state().providerFilter(), u"claude"_s);
    EXPECT_TRUE(shown->state().selectedConversation());

    // Once the fake engine reports ready with port 41000 and token "tok", engineChanged must hand
    // that connection to the catalogue without clearing its filter.
    engine.becomeReady(41000, u"tok"_s);
    view->engineChanged();
    mnDrainEvents();
    EXPECT_EQ(shown->attachmentConnection(), (MNServiceConnection{41000, u"tok"_s}));
    EXPECT_EQ(shown->state().providerFilter(), u"claude"_s);
}

} // namespace

// At the window's default size no fixed text of the catalogue column is cut, in
// either language: the provider and state segments, the search placeholder and
// the rows' information lines (titles are data and may be shortened).
TEST_F(MnemoraCatalogPagesTest, NoFixedTextIsCutAtTheDefaultWindowSize)
{
    // The window is resized to 1440×790 first. Each language and page pair then gets a trace
    // naming it, so a failure shows which of the four rounds it came from.
    view->resize(1440, 790);
    for (MnemoraLanguage language : {MnemoraLanguage::pl, MnemoraLanguage::en}) {
        for (Page page : {Page::Conversations, Page::Cleanup}) {
            SCOPED_TRACE(QString(language.rawValue() + (page == Page::Cleanup ? u" cleanup"_s : u" conversations"_s)).toStdString());
            view->state().setLang(language);
            QTest::mouseClick(view->topBar()->tab(page), Qt::LeftButton);
            mnDrainEvents();
            MnemoraRealCatalogView *shown = catalog();
            ASSERT_TRUE(shown && shown->state().loaded());
            MNCatalogListColumn *column = shown->listColumn();

            for (const MNExactSegmentButton *segment : column->findChildren<MNExactSegmentButton *>()) {
                // Each segment's text, measured in the DemiBold system font, must fit inside the
                // button once its horizontal padding is taken off both sides.
                const QFontMetricsF bold(MNFonts::system(MNFonts::systemPixelSize, QFont::DemiBold));
                EXPECT_GE(segment->width() - 2 * MNExactSegmentButton::horizontalPadding,
                          bold.horizontalAdvance(segment->text()))
                    << segment->text().toStdString();
            }

            const auto *field = column->findChild<QLineEdit *>(u"mn-catalog-search"_s);
            QStyleOptionFrame option;
            option.initFrom(field);
            // The placeholder must fit in the line edit's contents rectangle from the style, less
            // 2 pixels on each side.
            const QRect text = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
            EXPECT_GE(text.width() - 2 * 2, QFontMetricsF(field->font()).horizontalAdvance(field->placeholderText()))
                << field->placeholderText().toStdString();

            // A row's information line: badge and pieces 10 apart, in the card's
            // padding (8 and 5 more on the leading side), after the check box.
            QListView *list = column->listView();
            const QFontMetricsF info(MNFonts::style(MNFonts::Style::caption2));
            // The row card spans the viewport less one pixel. On the Cleanup page the check box is
            // taken off as well, along with 2 pixels before it and 10 after it.
            const int card = list->viewport()->width() - 1
                             - (page == Page::Cleanup ? 2 + MNCatalogRowDelegate::checkBoxSize + 10 : 0);
            for (int row = 0; row < column->listModel()->conversationRows(); ++row) {
                const QModelIndex index = column->listModel()->index(row);
                QStringList pieces{index.data(MNCatalogListModel::BadgeRole).toString()};
                pieces += index.data(MNCatalogListModel::InfoRole).toStringList();
                // A line's width is the advance of each piece plus 10 per gap. For example, a
                // badge and two info pieces make 3 pieces and 20 pixels of gaps.
                qreal line = 10.0 * (pieces.size() - 1);
                for (const QString &piece : pieces)
                    line += info.horizontalAdvance(piece);
                ASSERT_LE(line, card - 2 * 8 - 5) << pieces.join(u' ').toStdString();
            }
            // Screenshots are written only when MNEMORA_SCREENSHOTS names a folder.
            if (const QString shots = qEnvironmentVariable("MNEMORA_SCREENSHOTS"); !shots.isEmpty())
                view->grab().save(shots + u"/default-size-"_s + language.rawValue()
                                  + (page == Page::Cleanup ? u"-cleanup.png"_s : u"-conversations.png"_s));
        }
    }
}
