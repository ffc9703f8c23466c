/*
 * Checks what the catalogue, a conversation's message sheet and the notes page do while an import
 * is merging. They keep the rows already loaded and show an import notice instead of an error.
 * Permanent delete and search answer with import-running messages, and each page loads the new
 * data by itself once the import ends. MergingImport holds the import lock and an open exclusive
 * transaction until finish(). Each test starts it, checks the page, calls finish(), then waits up
 * to importEndsWithinMs for the page to recover.
 */
#include "archive/MNArchiveRecovery.h"
#include "catalog/MNCatalogListColumn.h"
#include "catalog/MNCatalogListModel.h"
#include "catalog/MNMemoryNotesModel.h"
#include "catalog/MNRealMessageSheetModel.h"
#include "catalog/MnemoraNotesView.h"
#include "catalog/MnemoraRealCatalogState.h"
#include "catalog/MnemoraRealCatalogView.h"
#include "core/MNSqliteConnection.h"
#include "platform/MNDataPaths.h"
#include "support/MNArchiveFixture.h"
#include "support/MNImportLockHolder.h"
#include "support/MNShortBusyTimeouts.h"
#include "support/MNTestEnvironment.h"
#include "ui/MNTheme.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// An import in its final merge: the import lock held and the archive (or the
// notes database) locked by a transaction that has written to the file.
class MergingImport
{
public:
    // Member order takes the lock on the database's folder before the connection opens. Opening
    // without a create flag needs the database to exist, so each test builds it first.
    MergingImport(const QString &database, const char *change)
        : m_lock(QFileInfo(database).absolutePath())
        , m_db(MNSqliteConnection::open(QFile::encodeName(database), SQLITE_OPEN_READWRITE))
    {
        EXPECT_TRUE(m_db.exec("BEGIN EXCLUSIVE")) << sqlite3_errmsg(m_db.handle());
        // The change runs inside the still-open transaction and is committed only in finish();
        // failures print SQLite's message.
        EXPECT_TRUE(m_db.exec(change)) << sqlite3_errmsg(m_db.handle());
    }
    void finish()
    {
        // Commits before releasing the lock, so a page that sees the lock gone also sees the new
        // rows.
        EXPECT_TRUE(m_db.exec("COMMIT"));
        m_db.close();
        m_lock.release();
    }

private:
    MNImportLockHolder m_lock;
    MNSqliteConnection m_db;
};

constexpr const char *addConversation =
    "INSERT INTO conversations(id, provider, title) VALUES ('gpt-new', 'chatgpt', 'Imported meanwhile');";
// Upper bound for the waits after finish(); QTRY keeps handling events while it polls.
constexpr int importEndsWithinMs = 10000;

class MNImportRunningPagesTest : public ::testing::Test
{
protected:
    // Each test starts from an empty data folder and builds only the databases it needs.
    void SetUp() override { QDir(MNDataPaths::dataFolder()).removeRecursively(); }
    void TearDown() override { QDir(MNDataPaths::dataFolder()).removeRecursively(); }

    static QString archive() { return MNDataPaths::archiveDatabasePath(); }

    // Two conversations, and one message in gpt-1 for the sheet and search tests.
    static void buildArchive()
    {
        MNArchiveFixture fixture(archive());
        fixture.addConversation(u"gpt-1"_s, u"Before the import"_s);
        fixture.addMessage(u"gpt-1"_s, u"n1"_s, std::nullopt, u"user"_s, u"a question"_s);
        fixture.addConversation(u"mn:claude:1"_s, u"Also before"_s);
    }
};

TEST_F(MNImportRunningPagesTest, TheCatalogueKeepsItsRowsAndReloadsWhenTheImportEnds)
{
    buildArchive();
    MnemoraRealCatalogState state(MnemoraLanguage::en, false, 0);
    state.appear();
    // The state lists mn:claude:1 before gpt-1.
    ASSERT_EQ(MNArchiveFixture::ids(state.entries()), (QStringList{u"mn:claude:1"_s, u"gpt-1"_s}));

    MergingImport import(archive(), addConversation);
    // Reloading during the merge leaves the loaded rows in place and reports no failure.
    state.reload();
    EXPECT_TRUE(state.importRunning());
    EXPECT_FALSE(state.failure());
    EXPECT_TRUE(state.loaded());
    EXPECT_EQ(MNArchiveFixture::ids(state.entries()), (QStringList{u"mn:claude:1"_s, u"gpt-1"_s}));
    EXPECT_EQ(state.importRunningText(), u"An import is running. The catalogue will reload by itself when it finishes."_s);

    import.finish();
    QTRY_VERIFY_WITH_TIMEOUT(!state.importRunning(), importEndsWithinMs);
    // gpt-new appears through the state's own reload after the import ends, with no reload call
    // from the test.
    EXPECT_EQ(MNArchiveFixture::ids(state.entries()), (QStringList{u"mn:claude:1"_s, u"gpt-1"_s, u"gpt-new"_s}));
}

