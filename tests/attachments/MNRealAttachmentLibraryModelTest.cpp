/*
 * Tests the attachment library model against a fake transport. The transport records each request
 * and lets the test answer it later, either by index or the last one sent. Each test drives the
 * model through its public actions: refresh, sections, search, paging, selection, trash changes,
 * manual links and the conversation chooser. It then checks the requests sent, the page kept on
 * screen, the notices, and the guards that send nothing. The fixture's model uses English and port
 * 4321, and tests that need a clean request count build their own model and transport.
 */
#include "attachments/MNRealAttachmentLibraryModel.h"

#include "MNLibraryTestSupport.h"
#include "MNScriptedService.h"

#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;
using namespace MNLibraryTestData;
using Model = MNRealAttachmentLibraryModel;
using Notice = MNRealAttachmentLibraryModel::Notice;

namespace {

// The port and token that every request of the fixture's model carries.
const MNServiceConnection service{4321, u"token"_s};

class LibraryModelTest : public ::testing::Test
{
protected:
    LibraryModelTest()
    {
        // Every request of the fixture's model goes to `http`, where tests count it and answer it.
        model.setTransport(http.transport());
    }

    // The first page of `section` on screen, with `entries`, `total` entries in all.
    void showPage(const QString &section, qint64 offset, qint64 total, const QList<MNLibraryAsset> &entries)
    {
        // Choosing a different section starts it at offset 0. For the section already shown,
        // refresh reloads it and keeps the current offset.
        if (model.section() != section)
            model.selectSection(section);
        else
            model.refresh();
        if (model.offset() != offset) {
            ASSERT_TRUE(false) << "the page at " << offset << " is reached through paging";
        }
        // Answers the request that was just sent, then requires the page to be current and loading
        // to be over.
        http.answerLast(200, libraryReply(section, offset, total, entries));
        ASSERT_TRUE(model.pageIsCurrent());
        ASSERT_FALSE(model.loading());
    }

    // A page of the trash or of "linked" with three entries, all selected.
    void showSelectedPage(const QString &section)
    {
        // The entries arrive out of order, and selectVisible then picks all three.
        showPage(section, 0, 3, {asset(u"b2"_s), asset(u"a1"_s), asset(u"b10"_s)});
        model.selectVisible();
        ASSERT_EQ(model.selectedAssets().size(), 3);
    }

    MNFakeLibraryTransport http;
    // The first constructor argument picks Polish texts when true, as the Polish notices of models
    // built with true show. false gives English.
    Model model{false, service};
};

} // namespace

TEST_F(LibraryModelTest, StartsOnTheFirstPageOfLinkedAndAsksForIt)
{
    EXPECT_EQ(model.section(), u"linked"_s);
    EXPECT_EQ(model.offset(), 0);
    // The page field is one-based, so offset 0 shows as page 1.
    EXPECT_EQ(model.requestedPage(), u"1"_s);
    EXPECT_FALSE(model.response());
    EXPECT_FALSE(model.loading());
    // Building the model sends nothing; the first refresh does.
    EXPECT_EQ(http.count(), 0);

    model.refresh();
    ASSERT_EQ(http.count(), 1);
    const MNHttpRequest &request = http.last();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, u"/api/library"_s);
    EXPECT_EQ(request.port, 4321);
    EXPECT_EQ(request.token, u"token"_s);
    EXPECT_EQ(request.timeoutMs, 30000);
    // 48 is the page size the paging tests rely on. An empty query is still sent as a parameter.
    const QList<std::pair<QString, QString>> items = {
        {u"section"_s, u"linked"_s}, {u"offset"_s, u"0"_s}, {u"limit"_s, u"48"_s}, {u"query"_s, u""_s}};
    EXPECT_EQ(request.query, items);
    EXPECT_TRUE(model.loading());

    http.answerLast(200, libraryReply(u"linked"_s, 0, 2, {asset(u"x"_s), asset(u"y"_s)},
                                      {{u"linked"_s, 2}, {u"trash"_s, 5}}));
    EXPECT_FALSE(model.loading());
    ASSERT_TRUE(model.response());
    EXPECT_EQ(model.response()->attachments.size(), 2);
    EXPECT_EQ(model.count(u"linked"_s), 2);
    EXPECT_EQ(model.count(u"trash"_s), 5);
    // A section missing from the reply's counts reads as 0.
    EXPECT_EQ(model.count(u"skipped"_s), 0);  // a key the reply lacks
    EXPECT_FALSE(model.error());
}

TEST_F(LibraryModelTest, AReplyOfAnOlderRequestIsDroppedWithoutATrace)
{
    // Two requests are now in flight, and only the newer one, at index 1, is current.
    model.selectSection(u"unassigned"_s);
    model.selectSection(u"trash"_s);
    ASSERT_EQ(http.count(), 2);
    EXPECT_EQ(http.query(1, u"section"_s), u"trash"_s);

    // The older reply neither fills the page nor sets an error, and loading goes on for the newer
    // request.
    http.answer(0, 200, libraryReply(u"unassigned"_s, 0, 1, {asset(u"u"_s)}));
    EXPECT_TRUE(model.loading());
    EXPECT_FALSE(model.response());
    EXPECT_FALSE(model.error());

    http.answer(1, 200, libraryReply(u"trash"_s, 0, 1, {asset(u"t"_s)}));
    EXPECT_FALSE(model.loading());
    ASSERT_TRUE(model.response());
    EXPECT_EQ(model.response()->attachments.at(0).id, u"t"_s);
}

