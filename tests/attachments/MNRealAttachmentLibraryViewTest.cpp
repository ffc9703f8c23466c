/*
 * Drives the attachment library page through its widgets, found by object name, in two fixtures.
 * LibraryViewServiceTest runs the page against a local attachment service built from a JSON spec.
 * It waits on the model's loading and saving flags, then checks tab counts, card names, labels and
 * notices. LibraryViewTest swaps the model's transport for MNFakeLibraryTransport and answers each
 * request by hand, so it can check exactly what is asked, when, and what shows before, during and
 * after a reply. Confirmations go through MNPlannedAlerts: setting planned picks the button to
 * press, asked records every question put, and with nothing planned a question ends cancelled.
 */
#include "attachments/MNRealAttachmentLibraryView.h"

#include "attachments/MNAssetThumbnail.h"
#include "attachments/MNLibraryAssetCard.h"
#include "attachments/MNLibraryGrid.h"
#include "attachments/MNLibraryPreview.h"
#include "attachments/MNLibrarySectionTab.h"
#include "attachments/MNPDFAssetThumbnail.h"
#include "attachments/MNPDFInMemoryPreview.h"
#include "support/MNPDFBombs.h"
#include "attachments/MNRealAttachmentLibraryModel.h"
#include "ui/MNFonts.h"
#include "ui/MNInnerButtonStyle.h"
#include "ui/MNInnerButtonTreatment.h"
#include "ui/MNSymbolView.h"
#include "ui/MNTheme.h"

#include "MNCountingProxy.h"
#include "MNLibraryTestSupport.h"
#include "MNLibraryViewSupport.h"
#include "support/MNAttachmentService.h"
#include "support/MNTestEnvironment.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QScopeGuard>
#include <QStyle>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace MNLibraryTestData;
using View = MNRealAttachmentLibraryView;

