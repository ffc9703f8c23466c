/*
 * Drives the catalogue view through its real widgets, one Google Test fixture per test. Each test
 * builds an archive in the program's data folder, which is wiped before and after each test. It
 * then shows the view and clicks rows, check boxes and named buttons with QTest. Finally it checks
 * the list model, the detail pane, the labels and the stored cleanup decisions. Confirmations go
 * through PlannedAlerts, installed as the platform's alerts for each test, so every click can be
 * scripted to accept or cancel.
 */
#include "catalog/MnemoraRealCatalogView.h"

#include "archive/MNCleanupStore.h"
#include "archive/MNMessageSearchIndexer.h"
#include "archive/MNWarmArchive.h"
#include "attachments/MNAttachmentGalleryModel.h"
#include "attachments/MNRealAttachmentsView.h"
#include "catalog/MNCatalogDetailPane.h"
#include "catalog/MNCatalogListColumn.h"
#include "catalog/MNCatalogListModel.h"
#include "catalog/MNCatalogRowDelegate.h"
#include "catalog/MNCleanupPanel.h"
#include "catalog/MNRealConversationWorkspace.h"
#include "catalog/MNRealMessageCard.h"
#include "catalog/MnemoraRealCatalogState.h"
#include "core/MNSqliteConnection.h"
#include "platform/MNDataPaths.h"
#include "platform/MNPlatformServices.h"
#include "support/MNArchiveFixture.h"
#include "support/MNAttachmentService.h"
#include "support/MNSqliteOpenRecorder.h"
#include "support/MNTestEnvironment.h"
#include "ui/MNExactSegmentButton.h"
#include "ui/MNExactSegmented.h"
#include "ui/MNLongTextView.h"
#include "ui/MNTheme.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Answers each alert with the next planned button and records what was asked.
class PlannedAlerts : public MNAlerts
{
public:
    // Records the alert, then answers with the next planned button. When no answer is left it
    // returns the alert's cancelIndex, so an unscripted confirmation is cancelled, never accepted.
    MNAlertAnswer ask(QWidget *, const MNAlert &alert) override
    {
        asked << alert;
        MNAlertAnswer answer;
        // takeFirst consumes the answer, so each planned answer serves a single alert. With
        // answers {1} and two alerts, the first gets button 1 and the second gets cancelIndex;
        // tests therefore set answers again before each confirming click.
        answer.button = answers.isEmpty() ? alert.cancelIndex : answers.takeFirst();
        return answer;
    }
    // Buttons to return, in order, one per alert; filled by the test just before the click that
    // raises the alert.
    QList<int> answers;
    // Every alert shown, in order, so tests can check the title, buttons and message of the last
    // one.
    QList<MNAlert> asked;
};

// Runs several passes of processEvents so that events posted while earlier ones were handled are
// also handled before the test checks anything.
void drainEvents()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

class MnemoraRealCatalogViewTest : public ::testing::Test
{
protected:
    // Removing the data folder first means no archive, decisions or cleanup database survive from
    // an earlier test.
    void SetUp() override
    {
        QDir(MNDataPaths::dataFolder()).removeRecursively();
        // The platform keeps a pointer to the fixture's m_alerts; TearDown clears it again before
        // the fixture and its member are destroyed.
        MNPlatformServices::setAlertsForTests(&m_alerts);
    }
    void TearDown() override
    {
        MNPlatformServices::setAlertsForTests(nullptr);
        QDir(MNDataPaths::dataFolder()).removeRecursively();
    }

    // 300 conversations, 100 of each provider, in the program's data folder.
    static void buildArchive()
    {
        // Builds 300 conversations, each with one user message, in a single begin/commit pair. The
        // number is zero-padded to three digits (n = 7 gives "007"), so titles read like
        // "<provider> talk 007". The search test later finds exactly one of these with "TALK 007".
        MNArchiveFixture archive(MNDataPaths::archiveDatabasePath());
        archive.begin();
        for (int n = 0; n < 100; ++n) {
            const QString number = u"%1"_s.arg(n, 3, 10, QLatin1Char('0'));
            const QStringList ids{u"gpt-"_s + number, u"mn:claude:"_s + number, u"mn:gemini:"_s + number};
            for (const QString &id : ids) {
                archive.addConversation(id, MNArchiveFixture::providerOf(id) + u" talk "_s + number);
                archive.addMessage(id, u"m"_s, std::nullopt, u"user"_s, u"hello from "_s + id);
            }
        }
        archive.commit();
    }