TEST_F(LibraryModelTest, AnOffsetPastTheEndIsBroughtBackWhileTheOldPageStays)
{
    showPage(u"linked"_s, 0, 100, page(u"p"_s, 48));
    // Page 3 with 48 entries per page starts at offset (3 − 1) × 48 = 96.
    model.setRequestedPage(u"3"_s);
    model.goToRequestedPage();
    ASSERT_EQ(http.count(), 2);
    EXPECT_EQ(http.query(1, u"offset"_s), u"96"_s);

    // The section shrank meanwhile (a purge emptied the last page).
    http.answer(1, 200, libraryReply(u"linked"_s, 96, 90, {}));
    ASSERT_EQ(http.count(), 3);
    EXPECT_EQ(http.query(2, u"offset"_s), u"48"_s);
    EXPECT_EQ(model.offset(), 48);
    EXPECT_TRUE(model.loading());
    EXPECT_EQ(model.response()->offset, 0);  // the old page stays visible

    http.answer(2, 200, libraryReply(u"linked"_s, 48, 90, page(u"q"_s, 42)));
    EXPECT_EQ(model.response()->offset, 48);
    // The field follows the page shown, and offset 48 is page 2.
    EXPECT_EQ(model.requestedPage(), u"2"_s);
    EXPECT_FALSE(model.loading());
}

TEST_F(LibraryModelTest, AnEmptySectionIsAPageOfItsOwn)
{
    model.refresh();
    // A total of 0 is still a valid page: one page with no entries, no toolbar and no retry.
    http.answerLast(200, libraryReply(u"linked"_s, 0, 0, {}));
    ASSERT_TRUE(model.response());
    EXPECT_TRUE(model.response()->attachments.isEmpty());
    EXPECT_EQ(model.requestedPage(), u"1"_s);
    EXPECT_EQ(http.count(), 1);
    EXPECT_FALSE(model.hasToolbar());
}