namespace {

// A connection for the hand-answered tests; no server listens on it, and the fake transport only
// records the port and token it is given.
const MNServiceConnection fakeService{4321, u"token"_s};

template <typename T>
T *child(const QWidget *parent, const QString &name)
{
    // findChild searches the whole subtree, so a name resolves inside nested layouts and cards.
    // The result is null when nothing of that type carries the name.
    return parent->findChild<T *>(name);
}

QLabel *label(const QWidget *parent, const QString &name)
{
    // Same lookup, fixed to QLabel, for the many text checks.
    return child<QLabel>(parent, name);
}

QPushButton *pushButton(const QWidget *parent, const QString &name)
{
    // Same lookup, fixed to QPushButton; a button of another class under the name gives null.
    return child<QPushButton>(parent, name);
}

bool shown(const QWidget *widget)
{
    // Takes null so that a widget that was never built reads as not shown instead of crashing the
    // check.
    return widget && widget->isVisible();
}

QList<MNLibraryAssetCard *> cards(const View &view)
{
    // The grid hands out plain QWidget pointers; the static cast holds only while the grid
    // contains nothing but asset cards.
    QList<MNLibraryAssetCard *> result;
    for (QWidget *card : view.grid()->cards())
        result.append(static_cast<MNLibraryAssetCard *>(card));
    return result;
}

QStringList cardNames(const View &view)
{
    // Names in grid order, so the expected lists spell out the page's sort order.
    QStringList names;
    for (MNLibraryAssetCard *card : cards(view))
        names.append(card->entry().name);
    return names;
}

MNLibraryAssetCard *cardNamed(const View &view, const QString &name)
{
    // Returns the first card with that entry name, or null, which callers assert on before they
    // touch the card.
    for (MNLibraryAssetCard *card : cards(view)) {
        if (card->entry().name == name)
            return card;
    }
    return nullptr;
}

QList<qint64> tabCounts(const View &view)
{
    // Counts in a fixed order (linked, unassigned, skipped, trash), the order every expected list
    // in the tests uses.
    QList<qint64> counts;
    for (const QString &section : {u"linked"_s, u"unassigned"_s, u"skipped"_s, u"trash"_s})
        counts.append(child<MNLibrarySectionTab>(&view, u"mn-library-tab-"_s + section)->count());
    return counts;
}

void click(QWidget *widget)
{
    // ASSERT inside a void helper only leaves the helper. The failure is still recorded, so
    // clicking a missing or disabled control fails the test instead of silently doing nothing.
    ASSERT_TRUE(widget);
    ASSERT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
    // The click lands on the widget's centre, as a user's would, so hit-testing inside the widget
    // decides what it does.
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Lets the queued redraw of the page run.
void settleDrawing()
{
    // A second pass handles the events the first pass posts, such as a layout change that
    // schedules a repaint.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void grab(QWidget *widget, const QString &name)
{
    // Saves under the given name with a .png suffix, wherever the test environment keeps
    // screenshots.
    MNTestEnvironment::saveScreenshot(widget, name + u".png"_s);
}

// The page against the real local service over a built attachment store.
class LibraryViewServiceTest : public ::testing::Test
{
protected:
    // Three conversations and eight entries. Linked: alpha (c1), beta (c1, c2), report (c2) and
    // manual.png (a manual link to c3). Unassigned: notes and orphan. Skipped: one. Trash:
    // old.png. That is why the first expected tab counts are {4, 2, 1, 1}.
    static QByteArray walkSpec()
    {
        using namespace MNLibrarySpec;
        // A skipped entry carries a reason and a size but no format or conversations, so it is
        // listed only in the skipped section.
        QJsonObject skipped{{u"name"_s, u"big scan.pdf"_s}, {u"skipped"_s, u"file_size_limit"_s},
                            {u"size_bytes"_s, 13000000}};
        QJsonObject trashed = entry(u"old.png"_s, u"png"_s, 6, {u"c1"_s});
        trashed.insert(u"trashed"_s, true);
        QJsonObject manual = entry(u"manual.png"_s, u"png"_s, 7);
        manual.insert(u"manual"_s, u"c3"_s);
        return spec({conversation(u"c1"_s, u"Alpha trip"_s), conversation(u"c2"_s, u"Budget plan"_s),
                     conversation(u"c3"_s, u"Zebra notes"_s)},
                    {entry(u"alpha.png"_s, u"png"_s, 1, {u"c1"_s}),
                     entry(u"beta.jpg"_s, u"jpeg"_s, 2, {u"c1"_s, u"c2"_s}),
                     entry(u"report.pdf"_s, u"pdf"_s, 3, {u"c2"_s}), entry(u"notes.txt"_s, u"text"_s, 4),
                     entry(u"orphan.png"_s, u"png"_s, 5), skipped, trashed, manual});
    }

    bool settle(const View &view)
    {
        // Waits up to 20 seconds for both a list load and a save to finish, since an action can
        // start a save and then a reload.
        const bool done = QTest::qWaitFor(
            [&] { return !view.model().loading() && !view.model().saving(); }, 20000);
        // Drawing is settled even on timeout, and the result goes back so callers can ASSERT and
        // stop instead of checking a half-loaded page.
        settleDrawing();
        return done;
    }

    // One per test, so planned answers and recorded questions never leak between tests.
    MNPlannedAlerts alerts;
};

} // namespace

// Walks one session through every section with the first argument false, which gives English
// texts; each step checks the counts the service reports back.
TEST_F(LibraryViewServiceTest, SectionsSelectionTrashRestorePurgeLinksAndSearch)
{
    // The service is built from the spec before the view, and isReady guards against testing an
    // empty page when it failed to start.
    MNAttachmentService service(walkSpec());
    ASSERT_TRUE(service.isReady());
    View view(false, service.connection());
    view.resize(1100, 800);
    view.show();
    ASSERT_TRUE(settle(view));
    // Linked cards come in name order: alpha, beta, manual, report.
    EXPECT_EQ(tabCounts(view), (QList<qint64>{4, 2, 1, 1}));
    EXPECT_EQ(cardNames(view), (QStringList{u"alpha.png"_s, u"beta.jpg"_s, u"manual.png"_s, u"report.pdf"_s}));
    EXPECT_EQ(label(&view, u"mn-library-pager-section"_s)->text(), u"In conversations: 4"_s);
    EXPECT_EQ(label(&view, u"mn-library-page-line"_s)->text(), u"Page 1 of 1"_s);
    // The range line reads first–last / total: entries 1 to 4 of 4 on the one page.
    EXPECT_EQ(label(&view, u"mn-library-range-line"_s)->text(), u"1\u20134 / 4"_s);
    grab(&view, u"linked-en"_s);

    // Select visible, then move one entry to the trash.
    click(pushButton(&view, u"mn-library-select-visible"_s));
    settleDrawing();
    // Select-visible ticks all four linked cards; clearing then leaves nothing, which disables
    // remove.
    EXPECT_EQ(label(&view, u"mn-library-selected-count"_s)->text(), u"Selected: 4"_s);
    click(pushButton(&view, u"mn-library-clear-selection"_s));
    settleDrawing();
    EXPECT_EQ(label(&view, u"mn-library-selected-count"_s)->text(), u"Selected: 0"_s);
    EXPECT_FALSE(pushButton(&view, u"mn-library-remove-selected"_s)->isEnabled());
    // Ticking alpha alone makes the trash question count one.
    click(child<QCheckBox>(cardNamed(view, u"alpha.png"_s), u"mn-library-card-check"_s));
    settleDrawing();
    // Index 0 is the action button (see the button order in ConfirmationsCarryTheirTextsAndRoles),
    // so the planned answer confirms the move.
    alerts.planned = {0};
    click(pushButton(&view, u"mn-library-remove-selected"_s));
    ASSERT_EQ(alerts.asked.size(), 1);
    EXPECT_EQ(alerts.asked.at(0).title, u"Move 1 attachments to trash?"_s);
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(label(&view, u"mn-library-notice"_s)->text(), u"Attachment trash updated."_s);
    // Alpha leaves linked (4 to 3) and joins old.png in trash (1 to 2).
    EXPECT_EQ(tabCounts(view), (QList<qint64>{3, 2, 1, 2}));

    // Restore one from the trash, then delete the other for good.
    click(child<MNLibrarySectionTab>(&view, u"mn-library-tab-trash"_s));
    // In trash the toolbar trades remove for restore, and alpha sorts before old.png.
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(cardNames(view), (QStringList{u"alpha.png"_s, u"old.png"_s}));
    EXPECT_TRUE(shown(pushButton(&view, u"mn-library-restore-selected"_s)));
    EXPECT_FALSE(shown(pushButton(&view, u"mn-library-remove-selected"_s)));
    click(child<QCheckBox>(cardNamed(view, u"alpha.png"_s), u"mn-library-card-check"_s));
    settleDrawing();
    alerts.planned = {0};
    click(pushButton(&view, u"mn-library-restore-selected"_s));
    EXPECT_EQ(alerts.asked.constLast().title, u"Restore 1 attachments?"_s);
    ASSERT_TRUE(settle(view));
    // Restoring alpha returns the counts to where they started.
    EXPECT_EQ(tabCounts(view), (QList<qint64>{4, 2, 1, 1}));
    // Only old.png is left in trash, so select-visible picks one and the purge question says 1.
    click(pushButton(&view, u"mn-library-select-visible"_s));
    settleDrawing();
    alerts.planned = {0};
    click(pushButton(&view, u"mn-library-delete-selected"_s));
    EXPECT_EQ(alerts.asked.constLast().title, u"Permanently delete 1 selected attachments?"_s);
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(label(&view, u"mn-library-notice"_s)->text(),
              u"Selected files permanently removed from the local library."_s);
    // With trash at 0 the page shows its empty state and the generic text.
    EXPECT_EQ(tabCounts(view), (QList<qint64>{4, 2, 1, 0}));
    EXPECT_TRUE(shown(child<QWidget>(&view, u"mn-library-empty"_s)));
    EXPECT_EQ(label(&view, u"mn-library-empty-text"_s)->text(), u"No items"_s);

    // Link an unassigned file through the chooser.
    click(child<MNLibrarySectionTab>(&view, u"mn-library-tab-unassigned"_s));
    // Unassigned holds notes.txt and orphan.png, in name order.
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(cardNames(view), (QStringList{u"notes.txt"_s, u"orphan.png"_s}));
    click(pushButton(cardNamed(view, u"orphan.png"_s), u"mn-library-card-assign"_s));
    // The chooser opens as the view's sheet; its list fills from the service after it opens, hence
    // the waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.sheet() && view.sheet()->isVisible(); }, 5000));
    QWidget *chooser = view.sheet();
    auto *list = child<QListView>(chooser, u"mn-library-chooser-list"_s);
    // Three rows, one for each conversation in the spec.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == 3; }, 10000));
    // Assign waits until a row is picked.
    EXPECT_FALSE(pushButton(chooser, u"mn-library-chooser-assign"_s)->isEnabled());
    // Lower-case "budget" still leaves the single row for the conversation titled "Budget plan".
    QTest::keyClicks(child<QLineEdit>(chooser, u"mn-library-chooser-search"_s), u"budget"_s);
    ASSERT_EQ(list->model()->rowCount(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    settleDrawing();
    alerts.planned = {0};
    click(pushButton(chooser, u"mn-library-chooser-assign"_s));
    EXPECT_EQ(alerts.asked.constLast().title, u"Assign this file to the chosen conversation?"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.sheet(); }, 5000));
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(label(&view, u"mn-library-notice"_s)->text(), u"Change saved. You can undo it."_s);
    // Orphan moves from unassigned (2 to 1) to linked (4 to 5).
    EXPECT_EQ(tabCounts(view), (QList<qint64>{5, 1, 1, 0}));

    // Undo that link from the linked section.
    click(child<MNLibrarySectionTab>(&view, u"mn-library-tab-linked"_s));
    // The newly linked orphan shows one link and an undo button, since its link is a manual one.
    ASSERT_TRUE(settle(view));
    MNLibraryAssetCard *linked = cardNamed(view, u"orphan.png"_s);
    ASSERT_TRUE(linked);
    EXPECT_EQ(label(linked, u"mn-library-card-line"_s)->text(), u"Links: 1"_s);
    alerts.planned = {0};
    click(pushButton(linked, u"mn-library-card-undo"_s));
    EXPECT_EQ(alerts.asked.constLast().title, u"Undo the manual link?"_s);
    ASSERT_TRUE(settle(view));
    // The undo puts orphan back in unassigned, giving the counts from before the link.
    EXPECT_EQ(tabCounts(view), (QList<qint64>{4, 2, 1, 0}));

    // A search narrows every section; clearing it brings them back.
    auto *search = child<QLineEdit>(&view, u"mn-library-search"_s);
    // Upper-case input: the match found alpha.png, so letter case does not block it.
    QTest::keyClicks(search, u"ALPHA"_s);
    settleDrawing();
    EXPECT_EQ(tabCounts(view), (QList<qint64>{4, 2, 1, 0}));  // typing alone sends nothing
    EXPECT_TRUE(shown(child<QToolButton>(&view, u"mn-library-search-clear"_s)));
    // Return sends the search; the reply narrows every tab's count, not just the open section's.
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(cardNames(view), (QStringList{u"alpha.png"_s}));
    EXPECT_EQ(tabCounts(view), (QList<qint64>{1, 0, 0, 0}));
    // The clear button empties the field, hides itself and reloads with no filter.
    click(child<QToolButton>(&view, u"mn-library-search-clear"_s));
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(search->text(), u""_s);
    EXPECT_FALSE(shown(child<QToolButton>(&view, u"mn-library-search-clear"_s)));
    EXPECT_EQ(tabCounts(view), (QList<qint64>{4, 2, 1, 0}));
}

// One hundred linked entries, shown with the first argument true, so Polish texts until the
// language is switched.
TEST_F(LibraryViewServiceTest, PagingAndPageEntry)
{
    using namespace MNLibrarySpec;
    QJsonArray entries;
    // Zero-padded names (file 000 to file 099) make name order match number order, so page
    // boundaries fall at known files.
    for (int i = 0; i < 100; ++i)
        entries.append(entry(u"file %1.txt"_s.arg(i, 3, 10, QChar(u'0')), u"text"_s, i, {u"c1"_s}));
    MNAttachmentService service(spec({conversation(u"c1"_s, u"One"_s)}, entries));
    ASSERT_TRUE(service.isReady());
    View view(true, service.connection());
    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(settle(view));
    // At 48 entries a page, 100 entries make three pages: 48, 48 and 4.
    EXPECT_EQ(label(&view, u"mn-library-page-line"_s)->text(), u"Strona 1 z 3"_s);
    EXPECT_EQ(label(&view, u"mn-library-range-line"_s)->text(), u"1\u201348 / 100"_s);
    // Previous is disabled on the first page.
    EXPECT_FALSE(pushButton(&view, u"mn-library-previous"_s)->isEnabled());
    // Only the cards the view reaches are built.
    EXPECT_LT(view.grid()->builtCount(), 48);
    // The grid builds cards lazily, only as the viewport reaches them, so fewer than the page's 48
    // exist right after load.
    EXPECT_GT(view.grid()->builtCount(), 0);

    click(pushButton(&view, u"mn-library-next"_s));
    ASSERT_TRUE(settle(view));
    // Page 2 starts at the 49th entry, which is file 048.
    EXPECT_EQ(cards(view).at(0)->entry().name, u"file 048.txt"_s);
    EXPECT_EQ(label(&view, u"mn-library-page-line"_s)->text(), u"Strona 2 z 3"_s);
    EXPECT_EQ(child<QLineEdit>(&view, u"mn-library-page-field"_s)->text(), u"2"_s);

    auto *field = child<QLineEdit>(&view, u"mn-library-page-field"_s);
    field->selectAll();
    // Surrounding spaces are trimmed: " 3 " is read as page 3, and the field then shows "3".
    QTest::keyClicks(field, u" 3 "_s);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(settle(view));
    // The last page holds entries 97 to 100, and next is disabled there.
    EXPECT_EQ(label(&view, u"mn-library-range-line"_s)->text(), u"97\u2013100 / 100"_s);
    EXPECT_EQ(field->text(), u"3"_s);
    EXPECT_FALSE(pushButton(&view, u"mn-library-next"_s)->isEnabled());

    field->selectAll();
    // Seven is past the last page. Go shows a range notice and leaves the field as typed, without
    // moving.
    QTest::keyClicks(field, u"7"_s);
    click(pushButton(&view, u"mn-library-go"_s));
    settleDrawing();
    EXPECT_EQ(label(&view, u"mn-library-notice"_s)->text(), u"Podaj numer strony od 1 do 3."_s);
    EXPECT_EQ(field->text(), u"7"_s);
    // Switching language rewrites the standing notice in English, so the notice is rebuilt from
    // its meaning, not kept as frozen text.
    view.setIsPL(false);
    settleDrawing();
    EXPECT_EQ(label(&view, u"mn-library-notice"_s)->text(), u"Enter a page number from 1 to 3."_s);
    // Previous counts from the page shown (3), not from the rejected 7, and lands on page 2.
    click(pushButton(&view, u"mn-library-previous"_s));
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(label(&view, u"mn-library-page-line"_s)->text(), u"Page 2 of 3"_s);
}

namespace {

// Every card of the page built and its thumbnail loaded: the grid is scrolled
// through to its end and back to `scroll`.
bool loadEveryCard(const View &view, int scroll)
{
    // Steps down half a viewport at a time. Each step is clamped to the bar's maximum, so the last
    // step sits exactly at the end and the break below fires.
    QScrollBar *bar = view.grid()->verticalScrollBar();
    for (int value = 0;; value += view.grid()->viewport()->height() / 2) {
        bar->setValue(std::min(value, bar->maximum()));
        // Cards count as seen when their geometry meets the rectangle from the bar's value down
        // one viewport height. Cards without a tile, or out of that rectangle, are not waited on.
        const bool loaded = QTest::qWaitFor([&] {
            const QList<MNLibraryAssetCard *> all = cards(view);
            return std::all_of(all.cbegin(), all.cend(), [&](MNLibraryAssetCard *card) {
                const QRect seen(0, bar->value(), view.grid()->viewport()->width(),
                                 view.grid()->viewport()->height());
                return !card->tile() || !card->geometry().intersects(seen) || card->tile()->hasSettled();
            });
        }, 20000);
        // A step that times out after 20 seconds ends the walk as a failure.
        if (!loaded)
            return false;
        if (bar->value() >= bar->maximum())
            break;
    }
    // The walk ends at the bottom, so the page is put back at the caller's scroll value before the
    // final check.
    bar->setValue(scroll);
    settleDrawing();
    // Every card built and the scroll held: the state later checks compare against.
    return view.grid()->builtCount() == view.grid()->count() && bar->value() == scroll;
}

QHash<QString, MNLibraryAssetCard *> cardsByID(const View &view)
{
    // Keyed by entry id, so before-and-after maps compare the card objects themselves, and a
    // rebuilt card shows up as a different pointer.
    QHash<QString, MNLibraryAssetCard *> byID;
    for (MNLibraryAssetCard *card : cards(view))
        byID.insert(card->entry().id, card);
    return byID;
}

} // namespace

// Thirty photos linked to c1 and one manual link to c2 give 31 linked cards. The three trashed
// photos and three loose files fill the other sections. A counting proxy sits between view and
// service to count requests by path.
TEST_F(LibraryViewServiceTest, ARefreshAndEachChangeKeepTheCardsThatStay)
{
    using namespace MNLibrarySpec;
    QJsonArray entries;
    for (int i = 1; i <= 30; ++i)
        entries.append(entry(u"photo %1.png"_s.arg(i, 2, 10, QChar(u'0')), u"png"_s, i, {u"c1"_s}));
    QJsonObject manual = entry(u"photo 31 manual.png"_s, u"png"_s, 31);
    manual.insert(u"manual"_s, u"c2"_s);
    entries.append(manual);
    for (int i = 1; i <= 3; ++i) {
        QJsonObject trashed = entry(u"trashed %1.png"_s.arg(i), u"png"_s, 40 + i, {u"c1"_s});
        trashed.insert(u"trashed"_s, true);
        entries.append(trashed);
        entries.append(entry(u"loose %1.png"_s.arg(i), u"png"_s, 50 + i));
    }
    MNAttachmentService service(
        spec({conversation(u"c1"_s, u"Holiday"_s), conversation(u"c2"_s, u"Budget"_s)}, entries));
    ASSERT_TRUE(service.isReady());
    // The view talks to the proxy's connection, so every request it makes is counted before
    // reaching the service.
    MNCountingProxy proxy(*service.connection());
    View view(false, proxy.connection());
    view.resize(1000, 640);
    view.show();
    ASSERT_TRUE(settle(view));
    ASSERT_EQ(view.grid()->count(), 31);
    // Half the maximum, checked to be above zero, so that keeping the scroll place is a real check
    // and not a trivial zero.
    const int scroll = view.grid()->verticalScrollBar()->maximum() / 2;
    ASSERT_GT(scroll, 0);
    ASSERT_TRUE(loadEveryCard(view, scroll));

    // What a reply must keep: the cards still listed, as they are, without a
    // fetch of their bytes, and the place the page is scrolled to.
    const auto keeps = [&](const QHash<QString, MNLibraryAssetCard *> &before, const QStringList &gone,
                           qsizetype images, int expectedScroll) {
        // Any tile that asked for its bytes has had its answer by then.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            // Tiles that never asked for bytes are not waited on; only an asked-for fetch must
            // finish before the request count is read.
            const QList<MNLibraryAssetCard *> all = cards(view);
            return std::all_of(all.cbegin(), all.cend(), [](MNLibraryAssetCard *card) {
                return !card->tile() || !card->tile()->requested() || card->tile()->hasSettled();
            });
        }, 20000));
        // Gone cards must be absent; every other card must be the very same object as before,
        // proving it was kept, not rebuilt.
        const QHash<QString, MNLibraryAssetCard *> after = cardsByID(view);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (gone.contains(it.key()))
                EXPECT_FALSE(after.contains(it.key())) << it.value()->entry().name.toStdString();
            else
                EXPECT_EQ(after.value(it.key()), it.value()) << it.value()->entry().name.toStdString();
        }
        // An unchanged image request count shows that no kept card fetched its bytes again.
        EXPECT_EQ(proxy.requestsFor("/api/attachment-image"), images);
        // Callers pass -1 where the page shrinks or changes, and the scroll position is then not
        // checked.
        if (expectedScroll >= 0)
            EXPECT_EQ(view.grid()->verticalScrollBar()->value(), expectedScroll);
    };
    const qsizetype images = proxy.requestsFor("/api/attachment-image");
    // Walking the whole page loaded each of the 31 tiles exactly once.
    EXPECT_EQ(images, 31);

    // Refresh of an unchanged page.
    auto before = cardsByID(view);
    // Refresh sends exactly one more list request and must change nothing else.
    const qsizetype lists = proxy.requestsFor("/api/library");
    click(pushButton(&view, u"mn-library-refresh"_s));
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(proxy.requestsFor("/api/library"), lists + 1);
    keeps(before, {}, images, scroll);

    // Trash: the entry goes, the rest stay; the image numbers follow their place.
    MNLibraryAssetCard *trashed = cardNamed(view, u"photo 02.png"_s);
    // Photo 02 is the second card, so its removal shifts every later card up one place.
    ASSERT_TRUE(trashed);
    const QString trashedID = trashed->entry().id;
    click(child<QCheckBox>(trashed, u"mn-library-card-check"_s));
    settleDrawing();
    alerts.planned = {0};
    click(pushButton(&view, u"mn-library-remove-selected"_s));
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(label(&view, u"mn-library-notice"_s)->text(), u"Attachment trash updated."_s);
    keeps(before, {trashedID}, images, scroll);
    // Photo 03 was third and is now second, so its tile now reads "Image 2" while staying the same
    // object.
    auto *third = qobject_cast<MNAssetThumbnail *>(cardNamed(view, u"photo 03.png"_s)->tile());
    ASSERT_TRUE(third);
    EXPECT_EQ(third->label(), u"Image 2"_s);

    // Undo of the manual link: the entry leaves the section.
    before = cardsByID(view);
    // The manual link's card leaves linked after the undo; the scroll position is not checked
    // here.
    MNLibraryAssetCard *manualCard = cardNamed(view, u"photo 31 manual.png"_s);
    ASSERT_TRUE(manualCard);
    alerts.planned = {0};
    click(pushButton(manualCard, u"mn-library-card-undo"_s));
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(label(&view, u"mn-library-notice"_s)->text(), u"Change saved. You can undo it."_s);
    keeps(before, {before.key(manualCard)}, images, -1);

    // In the trash: restore one, purge another.
    click(child<MNLibrarySectionTab>(&view, u"mn-library-tab-trash"_s));
    // Trash now holds the three trashed photos and photo 02, so walking it costs four new image
    // requests.
    ASSERT_TRUE(settle(view));
    ASSERT_TRUE(loadEveryCard(view, 0));
    const qsizetype trashImages = proxy.requestsFor("/api/attachment-image");
    EXPECT_EQ(trashImages, images + 4);
    // Restore and purge each remove one card from trash and must leave the others untouched, with
    // no new fetch.
    for (const auto &[name, button] : {std::pair{u"trashed 1.png"_s, u"mn-library-restore-selected"_s},
                                       std::pair{u"trashed 2.png"_s, u"mn-library-delete-selected"_s}}) {
        SCOPED_TRACE(name.toStdString());
        before = cardsByID(view);
        MNLibraryAssetCard *card = cardNamed(view, name);
        ASSERT_TRUE(card);
        click(child<QCheckBox>(card, u"mn-library-card-check"_s));
        settleDrawing();
        alerts.planned = {0};
        click(pushButton(&view, button));
        ASSERT_TRUE(settle(view));
        keeps(before, {before.key(card)}, trashImages, -1);
    }

    // Unassigned: link one through the chooser.
    click(child<MNLibrarySectionTab>(&view, u"mn-library-tab-unassigned"_s));
    // Walked again so all four unassigned tiles have their images before the count is taken.
    ASSERT_TRUE(settle(view));
    ASSERT_TRUE(loadEveryCard(view, 0));
    const qsizetype looseImages = proxy.requestsFor("/api/attachment-image");
    before = cardsByID(view);
    ASSERT_EQ(before.size(), 4);  // the three loose files and the one the undo freed
    MNLibraryAssetCard *loose = cardNamed(view, u"loose 1.png"_s);
    click(pushButton(loose, u"mn-library-card-assign"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.sheet() && view.sheet()->isVisible(); }, 5000));
    auto *list = child<QListView>(view.sheet(), u"mn-library-chooser-list"_s);
    // Two rows, one for each conversation in this spec.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == 2; }, 10000));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    settleDrawing();
    alerts.planned = {0};
    click(pushButton(view.sheet(), u"mn-library-chooser-assign"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.sheet(); }, 5000));
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(label(&view, u"mn-library-notice"_s)->text(), u"Change saved. You can undo it."_s);
    // Only the linked file leaves; the other three unassigned cards stay as they were.
    keeps(before, {before.key(loose)}, looseImages, -1);

    // A new section brings new cards, and the top of the page.
    click(child<MNLibrarySectionTab>(&view, u"mn-library-tab-linked"_s));
    // Switching section resets the scroll to the top and builds fresh cards, whose tiles fetch
    // their images anew.
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.grid()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return proxy.requestsFor("/api/attachment-image") > looseImages; }, 10000));
}