    // Builds the conversations page (cleanup false) or the cleanup page (cleanup true). Only the
    // conversations page gets import and guide callbacks, which count into imports and guides; the
    // cleanup page gets empty functions. The cleanup page is made taller. Events are drained
    // before returning, so the first read has had its chance to run.
    std::unique_ptr<MnemoraRealCatalogView> show(bool cleanup, MnemoraLanguage language = MnemoraLanguage::en,
                                                 const MNOptionalServiceConnection &attachments = std::nullopt)
    {
        auto view = std::make_unique<MnemoraRealCatalogView>(
            language, attachments, cleanup, 0, cleanup ? std::function<void()>() : [this] { ++imports; },
            cleanup ? std::function<void()>() : [this] { ++guides; });
        MNTheme::setWindowAppearance(view.get(), MNTheme::Appearance::dark);
        view->resize(1000, cleanup ? 900 : 700);
        view->show();
        drainEvents();
        return view;
    }

    static QListView *list(MnemoraRealCatalogView &view) { return view.listColumn()->listView(); }
    static MNCatalogListModel *model(MnemoraRealCatalogView &view) { return view.listColumn()->listModel(); }

    // Scans conversationRows only, so the trailing "more" row is never matched. A result of -1
    // means the id is not listed, which tests use to show that a row has left the list.
    static int rowOf(MnemoraRealCatalogView &view, const QString &id)
    {
        for (int row = 0; row < model(view)->conversationRows(); ++row) {
            if (model(view)->idAt(row) == id)
                return row;
        }
        return -1;
    }

    // Scrolls first so the row's visualRect lies inside the viewport. It then clicks the centre of
    // the delegate's card rect, which opens the row rather than toggling its check box.
    static void clickRow(MnemoraRealCatalogView &view, int row)
    {
        list(view)->scrollTo(model(view)->index(row));
        const QRect rect = list(view)->visualRect(model(view)->index(row));
        QTest::mouseClick(list(view)->viewport(), Qt::LeftButton, {}, view.listColumn()->rowDelegate()->cardRect(rect).center());
        drainEvents();
    }

    // Same approach as clickRow but aimed at the check box rect. The ASSERT only returns from this
    // helper, so a missing id is reported but the calling test carries on.
    static void tick(MnemoraRealCatalogView &view, const QString &id)
    {
        const int row = rowOf(view, id);
        ASSERT_GE(row, 0) << id.toStdString();
        list(view)->scrollTo(model(view)->index(row));
        const QRect rect = list(view)->visualRect(model(view)->index(row));
        QTest::mouseClick(list(view)->viewport(), Qt::LeftButton, {},
                          view.listColumn()->rowDelegate()->checkBoxRect(rect).center());
        drainEvents();
    }

    // Reports a missing widget by name but still returns null. click and other callers decide
    // whether to stop.
    template <typename T = QPushButton>
    static T *find(QWidget &view, const QString &name)
    {
        T *widget = view.findChild<T *>(name);
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }

    // Also requires the button to be enabled, so a disabled button fails the test instead of a
    // click that silently does nothing.
    static void click(QWidget &view, const QString &name)
    {
        QPushButton *button = find(view, name);
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        drainEvents();
    }

    // Segments as the tests use them: 0 shows active conversations, 1 shows hidden ones, 2 shows
    // the trash.
    static void chooseMode(MnemoraRealCatalogView &view, int segment)
    {
        auto *picker = find<MNExactSegmented>(view, u"mn-cleanup-mode"_s);
        QTest::mouseClick(picker->segments().at(segment), Qt::LeftButton);
        drainEvents();
    }

    // Reads the decision straight from the cleanup database in query-only mode. An id with no row
    // reads as "active", so a never-decided id and a restored one compare the same.
    static QString storedState(const QString &id)
    {
        MNSqliteConnection db = MNSqliteConnection::openQueryOnly(MNDataPaths::cleanupDatabasePath());
        MNSqliteStatement statement = db.prepare("SELECT state FROM decisions WHERE thread_id=?");
        statement.bindText(1, id);
        return statement.step() == SQLITE_ROW ? statement.text(0).value_or(QString()) : u"active"_s;
    }

    // Expects the query to yield a row and returns its first column; used with count(*) over the
    // archive.
    static qint64 archiveCount(const char *sql)
    {
        MNSqliteConnection db = MNSqliteConnection::openQueryOnly(MNDataPaths::archiveDatabasePath());
        MNSqliteStatement statement = db.prepare(sql);
        EXPECT_EQ(statement.step(), SQLITE_ROW);
        return statement.int64(0);
    }

    // Writes a screenshot of the widget under the given name with ".png" appended.
    static void save(QWidget &view, const QString &name)
    {
        MNTestEnvironment::saveScreenshot(&view, name + u".png"_s);
    }