TEST_F(LibraryModelTest, ARefusedReplyKeepsThePreviousPageAndSaysSo)
{
    MNLibraryAsset withoutManual = asset(u"m"_s);
    QJsonObject broken = assetJson(withoutManual);
    broken.remove(u"manual"_s);
    // Its envelope matches a trash request at offset 0, so only the entry missing `manual` makes
    // it undecodable.
    const QByteArray undecodable =
        QJsonDocument(QJsonObject{{u"source"_s, u"isolated-media-index"_s}, {u"section"_s, u"trash"_s},
                                  {u"offset"_s, 0}, {u"limit"_s, 48}, {u"total"_s, 1},
                                  {u"counts"_s, QJsonObject{}}, {u"attachments"_s, QJsonArray{broken}}})
            .toJson();
    struct Row { const char *what; int status; QByteArray body; };
    // Each row fails in its own way: the reply echoes another section, offset or source, or it has
    // an HTTP error, an undecodable entry or a body that is not JSON.
    const std::vector<Row> rows = {
        {"another section echoed", 200, libraryReply(u"linked"_s, 0, 1, {asset(u"l"_s)})},
        {"another offset echoed", 200, libraryReply(u"trash"_s, 48, 100, {asset(u"l"_s)})},
        {"another source", 200, libraryReply(u"trash"_s, 0, 1, {asset(u"l"_s)}, {}, u"fixture"_s)},
        {"status 500", 500, libraryReply(u"trash"_s, 0, 1, {asset(u"l"_s)})},
        {"an entry without manual", 200, undecodable},
        {"not JSON", 200, "<html>"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Model fresh(true, service);
        MNFakeLibraryTransport transport;
        fresh.setTransport(transport.transport());
        fresh.refresh();
        // Shows an "old" page from linked first, so the test can check it survives the failed
        // trash load.
        transport.answerLast(200, libraryReply(u"linked"_s, 0, 1, {asset(u"old"_s)}));
        fresh.selectSection(u"trash"_s);
        transport.answerLast(row.status, row.body);
        EXPECT_FALSE(fresh.loading());
        // Every one of these failures gives the same error, in Polish because this model is built
        // with true.
        EXPECT_EQ(fresh.error(), u"Nie udało się odczytać biblioteki."_s);
        ASSERT_TRUE(fresh.response());
        EXPECT_EQ(fresh.response()->attachments.at(0).id, u"old"_s);
        // Only two requests are sent, because a refused reply is not retried.
        EXPECT_EQ(transport.count(), 2);
        // The next refresh clears the line.
        fresh.refresh();
        EXPECT_FALSE(fresh.error());
    }
}

TEST_F(LibraryModelTest, WithoutAConnectionItWaitsForThePort)
{
    // With no connection, refresh sends nothing and is not loading. The waiting text takes the
    // place of an error.
    Model waiting(false, std::nullopt);
    MNFakeLibraryTransport transport;
    waiting.setTransport(transport.transport());
    waiting.refresh();
    EXPECT_EQ(transport.count(), 0);
    EXPECT_FALSE(waiting.loading());
    EXPECT_EQ(waiting.error(), u"Starting local attachment service..."_s);
    EXPECT_FALSE(waiting.response());

    // Setting a connection sends the pending list request at once to the new port and clears the
    // waiting text.
    waiting.setConnection(MNServiceConnection{5000, u"t1"_s});
    ASSERT_EQ(transport.count(), 1);
    EXPECT_EQ(transport.last().port, 5000);
    EXPECT_FALSE(waiting.error());
    transport.answerLast(200, libraryReply(u"linked"_s, 0, 2, {asset(u"a"_s), asset(u"b"_s)}));
    waiting.selectVisible();
    EXPECT_EQ(waiting.selectedAssets().size(), 2);

    waiting.setConnection(MNServiceConnection{5000, u"t2"_s});  // a new token alone
    // Only the token changed, so no request is sent. The model just keeps the new token.
    EXPECT_EQ(transport.count(), 1);
    EXPECT_EQ(waiting.connection()->token, u"t2"_s);

    // The service went away: the selection goes, the page stays, the line says why.
    waiting.setConnection(std::nullopt);
    // Losing the connection sends nothing either.
    EXPECT_EQ(transport.count(), 1);
    EXPECT_TRUE(waiting.selectedAssets().isEmpty());
    ASSERT_TRUE(waiting.response());
    EXPECT_EQ(waiting.error(), u"Starting local attachment service..."_s);
}

TEST_F(LibraryModelTest, SectionsSearchAndPagingAskForTheRightPage)
{
    showPage(u"linked"_s, 0, 100, page(u"p"_s, 48));
    model.nextPage();
    // Requests are counted from 0, so index 1 is the Next sent from the first page.
    EXPECT_EQ(http.query(1, u"offset"_s), u"48"_s);
    http.answerLast(200, libraryReply(u"linked"_s, 48, 100, page(u"q"_s, 48)));
    model.setQuery(u" żółw a+b "_s);
    // Submitting a search goes back to offset 0 and sends the query exactly as typed.
    model.submitSearch();
    EXPECT_EQ(http.query(2, u"offset"_s), u"0"_s);
    EXPECT_EQ(http.query(2, u"query"_s), u" żółw a+b "_s);  // untrimmed
    http.answerLast(200, libraryReply(u"linked"_s, 0, 100, page(u"p"_s, 48)));
    model.nextPage();
    http.answerLast(200, libraryReply(u"linked"_s, 48, 100, page(u"q"_s, 48)));
    model.previousPage();
    // Previous from offset 48 goes to offset 0.
    EXPECT_EQ(http.query(4, u"offset"_s), u"0"_s);
    http.answerLast(200, libraryReply(u"linked"_s, 0, 100, page(u"p"_s, 48)));
    // Clearing the search empties the query and reloads the page.
    model.clearSearch();
    EXPECT_EQ(model.query(), u""_s);
    EXPECT_EQ(http.query(5, u"query"_s), u""_s);
    http.answerLast(200, libraryReply(u"linked"_s, 0, 100, page(u"p"_s, 48)));
    model.nextPage();
    http.answerLast(200, libraryReply(u"linked"_s, 48, 100, page(u"q"_s, 48)));
    // The tab already chosen reloads from its first page.
    model.selectSection(u"linked"_s);
    // Request 7 reloads the tab that was already chosen.
    EXPECT_EQ(http.query(7, u"offset"_s), u"0"_s);
    EXPECT_EQ(http.query(7, u"section"_s), u"linked"_s);
}

TEST_F(LibraryModelTest, ThePagerShowsThePageOnScreenNotTheOneBeingLoaded)
{
    showPage(u"linked"_s, 0, 100, page(u"p"_s, 48));
    EXPECT_EQ(model.shownPage(), 1);
    // 100 entries at 48 per page make ceil(100 / 48) = 3 pages, and page 1 lists entries 1 to 48.
    EXPECT_EQ(model.numberOfPages(), 3);
    EXPECT_EQ(model.shownFirst(), 1);
    EXPECT_EQ(model.shownLast(), 48);
    EXPECT_FALSE(model.canGoBack());
    EXPECT_TRUE(model.canGoForward());
    EXPECT_TRUE(model.canJump());

    model.nextPage();
    // The offset has already moved to 48, but the pager reports the page on screen and disables
    // every move until the load ends.
    EXPECT_EQ(model.offset(), 48);
    EXPECT_EQ(model.shownPage(), 1);
    EXPECT_EQ(model.shownFirst(), 1);
    EXPECT_FALSE(model.canGoBack());
    EXPECT_FALSE(model.canGoForward());
    EXPECT_FALSE(model.canJump());

    // The request failed: page 1 is still what is on screen, and Next goes from it.
    http.answerLast(503, {});
    // After the failure the model seeks from page 1 again, so the next Next again asks for offset
    // 48.
    EXPECT_EQ(model.shownPage(), 1);
    EXPECT_TRUE(model.canGoForward());
    model.nextPage();
    EXPECT_EQ(http.query(2, u"offset"_s), u"48"_s);
    http.answerLast(200, libraryReply(u"linked"_s, 48, 100, page(u"q"_s, 48)));
    model.nextPage();
    http.answerLast(200, libraryReply(u"linked"_s, 96, 100, page(u"r"_s, 4)));
    // Offset 96 with 4 entries shows entries 97 to 100 on page 3, the last page.
    EXPECT_EQ(model.shownFirst(), 97);
    EXPECT_EQ(model.shownLast(), 100);
    EXPECT_EQ(model.shownPage(), 3);
    EXPECT_FALSE(model.canGoForward());
    EXPECT_TRUE(model.canGoBack());

    // refresh keeps the current offset, so the reply comes back at 96.
    model.refresh();
    http.answerLast(200, libraryReply(u"linked"_s, 96, 100, page(u"r"_s, 4)));
    Model empty(false, service);
    MNFakeLibraryTransport transport;
    empty.setTransport(transport.transport());
    empty.refresh();
    transport.answerLast(200, libraryReply(u"linked"_s, 0, 0, {}));
    // An empty section still counts as one page. First and last are 0 because nothing is listed.
    EXPECT_EQ(empty.shownPage(), 1);
    EXPECT_EQ(empty.numberOfPages(), 1);
    EXPECT_EQ(empty.shownFirst(), 0);
    EXPECT_EQ(empty.shownLast(), 0);
    EXPECT_FALSE(empty.canGoBack());
    EXPECT_FALSE(empty.canGoForward());
    EXPECT_FALSE(empty.canJump());
}

TEST_F(LibraryModelTest, PageEntry)
{
    struct Row { QString typed; bool moves; QString fieldAfter; std::optional<QString> notice; };
    // Typed text is trimmed and read as a whole number, allowing a plus sign and leading zeros.
    // Anything else, or a number outside 1 to 3, keeps the text and shows the notice.
    const std::vector<Row> rows = {
        {u" 2 "_s, true, u"2"_s, std::nullopt},
        {u"+2"_s, true, u"2"_s, std::nullopt},
        {u" 03 "_s, true, u"3"_s, std::nullopt},
        {u"2.0"_s, false, u"2.0"_s, u"Enter a page number from 1 to 3."_s},
        {u"two"_s, false, u"two"_s, u"Enter a page number from 1 to 3."_s},
        {u""_s, false, u""_s, u"Enter a page number from 1 to 3."_s},
        {u"5"_s, false, u"5"_s, u"Enter a page number from 1 to 3."_s},
        {u"0"_s, false, u"0"_s, u"Enter a page number from 1 to 3."_s},
        {u"1"_s, false, u"1"_s, std::nullopt},  // the page on screen: no request
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        Model fresh(false, service);
        MNFakeLibraryTransport transport;
        fresh.setTransport(transport.transport());
        fresh.refresh();
        transport.answerLast(200, libraryReply(u"linked"_s, 0, 100, page(u"p"_s, 48)));
        fresh.setRequestedPage(u"x"_s);
        fresh.goToRequestedPage();  // leaves a notice for the row to clear or keep
        fresh.setRequestedPage(row.typed);
        fresh.goToRequestedPage();
        EXPECT_EQ(fresh.requestedPage(), row.fieldAfter);
        EXPECT_EQ(fresh.notice(), row.notice);
        // A valid page other than the one on screen sends one more request. Page 1 sends nothing
        // but still clears the notice left by "x".
        EXPECT_EQ(transport.count(), row.moves ? 2 : 1);
        EXPECT_EQ(fresh.offset() != 0, row.moves);
    }

    // With no page loaded the range is 1 to 1, shown here in Polish.
    Model unloaded(true, service);
    unloaded.setRequestedPage(u"1"_s);
    unloaded.goToRequestedPage();
    EXPECT_EQ(unloaded.notice(), u"Podaj numer strony od 1 do 1."_s);
}

TEST_F(LibraryModelTest, TrashOutcomes)
{
    struct Row
    {
        const char *what;
        QString section, action;
        int status;
        QByteArray body;
        QString notice;
        bool refreshes;
    };
    const QString updated = u"Attachment trash updated."_s;
    const QString failed = u"Could not complete the operation. Check the library state."_s;
    const QString partial = u"Library entries were removed; some files are pending deletion and will be retried."_s;
    const QString purged = u"Selected files permanently removed from the local library."_s;
    // "partial" counts as success only for purge. For trash or restore it fails, like an error
    // status, a non-200 reply, or a body that is not an object with a text status, and nothing is
    // refreshed.
    const std::vector<Row> rows = {
        {"trash ok", u"linked"_s, u"trash"_s, 200, R"({"status":"ok","removed":3})", updated, true},
        {"trash from unassigned", u"unassigned"_s, u"trash"_s, 200, R"({"status":"ok"})", updated, true},
        {"restore ok", u"trash"_s, u"restore"_s, 200, R"({"status":"ok"})", updated, true},
        {"purge ok", u"trash"_s, u"purge"_s, 200, R"({"status":"ok"})", purged, true},
        {"purge partial", u"trash"_s, u"purge"_s, 200, R"({"status":"partial"})", partial, true},
        {"trash partial is no answer", u"linked"_s, u"trash"_s, 200, R"({"status":"partial"})", failed, false},
        {"restore partial is no answer", u"trash"_s, u"restore"_s, 200, R"({"status":"partial"})", failed, false},
        {"status error", u"linked"_s, u"trash"_s, 200, R"({"status":"error"})", failed, false},
        {"status not a text", u"trash"_s, u"purge"_s, 200, R"({"status":1})", failed, false},
        {"an array", u"trash"_s, u"purge"_s, 200, R"(["ok"])", failed, false},
        {"no body", u"trash"_s, u"restore"_s, 200, "", failed, false},
        {"status 409", u"trash"_s, u"purge"_s, 409, R"({"status":"ok"})", failed, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Model fresh(false, service);
        MNFakeLibraryTransport transport;
        fresh.setTransport(transport.transport());
        fresh.selectSection(row.section);
        // The entries arrive in the order b2, a1, b10.
        transport.answerLast(200, libraryReply(row.section, 0, 3, {asset(u"b2"_s), asset(u"a1"_s), asset(u"b10"_s)}));
        fresh.selectVisible();

        fresh.changeTrash(row.action);
        ASSERT_EQ(transport.count(), 2);
        EXPECT_TRUE(fresh.saving());
        const MNHttpRequest &request = transport.request(1);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, u"/api/library/trash"_s);
        EXPECT_EQ(request.timeoutMs, 30000);
        const QJsonObject body = transport.body(1);
        EXPECT_EQ(body.value(u"action"_s).toString(), row.action);
        // The ids are sent sorted as strings, which puts b10 before b2.
        EXPECT_EQ(body.value(u"asset_ids"_s).toArray(), (QJsonArray{u"a1"_s, u"b10"_s, u"b2"_s}));

        transport.answerLast(row.status, row.body);
        EXPECT_FALSE(fresh.saving());
        EXPECT_EQ(fresh.notice(), row.notice);
        // A successful change sends a third request, a refresh of the page.
        EXPECT_EQ(transport.count(), row.refreshes ? 3 : 2);
        // The selection goes only with the refresh that follows a success.
        EXPECT_EQ(fresh.selectedAssets().size(), row.refreshes ? 0 : 3);
    }
}

TEST_F(LibraryModelTest, ManualLinkOutcomes)
{
    struct Row { const char *what; int status; QByteArray body; QString notice; bool refreshes; };
    // Any 200 reply is success whatever its body; only the status decides.
    const std::vector<Row> rows = {
        {"empty body", 200, "", u"Change saved. You can undo it."_s, true},
        {"not JSON", 200, "done", u"Change saved. You can undo it."_s, true},
        {"refused", 404, R"({"status":"ok"})", u"Could not save assignment."_s, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Model fresh(false, service);
        MNFakeLibraryTransport transport;
        fresh.setTransport(transport.transport());
        MNLibraryAsset entry = asset(u"e1"_s);
        entry.manual = true;
        entry.manual_conversation_id = u"conv-9"_s;
        fresh.refresh();
        transport.answerLast(200, libraryReply(u"linked"_s, 0, 1, {entry}));

        // An entry with manual set and a conversation id offers undo, and the undo targets that
        // conversation.
        ASSERT_TRUE(fresh.offersUndo(entry));
        ASSERT_TRUE(fresh.beginUndo(entry));
        EXPECT_EQ(fresh.selectedConversationID(), u"conv-9"_s);
        fresh.confirmUndo();
        ASSERT_EQ(transport.count(), 2);
        EXPECT_TRUE(fresh.saving());
        EXPECT_EQ(transport.last().path, u"/api/library/manual-link"_s);
        const QJsonObject body = transport.body(1);
        // Undo sends an unassign of the entry from its manual conversation.
        EXPECT_EQ(body, (QJsonObject{{u"asset_id"_s, u"e1"_s}, {u"conversation_id"_s, u"conv-9"_s},
                                     {u"action"_s, u"unassign"_s}}));
        transport.answerLast(row.status, row.body);
        EXPECT_FALSE(fresh.saving());
        EXPECT_EQ(fresh.notice(), row.notice);
        EXPECT_EQ(transport.count(), row.refreshes ? 3 : 2);
    }
}

TEST_F(LibraryModelTest, GuardsThatSendNothing)
{
    // Skipped entries can be neither trashed nor selected.
    showPage(u"skipped"_s, 0, 1, {asset(u"s"_s)});
    model.selectVisible();
    model.changeTrash(u"trash"_s);
    EXPECT_EQ(http.count(), 1);
    // Skipped entries get no toolbar.
    EXPECT_FALSE(model.hasToolbar());

    // Nothing selected.
    showPage(u"linked"_s, 0, 2, {asset(u"a"_s), asset(u"b"_s)});
    const qsizetype sent = http.count();
    // With nothing selected the call does nothing: no request and no notice.
    model.changeTrash(u"trash"_s);
    EXPECT_EQ(http.count(), sent);
    EXPECT_FALSE(model.notice());

    // An action that does not belong to the section.
    model.selectVisible();
    // In linked only trash applies. Restore, purge and an unknown action all send nothing.
    for (const QString &action : {u"restore"_s, u"purge"_s, u"delete"_s})
        model.changeTrash(action);
    EXPECT_EQ(http.count(), sent);

    // One change at a time.
    model.changeTrash(u"trash"_s);
    EXPECT_EQ(http.count(), sent + 1);
    // While the trash change is saving, another trash change, an assign and opening the chooser
    // are all refused.
    model.changeTrash(u"trash"_s);
    model.change(asset(u"a"_s), u"assign"_s, u"c"_s);
    EXPECT_FALSE(model.beginAssignment(asset(u"a"_s)));
    EXPECT_EQ(http.count(), sent + 1);
    // The failed answer ends saving, so the later steps can act.
    http.answerLast(500, {});

    // While a page is loading the selection and its actions wait for it.
    model.refresh();
    // While the page loads, selectVisible and setAssetSelected leave the selection empty.
    model.selectVisible();
    model.setAssetSelected(u"a"_s, true);
    EXPECT_TRUE(model.selectedAssets().isEmpty());
    EXPECT_FALSE(model.canAct());
    EXPECT_EQ(http.count(), sent + 2);
    http.answerLast(200, libraryReply(u"linked"_s, 0, 2, {asset(u"a"_s), asset(u"b"_s)}));

    // An id that is not on the page is never selected.
    model.setAssetSelected(u"zzz"_s, true);
    // "zzz" is not on the page, so nothing is selected.
    EXPECT_TRUE(model.selectedAssets().isEmpty());
    model.setAssetSelected(u"a"_s, true);
    EXPECT_EQ(model.selectedAssets(), QSet<QString>{u"a"_s});
    model.setAssetSelected(u"a"_s, false);
    EXPECT_TRUE(model.selectedAssets().isEmpty());

    // The Assign button belongs to the unassigned section, the undo elsewhere.
    MNLibraryAsset manual = asset(u"a"_s);
    manual.manual = true;
    // Assignment is refused outside unassigned, and undo needs a manual conversation id.
    EXPECT_FALSE(model.beginAssignment(manual));
    EXPECT_FALSE(model.offersUndo(manual));  // no conversation id
    EXPECT_FALSE(model.beginUndo(manual));
    EXPECT_EQ(http.count(), sent + 2);
}

TEST_F(LibraryModelTest, AStalePageOfAnotherSectionCanNeverBePurged)
{
    showSelectedPage(u"linked"_s);
    // The trash tab is chosen but its page never arrives: the linked page stays
    // on screen under the trash tab.
    model.selectSection(u"trash"_s);
    const qsizetype sent = http.count();
    // The failed trash load leaves the linked page on screen under the trash tab. Every action is
    // blocked so that linked entries are never purged as trash.
    http.answerLast(500, {});
    EXPECT_EQ(model.section(), u"trash"_s);
    EXPECT_EQ(model.response()->section, u"linked"_s);
    EXPECT_FALSE(model.canAct());

    model.selectVisible();
    model.setAssetSelected(u"a1"_s, true);
    EXPECT_TRUE(model.selectedAssets().isEmpty());
    for (const QString &action : {u"purge"_s, u"restore"_s, u"trash"_s})
        model.changeTrash(action);
    MNLibraryAsset manual = asset(u"a1"_s);
    manual.manual = true;
    manual.manual_conversation_id = u"c"_s;
    EXPECT_FALSE(model.beginUndo(manual));
    EXPECT_EQ(http.count(), sent);

    // The same after a failed page change within the section.
    Model paged(false, service);
    MNFakeLibraryTransport transport;
    paged.setTransport(transport.transport());
    paged.selectSection(u"trash"_s);
    transport.answerLast(200, libraryReply(u"trash"_s, 0, 100, page(u"t"_s, 48)));
    paged.nextPage();
    // The failed Next leaves offset 0 on screen while the model sought 48, so the purge below
    // still sends nothing.
    transport.answerLast(500, {});
    paged.selectVisible();
    paged.changeTrash(u"purge"_s);
    EXPECT_EQ(transport.count(), 2);
}

TEST_F(LibraryModelTest, ChangesThatCannotBeSentSayTheServiceIsUnavailable)
{
    MNLibraryAsset manual = asset(u"b2"_s);
    manual.manual = true;
    manual.manual_conversation_id = u"c"_s;
    showPage(u"trash"_s, 0, 2, {manual, asset(u"a1"_s)});
    model.selectVisible();
    // A new token alone keeps the page; this one cannot be carried by a request.
    model.setConnection(MNServiceConnection{4321, u"a\nb"_s});
    const qsizetype sent = http.count();
    for (const QString &action : {u"restore"_s, u"purge"_s}) {
        // Each change reports the service as unavailable without sending. It does not enter saving
        // and keeps the selection.
        model.changeTrash(action);
        EXPECT_EQ(model.notice(), u"Service unavailable."_s);
        EXPECT_FALSE(model.saving());
        EXPECT_EQ(model.selectedAssets().size(), 2);
    }
    ASSERT_TRUE(model.beginUndo(manual));
    model.confirmUndo();
    EXPECT_EQ(model.notice(), u"Service unavailable."_s);
    EXPECT_FALSE(model.saving());
    EXPECT_EQ(http.count(), sent);

    // The list request cannot be built either: the page waits for the service.
    model.refresh();
    // refresh builds no request either. It shows the waiting text but keeps the page on screen.
    EXPECT_EQ(http.count(), sent);
    EXPECT_EQ(model.error(), u"Starting local attachment service..."_s);
    EXPECT_TRUE(model.response());
}

TEST_F(LibraryModelTest, ChooserListsFiltersAndAssignsOnlyAVisibleConversation)
{
    const QList<MNRealEntry> conversations = {
        {u"c1"_s, u"Alpha plans"_s}, {u"c2"_s, u"beta notes"_s}, {u"c3"_s, u"Gamma"_s}, {u"c4"_s, u"no space"_s}};
    // The loader returns the fixed list, which arrives asynchronously, so the test waits for
    // conversationsLoading to end.
    model.setCatalogLoader([conversations] {
        return MNExpected<QList<MNRealEntry>, MNRealCatalogReader::Failure>(conversations);
    });
    MNLibraryAsset entry = asset(u"u1"_s);
    entry.conversation_count = 0;
    showPage(u"unassigned"_s, 0, 1, {entry});

    ASSERT_TRUE(model.beginAssignment(entry));
    EXPECT_EQ(model.assignAsset(), entry);
    EXPECT_TRUE(model.conversationsLoading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.conversationsLoading(); }, 10000));
    EXPECT_EQ(model.foundConversations(), conversations);
    EXPECT_FALSE(model.canAssign());

    model.setSelectedConversationID(u"c2"_s);
    EXPECT_TRUE(model.canAssign());
    // The filter ignores case: ALPHA matches "Alpha plans".
    model.setConversationQuery(u"ALPHA"_s);
    ASSERT_EQ(model.foundConversations().size(), 1);
    EXPECT_EQ(model.foundConversations().at(0).id, u"c1"_s);
    // The chosen conversation is filtered out: Assign may not act on it.
    EXPECT_FALSE(model.canAssign());
    // With the chosen conversation hidden, confirm sends nothing and the chooser stays open.
    model.confirmAssignment(entry);
    EXPECT_EQ(http.count(), 1);
    EXPECT_TRUE(model.assignAsset());

    // A lone space matches the three titles that contain one.
    model.setConversationQuery(u" "_s);  // untrimmed: titles with a space
    EXPECT_EQ(model.foundConversations().size(), 3);
    model.setConversationQuery(u"nothing like it"_s);
    EXPECT_TRUE(model.foundConversations().isEmpty());
    model.setConversationQuery(u""_s);
    EXPECT_EQ(model.foundConversations(), conversations);
    EXPECT_TRUE(model.canAssign());

    // c2 is visible again, so confirm now sends an assign for it.
    model.confirmAssignment(entry);
    EXPECT_FALSE(model.assignAsset());  // the chooser closes before the answer
    ASSERT_EQ(http.count(), 2);
    EXPECT_EQ(http.body(1), (QJsonObject{{u"asset_id"_s, u"u1"_s}, {u"conversation_id"_s, u"c2"_s},
                                          {u"action"_s, u"assign"_s}}));
    EXPECT_FALSE(model.canAssign());  // saving
    http.answerLast(200, {});
    EXPECT_EQ(model.notice(), u"Change saved. You can undo it."_s);
    // A third request reloads the page after the save.
    EXPECT_EQ(http.count(), 3);

    // Opening it again starts with no choice and no search, and reads the list anew.
    http.answerLast(200, libraryReply(u"unassigned"_s, 0, 1, {entry}));
    model.setConversationQuery(u"x"_s);
    // Reopening the chooser clears the earlier choice and search.
    ASSERT_TRUE(model.beginAssignment(entry));
    EXPECT_FALSE(model.selectedConversationID());
    EXPECT_EQ(model.conversationQuery(), u""_s);
    model.cancelAssignment();
    EXPECT_FALSE(model.assignAsset());
}