// Opens an image and a PDF from their cards' tiles, each in a sheet holding an MNLibraryPreview.
TEST_F(LibraryViewServiceTest, PreviewsOpenImagesAndPDFs)
{
    MNAttachmentService service(walkSpec());
    ASSERT_TRUE(service.isReady());
    View view(false, service.connection());
    view.resize(1100, 800);
    view.show();
    ASSERT_TRUE(settle(view));

    for (const QString &name : {u"alpha.png"_s, u"report.pdf"_s}) {
        SCOPED_TRACE(name.toStdString());
        MNLibraryAssetCard *card = cardNamed(view, name);
        ASSERT_TRUE(card && card->tile());
        click(card->tile());
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.sheet() && view.sheet()->isVisible(); }, 5000));
        auto *preview = view.sheet()->findChild<MNLibraryPreview *>();
        ASSERT_TRUE(preview);
        // While the preview is open the model names the previewed entry; closing clears it.
        EXPECT_EQ(view.model().previewAsset(), card->entry());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->loading(); }, 15000));
        // A PDF ends with its bytes held and an in-memory PDF widget shown; an image ends with a
        // decoded picture.
        if (name.endsWith(u".pdf"_s)) {
            EXPECT_TRUE(preview->pdf());
            EXPECT_TRUE(QTest::qWaitFor([&] { return shown(preview->findChild<MNPDFInMemoryPreview *>()); }, 15000));
        } else {
            ASSERT_TRUE(preview->image());
            // The picture the test expects for alpha.png is 4 by 3 pixels.
            EXPECT_EQ(preview->image()->size(), QSize(4, 3));
        }
        grab(view.sheet(), u"preview-"_s + name);
        click(pushButton(preview, u"mn-library-preview-close"_s));
        // Close removes the sheet itself, not just hides it, since view.sheet() goes back to null.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.sheet(); }, 5000));
        EXPECT_FALSE(view.model().previewAsset());
    }
}