TEST_F(MNImportRunningPagesTest, AFirstImportShowsNoUnreadableArchive)
{
    buildArchive();
    MergingImport import(archive(), addConversation);
    // The view is built only after the merge starts, so its first load meets the lock; its notice
    // comes in Polish.
    MnemoraRealCatalogView view(MnemoraLanguage::pl, std::nullopt, false, 0, [] {}, [] {});
    MNTheme::setWindowAppearance(&view, MNTheme::Appearance::dark);
    view.resize(1000, 700);
    view.show();
    auto *notice = view.findChild<QLabel *>(u"mn-catalog-import-running"_s);
    ASSERT_TRUE(notice);
    QTRY_VERIFY(notice->isVisible());
    EXPECT_EQ(notice->text(), u"Trwa import rozmów. Katalog odświeży się sam, gdy import się zakończy."_s);
    EXPECT_FALSE(view.findChild<QWidget *>(u"mn-catalog-error"_s)->isVisible());
    MNTestEnvironment::saveScreenshot(&view, u"catalog-import-running.png"_s);

    import.finish();
    QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), importEndsWithinMs);
    // The two conversations from buildArchive plus gpt-new.
    EXPECT_EQ(view.listColumn()->listModel()->conversationRows(), 3);
    EXPECT_FALSE(view.findChild<QWidget *>(u"mn-catalog-error"_s)->isVisible());
}

TEST_F(MNImportRunningPagesTest, AConversationLoadsByItselfAfterTheImport)
{
    buildArchive();
    MergingImport import(archive(), addConversation);
    MNRealMessageSheetModel model(MNRealEntry{u"gpt-1"_s, u"Before the import"_s});
    model.load();
    // The load fails with the importRunningFailure text and is marked as waiting for the import.
    ASSERT_TRUE(model.failure());
    EXPECT_TRUE(model.waitsForImport());
    EXPECT_EQ(*model.failure(), QLatin1StringView(MNRealMessageSheetModel::importRunningFailure));

    import.finish();
    QTRY_VERIFY_WITH_TIMEOUT(!model.failure(), importEndsWithinMs);
    ASSERT_EQ(model.nodes().size(), 1);
    EXPECT_EQ(model.withText(model.nodes().first()).text, u"a question"_s);
}

TEST_F(MNImportRunningPagesTest, APermanentDeleteAndASearchDuringTheMergeSaySo)
{
    const MNShortBusyTimeouts shortTimeouts;
    buildArchive();
    MnemoraRealCatalogState state(MnemoraLanguage::en, true, 0);
    state.appear();
    // Trashes gpt-1, then switches to trash mode and selects it again, so the permanent delete
    // below has a trashed conversation to act on.
    state.setSelectedForCleanup(u"gpt-1"_s, true);
    state.applyCleanup(MNCleanupMode::trash);
    state.setCleanupMode(MNCleanupMode::trash);
    state.setSelectedForCleanup(u"gpt-1"_s, true);

    MergingImport import(archive(), addConversation);
    state.permanentlyDeleteSelected();
    ASSERT_TRUE(state.permanentDeleteFeedback());
    EXPECT_EQ(state.permanentDeleteFeedback()->kind, MnemoraRealCatalogState::DeleteFeedback::Kind::importRunning);
    EXPECT_EQ(state.permanentDeleteFeedbackText(), u"An import is running. Delete again when it finishes."_s);

    state.setSearch(u"question"_s);
    state.runRealSearch();
    // The search finishes on its own; once it stops, its error text is read.
    QTRY_VERIFY(!state.searchingMessages());
    EXPECT_EQ(state.searchErrorText(), u"An import is running. Search again when it finishes."_s);
    import.finish();
}

TEST_F(MNImportRunningPagesTest, NotesReloadByThemselvesAfterTheImport)
{
    const QString notes = MNDataPaths::notesDatabasePath();
    MNArchiveFixture::createNotes(notes, {{u"m1"_s, u"Old note"_s, u""_s, u"remembered"_s}});
    MnemoraNotesView view(false, 0);
    view.resize(900, 600);
    view.show();
    MNMemoryNotesModel *model = view.findChild<MNMemoryNotesModel *>();
    ASSERT_TRUE(model);
    QTRY_COMPARE(model->notes().size(), 1);

    // Past its first sync, the merge's pages reach the file before it commits:
    // a cache of two pages spills them.
    MergingImport import(notes, "PRAGMA cache_size=2; INSERT INTO memory_notes(id, title, content) VALUES ('m2', 'New note', 'x'); "
                                "CREATE TABLE spill(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
                                "INSERT INTO spill SELECT randomblob(2000) FROM n;");
    // Confirms that uncommitted pages reached the file, which leaves a hot journal beside the
    // notes database.
    ASSERT_TRUE(MNArchiveRecovery::hasHotJournal(notes));
    model->reload();
    EXPECT_TRUE(model->waitsForImport());
    // The old note stays listed while the reload waits.
    EXPECT_EQ(model->notes().size(), 1);
    auto *error = view.findChild<QLabel *>(u"mn-notes-error"_s);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), u"An import is running. The notes will reload by themselves when it finishes."_s);

    import.finish();
    // m2 arrives through the automatic reload, making two notes.
    QTRY_COMPARE_WITH_TIMEOUT(model->notes().size(), 2, importEndsWithinMs);
    EXPECT_FALSE(model->waitsForImport());
    EXPECT_FALSE(error->isVisible());
}

} // namespace