TEST_F(LibraryModelTest, AnUnreadableArchiveOpensAnEmptyChooser)
{
    // A failing loader leaves the chooser open, with no conversations and a notice.
    model.setCatalogLoader([] {
        return MNExpected<QList<MNRealEntry>, MNRealCatalogReader::Failure>(
            MNRealCatalogReader::Failure::unavailable);
    });
    showPage(u"unassigned"_s, 0, 1, {asset(u"u1"_s)});
    ASSERT_TRUE(model.beginAssignment(asset(u"u1"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.conversationsLoading(); }, 10000));
    EXPECT_TRUE(model.assignAsset());
    EXPECT_TRUE(model.conversations().isEmpty());
    EXPECT_EQ(model.notice(), u"Cannot read conversations."_s);
}

TEST_F(LibraryModelTest, TextsFollowTheLanguage)
{
    struct Row { std::optional<QString> reason; QString pl, en; };
    const std::vector<Row> rows = {
        {u"file_size_limit"_s, u"Za duży plik (limit 12 MiB)"_s, u"File exceeds 12 MiB"_s},
        {u"unsafe_compression"_s, u"Niezalecany stopień kompresji"_s, u"Unsafe compression ratio"_s},
        {u"storage_limit"_s, u"Osiągnięto limit magazynu"_s, u"Storage limit reached"_s},
        {u"incomplete_content"_s, u"Niepełny odczyt"_s, u"Incomplete read"_s},
        {u"unsupported_or_unsafe_format"_s, u"Nieobsługiwany lub niebezpieczny format"_s,
         u"Unsupported or unsafe format"_s},
        {u"insufficient_disk_space"_s, u"Za mało wolnego miejsca"_s, u"Insufficient free space"_s},
        {u"FILE_SIZE_LIMIT"_s, u"Nieznana przyczyna"_s, u"Unknown reason"_s},
        {std::nullopt, u"Nieznana przyczyna"_s, u"Unknown reason"_s},
    };
    // Reason keys must match exactly, so an upper-case key or no key at all gives the
    // unknown-reason label.
    for (const Row &row : rows) {
        EXPECT_EQ(Model::reasonLabel(row.reason, true), row.pl);
        EXPECT_EQ(Model::reasonLabel(row.reason, false), row.en);
    }
    EXPECT_EQ(Model::sectionLabel(u"linked"_s, false), u"In conversations"_s);
    EXPECT_EQ(Model::sectionLabel(u"linked"_s, true), u"W rozmowach"_s);
    EXPECT_EQ(Model::sectionLabel(u"unassigned"_s, false), u"Unassigned"_s);
    EXPECT_EQ(Model::sectionLabel(u"trash"_s, true), u"Kosz"_s);
    EXPECT_EQ(Model::sectionLabel(u"skipped"_s, false), u"Skipped"_s);

    // A shown line changes language with the page.
    model.setRequestedPage(u"9"_s);
    // Page 9 is outside 1 to 1 for an unloaded model. The notice is rebuilt in Polish when the
    // language changes.
    model.goToRequestedPage();
    EXPECT_EQ(model.notice(), u"Enter a page number from 1 to 1."_s);
    model.setIsPL(true);
    EXPECT_EQ(model.notice(), u"Podaj numer strony od 1 do 1."_s);
}