    PlannedAlerts m_alerts;
    // Times the conversations page's import and guide callbacks ran.
    int imports = 0;
    int guides = 0;
};

// A window shown for the first time is drawn before the catalogue is read; the
// rows follow as soon as they are read. A catalogue shown in a window already on
// screen reads at once.
TEST_F(MnemoraRealCatalogViewTest, TheWindowIsDrawnBeforeTheCatalogueIsRead)
{
    buildArchive();
    // Built directly rather than through show, so the catalogChanged handler can be connected
    // before the first show.
    MnemoraRealCatalogView view(MnemoraLanguage::en, std::nullopt, false, 0, {}, {});
    view.resize(1000, 700);
    std::optional<bool> exposedAtRead;
    // Only the first catalogChanged is recorded: it notes whether the window was already exposed
    // when the catalogue was first read.
    QObject::connect(&view.state(), &MnemoraRealCatalogState::catalogChanged, &view, [&] {
        if (!exposedAtRead)
            exposedAtRead = view.windowHandle() && view.windowHandle()->isExposed();
    });
    view.show();
    // Straight after show nothing has been read yet; the read is expected to follow the first
    // exposure.
    EXPECT_FALSE(view.state().loaded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.state().loaded(); }, 5000));
    EXPECT_EQ(exposedAtRead, std::optional<bool>(true));
    // 60 is the first page of the 300 conversations.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model(view)->conversationRows() == 60; }, 5000));

    view.hide();
    view.state().reload();
    QWidget page;
    // The inner view is hidden before its page is shown. When it is shown later, its window is
    // already exposed, so loaded() must be true at once, without any wait.
    auto *inner = new MnemoraRealCatalogView(MnemoraLanguage::en, std::nullopt, false, 0, {}, {}, &page);
    inner->hide();
    page.resize(1000, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    inner->show();
    EXPECT_TRUE(inner->state().loaded());
}

namespace {

// What the list and the counts line showed when the list first painted rows.
class FirstRowsPaint : public QObject
{
public:
    // Watches the list viewport's paint events so it can capture what the first painted rows
    // showed.
    FirstRowsPaint(MnemoraRealCatalogView &view) : m_view(view)
    {
        view.listColumn()->listView()->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        // partial is an optional, so only the first paint that has conversation rows is captured;
        // later paints leave the values alone.
        if (event->type() == QEvent::Paint && !partial && m_view.listColumn()->listModel()->conversationRows() > 0) {
            partial = m_view.state().partial();
            counts = m_view.findChild<QLabel *>(u"mn-catalog-counts"_s)->text();
            rows = m_view.listColumn()->listModel()->rowCount();
            firstId = m_view.listColumn()->listModel()->idAt(0);
        }
        // Returning false lets every paint proceed as normal.
        return false;
    }
    std::optional<bool> partial;
    QString counts;
    int rows = 0;
    QString firstId;

private:
    MnemoraRealCatalogView &m_view;
};

} // namespace

// A large catalogue's first rows are drawn from a read of the first rows, with
// the whole list's counts, and the whole list is read right after, in both the
// window-first and the already-on-screen way of showing the page.
TEST_F(MnemoraRealCatalogViewTest, FirstRowsAreDrawnBeforeTheWholeListIsRead)
{
    buildArchive();
    // Hiding gpt-000 makes the active matches 299 of 300 and makes gpt-001 the first row. This
    // proves the first partial read already respects decisions.
    MNCleanupStore(MNDataPaths::cleanupDatabasePath()).apply({u"gpt-000"_s}, MNCleanupMode::hidden);
    for (bool windowFirst : {true, false}) {
        SCOPED_TRACE(windowFirst ? "window shown first" : "window already on screen");
        QWidget page;
        // Made a child of page and placed in its layout, so hiding and showing it is independent
        // of the page's own exposure.
        auto *view = new MnemoraRealCatalogView(MnemoraLanguage::en, std::nullopt, false, 0, {}, {}, &page);
        auto *layout = new QHBoxLayout(&page);
        layout->addWidget(view);
        page.resize(1000, 700);
        FirstRowsPaint first(*view);
        if (!windowFirst) {
            view->hide();
            page.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
            view->show();
        } else {
            page.show();
        }
        // Waits for the full, non-partial read; the FirstRowsPaint values were captured earlier,
        // during the partial phase.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->state().loaded() && !view->state().partial(); }, 5000));
        drainEvents();
        EXPECT_EQ(first.partial, std::optional<bool>(true));
        // Even the first, partial paint shows the whole list's totals.
        EXPECT_EQ(first.counts, u"Loaded: 300 | Matches: 299"_s);
        // 61 is 60 conversation rows plus the "more" row.
        EXPECT_EQ(first.rows, 61);
        EXPECT_EQ(first.firstId, u"gpt-001"_s);
        EXPECT_EQ(view->state().entries().size(), 300);
        EXPECT_EQ(find<QLabel>(*view, u"mn-catalog-counts"_s)->text(), first.counts);
        EXPECT_EQ(model(*view)->rowCount(), 61);
        EXPECT_EQ(model(*view)->idAt(0), u"gpt-001"_s);
        if (windowFirst)
            save(page, u"catalog-first-rows"_s);
    }
}