namespace {

// The page over a transport the test answers by hand.
class LibraryViewTest : public ::testing::Test
{
protected:
    // Swaps in the fake transport before anything is shown, so every request lands in http. The
    // view is returned unshown, and nothing is asked until it is shown.
    std::unique_ptr<View> makeView(bool isPL = false, const MNOptionalServiceConnection &connection = fakeService)
    {
        auto view = std::make_unique<View>(isPL, connection);
        view->model().setTransport(http.transport());
        view->resize(1100, 800);
        return view;
    }

    // Shows the page and answers its first request with `body`.
    std::unique_ptr<View> shownWith(const QByteArray &body, bool isPL = false)
    {
        // Showing sends exactly one list request; answering it at once with 200 leaves a loaded
        // page.
        auto view = makeView(isPL);
        view->show();
        EXPECT_EQ(http.count(), 1);
        http.answerLast(200, body);
        settleDrawing();
        return view;
    }

    // Records each request (port, path, query, body, timeout) and replies only when a test
    // answers; answerLast replies to the newest one.
    MNFakeLibraryTransport http;
    MNPlannedAlerts alerts;
};

} // namespace

// Checks the frame that stands while the first list request is still unanswered.
TEST_F(LibraryViewTest, BeforeTheFirstReplyOnlyTheFrameShows)
{
    auto view = makeView();
    // Building the view, and changing its connection while hidden, sends nothing.
    EXPECT_EQ(http.count(), 0);  // nothing is asked before the page shows
    view->setConnection(MNServiceConnection{4322, u"t"_s});
    EXPECT_EQ(http.count(), 0);
    view->show();
    settleDrawing();
    ASSERT_EQ(http.count(), 1);
    // The one request made on show goes to the connection set last, port 4322.
    EXPECT_EQ(http.last().port, 4322);
    // With no reply yet every tab counts 0; toolbar, empty state, grid and pager stay hidden
    // behind the spinner, and refresh waits.
    EXPECT_EQ(tabCounts(*view), (QList<qint64>{0, 0, 0, 0}));
    for (const QString &name : {u"mn-library-toolbar"_s, u"mn-library-empty"_s, u"mn-library-grid"_s,
                                u"mn-library-pager"_s})
        EXPECT_FALSE(shown(child<QWidget>(view.get(), name))) << name.toStdString();
    EXPECT_TRUE(shown(child<QProgressBar>(view.get(), u"mn-library-spinner"_s)));
    EXPECT_FALSE(pushButton(view.get(), u"mn-library-refresh"_s)->isEnabled());
}

// With no connection the page sends nothing and shows, in Polish, that the local service is
// starting.
TEST_F(LibraryViewTest, WithoutAConnectionItSaysTheServiceIsStartingAndLoadsWhenThePortComes)
{
    auto view = makeView(true, std::nullopt);
    view->show();
    settleDrawing();
    EXPECT_EQ(http.count(), 0);
    EXPECT_EQ(label(view.get(), u"mn-library-error"_s)->text(), u"Uruchamianie lokalnej usługi załączników..."_s);
    EXPECT_TRUE(shown(label(view.get(), u"mn-library-error"_s)));
    EXPECT_TRUE(shown(child<QWidget>(view.get(), u"mn-library-search-bar"_s)));
    EXPECT_FALSE(shown(child<QWidget>(view.get(), u"mn-library-pager"_s)));
    // Refresh stays enabled here, unlike while a request is open.
    EXPECT_TRUE(pushButton(view.get(), u"mn-library-refresh"_s)->isEnabled());
    grab(view.get(), u"starting-pl"_s);

    // Setting a connection on a shown page sends the list request at once, without waiting for
    // events.
    view->setConnection(fakeService);
    ASSERT_EQ(http.count(), 1);
    http.answerLast(200, libraryReply(u"linked"_s, 0, 1, {asset(u"a"_s)}));
    settleDrawing();
    // A good reply hides the starting message and shows the one card.
    EXPECT_FALSE(shown(label(view.get(), u"mn-library-error"_s)));
    EXPECT_EQ(cards(*view).size(), 1);
}