TEST_F(LibraryModelTest, TheListReplyIsReadOnAWorkerNotInTheReplysCallback)
{
    model.refresh();
    // deliver runs the reply callback without running the worker that parses the body.
    http.deliver(http.count() - 1, 200, libraryReply(u"linked"_s, 0, 1, {asset(u"x"_s)}));
    // The callback only handed the body on: nothing is read or shown yet.
    EXPECT_TRUE(model.loading());
    EXPECT_FALSE(model.response());
    // settleWorkers finishes the parsing, and only then does the page appear.
    MNFakeLibraryTransport::settleWorkers();
    EXPECT_FALSE(model.loading());
    ASSERT_TRUE(model.response());
    EXPECT_EQ(model.response()->attachments.size(), 1);
}

TEST(LibraryModelBounds, APageLongerThanTwelveMebibytesIsCutOffUnread)
{
    MNScriptedService service;
    // 48 names of 1,000 characters stay far below the limit. 48 names of 270,000 characters push
    // the body past 12 MiB, which is 12,582,912 bytes.
    for (const auto &[nameLength, readable] : {std::pair{1000, true}, std::pair{270'000, false}}) {
        SCOPED_TRACE(nameLength);
        QList<MNLibraryAsset> entries;
        for (int i = 0; i < 48; ++i)
            entries.append(asset(u"e%1"_s.arg(i), QString(nameLength, u'n')));
        const QByteArray body = libraryReply(u"linked"_s, 0, 48, entries);
        EXPECT_EQ(body.size() > 12'582'912, !readable);
        // The scripted service answers every library request with this body, and the model waits
        // for the reply over the service's own connection.
        service.answer(u"/api/library"_s, QString(), {200, "application/json", body});
        Model model(false, service.connection());
        model.refresh();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.loading(); }, 20000));
        EXPECT_EQ(model.response().has_value(), readable);
        // An over-long page reports libraryUnreadable and shows no page.
        EXPECT_EQ(model.errorKind(), readable ? Model::Error::none : Model::Error::libraryUnreadable);
    }
}