// A click on a row opens its conversation in the pane already on screen: each
// card's text is laid out once, at the pane's width, before it is drawn.
TEST_F(MnemoraRealCatalogViewTest, AClickedConversationLaysOutEachCardsTextOnce)
{
    // A 600-character paragraph, repeated through a 30-message chain, so each card's laid-out
    // character count can be compared with its size.
    const QString paragraph = MNArchiveFixture::paragraph(600);
    {
        MNArchiveFixture archive(MNDataPaths::archiveDatabasePath());
        archive.begin();
        archive.addConversation(u"mn:claude:first"_s, u"First"_s);
        archive.addMessage(u"mn:claude:first"_s, u"m"_s, std::nullopt, u"user"_s, u"hello"_s);
        archive.addConversation(u"mn:claude:long"_s, u"Long"_s);
        archive.addChain(u"mn:claude:long"_s, 30, paragraph);
        archive.commit();
    }
    auto view = show(false);
    // Opening a short conversation first puts a workspace on screen, so the long one opens into a
    // pane that already has its width.
    clickRow(*view, rowOf(*view, u"mn:claude:first"_s));
    clickRow(*view, rowOf(*view, u"mn:claude:long"_s));
    ASSERT_EQ(view->detailPane()->content(), MNCatalogDetailPane::Content::workspace);
    // grab forces a paint, so any layout done on drawing has happened before the counts are read.
    view->grab();
    const QList<MNRealMessageCard *> cards = view->detailPane()->workspace()->findChildren<MNRealMessageCard *>();
    ASSERT_GT(cards.size(), 2);
    for (MNRealMessageCard *card : cards) {
        auto *text = card->findChild<MNLongTextView *>(u"mn-message-text"_s);
        ASSERT_TRUE(text);
        // A count equal to the paragraph size means the card's text was laid out exactly once.
        EXPECT_EQ(text->textLayout().charactersLaidOut(), paragraph.size()) << card->nodeId().toStdString();
    }
}

// Clicking from one conversation to another and back reads each through the
// connection the first click opened, not through a new one per click.
TEST_F(MnemoraRealCatalogViewTest, ClicksBetweenConversationsOpenTheArchiveOnce)
{
    buildArchive();
    auto view = show(false);
    // Waiting for the indexer and draining events before creating the recorder keeps archive opens
    // made during loading out of the count.
    MNMessageSearchIndexer::waitForIdle();
    drainEvents();
    MNSqliteOpenRecorder recorder;
    // A connection opened through the recorder's file layer must not outlive it.
    const auto closeWarm = qScopeGuard([] { MNWarmArchive::close(); });
    const QString first = model(*view)->idAt(0);
    const QString second = model(*view)->idAt(1);
    // Going back to the first conversation checks that a return visit also reuses the open
    // connection.
    for (const QString &id : {first, second, first}) {
        clickRow(*view, rowOf(*view, id));
        ASSERT_EQ(view->detailPane()->content(), MNCatalogDetailPane::Content::workspace);
        ASSERT_EQ(view->detailPane()->workspace()->entry().id, id);
        ASSERT_TRUE(view->detailPane()->workspace()->findChild<MNRealMessageCard *>());
    }
    qsizetype opens = 0;
    // Only opens of the archive database path count; other files under the data folder are
    // ignored.
    for (const MNSqliteOpenRecorder::Opened &opened : recorder.openedUnder(MNDataPaths::dataFolder()))
        opens += opened.path == MNDataPaths::archiveDatabasePath() ? 1 : 0;
    EXPECT_EQ(opens, 1);
}