// Each section has its own empty picture and text, and a pager that has nothing to page through.
TEST_F(LibraryViewTest, EmptyStatesByTheSection)
{
    auto view = shownWith(libraryReply(u"linked"_s, 0, 0, {}));
    EXPECT_TRUE(shown(child<QWidget>(view.get(), u"mn-library-empty"_s)));
    EXPECT_EQ(child<MNSymbolView>(view.get(), u"mn-library-empty-symbol"_s)->symbol(), u"tray"_s);
    EXPECT_EQ(label(view.get(), u"mn-library-empty-text"_s)->text(), u"No items"_s);
    EXPECT_FALSE(shown(child<QWidget>(view.get(), u"mn-library-toolbar"_s)));
    // An empty section still reports page 1 of 1 and a 0–0 / 0 range, with every pager control
    // disabled.
    EXPECT_EQ(label(view.get(), u"mn-library-page-line"_s)->text(), u"Page 1 of 1"_s);
    EXPECT_EQ(label(view.get(), u"mn-library-range-line"_s)->text(), u"0\u20130 / 0"_s);
    for (const QString &name : {u"mn-library-previous"_s, u"mn-library-go"_s, u"mn-library-next"_s})
        EXPECT_FALSE(pushButton(view.get(), name)->isEnabled()) << name.toStdString();
    EXPECT_FALSE(child<QLineEdit>(view.get(), u"mn-library-page-field"_s)->isEnabled());

    // While the empty page is reloaded only the spinner shows.
    click(pushButton(view.get(), u"mn-library-refresh"_s));
    // A reload of the empty page hides the empty state behind the spinner until the reply.
    settleDrawing();
    EXPECT_FALSE(shown(child<QWidget>(view.get(), u"mn-library-empty"_s)));
    EXPECT_TRUE(shown(child<QProgressBar>(view.get(), u"mn-library-spinner"_s)));

    // The unassigned empty state points the user at reimporting, and the tab highlight follows the
    // section asked for.
    click(child<MNLibrarySectionTab>(view.get(), u"mn-library-tab-unassigned"_s));
    http.answerLast(200, libraryReply(u"unassigned"_s, 0, 0, {}));
    settleDrawing();
    EXPECT_EQ(child<MNSymbolView>(view.get(), u"mn-library-empty-symbol"_s)->symbol(), u"doc.text.magnifyingglass"_s);
    EXPECT_EQ(label(view.get(), u"mn-library-empty-text"_s)->text(),
              u"No unassigned files indexed. Reimport the ZIP to index them."_s);
    EXPECT_TRUE(child<MNLibrarySectionTab>(view.get(), u"mn-library-tab-unassigned"_s)->isSelected());
    EXPECT_FALSE(child<MNLibrarySectionTab>(view.get(), u"mn-library-tab-linked"_s)->isSelected());
}

// The toolbar's buttons follow the section and the selection; the reply's count map sets the tab
// numbers.
TEST_F(LibraryViewTest, TheToolbarFollowsTheSectionAndTheSelection)
{
    auto view = shownWith(libraryReply(u"linked"_s, 0, 48, page(u"p"_s, 48),
                                       {{u"linked"_s, 48}, {u"unassigned"_s, 2}, {u"trash"_s, 7}}));
    // The counts map lists linked, unassigned and trash; the tab for a section absent from the map
    // shows 0.
    EXPECT_EQ(tabCounts(*view), (QList<qint64>{48, 2, 0, 7}));  // "skipped" missing: 0
    EXPECT_EQ(child<MNLibrarySectionTab>(view.get(), u"mn-library-tab-linked"_s)->label(), u"Linked"_s);
    EXPECT_EQ(label(view.get(), u"mn-library-pager-section"_s)->text(), u"In conversations: 48"_s);
    QWidget *toolbar = child<QWidget>(view.get(), u"mn-library-toolbar"_s);
    EXPECT_TRUE(shown(toolbar));
    // With nothing selected only select-visible acts; clear and remove wait, and restore belongs
    // to the trash alone.
    EXPECT_TRUE(pushButton(view.get(), u"mn-library-select-visible"_s)->isEnabled());
    for (const QString &name : {u"mn-library-clear-selection"_s, u"mn-library-remove-selected"_s})
        EXPECT_FALSE(pushButton(view.get(), name)->isEnabled()) << name.toStdString();
    EXPECT_FALSE(shown(pushButton(view.get(), u"mn-library-restore-selected"_s)));

    click(pushButton(view.get(), u"mn-library-select-visible"_s));
    settleDrawing();
    // Select-visible ticks all 48 cards on the page and marks each checked card.
    EXPECT_EQ(label(view.get(), u"mn-library-selected-count"_s)->text(), u"Selected: 48"_s);
    for (MNLibraryAssetCard *card : cards(*view))
        EXPECT_TRUE(child<QCheckBox>(card, u"mn-library-card-check"_s)->isChecked());
    MNLibraryAssetCard *first = cards(*view).at(0);
    EXPECT_TRUE(shown(child<MNSymbolView>(first, u"mn-library-card-check-mark"_s)));

    // While a change is sent every selection button waits; the boxes stay.
    alerts.planned = {0};
    // Confirmed, the trash request goes out and stays open, so the model reports saving until the
    // reply.
    click(pushButton(view.get(), u"mn-library-remove-selected"_s));
    settleDrawing();
    ASSERT_TRUE(view->model().saving());
    // While saving, every toolbar button that would start or change a selection action waits, but
    // the card boxes still respond.
    for (const QString &name : {u"mn-library-select-visible"_s, u"mn-library-clear-selection"_s,
                                u"mn-library-remove-selected"_s})
        EXPECT_FALSE(pushButton(view.get(), name)->isEnabled()) << name.toStdString();
    auto *box = child<QCheckBox>(first, u"mn-library-card-check"_s);
    EXPECT_TRUE(box->isEnabled());
    // Unticking during the save drops the count from 48 to 47 and hides that card's mark.
    click(box);
    settleDrawing();
    EXPECT_EQ(label(view.get(), u"mn-library-selected-count"_s)->text(), u"Selected: 47"_s);
    EXPECT_FALSE(shown(child<MNSymbolView>(first, u"mn-library-card-check-mark"_s)));
    // A failed save ends on the generic failure notice.
    http.answerLast(500, {});
    settleDrawing();
    EXPECT_EQ(label(view.get(), u"mn-library-notice"_s)->text(),
              u"Could not complete the operation. Check the library state."_s);

    click(child<MNLibrarySectionTab>(view.get(), u"mn-library-tab-skipped"_s));
    MNLibraryAsset skipped = asset(u"s"_s, u"huge.mov"_s, u"MOV"_s);
    skipped.previewable = false;
    skipped.reason = u"file_size_limit"_s;
    http.answerLast(200, libraryReply(u"skipped"_s, 0, 1, {skipped}));
    settleDrawing();
    // The skipped section hides the toolbar: a skipped entry cannot be acted on.
    EXPECT_FALSE(shown(toolbar));

    click(child<MNLibrarySectionTab>(view.get(), u"mn-library-tab-trash"_s));
    http.answerLast(200, libraryReply(u"trash"_s, 0, 1, {asset(u"t"_s)}));
    settleDrawing();
    // In trash, restore and delete replace remove.
    EXPECT_TRUE(shown(pushButton(view.get(), u"mn-library-restore-selected"_s)));
    EXPECT_TRUE(shown(pushButton(view.get(), u"mn-library-delete-selected"_s)));
    EXPECT_FALSE(shown(pushButton(view.get(), u"mn-library-remove-selected"_s)));
}

