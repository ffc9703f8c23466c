/*
 * Tests the real catalogue state: the conversation list read from a SQLite archive, merged with
 * cleanup decisions and the deleted-thread registry, then filtered, paged, searched, cleaned up
 * and permanently deleted. Each test builds a fresh archive in a temporary folder with
 * MNArchiveFixture, seeds cleanup decisions through MNCleanupStore, and makes a state whose
 * background index refresh does nothing unless the case supplies one. GatedSearch replaces the
 * content search so a test decides when each query returns and in what order. The tests then check
 * what the state exposes and, through count(), what is left in the archive.
 */
#include "catalog/MnemoraRealCatalogState.h"

#include "archive/MNCleanupStore.h"
#include "archive/MNMessageSearchIndex.h"
#include "archive/MNMessageSearchIndexer.h"
#include "archive/MNRealContentSearch.h"
#include "core/MNSqliteConnection.h"
#include "platform/MNBackground.h"
#include "support/MNArchiveFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <map>
#include <memory>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using State = MnemoraRealCatalogState;
using Feedback = MnemoraRealCatalogState::DeleteFeedback;

// A message search the test finishes by hand, query by query, in any order.
class GatedSearch
{
public:
    // One gate per expected query. The search thread waits on it until the test releases it, then
    // hands back the stored result.
    struct Gate
    {
        // Starts with no permits, so a search blocks until finish() or a direct release() gives
        // one.
        QSemaphore open;
        // An empty optional makes the search report failure; an empty set is a successful search
        // with no message matches.
        std::optional<QSet<QString>> result;
        // Atomic because the search thread sets it and the main thread polls it in finish().
        std::atomic<bool> finished = false;
    };

    // Must be called before the state runs the query, or the search finds no gate and fails at
    // once. Calling it again for the same query replaces the earlier gate, which lets one
    // GatedSearch serve several loop iterations.
    std::shared_ptr<Gate> expect(const QString &query, std::optional<QSet<QString>> result)
    {
        QMutexLocker lock(&m_mutex);
        auto gate = std::make_shared<Gate>();
        gate->result = std::move(result);
        m_gates[query] = gate;
        return gate;
    }

    // The returned callable captures this, so the GatedSearch must outlive every state that uses
    // it and every search still in progress.
    State::ContentSearch function()
    {
        return [this](const QString &query) -> std::optional<QSet<QString>> {
            std::shared_ptr<Gate> gate;
            {
                QMutexLocker lock(&m_mutex);
                // operator[] inserts an empty pointer for a query that was never expected, and
                // that empty pointer selects the failure path below.
                gate = m_gates[query];
            }
            if (!gate)
                return std::nullopt;
            // Counts the searches parked at their gates, so finish() can tell them apart from pool
            // threads doing other work.
            ++blocked();
            gate->open.acquire();
            --blocked();
            // The result is copied before finished is set, so finish() never sees finished while
            // the result is still being read.
            auto result = gate->result;
            gate->finished = true;
            return result;
        };
    }

    // Lets the search of `gate` return and its outcome reach the main thread (or
    // be dropped there): once the only busy pool threads are searches still held
    // at their gates, the outcome has been posted, and a call posted after it is
    // delivered after it.
    static void finish(const std::shared_ptr<Gate> &gate)
    {
        gate->open.release();
        // ASSERT inside a void helper only leaves finish(); the calling test goes on, with the
        // failure already recorded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->finished.load(); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return QThreadPool::globalInstance()->activeThreadCount() <= blocked(); }, 10000));
        // The marker is the context object for the posted call and lives only for this wait;
        // qWaitFor spins the event loop, which delivers the earlier-posted outcome first.
        QObject marker;
        bool reached = false;
        MNBackground::later(&marker, [&] { reached = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return reached; }, 10000));
    }

private:
    // A function-local static, so every GatedSearch instance and every test shares one counter.
    static std::atomic<int> &blocked()
    {
        static std::atomic<int> count = 0;
        return count;
    }

    QMutex m_mutex;
    std::map<QString, std::shared_ptr<Gate>> m_gates;
};

// Each test gets its own QTemporaryDir, which is removed with the fixture, so archives never leak
// between tests.
class MnemoraRealCatalogStateTest : public ::testing::Test
{
public:
    QString folder() const { return m_temp.path() + u"/pl.telvik.mnemora.beta"_s; }
    State::Paths paths() const
    {
        // Archive path first, then cleanup store path, both inside folder().
        return {folder() + u"/managed_messages.sqlite"_s, folder() + u"/cleanup-decisions.sqlite"_s};
    }

    // count conversations of each provider, titled "<provider> <n>", each with one
    // message "text of <id>".
    void buildArchive(int perProvider, const std::function<void(MNArchiveFixture &)> &extra = {})
    {
        // For perProvider 2 this writes six conversations: gpt-000, mn:claude:000, mn:gemini:000,
        // then the same three with 001. extra runs before commit, so its rows join the same write.
        MNArchiveFixture archive(paths().archive);
        archive.begin();
        for (int n = 0; n < perProvider; ++n) {
            for (const QString &id : ids(n)) {
                // The title is providerOf(id), a space, and n without padding.
                archive.addConversation(id, MNArchiveFixture::providerOf(id) + u' ' + QString::number(n));
                archive.addMessage(id, u"m"_s, std::nullopt, u"user"_s, u"text of "_s + id);
            }
        }
        if (extra)
            extra(archive);
        archive.commit();
    }