TEST_F(MnemoraRealCatalogViewTest, ConversationsPageListsPagesAndOpensRows)
{
    buildArchive();
    auto view = show(false);
    // Counts show all 300 loaded and 300 matching, while only the first 60 are listed.
    EXPECT_EQ(find<QLabel>(*view, u"mn-catalog-counts"_s)->text(), u"Loaded: 300 | Matches: 300"_s);
    EXPECT_FALSE(view->findChild<MNCleanupPanel *>());
    ASSERT_EQ(model(*view)->conversationRows(), 60);
    EXPECT_TRUE(model(*view)->hasMoreRow());
    ASSERT_TRUE(view->listColumn()->moreButton());
    EXPECT_EQ(view->listColumn()->moreButton()->text(), u"Show 60 more"_s);
    EXPECT_EQ(view->detailPane()->content(), MNCatalogDetailPane::Content::selectPlaceholder);

    const QModelIndex first = model(*view)->index(0);
    EXPECT_EQ(first.data(MNCatalogListModel::BadgeRole).toString(),
              MnemoraRealCatalogState::providerBadge(first.data(MNCatalogListModel::IdRole).toString()));
    EXPECT_EQ(first.data(MNCatalogListModel::InfoRole).toStringList(),
              (QStringList{u"Local catalogue"_s, u"Captures: 0"_s, u"Snapshots: 0"_s}));

    // Row 2 is clicked so later steps can check that this selection survives paging and a language
    // change.
    clickRow(*view, 2);
    ASSERT_EQ(view->detailPane()->content(), MNCatalogDetailPane::Content::workspace);
    const QString chosen = model(*view)->idAt(2);
    EXPECT_EQ(view->detailPane()->workspace()->entry().id, chosen);
    EXPECT_TRUE(model(*view)->index(2).data(MNCatalogListModel::CurrentRole).toBool());
    save(*view, u"conversations-en"_s);

    // The same row again keeps the workspace; another row builds a new one.
    QPointer<MNRealConversationWorkspace> firstWorkspace = view->detailPane()->workspace();
    clickRow(*view, 2);
    EXPECT_EQ(view->detailPane()->workspace(), firstWorkspace.data());
    clickRow(*view, 3);
    // Flushes pending deferred deletions so that a workspace scheduled for deletion by the click
    // is gone before the QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstWorkspace.isNull());
    EXPECT_EQ(view->detailPane()->workspace()->entry().id, model(*view)->idAt(3));
    clickRow(*view, 2);

    // The header folds the body away and back, changing nothing else.
    click(*view, u"mn-catalog-header"_s);
    EXPECT_FALSE(list(*view)->isVisible());
    EXPECT_EQ(view->detailPane()->content(), MNCatalogDetailPane::Content::workspace);
    click(*view, u"mn-catalog-header"_s);
    EXPECT_TRUE(list(*view)->isVisible());

    // More shows the next 60 and keeps the rows already listed.
    QTest::mouseClick(view->listColumn()->moreButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(model(*view)->conversationRows(), 120);
    EXPECT_EQ(model(*view)->idAt(2), chosen);

    // The provider picker lists one provider, returns to 60 and starts at the top.
    QScrollBar *scroll = list(*view)->verticalScrollBar();
    // Scrolling to the bottom first makes the later check meaningful: a provider change must bring
    // the list back to the top.
    scroll->setValue(scroll->maximum());
    ASSERT_GT(scroll->value(), 0);
    auto *provider = find<MNExactSegmented>(*view, u"mn-catalog-provider"_s);
    // Segment 3 selects the gemini provider; the match count becomes 100 and the page drops back
    // to 60 rows.
    QTest::mouseClick(provider->segments().at(3), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(scroll->value(), 0);
    EXPECT_EQ(find<QLabel>(*view, u"mn-catalog-counts"_s)->text(), u"Loaded: 300 | Matches: 100"_s);
    EXPECT_EQ(model(*view)->conversationRows(), 60);
    EXPECT_TRUE(model(*view)->idAt(0).startsWith(u"mn:gemini:"_s));

    // Title search through the field and Return.
    auto *field = find<QLineEdit>(*view, u"mn-catalog-search"_s);
    // The search runs under the gemini filter and differs in case from the titles, yet exactly one
    // row matches.
    QTest::keyClicks(field, u"TALK 007"_s);
    QTest::keyClick(field, Qt::Key_Return);
    // Waits up to 10 seconds for the message search to finish before counting rows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->state().searchingMessages(); }, 10000));
    drainEvents();
    EXPECT_EQ(model(*view)->conversationRows(), 1);
    // With a single match there is no next page, so no "more" button.
    EXPECT_FALSE(view->listColumn()->moreButton());
    click(*view, u"mn-catalog-clear-button"_s);
    EXPECT_TRUE(field->text().isEmpty());
    // Clearing the field restores 60 rows; the provider filter is still gemini, as the check after
    // the language change confirms.
    EXPECT_EQ(model(*view)->conversationRows(), 60);

    // A language change keeps filter, selection and workspace.
    MNRealConversationWorkspace *workspace = view->detailPane()->workspace();
    // The workspace pointer is kept to prove the language change updates the existing workspace
    // instead of rebuilding it.
    view->setLanguage(MnemoraLanguage::pl);
    drainEvents();
    EXPECT_EQ(find<QLabel>(*view, u"mn-catalog-counts"_s)->text(), u"Wczytano: 300 | Wyniki: 100"_s);
    EXPECT_EQ(view->state().providerFilter(), u"gemini"_s);
    EXPECT_EQ(view->detailPane()->workspace(), workspace);
    EXPECT_TRUE(workspace->isPL());
    EXPECT_EQ(find(*view, u"mn-catalog-refresh"_s)->text(), u"Odśwież katalog"_s);
    // A new attachment connection is passed on to the open workspace unchanged.
    view->setAttachmentConnection(MNServiceConnection{41000, u"tok"_s});
    EXPECT_EQ(workspace->attachmentConnection(), (MNServiceConnection{41000, u"tok"_s}));
    save(*view, u"conversations-pl"_s);
}

TEST_F(MnemoraRealCatalogViewTest, EmptyArchiveOffersImportAndGuide)
{
    auto view = show(false);
    // With no archive the pane offers import and guide. Each click runs its callback exactly once.
    EXPECT_EQ(view->detailPane()->content(), MNCatalogDetailPane::Content::emptyArchive);
    EXPECT_EQ(find<QLabel>(*view, u"mn-catalog-counts"_s)->text(), u"Loaded: 0 | Matches: 0"_s);
    click(*view, u"mn-catalog-import"_s);
    click(*view, u"mn-catalog-guide"_s);
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(guides, 1);
    save(*view, u"conversations-empty-en"_s);

    // On the cleanup page an empty archive shows only the placeholder and no import button.
    auto cleanup = show(true);
    EXPECT_EQ(cleanup->detailPane()->content(), MNCatalogDetailPane::Content::selectPlaceholder);
    EXPECT_FALSE(cleanup->findChild<QPushButton *>(u"mn-catalog-import"_s));
}

TEST_F(MnemoraRealCatalogViewTest, UnreadableArchiveShowsTheErrorPanelOnly)
{
    buildArchive();
    // Changes the archive's permissions. The view is then expected to show the error panel alone,
    // with no list and no cleanup panel.
    QFile::setPermissions(MNDataPaths::archiveDatabasePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    auto view = show(true);
    EXPECT_TRUE(find<QWidget>(*view, u"mn-catalog-error"_s)->isVisible());
    EXPECT_FALSE(find<QWidget>(*view, u"mn-cleanup-panel"_s)->isVisible());
    EXPECT_FALSE(list(*view)->isVisible());
    EXPECT_EQ(view->detailPane()->content(), MNCatalogDetailPane::Content::selectPlaceholder);

    // After owner read/write is restored, a refresh clears the error and shows the list again.
    QFile::setPermissions(MNDataPaths::archiveDatabasePath(), QFile::ReadOwner | QFile::WriteOwner);
    click(*view, u"mn-catalog-refresh"_s);
    EXPECT_FALSE(find<QWidget>(*view, u"mn-catalog-error"_s)->isVisible());
    EXPECT_TRUE(list(*view)->isVisible());
}

TEST_F(MnemoraRealCatalogViewTest, CleanupSelectHideTrashRestoreAndDelete)
{
    buildArchive();
    auto view = show(true);
    auto *counts = find<QLabel>(*view, u"mn-cleanup-counts"_s);
    EXPECT_EQ(counts->text(), u"Active: 300 · Hidden: 0 · Trash: 0"_s);
    // Primary action and deselect stay disabled until something is ticked; select-results is
    // enabled from the start.
    EXPECT_FALSE(find(*view, u"mn-cleanup-action-primary"_s)->isEnabled());
    EXPECT_FALSE(find(*view, u"mn-cleanup-deselect"_s)->isEnabled());
    EXPECT_TRUE(find(*view, u"mn-cleanup-select-results"_s)->isEnabled());

    // Hide two ticked rows.
    const QString a = model(*view)->idAt(0);
    const QString b = model(*view)->idAt(1);
    tick(*view, a);
    tick(*view, b);
    EXPECT_EQ(find<QLabel>(*view, u"mn-cleanup-selected-count"_s)->text(), u"Selected: 2"_s);
    EXPECT_EQ(model(*view)->index(0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    EXPECT_EQ(find(*view, u"mn-cleanup-action-primary"_s)->text(), u"Hide"_s);
    // Hiding stores "hidden" for both ids, moves them in the counts, and removes them from the
    // active list.
    click(*view, u"mn-cleanup-action-primary"_s);
    EXPECT_EQ(storedState(a), u"hidden"_s);
    EXPECT_EQ(storedState(b), u"hidden"_s);
    EXPECT_EQ(counts->text(), u"Active: 298 · Hidden: 2 · Trash: 0"_s);
    EXPECT_EQ(rowOf(*view, a), -1);

    // Move to trash: cancelled first, then confirmed.
    const QString c = model(*view)->idAt(0);
    tick(*view, c);
    // Button 0 cancels the trash confirmation: the state stays active and confirmTrash stays
    // false.
    m_alerts.answers = {0};
    click(*view, u"mn-cleanup-action-secondary"_s);
    ASSERT_EQ(m_alerts.asked.size(), 1);
    EXPECT_EQ(m_alerts.asked.last().title, u"Move selected conversations to trash?"_s);
    EXPECT_EQ(m_alerts.asked.last().buttons.value(1), u"Move to trash"_s);
    EXPECT_EQ(storedState(c), u"active"_s);
    EXPECT_FALSE(view->state().confirmTrash());
    // Button 1 confirms, and the conversation is stored as "trash".
    m_alerts.answers = {1};
    click(*view, u"mn-cleanup-action-secondary"_s);
    EXPECT_EQ(storedState(c), u"trash"_s);

    // Hidden view: select results (both), then trash them too.
    chooseMode(*view, 1);
    EXPECT_EQ(model(*view)->conversationRows(), 2);
    EXPECT_EQ(find(*view, u"mn-cleanup-action-primary"_s)->text(), u"Restore"_s);
    // Selecting the results ticks both hidden rows, so one confirmed trash moves a and b together.
    click(*view, u"mn-cleanup-select-results"_s);
    m_alerts.answers = {1};
    click(*view, u"mn-cleanup-action-secondary"_s);
    EXPECT_EQ(storedState(a), u"trash"_s);
    save(*view, u"cleanup-hidden-en"_s);

    // Trash view: restore one, delete the other two permanently.
    chooseMode(*view, 2);
    // The trash now holds a, b and c, and its secondary action is permanent deletion.
    EXPECT_EQ(model(*view)->conversationRows(), 3);
    EXPECT_EQ(find(*view, u"mn-cleanup-action-secondary"_s)->text(), u"Delete permanently"_s);
    tick(*view, a);
    click(*view, u"mn-cleanup-action-primary"_s);
    EXPECT_EQ(storedState(a), u"active"_s);

    tick(*view, b);
    tick(*view, c);
    // A cancelled delete leaves all 300 conversations in the archive; the alert's message states
    // the count of 2.
    m_alerts.answers = {0};  // cancel: nothing happens
    click(*view, u"mn-cleanup-action-secondary"_s);
    EXPECT_EQ(archiveCount("SELECT count(*) FROM conversations"), 300);
    EXPECT_EQ(m_alerts.asked.last().message,
              u"2 entries selected. Only managed database data will be removed. Original archive and backups remain."_s);
    m_alerts.answers = {1};
    // Confirmed delete removes two conversations from the archive and records two deleted_threads
    // rows.
    click(*view, u"mn-cleanup-action-secondary"_s);
    EXPECT_EQ(archiveCount("SELECT count(*) FROM conversations"), 298);
    EXPECT_EQ(archiveCount("SELECT count(*) FROM deleted_threads"), 2);
    auto *feedback = find<QLabel>(*view, u"mn-cleanup-feedback"_s);
    EXPECT_TRUE(feedback->isVisible());
    EXPECT_EQ(feedback->text(), u"Removed 2 entries; deleted 2 conversations and 2 nodes. Original ZIP remains."_s);
    // Deleted conversations leave the trash count as well: 298 active and nothing else.
    EXPECT_EQ(counts->text(), u"Active: 298 · Hidden: 0 · Trash: 0"_s);
    EXPECT_EQ(model(*view)->conversationRows(), 0);
    save(*view, u"cleanup-trash-en"_s);

    // The language change re-renders the feedback in Polish and keeps the trash mode.
    view->setLanguage(MnemoraLanguage::pl);
    drainEvents();
    EXPECT_EQ(feedback->text(),
              u"Usunięto 2 pozycji z katalogu; z bazy: 2 rozmów i 2 węzłów. Oryginalny ZIP pozostaje."_s);
    EXPECT_EQ(view->state().cleanupMode(), MNCleanupMode::trash);
    chooseMode(*view, 0);
    save(*view, u"cleanup-pl"_s);
}

TEST_F(MnemoraRealCatalogViewTest, APermanentlyDeletedConversationTakesItsOpenWorkspaceAndGalleryAlong)
{
    // Two conversations of the real attachment store; the first holds three files.
    QJsonArray entries;
    // Three png entries, all linked to c1, so c1's gallery should hold three items and c2's none.
    for (int i = 1; i <= 3; ++i)
        entries.append(QJsonObject{{u"name"_s, u"Ćwiczenia_%1.png"_s.arg(i)}, {u"kind"_s, u"png"_s},
                                   {u"seed"_s, i}, {u"links"_s, QJsonArray{u"c1"_s}}});
    const QJsonArray conversations{QJsonObject{{u"id"_s, u"c1"_s}, {u"title"_s, u"Ćwiczenia"_s}},
                                   QJsonObject{{u"id"_s, u"c2"_s}, {u"title"_s, u"Żółty plan"_s}}};
    MNAttachmentService service(QJsonDocument(QJsonObject{{u"conversations"_s, conversations},
                                                          {u"entries"_s, entries}})
                                    .toJson(QJsonDocument::Compact));
    // The attachment service must be ready before its connection is handed to the view.
    ASSERT_TRUE(service.isReady());
    // Polish cleanup page given the live attachment connection; c1 is moved to the trash first.
    auto view = show(true, MnemoraLanguage::pl, service.connection());
    tick(*view, u"c1"_s);
    m_alerts.answers = {1};
    click(*view, u"mn-cleanup-action-secondary"_s);
    ASSERT_EQ(storedState(u"c1"_s), u"trash"_s);

    // The trashed conversation open on its Attachments tab.
    chooseMode(*view, 2);
    clickRow(*view, rowOf(*view, u"c1"_s));
    MNRealConversationWorkspace *workspace = view->detailPane()->workspace();
    ASSERT_TRUE(workspace);
    workspace->setSelectedTab(MNRealConversationWorkspace::attachmentsTab);
    drainEvents();
    QPointer<MNRealAttachmentsView> gallery = view->findChild<MNRealAttachmentsView *>();
    ASSERT_TRUE(gallery);
    // Waits up to 20 seconds for the gallery to receive all three items.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gallery->model()->items().size() == 3; }, 20000));
    EXPECT_EQ(gallery->findChild<QLabel *>(u"mn-attachments-title"_s)->text(), u"Załączniki (3)"_s);

    // Permanent deletion of the conversation that is open in the pane; c2 is the only conversation
    // left.
    tick(*view, u"c1"_s);
    m_alerts.answers = {1};
    click(*view, u"mn-cleanup-action-secondary"_s);
    EXPECT_EQ(archiveCount("SELECT count(*) FROM conversations"), 1);
    drainEvents();
    // The pane follows the catalogue: no workspace, no gallery, the placeholder.
    EXPECT_FALSE(view->state().selectedConversation());
    EXPECT_FALSE(view->detailPane()->workspace());
    EXPECT_EQ(view->detailPane()->content(), MNCatalogDetailPane::Content::selectPlaceholder);
    // The gallery widget is expected to be destroyed, tracked through QPointer, within 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return gallery.isNull(); }, 5000));
    save(*view, u"deleted-conversation-pl"_s);

    // Another conversation opens as before.
    chooseMode(*view, 0);
    // Back in the active view, c2 opens into a fresh workspace.
    clickRow(*view, rowOf(*view, u"c2"_s));
    ASSERT_TRUE(view->detailPane()->workspace());
    EXPECT_EQ(view->detailPane()->workspace()->entry().id, u"c2"_s);
}

TEST_F(MnemoraRealCatalogViewTest, StoreErrorLineShowsAWriteFailure)
{
    buildArchive();
    auto view = show(true);
    // One row is ticked before the store is broken, so the later check can show the selection
    // survives the failed write.
    tick(*view, model(*view)->idAt(0));
    // The decisions file replaced by a folder: the store cannot write.
    QFile::remove(MNDataPaths::cleanupDatabasePath());
    // A folder at the decisions database path leaves the store unable to write.
    QDir().mkpath(MNDataPaths::cleanupDatabasePath());
    click(*view, u"mn-cleanup-action-primary"_s);
    auto *error = find<QLabel>(*view, u"mn-cleanup-store-error"_s);
    EXPECT_TRUE(error->isVisible());
    // The error line shows the store's write-failure text.
    EXPECT_EQ(error->text(), MNCleanupStore::writeFailureText);
    // After the failed write the ticked conversation is still selected.
    EXPECT_EQ(view->state().selectedForCleanup().size(), 1);
}

} // namespace