// A failed section switch leaves the old page on screen, under the new tab, with nothing on it
// able to act.
TEST_F(LibraryViewTest, AStalePageCannotBeActedOn)
{
    auto view = shownWith(libraryReply(u"linked"_s, 0, 2, {asset(u"a"_s), asset(u"b"_s)}));
    click(child<MNLibrarySectionTab>(view.get(), u"mn-library-tab-trash"_s));
    http.answerLast(503, {});
    settleDrawing();
    // The linked page stays under the trash tab, with the red line; nothing on it acts.
    EXPECT_EQ(label(view.get(), u"mn-library-error"_s)->text(), u"Cannot read the library."_s);
    EXPECT_EQ(cards(*view).size(), 2);
    EXPECT_EQ(label(view.get(), u"mn-library-pager-section"_s)->text(), u"In conversations: 2"_s);
    // The trash toolbar is shown for the tab, but each button is disabled, as are all card boxes,
    // so no action can reach the linked entries.
    EXPECT_TRUE(shown(pushButton(view.get(), u"mn-library-delete-selected"_s)));
    for (const QString &name : {u"mn-library-select-visible"_s, u"mn-library-restore-selected"_s,
                                u"mn-library-delete-selected"_s})
        EXPECT_FALSE(pushButton(view.get(), name)->isEnabled()) << name.toStdString();
    for (MNLibraryAssetCard *card : cards(*view))
        EXPECT_FALSE(child<QCheckBox>(card, u"mn-library-card-check"_s)->isEnabled());
    grab(view.get(), u"stale-page"_s);
}

// Sixty linked entries with 48 shown; a search sent from the first page keeps the old page visible
// until the reply.
TEST_F(LibraryViewTest, WhileAPageLoadsOnlyWhatActsOnItsEntriesWaits)
{
    auto view = shownWith(libraryReply(u"linked"_s, 0, 60, page(u"p"_s, 48)));
    // A search of the same section from its first page: the unfiltered page
    // stays on screen, answering the section and offset, until the reply comes.
    auto *search = child<QLineEdit>(view.get(), u"mn-library-search"_s);
    QTest::keyClicks(search, u"p4"_s);
    QTest::keyClick(search, Qt::Key_Return);
    settleDrawing();
    ASSERT_TRUE(view->model().loading());
    MNLibraryAssetCard *first = cards(*view).at(0);

    // Waiting: Refresh and the pager, and every control that acts on the entries
    // of the page being replaced.
    for (const QString &name : {u"mn-library-refresh"_s, u"mn-library-next"_s, u"mn-library-go"_s,
                                u"mn-library-select-visible"_s})
        EXPECT_FALSE(pushButton(view.get(), name)->isEnabled()) << name.toStdString();
    // Refresh, the pager, select-visible and the card boxes all wait: each acts on entries of the
    // page being replaced.
    EXPECT_FALSE(child<QCheckBox>(first, u"mn-library-card-check"_s)->isEnabled());
    // Usable: the tabs, the search and the previews.
    for (const QString &section : {u"linked"_s, u"unassigned"_s, u"skipped"_s, u"trash"_s})
        EXPECT_TRUE(child<MNLibrarySectionTab>(view.get(), u"mn-library-tab-"_s + section)->isEnabled());
    EXPECT_TRUE(search->isEnabled());
    EXPECT_TRUE(pushButton(view.get(), u"mn-library-search-button"_s)->isEnabled());
    // Tabs, search and tile previews stay usable during the load.
    EXPECT_TRUE(first->tile()->isEnabled());

    // A box ticked on the page being replaced would outlive it, and the next
    // trash would take an entry the search no longer shows: it is not ticked.
    QTest::mouseClick(child<QCheckBox>(first, u"mn-library-card-check"_s), Qt::LeftButton);
    // QTest::mouseClick is used directly because the click helper would fail on a disabled box;
    // the click must simply have no effect.
    settleDrawing();
    http.answerLast(200, libraryReply(u"linked"_s, 0, 1, {asset(u"p4"_s)}));
    settleDrawing();
    // After the reply nothing is selected, and remove stays disabled.
    EXPECT_TRUE(view->model().selectedAssets().isEmpty());
    EXPECT_EQ(label(view.get(), u"mn-library-selected-count"_s)->text(), u"Selected: 0"_s);
    EXPECT_FALSE(pushButton(view.get(), u"mn-library-remove-selected"_s)->isEnabled());
    EXPECT_TRUE(pushButton(view.get(), u"mn-library-refresh"_s)->isEnabled());
}

TEST_F(LibraryViewTest, EscapeCancelsEveryConfirmation)
{
    // The real desktop questions, dismissed with Escape.
    alerts.uninstall();

    // Uninstalling the planned alerts brings back the real message boxes; MNNextMessageBox answers
    // the next one with Escape.
    MNLibraryAsset manual = asset(u"m"_s);
    manual.manual = true;
    manual.manual_conversation_id = u"c1"_s;
    // A manual entry with a conversation id gets an undo button; the other entry is plain.
    auto view = shownWith(libraryReply(u"linked"_s, 0, 2, {manual, asset(u"b"_s)}));
    const qsizetype sent = http.count();

    click(pushButton(view.get(), u"mn-library-select-visible"_s));
    settleDrawing();
    {
        MNNextMessageBox escape;
        // Escape on the trash question sends nothing and keeps both entries selected.
        click(pushButton(view.get(), u"mn-library-remove-selected"_s));
        EXPECT_TRUE(escape.seen());
        EXPECT_EQ(escape.title(), u"Move 2 attachments to trash?"_s);
    }
    {
        MNNextMessageBox escape;
        // Escape on the undo question sends nothing either.
        click(pushButton(cardNamed(*view, u"m.png"_s), u"mn-library-card-undo"_s));
        EXPECT_TRUE(escape.seen());
        EXPECT_EQ(escape.title(), u"Undo the manual link?"_s);
    }
    EXPECT_EQ(http.count(), sent);
    EXPECT_EQ(view->model().selectedAssets().size(), 2);

    click(child<MNLibrarySectionTab>(view.get(), u"mn-library-tab-trash"_s));
    http.answerLast(200, libraryReply(u"trash"_s, 0, 1, {asset(u"t"_s)}));
    settleDrawing();
    click(pushButton(view.get(), u"mn-library-select-visible"_s));
    settleDrawing();
    const qsizetype sentInTrash = http.count();
    // Both trash questions, escaped in turn, leave the request count where it was.
    for (const auto &[button, title] : {std::pair{u"mn-library-restore-selected"_s, u"Restore 1 attachments?"_s},
                                        std::pair{u"mn-library-delete-selected"_s,
                                                  u"Permanently delete 1 selected attachments?"_s}}) {
        MNNextMessageBox escape;
        click(pushButton(view.get(), button));
        EXPECT_TRUE(escape.seen());
        EXPECT_EQ(escape.title(), title);
    }
    EXPECT_EQ(http.count(), sentInTrash);

    // The assignment question on the chooser.
    view->model().setCatalogLoader([] {
        // The chooser lists conversations from this loader, since no service stands behind the
        // fake transport; one conversation gives one row.
        return MNExpected<QList<MNRealEntry>, MNRealCatalogReader::Failure>(
            QList<MNRealEntry>{{u"c1"_s, u"Chat"_s}});
    });
    click(child<MNLibrarySectionTab>(view.get(), u"mn-library-tab-unassigned"_s));
    http.answerLast(200, libraryReply(u"unassigned"_s, 0, 1, {asset(u"u"_s)}));
    settleDrawing();
    click(pushButton(cards(*view).at(0), u"mn-library-card-assign"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->sheet() && view->sheet()->isVisible(); }, 5000));
    QWidget *chooser = view->sheet();
    auto *list = child<QListView>(chooser, u"mn-library-chooser-list"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == 1; }, 10000));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    settleDrawing();
    const qsizetype sentInChooser = http.count();
    {
        MNNextMessageBox escape;
        // Escape on the assign question keeps the chooser open with its row still picked.
        click(pushButton(chooser, u"mn-library-chooser-assign"_s));
        EXPECT_TRUE(escape.seen());
        EXPECT_EQ(escape.title(), u"Assign this file to the chosen conversation?"_s);
    }
    EXPECT_EQ(http.count(), sentInChooser);
    EXPECT_TRUE(view->sheet());  // the chooser stays open
    // Escape on the chooser itself closes it without a choice.
    QTest::keyClick(view->sheet(), Qt::Key_Escape);
    // Escape on the chooser itself closes the sheet and leaves the model with no entry being
    // assigned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->sheet(); }, 5000));
    EXPECT_FALSE(view->model().assignAsset());
    EXPECT_EQ(http.count(), sentInChooser);
}