    static QStringList ids(int n)
    {
        // Zero-pads n to three digits: 7 becomes "007", giving gpt-007, mn:claude:007 and
        // mn:gemini:007. Numbers of 1000 or more are not cut.
        const QString number = u"%1"_s.arg(n, 3, 10, QLatin1Char('0'));
        return {u"gpt-"_s + number, u"mn:claude:"_s + number, u"mn:gemini:"_s + number};
    }

    // Cases read loaded() and entries() straight after make, so the first read has happened by the
    // time appear() returns.
    std::unique_ptr<State> make(bool cleanupEnabled, State::Services services = {})
    {
        // No background index builds unless a case asks for them: they would read
        // the archive while a case locks it.
        if (!services.searchIndexRefresh)
            services.searchIndexRefresh = [](const QString &) {};
        auto state = std::make_unique<State>(MnemoraLanguage::en, cleanupEnabled, 0, paths(),
                                             std::move(services));
        state->appear();
        return state;
    }

    static QStringList idsOf(const QList<MNRealEntry> &entries)
    {
        QStringList out;
        for (const MNRealEntry &entry : entries)
            out << entry.id;
        return out;
    }

    // Opens a fresh query-only connection on each call and expects exactly one row; the first
    // column is the count.
    qint64 count(const char *sql)
    {
        MNSqliteConnection db = MNSqliteConnection::openQueryOnly(paths().archive);
        MNSqliteStatement statement = db.prepare(sql);
        EXPECT_EQ(statement.step(), SQLITE_ROW) << sql;
        return statement.int64(0);
    }