// Checks the Polish texts, the button order and the roles each confirmation carries, then confirms
// one purge.
TEST_F(LibraryViewTest, ConfirmationsCarryTheirTextsAndRoles)
{
    auto view = shownWith(libraryReply(u"linked"_s, 0, 2, {asset(u"a"_s), asset(u"b"_s)}), true);
    click(pushButton(view.get(), u"mn-library-select-visible"_s));
    settleDrawing();
    click(pushButton(view.get(), u"mn-library-remove-selected"_s));
    ASSERT_EQ(alerts.asked.size(), 1);
    const MNAlert &trash = alerts.asked.at(0);
    EXPECT_EQ(trash.title, u"Przenieść 2 załączników do kosza?"_s);
    EXPECT_EQ(trash.message,
              u"Pliki można przywrócić z zakładki Kosz. Rozmowy i oryginalny eksport pozostaną nietknięte."_s);
    // The action button comes first and cancel second; that order is why planned = {0} confirms
    // elsewhere.
    EXPECT_EQ(trash.buttons, (QStringList{u"Przenieś do kosza"_s, u"Anuluj"_s}));
    EXPECT_EQ(trash.destructiveIndex, 0);
    EXPECT_EQ(trash.cancelIndex, 1);
    EXPECT_EQ(trash.defaultIndex, 1);  // Return alone moves nothing

    click(child<MNLibrarySectionTab>(view.get(), u"mn-library-tab-trash"_s));
    http.answerLast(200, libraryReply(u"trash"_s, 0, 1, {asset(u"t"_s)}));
    settleDrawing();
    click(pushButton(view.get(), u"mn-library-select-visible"_s));
    settleDrawing();
    click(pushButton(view.get(), u"mn-library-restore-selected"_s));
    click(pushButton(view.get(), u"mn-library-delete-selected"_s));
    // With nothing planned each question is cancelled and only recorded: one trash, one restore
    // and one purge question.
    ASSERT_EQ(alerts.asked.size(), 3);
    EXPECT_EQ(alerts.asked.at(1).title, u"Przywrócić 1 załączników?"_s);
    EXPECT_TRUE(alerts.asked.at(1).message.isEmpty());
    // Restore carries no message and no destructive button, since it can be undone.
    EXPECT_EQ(alerts.asked.at(1).destructiveIndex, -1);
    EXPECT_EQ(alerts.asked.at(2).title, u"Trwale usunąć 1 zaznaczonych załączników?"_s);
    EXPECT_TRUE(alerts.asked.at(2).message.startsWith(u"Ta operacja jest nieodwracalna"_s));
    EXPECT_EQ(alerts.asked.at(2).buttons.at(0), u"Usuń trwale"_s);
    // Two requests so far, both list loads: the first linked page and the trash page.
    EXPECT_EQ(http.count(), 2);  // every question was cancelled

    // Confirmed, the purge sends the selection.
    alerts.planned = {0};
    // Confirmed, the purge becomes the third request, and its body names the purge action.
    click(pushButton(view.get(), u"mn-library-delete-selected"_s));
    ASSERT_EQ(http.count(), 3);
    EXPECT_EQ(http.body(2).value(u"action"_s).toString(), u"purge"_s);
}

// Two tables: which picture a card chooses for an entry, and which line, button, box and symbol a
// card gets in each section.
TEST_F(LibraryViewTest, CardsByTheirEntry)
{
    using Picture = MNLibraryAssetCard::Picture;
    struct Row
    {
        const char *what;
        QString format;
        bool previewable;
        qint64 size;
        Picture picture;
    };
    // The bound is 12582912 bytes, 12 MiB, and includes the bound itself. Past it a previewable
    // PNG falls back to an icon, but a PDF stays a PDF picture. A size of 0 still gives an image,
    // and only the upper-case "PDF" format counts as a PDF.
    const std::vector<Row> rows = {
        {"previewable at the bound", u"PNG"_s, true, 12582912, Picture::image},
        {"previewable past the bound, a PDF", u"PDF"_s, true, 12582913, Picture::pdf},
        {"previewable past the bound", u"PNG"_s, true, 12582913, Picture::icon},
        {"previewable of no size", u"PNG"_s, true, 0, Picture::image},
        {"a PDF", u"PDF"_s, false, 5000, Picture::pdf},
        {"a lower-case pdf", u"pdf"_s, false, 5000, Picture::icon},
        {"a text file", u"TXT"_s, false, 10, Picture::icon},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        MNLibraryAsset entry = asset(u"x"_s, u"x.bin"_s, row.format);
        entry.previewable = row.previewable;
        entry.size_bytes = row.size;
        EXPECT_EQ(MNLibraryAssetCard::pictureFor(entry), row.picture);
    }

    // A model with no connection, only so the cards have one to point at.
    MNRealAttachmentLibraryModel model(false, std::nullopt);
    MNLibraryAsset plain = asset(u"a"_s, u"notes.txt"_s, u"TXT"_s);
    plain.previewable = false;
    plain.conversation_count = 0;
    // Manual but with no conversation id: the card treats it as a plain entry, with no undo.
    MNLibraryAsset manualWithoutID = plain;
    manualWithoutID.manual = true;
    MNLibraryAsset manual = plain;
    manual.manual = true;
    manual.manual_conversation_id = u"c"_s;
    manual.conversation_count = 3;
    MNLibraryAsset skipped = plain;
    skipped.reason = u"storage_limit"_s;

    struct CardRow
    {
        const char *what;
        MNLibraryAsset entry;
        QString section;
        QString line;
        QString button;  // object name of the one button, or empty
        bool check;
        QString symbol;  // of the icon tile
    };
    // In unassigned a manual entry still gets assign; the undo button appears only in linked and
    // trash. A skipped entry gets no box and a warning symbol, and its reason becomes the card's
    // line.
    const std::vector<CardRow> cardRows = {
        {"linked, no links", plain, u"linked"_s, u"Unassigned"_s, {}, true, u"doc"_s},
        {"unassigned always assigns", manual, u"unassigned"_s, u"Links: 3"_s, u"mn-library-card-assign"_s, true,
         u"doc"_s},
        {"a manual link in linked", manual, u"linked"_s, u"Links: 3"_s, u"mn-library-card-undo"_s, true, u"doc"_s},
        {"a manual link in the trash", manual, u"trash"_s, u"Links: 3"_s, u"mn-library-card-undo"_s, true, u"doc"_s},
        {"manual without its conversation", manualWithoutID, u"linked"_s, u"Unassigned"_s, {}, true, u"doc"_s},
        {"skipped", skipped, u"skipped"_s, u"Storage limit reached"_s, {}, false, u"exclamationmark.triangle"_s},
    };
    for (const CardRow &row : cardRows) {
        SCOPED_TRACE(row.what);
        MNLibraryAssetCard card(row.entry, row.section, 1, model);
        EXPECT_EQ(label(&card, u"mn-library-card-line"_s)->text(), row.line);
        // The box is checked for existence, not state: skipped cards are built without one.
        EXPECT_EQ(child<QCheckBox>(&card, u"mn-library-card-check"_s) != nullptr, row.check);
        // Each row allows at most one push button on a card.
        const QList<QPushButton *> buttons = card.findChildren<QPushButton *>();
        if (row.button.isEmpty()) {
            EXPECT_TRUE(buttons.isEmpty());
        } else {
            ASSERT_EQ(buttons.size(), 1);
            EXPECT_EQ(buttons.at(0)->objectName(), row.button);
        }
        EXPECT_EQ(child<MNSymbolView>(&card, u"mn-library-icon-tile-symbol"_s)->symbol(), row.symbol);
    }
}

// Measures the assign and undo buttons under the application's own style and fonts, in both
// languages, at the grid's narrowest column width.
TEST_F(LibraryViewTest, CardButtonsKeepTheirPaddingInTheNarrowestColumn)
{
    // The program's own button look and fonts, as the application installs them.
    const QString previousStyle = QApplication::style()->name();
    const QFont previousFont = QApplication::font();
    const QFont previousButtonFont = QApplication::font("QPushButton");
    // These settings are process-wide; the scope guard puts the style and both fonts back even
    // when an ASSERT ends the test early.
    QApplication::setStyle(new MNInnerButtonStyle);
    QApplication::setFont(MNFonts::system());
    QApplication::setFont(MNInnerButtonStyle::labelFont(), "QPushButton");
    const auto restore = qScopeGuard([&] {
        QApplication::setStyle(previousStyle);
        QApplication::setFont(previousFont);
        QApplication::setFont(previousButtonFont, "QPushButton");
    });

    MNLibraryAsset plain = asset(u"a"_s, u"notes.txt"_s, u"TXT"_s);
    plain.previewable = false;
    MNLibraryAsset manual = plain;
    manual.manual = true;
    manual.manual_conversation_id = u"c"_s;
    for (const bool pl : {false, true}) {
        MNRealAttachmentLibraryModel model(pl, std::nullopt);
        for (const auto &[section, entry, name] : {std::tuple{u"unassigned"_s, plain, u"mn-library-card-assign"_s},
                                                   std::tuple{u"linked"_s, manual, u"mn-library-card-undo"_s}}) {
            SCOPED_TRACE(QString(name + (pl ? u" pl"_s : u" en"_s)).toStdString());
            // Placed as the grid places a card in its narrowest column.
            QWidget column;
            // The card is laid out inside a shown parent at the minimum column width, so the
            // layout runs as it would in the grid.
            column.resize(400, 400);
            MNLibraryAssetCard card(entry, section, 1, model);
            card.setParent(&column);
            card.setGeometry(0, 0, MNLibraryGrid::minimumColumnWidth, 400);
            column.show();
            QCoreApplication::processEvents();
            QPushButton *b = pushButton(&card, name);
            ASSERT_TRUE(b);
            // The button must fit its text plus the horizontal padding on each side, in whichever
            // language the label is.
            const int text = b->fontMetrics().horizontalAdvance(b->text());
            EXPECT_GE(b->width(), text + 2 * MNInnerButtonTreatment::horizontalPadding);
            // Width equal to the size hint shows the narrow column did not squeeze the button.
            EXPECT_EQ(b->width(), b->sizeHint().width());
        }
    }
}

// Feeds a preview one request at a time, each with a chosen status and body, and checks what the
// preview ends up holding.
TEST_F(LibraryViewTest, PreviewEdgeCases)
{
    MNLibraryAsset pdf = asset(u"p"_s, u"doc.pdf"_s, u"PDF"_s);
    MNLibraryAsset lowerPdf = asset(u"q"_s, u"doc2.pdf"_s, u"pdf"_s);
    lowerPdf.previewable = false;
    MNLibraryAsset image = asset(u"i"_s, u"photo.png"_s, u"PNG"_s);
    // A real 40 by 20 PNG made in memory, so the image rows decode true picture bytes.
    const QByteArray png = [] {
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }();
    // A PDF header padded to over 20 MiB, well past the 12 MiB bound that image bodies face.
    const QByteArray bigPdf = "%PDF-1.4\n" + QByteArray(20 * 1024 * 1024, ' ');

    struct Row
    {
        const char *what;
        MNLibraryAsset entry;
        QString path;
        int status;
        QByteArray body;
        bool image, pdf;
    };
    // A PDF path takes a large body but rejects one without a PDF header. A lower-case "pdf" entry
    // asks the image path and its bytes fail as an image. A 404 fails whatever its body; a body
    // one byte over 12 MiB fails as an image.
    const std::vector<Row> rows = {
        {"a large PDF is shown", pdf, u"/api/attachment-pdf"_s, 200, bigPdf, false, true},
        {"an error page served as 200", pdf, u"/api/attachment-pdf"_s, 200, "<html>oops</html>", false, false},
        {"lower-case pdf asks for an image", lowerPdf, u"/api/attachment-image"_s, 200, "%PDF-1.4", false, false},
        {"status 404", image, u"/api/attachment-image"_s, 404, png, false, false},
        {"a PNG whatever its type", image, u"/api/attachment-image"_s, 200, png, true, false},
        {"a body past 12 MiB", image, u"/api/attachment-image"_s, 200, QByteArray(12582913, 'x'), false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        MNFakeLibraryTransport transport;
        // Each row uses its own transport, so count and last() see only that preview's one
        // request.
        MNLibraryPreview preview(row.entry, false, fakeService, transport.transport());
        preview.show();
        ASSERT_EQ(transport.count(), 1);
        EXPECT_EQ(transport.last().path, row.path);
        // Every preview request allows 30 seconds and names the entry by asset id under a fixed
        // conversation id.
        EXPECT_EQ(transport.last().timeoutMs, 30000);
        const QList<std::pair<QString, QString>> items = {{u"conversation_id"_s, u"__mn_local_library__"_s},
                                                          {u"asset_id"_s, row.entry.id}};
        EXPECT_EQ(transport.last().query, items);
        EXPECT_TRUE(preview.loading());
        EXPECT_TRUE(shown(preview.findChild<QProgressBar *>(u"mn-library-preview-progress"_s)));
        transport.answerLast(row.status, row.body);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.loading(); }, 10000));
        EXPECT_EQ(preview.image().has_value(), row.image);
        EXPECT_EQ(preview.pdf().has_value(), row.pdf);
        // The unavailable text shows exactly when neither an image nor a PDF came out of the
        // reply.
        EXPECT_EQ(preview.showsUnavailable(), !row.image && !row.pdf);
    }
    // Exactly 12 MiB is still accepted: the image limit includes its bound.
    EXPECT_EQ(MNLibraryPreview::imageBytes(MNHttpReply{true, 200, QByteArray(12582912, 'x'), {}})->size(), 12582912);

    // Without a connection the unavailable text shows at once.
    MNFakeLibraryTransport transport;
    // With no connection nothing is sent, loading never starts, and the Polish unavailable text
    // and close label show at once.
    MNLibraryPreview offline(image, true, std::nullopt, transport.transport());
    offline.show();
    EXPECT_EQ(transport.count(), 0);
    EXPECT_FALSE(offline.loading());
    EXPECT_TRUE(offline.showsUnavailable());
    EXPECT_EQ(label(&offline, u"mn-library-preview-unavailable"_s)->text(),
              u"Podgląd nie jest dostępny dla tego pliku."_s);
    EXPECT_EQ(pushButton(&offline, u"mn-library-preview-close"_s)->text(), u"Zamknij"_s);
}

// Two PDFs from MNPDFBombs: one with 50,000 pages that loads slowly but fully, and one that ends
// on the unavailable text.
TEST_F(LibraryViewTest, APdfPreviewLoadsBehindItsProgressAndAPdfThatPassesItsLimitsIsUnavailable)
{
    MNLibraryAsset pdf = asset(u"p"_s, u"long.pdf"_s, u"PDF"_s);
    {
        MNFakeLibraryTransport transport;
        MNLibraryPreview preview(pdf, false, fakeService, transport.transport());
        preview.resize(900, 700);
        preview.show();
        transport.answerLast(200, MNPDFBombs::manyPages(50'000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.loading(); }, 10000));
        // The document widget exists as soon as the download ends; its renderer keeps reading
        // after that.
        ASSERT_TRUE(preview.document());
        // Read and laid out by its renderer while the progress indicator stays.
        EXPECT_EQ(preview.document()->state(), MNPDFInMemoryPreview::State::loading);
        // Until the renderer finishes, the progress bar stays up even though the preview no longer
        // reports loading.
        EXPECT_TRUE(shown(preview.findChild<QProgressBar *>(u"mn-library-preview-progress"_s)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(preview.document()); }, 30000));
        // All 50,000 pages count, and the preview never falls back to unavailable.
        EXPECT_EQ(preview.document()->pageCount(), 50'000);
        EXPECT_FALSE(preview.showsUnavailable());
    }
    MNFakeLibraryTransport transport;
    MNLibraryPreview preview(pdf, false, fakeService, transport.transport());
    preview.show();
    transport.answerLast(200, MNPDFBombs::inflatingContent());
    // This PDF's bytes are still held as a PDF, yet the preview ends on the unavailable text,
    // allowed up to 60 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.showsUnavailable(); }, 60000));
    EXPECT_TRUE(preview.pdf().has_value());
    EXPECT_EQ(label(&preview, u"mn-library-preview-unavailable"_s)->text(), u"Preview unavailable for this file."_s);
}

// Takes one screenshot for each pairing of dark or light appearance and Polish or English, each
// with one card selected so the selected state is captured.
TEST_F(LibraryViewTest, ScreensInBothLanguagesAndAppearances)
{
    MNLibraryAsset skipped = asset(u"s"_s, u"big scan.pdf"_s, u"PDF"_s);
    skipped.previewable = false;
    skipped.reason = u"file_size_limit"_s;
    for (const auto appearance : {MNTheme::Appearance::dark, MNTheme::Appearance::light}) {
        for (const bool pl : {true, false}) {
            auto view = makeView(pl);
            // The appearance is set before show, so the first paint already uses it.
            MNTheme::setWindowAppearance(view.get(), appearance);
            view->show();
            http.answerLast(200, libraryReply(u"linked"_s, 0, 60, page(u"p"_s, 48),
                                              {{u"linked"_s, 60}, {u"unassigned"_s, 3}, {u"skipped"_s, 1}}));
            settleDrawing();
            // Selecting through the model, not a click, marks p1 the way a ticked box would before
            // the screenshot.
            view->model().setAssetSelected(u"p1"_s, true);
            settleDrawing();
            const QString name = (appearance == MNTheme::Appearance::dark ? u"dark-"_s : u"light-"_s)
                                 + (pl ? u"pl"_s : u"en"_s);
            grab(view.get(), u"page-"_s + name);
            // The tab label follows the language chosen for each view.
            EXPECT_EQ(child<MNLibrarySectionTab>(view.get(), u"mn-library-tab-unassigned"_s)->label(),
                      pl ? u"Nieprzypisane"_s : u"Unassigned"_s);
        }
    }
}