    void exec(const char *sql)
    {
        // A read-write connection, used to damage the archive or add triggers behind the state's
        // back.
        MNSqliteConnection db =
            MNSqliteConnection::open(QFile::encodeName(paths().archive), SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(db.exec(sql)) << sql;
    }

    QTemporaryDir m_temp;
};

TEST_F(MnemoraRealCatalogStateTest, NoArchiveIsAnEmptyLoadedCatalogue)
{
    // No buildArchive call, so no archive file exists at the path.
    auto state = make(false);
    EXPECT_TRUE(state->loaded());
    EXPECT_FALSE(state->failure());
    EXPECT_TRUE(state->entries().isEmpty());
    EXPECT_EQ(state->filteredCount(), 0);
}

TEST_F(MnemoraRealCatalogStateTest, LoadFailuresMakeTheCatalogueUnreadable)
{
    struct Case
    {
        const char *name;
        std::function<void(MnemoraRealCatalogStateTest &)> damage;
    };
    // Each damage is applied after a good load. Only the reload that follows must fail.
    const QList<Case> cases{
        {"registry table missing, catalogue fine",
         [](MnemoraRealCatalogStateTest &t) { t.exec("DROP TABLE deleted_threads"); }},
        {"archive readable by others (file checks of the registry)",
         [](MnemoraRealCatalogStateTest &t) {
             // Adds read permission for others, which the registry's file checks reject.
             QFile::setPermissions(t.paths().archive, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
         }},
        {"catalogue table missing",
         [](MnemoraRealCatalogStateTest &t) { t.exec("PRAGMA foreign_keys=OFF; DROP TABLE conversations"); }},
        {"a link at the archive path",
         [](MnemoraRealCatalogStateTest &t) {
             // Moves the real file aside and puts a symbolic link in its place, so the archive
             // path no longer names a regular file.
             QFile::rename(t.paths().archive, t.paths().archive + u".real"_s);
             QFile::link(t.paths().archive + u".real"_s, t.paths().archive);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what an earlier case left behind, including the link target, before the archive
        // is rebuilt.
        QFile::remove(paths().archive);
        QFile::remove(paths().archive + u".real"_s);
        buildArchive(50);
        auto state = make(false);
        ASSERT_TRUE(state->loaded());
        // Selection and a second page are set up so the test can check that a failed reload leaves
        // them alone.
        state->selectConversation(state->entries().first());
        state->showMore();

        c.damage(*this);
        state->reload();
        EXPECT_FALSE(state->loaded());
        EXPECT_EQ(state->failure(), State::catalogUnreadable);
        EXPECT_TRUE(state->entries().isEmpty());
        EXPECT_EQ(state->filteredCount(), 0);
        // 60 rows plus the one showMore before the damage makes 120.
        EXPECT_EQ(state->visibleLimit(), 120);  // left as it was
        EXPECT_TRUE(state->selectedConversation());
    }
}

TEST_F(MnemoraRealCatalogStateTest, RegistryFailureFromTheReaderMakesTheCatalogueUnreadable)
{
    buildArchive(2);
    State::Services services;
    // Fails the registry read on an archive that is otherwise fine; that alone must make the load
    // fail.
    services.registry = [](const QString &) -> MNExpected<QSet<QString>, MNPermanentDeleteEngine::Failure> {
        return MNPermanentDeleteEngine::Failure::database;
    };
    auto state = make(false, services);
    EXPECT_FALSE(state->loaded());
    EXPECT_EQ(state->failure(), State::catalogUnreadable);
}

TEST_F(MnemoraRealCatalogStateTest, RegisteredIdsAreNeverListed)
{
    // Six rows are built and two are registered as deleted, leaving four. gpt-000 is also trashed,
    // so trash mode would show it if registration did not win.
    buildArchive(2, [](MNArchiveFixture &archive) {
        archive.addDeletedThread(u"mn:claude:001"_s, 1);
        archive.addDeletedThread(u"gpt-000"_s, 1);
    });
    MNCleanupStore(paths().cleanup).apply({u"gpt-000"_s}, MNCleanupMode::trash);
    for (MNCleanupMode mode : MNCleanupModes::all()) {
        auto state = make(true);
        state->setCleanupMode(mode);
        EXPECT_FALSE(idsOf(state->filtered()).contains(u"mn:claude:001"_s));
        EXPECT_FALSE(idsOf(state->filtered()).contains(u"gpt-000"_s));
        EXPECT_EQ(state->entries().size(), 4);
    }
}

TEST_F(MnemoraRealCatalogStateTest, ProviderAndModeFilters)
{
    // The six built rows plus two odd ids make eight entries. Two are hidden and one is trashed,
    // leaving five active: Counts{5, 2, 1} whatever the filter or mode.
    buildArchive(2, [](MNArchiveFixture &archive) {
        archive.addConversation(u"mn:other:1"_s, u"other"_s);
        archive.addConversation(u"MN:CLAUDE:upper"_s, u"upper"_s);
    });
    {
        // The store is scoped so it is closed before any state opens the same file.
        MNCleanupStore store(paths().cleanup);
        ASSERT_TRUE(store.apply({u"gpt-000"_s, u"mn:claude:000"_s}, MNCleanupMode::hidden));
        ASSERT_TRUE(store.apply({u"mn:gemini:001"_s}, MNCleanupMode::trash));
    }
    struct Case
    {
        bool cleanupEnabled;
        MNCleanupMode mode;
        QString provider;
        QStringList expected;  // as a set
    };
    // The table shows that mn:other:1 and MN:CLAUDE:upper fall under the chatgpt filter, not under
    // claude.
    const QList<Case> cases{
        {false, MNCleanupMode::active, u"all"_s,
         {u"gpt-001"_s, u"mn:claude:001"_s, u"mn:gemini:000"_s, u"mn:other:1"_s, u"MN:CLAUDE:upper"_s}},
        // The Conversations page lists active rows whatever the mode says.
        {false, MNCleanupMode::trash, u"gemini"_s, {u"mn:gemini:000"_s}},
        {false, MNCleanupMode::active, u"chatgpt"_s, {u"gpt-001"_s, u"mn:other:1"_s, u"MN:CLAUDE:upper"_s}},
        {false, MNCleanupMode::active, u"claude"_s, {u"mn:claude:001"_s}},
        {true, MNCleanupMode::hidden, u"all"_s, {u"gpt-000"_s, u"mn:claude:000"_s}},
        {true, MNCleanupMode::hidden, u"claude"_s, {u"mn:claude:000"_s}},
        {true, MNCleanupMode::trash, u"all"_s, {u"mn:gemini:001"_s}},
        {true, MNCleanupMode::trash, u"chatgpt"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.provider.toStdString());
        auto state = make(c.cleanupEnabled);
        state->setCleanupMode(c.mode);
        state->setProviderFilter(c.provider);
        QStringList got = idsOf(state->filtered());
        QStringList want = c.expected;
        // Both lists are sorted because only membership is checked, not the order of the listing.
        got.sort();
        want.sort();
        EXPECT_EQ(got, want);
        EXPECT_EQ(state->entries().size(), 8);
        EXPECT_EQ(state->counts(), (State::Counts{5, 2, 1}));
    }
}

TEST_F(MnemoraRealCatalogStateTest, PagingByRowsOfSixty)
{
    // 61 Claude rows among 183.
    buildArchive(61);
    // 61 per provider gives 183 rows. The claude filter keeps 61; the first page shows 60, and
    // showMore reveals the last one.
    auto state = make(true);
    state->setProviderFilter(u"claude"_s);
    ASSERT_EQ(state->filteredCount(), 61);
    EXPECT_EQ(state->visibleCount(), 60);
    EXPECT_TRUE(state->offersMore());
    state->showMore();
    EXPECT_EQ(state->visibleCount(), 61);
    EXPECT_FALSE(state->offersMore());

    // A provider change and a mode change each return to 60 and clear the ticks.
    state->setSelectedForCleanup(u"mn:claude:000"_s, true);
    state->setProviderFilter(u"all"_s);
    EXPECT_EQ(state->visibleLimit(), 60);
    EXPECT_TRUE(state->selectedForCleanup().isEmpty());

    state->showMore();
    state->setSelectedForCleanup(u"gpt-000"_s, true);
    state->setCleanupMode(MNCleanupMode::hidden);
    EXPECT_EQ(state->visibleLimit(), 60);
    EXPECT_TRUE(state->selectedForCleanup().isEmpty());
    // Going back to active mode does not bring back ticks that the earlier mode change dropped.
    state->setCleanupMode(MNCleanupMode::active);
    EXPECT_TRUE(state->selectedForCleanup().isEmpty());
}

TEST_F(MnemoraRealCatalogStateTest, SelectResultsCoversRowsBeyondTheVisibleLimit)
{
    // The id ticked before the call stays, and all 150 filtered rows are added, not only the 60
    // visible ones: 150 + 1 = 151.
    buildArchive(50);  // 150 rows, 60 shown
    auto state = make(true);
    state->setSelectedForCleanup(u"kept-from-before"_s, true);
    EXPECT_EQ(state->visibleCount(), 60);
    state->selectResults();
    EXPECT_EQ(state->selectedForCleanup().size(), 151);
    // deselect clears every tick, including the id that is not in the catalogue.
    state->deselect();
    EXPECT_TRUE(state->selectedForCleanup().isEmpty());
    // An empty result selects nothing and fails nothing.
    state->setCleanupMode(MNCleanupMode::trash);
    state->selectResults();
    EXPECT_TRUE(state->selectedForCleanup().isEmpty());
}

TEST_F(MnemoraRealCatalogStateTest, SearchMatchesTitlesAndMessagesWithTheRealSearch)
{
    // 9 built rows plus 2 extras make 11. "Zebra crossings" matches by title and gpt-pie only
    // through its message text.
    buildArchive(3, [](MNArchiveFixture &archive) {
        archive.addConversation(u"mn:claude:zebra"_s, u"Zebra crossings"_s);
        archive.addConversation(u"gpt-pie"_s, u"Pie"_s);
        archive.addMessage(u"gpt-pie"_s, u"m"_s, std::nullopt, u"user"_s, u"a zebra in a pie"_s);
    });
    auto state = make(false);
    state->setSelectedForCleanup(u"gpt-000"_s, true);
    state->showMore();
    // The raw text has surrounding spaces and a line break; the applied query comes out trimmed as
    // "ZEBRA".
    state->setSearch(u"  ZEBRA \n"_s);
    EXPECT_EQ(state->filteredCount(), 11);  // typing filters nothing
    // No contentSearch service is given, so the real message search runs in the background. The
    // loop pumps events for up to five seconds until it ends.
    state->runRealSearch();
    EXPECT_TRUE(state->searchingMessages());
    QElapsedTimer timer;
    timer.start();
    while (state->searchingMessages() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(state->appliedQuery(), u"ZEBRA"_s);
    QStringList got = idsOf(state->filtered());
    got.sort();
    EXPECT_EQ(got, (QStringList{u"gpt-pie"_s, u"mn:claude:zebra"_s}));
    // showMore earlier raised the limit to 120; applying the search returns it to 60.
    EXPECT_EQ(state->visibleLimit(), 60);
    EXPECT_TRUE(state->isSelectedForCleanup(u"gpt-000"_s));  // a search keeps the ticks

    // Refresh keeps the query filter and applies it to the new rows.
    state->reload();
    EXPECT_EQ(state->filteredCount(), 2);

    // Spaces and line breaks only behave as Clear and empty the field.
    state->setSearch(u" \n\t"_s);
    state->runRealSearch();
    EXPECT_TRUE(state->search().isEmpty());
    EXPECT_TRUE(state->appliedQuery().isEmpty());
    EXPECT_EQ(state->filteredCount(), 11);
}

TEST_F(MnemoraRealCatalogStateTest, OutdatedSearchOutcomesAreDropped)
{
    // In each case the "old" search is started, overtaken, and released last, so its late outcome
    // must not change the applied query, the matches or the generation.
    buildArchive(2);
    GatedSearch search;
    State::Services services;
    services.contentSearch = search.function();

    struct Case
    {
        const char *name;
        std::function<void(State &)> supersede;  // runs while "old" is under way
        QString appliedAfterwards;
    };
    const QList<Case> cases{
        {"a newer search", [](State &s) { s.setSearch(u"new"_s); s.runRealSearch(); }, u"new"_s},
        {"Clear", [](State &s) { s.clearRealSearch(); }, QString()},
        {"a new reload token", [](State &s) { s.setReloadToken(s.reloadToken() + 1); }, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto state = make(false, services);
        // Gates are registered again each iteration because a finished gate has spent its permit.
        auto older = search.expect(u"old"_s, QSet<QString>{u"gpt-000"_s});
        auto newer = search.expect(u"new"_s, QSet<QString>{u"gpt-001"_s});
        state->setSearch(u"old"_s);
        state->runRealSearch();
        c.supersede(*state);
        // Taken after the overtaking step, so any later change could only come from the stale
        // outcome.
        const int generation = state->searchGeneration();

        if (c.appliedAfterwards == u"new"_s) {
            GatedSearch::finish(newer);
            EXPECT_EQ(state->appliedQuery(), u"new"_s);
            EXPECT_FALSE(state->searchingMessages());
        } else {
            // In the Clear and reload-token cases no "new" search is started, so this permit is
            // never taken; the gate is replaced next time round.
            newer->open.release();
        }
        GatedSearch::finish(older);
        EXPECT_EQ(state->appliedQuery(), c.appliedAfterwards);
        EXPECT_EQ(state->searchGeneration(), generation);
        EXPECT_FALSE(state->searchingMessages());
        if (c.appliedAfterwards.isEmpty())
            EXPECT_TRUE(state->messageMatches().isEmpty());
        else
            EXPECT_EQ(state->messageMatches(), (QSet<QString>{u"gpt-001"_s}));
    }
}

TEST_F(MnemoraRealCatalogStateTest, AFailedSearchKeepsTheAppliedQuery)
{
    buildArchive(2);
    GatedSearch search;
    State::Services services;
    services.contentSearch = search.function();
    auto state = make(false, services);

    // An empty message result is still a success: the query is applied and two rows still match
    // it.
    auto first = search.expect(u"gpt"_s, QSet<QString>{});
    state->setSearch(u"gpt"_s);
    state->runRealSearch();
    GatedSearch::finish(first);
    ASSERT_EQ(state->appliedQuery(), u"gpt"_s);
    ASSERT_EQ(state->filteredCount(), 2);

    // The failing search returns no set, so the earlier applied query and its two rows must stay.
    auto failing = search.expect(u"claude"_s, std::nullopt);
    state->setSearch(u"claude"_s);
    state->runRealSearch();
    GatedSearch::finish(failing);
    EXPECT_EQ(state->appliedQuery(), u"gpt"_s);
    EXPECT_EQ(state->filteredCount(), 2);
    EXPECT_EQ(state->searchError(), State::SearchError::searchFailed);
    EXPECT_EQ(state->searchErrorText(), u"Could not search message database."_s);
    // The error text follows the language switch without running the search again.
    state->setLanguage(MnemoraLanguage::pl);
    EXPECT_EQ(state->searchErrorText(), u"Nie udało się przeszukać bazy wiadomości."_s);
}

TEST_F(MnemoraRealCatalogStateTest, QueryLengthCountsGraphemes)
{
    buildArchive(1);
    GatedSearch search;
    State::Services services;
    services.contentSearch = search.function();
    auto state = make(false, services);
    // "e" with a combining acute accent: one character, two code units.
    const QString accented = u"e\u0301"_s;

    // 100 accented letters are 200 UTF-16 code units, yet they count as exactly the limit.
    QString hundred;
    for (int i = 0; i < 100; ++i)
        hundred += accented;
    auto gate = search.expect(hundred, QSet<QString>{});
    state->setSearch(hundred);
    state->runRealSearch();
    EXPECT_TRUE(state->searchingMessages());
    EXPECT_FALSE(state->searchError());
    const int generation = state->searchGeneration();

    // 101 characters only set the length error; the search under way goes on.
    state->setSearch(hundred + accented);
    state->runRealSearch();
    EXPECT_EQ(state->searchError(), State::SearchError::tooLong);
    EXPECT_EQ(state->searchErrorText(), u"Maximum query length: 100 characters."_s);
    EXPECT_EQ(state->searchGeneration(), generation);
    EXPECT_TRUE(state->searchingMessages());
    // The search that was already running completes normally despite the later length error.
    GatedSearch::finish(gate);
    EXPECT_EQ(state->appliedQuery(), hundred);
    EXPECT_EQ(state->searchError(), State::SearchError::tooLong);  // stays in place
}

TEST_F(MnemoraRealCatalogStateTest, CleanupActionsApplyToLoadedSelectedRows)
{
    // Six rows. not-loaded is ticked to show that ids missing from the catalogue are left out of
    // the store.
    buildArchive(2);
    auto state = make(true);
    state->setSelectedForCleanup(u"gpt-000"_s, true);
    state->setSelectedForCleanup(u"not-loaded"_s, true);
    state->showMore();
    state->applyCleanup(MNCleanupMode::hidden);
    EXPECT_EQ(state->stateOf(u"gpt-000"_s), MNCleanupMode::hidden);
    EXPECT_FALSE(state->cleanup().states().contains(u"not-loaded"_s));
    EXPECT_TRUE(state->selectedForCleanup().isEmpty());
    EXPECT_FALSE(idsOf(state->filtered()).contains(u"gpt-000"_s));
    // One of six rows is now hidden: Counts{5, 1, 0}.
    EXPECT_EQ(state->counts(), (State::Counts{5, 1, 0}));

    // Nothing loaded in the selection: the store refuses, silently, and the ticks stay.
    state->setSelectedForCleanup(u"not-loaded"_s, true);
    // Every ticked id is unknown to the catalogue, so nothing is applied, and the store records no
    // error.
    state->applyCleanup(MNCleanupMode::trash);
    EXPECT_EQ(state->selectedForCleanup(), (QSet<QString>{u"not-loaded"_s}));
    EXPECT_FALSE(state->cleanup().error());
}

TEST_F(MnemoraRealCatalogStateTest, PermanentDeleteRemovesTrashedSelectedLoadedRowsOnly)
{
    buildArchive(2);
    // Two rows are trashed, but only gpt-000 is both trashed and ticked, so it is the only
    // deletion.
    MNCleanupStore(paths().cleanup).apply({u"gpt-000"_s, u"mn:claude:000"_s}, MNCleanupMode::trash);
    auto state = make(true);
    state->setCleanupMode(MNCleanupMode::trash);
    state->setSelectedForCleanup(u"gpt-000"_s, true);       // trash: deleted
    state->setSelectedForCleanup(u"gpt-001"_s, true);       // active: kept
    state->setSelectedForCleanup(u"gone-already"_s, true);  // not loaded
    state->setSearch(u"gpt"_s);
    state->permanentlyDeleteSelected();

    ASSERT_TRUE(state->permanentDeleteFeedback());
    // Kind removed followed by the three counts that the text below spells out: one entry, one
    // conversation, one node.
    EXPECT_EQ(*state->permanentDeleteFeedback(), (Feedback{Feedback::Kind::removed, 1, 1, 1}));
    EXPECT_EQ(state->permanentDeleteFeedbackText(),
              u"Removed 1 entries; deleted 1 conversations and 1 nodes. Original ZIP remains."_s);
    state->setLanguage(MnemoraLanguage::pl);
    EXPECT_EQ(state->permanentDeleteFeedbackText(),
              u"Usunięto 1 pozycji z katalogu; z bazy: 1 rozmów i 1 węzłów. Oryginalny ZIP pozostaje."_s);
    // The archive row is gone (six became five) and a registry row records the deletion.
    EXPECT_EQ(count("SELECT count(*) FROM conversations WHERE id='gpt-000'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM conversations"), 5);
    EXPECT_EQ(count("SELECT count(*) FROM deleted_threads WHERE thread_id='gpt-000'"), 1);
    EXPECT_TRUE(state->selectedForCleanup().isEmpty());
    EXPECT_TRUE(state->search().isEmpty());
    EXPECT_EQ(state->entries().size(), 5);
    // Four active rows remain; mn:claude:000 is still in the trash.
    EXPECT_EQ(state->counts(), (State::Counts{4, 0, 1}));
    // The trash decision stays stored.
    EXPECT_EQ(state->cleanup().state(u"gpt-000"_s), MNCleanupMode::trash);

    // A selection without trashed rows deletes nothing and keeps the old line.
    state->setSelectedForCleanup(u"gpt-001"_s, true);
    // gpt-001 is active, so nothing is deleted and the feedback keeps its earlier kind.
    state->permanentlyDeleteSelected();
    EXPECT_EQ(state->permanentDeleteFeedback()->kind, Feedback::Kind::removed);
    EXPECT_EQ(count("SELECT count(*) FROM conversations"), 5);
}

TEST_F(MnemoraRealCatalogStateTest, PermanentDeleteReportsARegistryThatCannotBeReadBack)
{
    buildArchive(2);
    MNCleanupStore(paths().cleanup).apply({u"gpt-000"_s}, MNCleanupMode::trash);
    // The real registry, failing once the deletion has run.
    auto purged = std::make_shared<bool>(false);
    State::Services services;
    services.registry = [purged](const QString &path) -> MNExpected<QSet<QString>, MNPermanentDeleteEngine::Failure> {
        if (*purged)
            return MNPermanentDeleteEngine::Failure::database;
        return MNPermanentDeleteEngine::deletedIDs(path);
    };
    auto state = make(true, services);
    state->setCleanupMode(MNCleanupMode::trash);
    state->setSelectedForCleanup(u"gpt-000"_s, true);
    state->setSearch(u"kept"_s);
    *purged = true;
    state->permanentlyDeleteSelected();

    EXPECT_EQ(state->permanentDeleteFeedback()->kind, Feedback::Kind::notConfirmed);
    EXPECT_EQ(state->permanentDeleteFeedbackText(), u"Deletion not confirmed. Inspect database before retrying."_s);
    EXPECT_EQ(count("SELECT count(*) FROM conversations WHERE id='gpt-000'"), 0);  // committed
    EXPECT_TRUE(state->isSelectedForCleanup(u"gpt-000"_s));
    EXPECT_EQ(state->search(), u"kept"_s);
    // The deletion committed, but without a confirmed read-back the state keeps its ticks, its
    // search text and its listed rows.
    EXPECT_TRUE(idsOf(state->filtered()).contains(u"gpt-000"_s));  // listed until read again
}

TEST_F(MnemoraRealCatalogStateTest, PermanentDeleteFailuresAndAnIncompleteRegistry)
{
    buildArchive(2);
    MNCleanupStore(paths().cleanup).apply({u"gpt-000"_s, u"gpt-001"_s}, MNCleanupMode::trash);
    auto state = make(true);
    state->setCleanupMode(MNCleanupMode::trash);
    // Trash mode holds exactly gpt-000 and gpt-001, so both are selected.
    state->selectResults();

    // The engine refuses an archive that others may read: nothing is deleted.
    QFile::setPermissions(paths().archive, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    state->permanentlyDeleteSelected();
    EXPECT_EQ(state->permanentDeleteFeedback()->kind, Feedback::Kind::notConfirmed);
    EXPECT_EQ(state->selectedForCleanup().size(), 2);
    // Owner-only permissions are restored so the next deletion can run.
    QFile::setPermissions(paths().archive, QFile::ReadOwner | QFile::WriteOwner);

    // A registry that loses a row: the search is cleared and the catalogue read
    // again, the selection stays.
    exec("CREATE TRIGGER lose AFTER INSERT ON deleted_threads WHEN new.thread_id='gpt-001' "
         "BEGIN DELETE FROM deleted_threads WHERE thread_id='gpt-001'; END");
    state->setSearch(u"gpt"_s);
    state->permanentlyDeleteSelected();
    EXPECT_EQ(state->permanentDeleteFeedback()->kind, Feedback::Kind::registryIncomplete);
    EXPECT_EQ(state->permanentDeleteFeedbackText(), u"Deletion registry verification failed."_s);
    EXPECT_TRUE(state->search().isEmpty());
    EXPECT_EQ(state->selectedForCleanup().size(), 2);
    EXPECT_EQ(count("SELECT count(*) FROM conversations"), 4);
    // Six minus the two deleted leaves four entries, read again from the archive.
    EXPECT_EQ(state->entries().size(), 4);  // both gone from the archive, one unregistered
}

TEST_F(MnemoraRealCatalogStateTest, ReloadTokenRefreshesClearsAndReloads)
{
    buildArchive(1);
    // buildArchive(1) gives three rows, and the reload token starts at 0.
    auto state = make(false);
    state->setSearch(u"typed"_s);
    state->setReloadToken(0);  // the same value is no change
    EXPECT_EQ(state->search(), u"typed"_s);

    MNCleanupStore(paths().cleanup).apply({u"gpt-000"_s}, MNCleanupMode::hidden);
    // A new token clears the search and reads the cleanup store again: gpt-000 is now hidden, so 3
    // − 1 = 2 active rows.
    state->setReloadToken(1);
    EXPECT_TRUE(state->search().isEmpty());
    EXPECT_EQ(state->stateOf(u"gpt-000"_s), MNCleanupMode::hidden);
    EXPECT_EQ(state->filteredCount(), 2);
}

} // namespace

// The message-search index follows the catalogue in the background: built after
// the first read, stale right after a permanent delete, current again after the
// reload that follows it.
TEST_F(MnemoraRealCatalogStateTest, EachReloadBringsTheMessageSearchIndexUpToDate)
{
    buildArchive(2);
    MNCleanupStore(paths().cleanup).apply({u"gpt-000"_s}, MNCleanupMode::trash);
    QStringList asked;
    // The services are initialised by position; the third member is the index refresh, which
    // records each archive path and runs the real indexer.
    auto state = make(true, {{}, {}, [&asked](const QString &archive) {
                                 asked << archive;
                                 MNMessageSearchIndexer::refresh(archive);
                             }});
    // Exactly one refresh request, made by the first read.
    EXPECT_EQ(asked, QStringList{paths().archive});
    MNMessageSearchIndexer::waitForIdle();
    EXPECT_TRUE(MNMessageSearchIndex::isCurrent(paths().archive));

    state->setCleanupMode(MNCleanupMode::trash);
    state->setSelectedForCleanup(u"gpt-000"_s, true);
    ASSERT_TRUE(MNRealContentSearch::find(u"text of gpt-000"_s, paths().archive)->contains(u"gpt-000"_s));
    state->permanentlyDeleteSelected();
    // The permanent delete leads to a reload, which asks for a second refresh.
    EXPECT_EQ(asked.size(), 2);
    MNMessageSearchIndexer::waitForIdle();
    EXPECT_TRUE(MNMessageSearchIndex::isCurrent(paths().archive));
    EXPECT_TRUE(MNRealContentSearch::find(u"text of gpt-000"_s, paths().archive)->isEmpty());
}

namespace {

// Everything the screen shows of a catalogue.
struct Shown
{
    // The fields mirror the state's accessors, so two states can be compared in one equality
    // check.
    bool loaded = false;
    std::optional<QString> failure;
    qsizetype loadedCount = 0;
    qsizetype filteredCount = 0;
    State::Counts counts;
    bool offersMore = false;
    // Each entry is "id=title" for a row up to visibleCount().
    QStringList page;  // id and title of each visible row

    friend bool operator==(const Shown &, const Shown &) = default;
    // Lets gtest print a mismatch readably; the page list is cut to 200 characters.
    friend void PrintTo(const Shown &s, std::ostream *out)
    {
        *out << "loaded " << s.loaded << " failure " << s.failure.value_or(u"-"_s).toStdString() << " count "
             << s.loadedCount << " filtered " << s.filteredCount << " counts " << s.counts.active << '/'
             << s.counts.hidden << '/' << s.counts.trash << " more " << s.offersMore << " page "
             << s.page.join(u',').left(200).toStdString();
    }
};

Shown shown(const State &state)
{
    // The braced list follows the field order of Shown, with the page left empty until the loop
    // below fills it.
    Shown s{state.loaded(), state.failure(), state.loadedCount(), state.filteredCount(),
            state.counts(), state.offersMore(), {}};
    for (qsizetype row = 0; row < state.visibleCount(); ++row)
        s.page << state.filteredEntry(row).id + u'=' + state.filteredEntry(row).title;
    return s;
}

} // namespace

TEST_F(MnemoraRealCatalogStateTest, FirstRowsShowWhatTheWholeReadShows)
{
    struct Case
    {
        const char *name;
        int perProvider;
        bool cleanupEnabled;
        bool partial;  // whether the first read is partial
        std::function<void(MNArchiveFixture &)> extra;
        QSet<QString> hidden, trash;
    };
    // All ChatGPT and Claude rows: the first 256 rows of the order keep only 56
    // active ones, fewer than a page.
    QSet<QString> manyHidden;
    // For n from 0 to 99, mid(0, 2) takes the gpt- and mn:claude: ids, 200 hidden rows in all.
    for (int n = 0; n < 100; ++n) {
        const QStringList both = ids(n).mid(0, 2);
        manyHidden.unite(QSet<QString>(both.begin(), both.end()));
    }
    const QList<Case> cases{
        {"a short catalogue is read whole", 80, true, false, {}, {}, {}},
        {"300 rows, no cleanup", 100, false, true, {}, {}, {}},
        {"300 rows, cleanup states and deleted ids, some absent, some among the first rows", 100, true, true,
         [](MNArchiveFixture &archive) {
             // One title is null and one is empty, so rows without titles must match between the
             // two reads.
             archive.addConversation(u"untitled-1"_s, std::nullopt);
             archive.addConversation(u"untitled-2"_s, u""_s);
             // Registered although still present (an import brought it back).
             archive.addDeletedThread(u"mn:claude:001"_s, 1);
             archive.addDeletedThread(u"gone-long-ago"_s, 3);
         },
         {u"mn:claude:000"_s, u"gpt-050"_s, u"not-in-the-archive"_s, u"untitled-2"_s},
         {u"mn:gemini:003"_s, u"mn:claude:001"_s, u"also-absent"_s}},
        {"same states, cleanup off", 100, false, true,
         [](MNArchiveFixture &archive) { archive.addDeletedThread(u"mn:claude:001"_s, 1); },
         {u"mn:claude:000"_s, u"gpt-050"_s}, {u"mn:gemini:003"_s}},
        {"too few active rows among the first ones: read whole", 100, true, false, {}, manyHidden, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the archive and the cleanup store so each case starts from nothing.
        QDir(folder()).removeRecursively();
        buildArchive(c.perProvider, c.extra);
        {
            MNCleanupStore store(paths().cleanup);
            if (!c.hidden.isEmpty())
                ASSERT_TRUE(store.apply(c.hidden, MNCleanupMode::hidden));
            if (!c.trash.isEmpty())
                ASSERT_TRUE(store.apply(c.trash, MNCleanupMode::trash));
        }
        // The reference state, read whole through appear().
        const auto whole = make(c.cleanupEnabled);
        ASSERT_TRUE(whole->loaded());
        const Shown expected = shown(*whole);

        State::Services services;
        services.searchIndexRefresh = [](const QString &) {};
        // Built directly instead of through make, because make calls appear(), which reads
        // everything at once.
        State first(MnemoraLanguage::en, c.cleanupEnabled, 0, paths(), services);
        int catalogChanges = 0;
        QObject::connect(&first, &State::catalogChanged, [&] { ++catalogChanges; });
        first.appearWithFirstRows();
        EXPECT_EQ(first.partial(), c.partial);
        EXPECT_EQ(shown(first), expected);
        first.completeRead();
        EXPECT_FALSE(first.partial());
        EXPECT_EQ(shown(first), expected);
        EXPECT_EQ(first.entries(), whole->entries());
        // A partial first read signals once for the first rows and once on completion; a whole
        // read signals once.
        EXPECT_EQ(catalogChanges, c.partial ? 2 : 1);
    }
}

TEST_F(MnemoraRealCatalogStateTest, AWholeReadThatFailsAfterTheFirstRowsFailsAsBefore)
{
    struct Case
    {
        const char *name;
        const char *lastRow;
    };
    // Each bad row is inserted last, so the first rows read cleanly and only the complete read
    // meets it.
    const Case cases[] = {
        {"an id twice", "INSERT INTO conversations VALUES ('gpt-000', 'zzz')"},
        {"a NULL id", "INSERT INTO conversations VALUES (NULL, 'zzz')"},
        {"an empty id", "INSERT INTO conversations VALUES ('', 'zzz')"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        buildArchive(100);
        // A catalogue table without the importer's constraints, its bad row last.
        exec("PRAGMA foreign_keys=OFF; CREATE TABLE loose(id TEXT, title TEXT);"
             "INSERT INTO loose SELECT id, title FROM conversations; DROP TABLE conversations;"
             "ALTER TABLE loose RENAME TO conversations");
        exec(c.lastRow);
        const auto whole = make(false);
        EXPECT_FALSE(whole->loaded());
        EXPECT_EQ(whole->failure(), State::catalogUnreadable);

        State::Services services;
        services.searchIndexRefresh = [](const QString &) {};
        State first(MnemoraLanguage::en, false, 0, paths(), services);
        first.appearWithFirstRows();
        ASSERT_TRUE(first.partial());
        EXPECT_EQ(first.visibleCount(), 60);
        first.completeRead();
        EXPECT_FALSE(first.partial());
        // Completion ends in the same failed, empty state as a whole read of the same archive.
        EXPECT_EQ(shown(first), shown(*whole));
        EXPECT_TRUE(first.entries().isEmpty());
    }
}

TEST_F(MnemoraRealCatalogStateTest, OperationsOnAFirstRowsReadReadTheWholeListFirst)
{
    buildArchive(100);
    // 300 rows with one hidden leaves 299 active, which the selection and listing cases expect.
    MNCleanupStore(paths().cleanup).apply({u"gpt-099"_s}, MNCleanupMode::hidden);
    const struct
    {
        const char *name;
        std::function<void(State &)> operation;
        std::function<void(State &)> check;
    } cases[] = {
        {"select results", [](State &s) { s.selectResults(); },
         [](State &s) { EXPECT_EQ(s.selectedForCleanup().size(), 299); }},
        {"provider filter", [](State &s) { s.setProviderFilter(u"gemini"_s); },
         [](State &s) { EXPECT_EQ(s.filteredCount(), 100); }},
        {"cleanup mode", [](State &s) { s.setCleanupMode(MNCleanupMode::hidden); },
         [](State &s) { EXPECT_EQ(idsOf(s.filtered()), QStringList{u"gpt-099"_s}); }},
        {"show more", [](State &s) { s.showMore(); },
         [](State &s) { EXPECT_EQ(s.visibleCount(), 120); }},
        {"filtered rows", [](State &s) { EXPECT_EQ(s.filtered().size(), 299); }, [](State &) {}},
        {"reload", [](State &s) { s.reload(); }, [](State &s) { EXPECT_EQ(s.entries().size(), 300); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        State::Services services;
        services.searchIndexRefresh = [](const QString &) {};
        State state(MnemoraLanguage::en, true, 0, paths(), services);
        state.appearWithFirstRows();
        ASSERT_TRUE(state.partial());
        // Each operation must finish the partial read before acting: afterwards the state is
        // complete with all 300 entries.
        c.operation(state);
        EXPECT_FALSE(state.partial());
        EXPECT_EQ(state.entries().size(), 300);
        c.check(state);
    }
}
