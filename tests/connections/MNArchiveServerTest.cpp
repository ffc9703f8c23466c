// The MCP server of the connections script over an archive and cleanup
// decisions written by the program's own code: what the user hid or trashed
// is never served.
#include "archive/MNCleanupStore.h"
#include "archive/MNMessageSearchIndex.h"
#include "archive/MNMessageSearchIndexWriter.h"
#include "archive/MNRealContentSearch.h"
#include "core/MNSqliteConnection.h"
#include "platform/MNDataPaths.h"
#include "platform/MNFileSafety.h"
#include "platform/MNResources.h"
#include "support/MNArchiveFixture.h"
#include "support/MNSearchIndexDamage.h"
#include "support/MNTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Runs the script's "serve" mode as a child process and speaks line-delimited JSON-RPC over its
// stdin and stdout, with stderr discarded. The constructor performs the initialize handshake and
// then sends the initialized notification, so tool calls can follow straight away.
class McpSession
{
public:
    McpSession()
    {
        m_process.setProgram(*MNResources::interpreter());
        m_process.setArguments({u"-I"_s, u"-B"_s, *MNResources::script(u"mcp_connections"_s), u"serve"_s});
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start();
        EXPECT_TRUE(m_process.waitForStarted(20000));
        const QJsonObject init = request(u"initialize"_s, QJsonObject{
            {u"protocolVersion"_s, u"2025-06-18"_s},
            {u"capabilities"_s, QJsonObject{}},
            {u"clientInfo"_s, QJsonObject{{u"name"_s, u"test"_s}, {u"version"_s, u"1"_s}}}});
        // The server must answer with the protocol version it was sent.
        EXPECT_EQ(init.value(u"result"_s).toObject().value(u"protocolVersion"_s).toString(), u"2025-06-18");
        send(QJsonObject{{u"jsonrpc"_s, u"2.0"_s}, {u"method"_s, u"notifications/initialized"_s}});
    }
    ~McpSession()
    {
        // Closing stdin lets the server finish at end of input; it is killed only if it has not
        // exited after 10 seconds.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }

    void send(const QJsonObject &message)
    {
        // Compact JSON contains no newlines, so each message is exactly one line.
        m_process.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    }

    QJsonObject request(const QString &method, const QJsonObject &params)
    {
        // Ids count up from 1 per session. The next line read is taken as the reply without
        // matching its id.
        send(QJsonObject{{u"jsonrpc"_s, u"2.0"_s}, {u"id"_s, ++m_id}, {u"method"_s, method},
                         {u"params"_s, params}});
        while (!m_process.canReadLine()) {
            // Each wait gives up after 20 seconds with a recorded failure and an empty object.
            if (!m_process.waitForReadyRead(20000)) {
                ADD_FAILURE() << "no reply to " << qPrintable(method);
                return {};
            }
        }
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }

    // The structured result of a tool call (empty and failing for an error result).
    QJsonObject call(const QString &tool, const QJsonObject &arguments = {})
    {
        const QJsonObject result =
            request(u"tools/call"_s, {{u"name"_s, tool}, {u"arguments"_s, arguments}})
                .value(u"result"_s).toObject();
        // An error result leaves structuredContent absent, so the returned object is empty and
        // lastWasError() is true.
        m_lastError = result.value(u"isError"_s).toBool();
        return result.value(u"structuredContent"_s).toObject();
    }
    bool lastWasError() const { return m_lastError; }

private:
    QProcess m_process;
    int m_id = 0;
    bool m_lastError = false;
};

QStringList ids(const QJsonObject &page)
{
    QStringList list;
    for (const QJsonValue &row : page.value(u"conversations"_s).toArray())
        list << row.toObject().value(u"id"_s).toString();
    // Sorted, so comparisons do not depend on the order the server lists conversations in.
    list.sort();
    return list;
}

class ArchiveServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(MNDataPaths::dataFolder()).removeRecursively();
        MNArchiveFixture fixture(MNDataPaths::archiveDatabasePath());
        // Three conversations, each titled "Shared title <id>" with one user message "needle in
        // <id>"; the tests hide one and trash another, so both queries below would match all three
        // if nothing were filtered.
        for (const QString &id : {u"kept"_s, u"mn:claude:hidden"_s, u"mn:gemini:trashed"_s}) {
            fixture.addConversation(id, u"Shared title "_s + id);
            fixture.addMessage(id, id + u"/1"_s, std::nullopt, u"user"_s, u"needle in "_s + id);
        }
    }
    void TearDown() override { QDir(MNDataPaths::dataFolder()).removeRecursively(); }
};

} // namespace

TEST_F(ArchiveServer, HiddenAndTrashedConversationsAreNeverServed)
{
    MNCleanupStore store;
    ASSERT_TRUE(store.apply({u"mn:claude:hidden"_s}, MNCleanupMode::hidden));
    ASSERT_TRUE(store.apply({u"mn:gemini:trashed"_s}, MNCleanupMode::trash));

    McpSession session;
    const QJsonObject status = session.call(u"archive_status"_s);
    // Only the kept conversation counts: one conversation, one node.
    EXPECT_EQ(status.value(u"conversations"_s).toInt(), 1);
    EXPECT_EQ(status.value(u"nodes"_s).toInt(), 1);
    EXPECT_EQ(ids(session.call(u"list_conversations"_s)), QStringList{u"kept"_s});
    EXPECT_EQ(ids(session.call(u"search_conversations"_s, {{u"query"_s, u"needle"_s}})), QStringList{u"kept"_s});
    EXPECT_EQ(ids(session.call(u"search_conversations"_s, {{u"query"_s, u"shared title"_s}})),
              QStringList{u"kept"_s});
    for (const QString &id : {u"mn:claude:hidden"_s, u"mn:gemini:trashed"_s}) {
        session.call(u"read_conversation"_s, {{u"conversation_id"_s, id}});
        // Reading a hidden or trashed conversation by id is an error result, not an empty one.
        EXPECT_TRUE(session.lastWasError()) << qPrintable(id);
    }
    EXPECT_FALSE(session.call(u"read_conversation"_s, {{u"conversation_id"_s, u"kept"_s}}).isEmpty());

    // Restored in the program, served again at the next call.
    ASSERT_TRUE(store.apply({u"mn:claude:hidden"_s}, MNCleanupMode::active));
    // The same session serves the restored conversation again without being restarted.
    EXPECT_EQ(ids(session.call(u"list_conversations"_s)), (QStringList{u"kept"_s, u"mn:claude:hidden"_s}));
}

TEST_F(ArchiveServer, UnreadableDecisionsServeNothing)
{
    // Overwrites the cleanup database with bytes that are not SQLite; every tool must then fail
    // instead of serving the archive unfiltered.
    QFile damaged(MNDataPaths::cleanupDatabasePath());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("this is not a database, but the user's decisions were in it");
    damaged.close();

    McpSession session;
    for (const QString &tool : {u"archive_status"_s, u"list_conversations"_s}) {
        EXPECT_TRUE(session.call(tool).isEmpty()) << qPrintable(tool);
        EXPECT_TRUE(session.lastWasError()) << qPrintable(tool);
    }
    session.call(u"search_conversations"_s, {{u"query"_s, u"needle"_s}});
    EXPECT_TRUE(session.lastWasError());
}

TEST(ArchiveServerSearch, FindsWhatTheProgramFindsWithAndWithoutTheIndex)
{
    QDir(MNDataPaths::dataFolder()).removeRecursively();
    const QString archive = MNDataPaths::archiveDatabasePath();
    {
        MNArchiveFixture fixture(archive);
        // Texts with precomposed and combining-mark forms, case variants, quotes, backslashes,
        // LIKE wildcard characters, a two-character text and an emoji sequence, each paired with a
        // query below.
        const QStringList texts = {
            u"Zażółć gęślą jaźń"_s, u"ZAZ\u0307O\u0301ŁC\u0301 decomposed"_s, u"the quokkaberry"_s,
            u"Straße und STRASSE"_s, u"\u212aelvin sign and \u017fhort s"_s, u"ΣΊΣΥΦΟΣ"_s,
            u"tab\tquote\" back\\slash /"_s, u"100% _under_"_s, u"ab"_s, u"emoji 👨‍👩‍👧 here"_s,
        };
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QString id = u"c%1"_s.arg(i);
            fixture.addConversation(id, u"T"_s);
            fixture.addMessage(id, id + u"/1"_s, std::nullopt, u"user"_s, u"filler"_s);
            // Every conversation also has a "filler" message, so "filler" must match all ten and
            // "nowhere" none.
            fixture.addMessage(id, id + u"/2"_s, id + u"/1"_s, u"assistant"_s, texts.at(i));
        }
    }
    const QStringList queries = {u"żółć"_s, u"ŻÓŁĆ"_s, u"zaz\u0307"_s, u"quokka"_s, u"QUOKKABERRY"_s,
                                 u"strasse"_s, u"straße"_s, u"kelvin"_s, u"short"_s, u"σίσυφος"_s,
                                 u"quote\" back"_s, u"\\slash"_s, u"0% _u"_s, u"ab"_s, u"👨‍👩"_s,
                                 u"filler"_s, u"nowhere"_s};
    auto serverIds = [](McpSession &session, const QString &query) {
        // A limit of 100 exceeds the ten conversations, so no result is cut off; a set makes the
        // comparison ignore order.
        QStringList list = ids(session.call(u"search_conversations"_s, {{u"query"_s, query}, {u"limit"_s, 100}}));
        return QSet<QString>(list.cbegin(), list.cend());
    };
    // First the index is built and must be current; the server must then match the program's own
    // scan for every query.
    ASSERT_EQ(MNMessageSearchIndexWriter::update(archive), MNMessageSearchIndexWriter::Result::built);
    ASSERT_TRUE(MNMessageSearchIndex::isCurrent(archive));
    {
        McpSession session;
        for (const QString &query : queries) {
            const auto scanned = MNRealContentSearch::scanOnly(query, archive);
            ASSERT_TRUE(scanned);
            EXPECT_EQ(serverIds(session, query), *scanned) << "with the index: " << qPrintable(query);
        }
    }
    // With the index file removed, the server has to scan and must still give the same sets.
    ASSERT_TRUE(QFile::remove(MNMessageSearchIndex::pathFor(archive)));
    {
        McpSession session;
        for (const QString &query : queries) {
            const auto scanned = MNRealContentSearch::scanOnly(query, archive);
            EXPECT_EQ(serverIds(session, query), *scanned) << "by the scan: " << qPrintable(query);
        }
    }
    QDir(MNDataPaths::dataFolder()).removeRecursively();
}

namespace {

qint64 serverTotal(McpSession &session, const QString &query)
{
    // Gives -1 when "total" is absent, as it is for an error result.
    return session.call(u"search_conversations"_s, {{u"query"_s, query}}).value(u"total"_s).toInteger(-1);
}

} // namespace

// The server answers from the index while it is trusted and current: a node
// text changed behind the archive's triggers (its revision stays) is still
// found by its old text, as the index holds it. Damaged, the index is not
// trusted, and the server reads the archive itself.
TEST(ArchiveServerSearch, TheIndexAnswersOnlyWhileTrustedAndCurrent)
{
    QDir(MNDataPaths::dataFolder()).removeRecursively();
    const QString archive = MNDataPaths::archiveDatabasePath();
    {
        MNArchiveFixture fixture(archive);
        fixture.begin();
        for (int i = 0; i < 300; ++i) {
            const QString id = u"c%1"_s.arg(i);
            fixture.addConversation(id, u"Conversation %1"_s.arg(i));
            fixture.addMessage(id, id + u"/1"_s, std::nullopt, u"user"_s, u"the old wording %1"_s.arg(i));
        }
        fixture.commit();
    }
    ASSERT_EQ(MNMessageSearchIndexWriter::update(archive), MNMessageSearchIndexWriter::Result::built);
    {
        MNSqliteConnection db = MNSqliteConnection::open(QFile::encodeName(archive), SQLITE_OPEN_READWRITE);
        // Dropping the two triggers before the update leaves the revisions unchanged, so the index
        // stays current while holding the old texts.
        ASSERT_TRUE(db.exec("DROP TRIGGER archive_revision_on_node_update;"
                            " DROP TRIGGER conversation_version_on_node_update;"
                            R"(UPDATE nodes SET raw_json = '{"message":{"content":{"parts":["the new wording"]}}}')"));
    }
    ASSERT_TRUE(MNMessageSearchIndex::isCurrent(archive));
    {
        McpSession session;
        EXPECT_EQ(serverTotal(session, u"old wording"_s), 300);
        EXPECT_EQ(serverTotal(session, u"new wording"_s), 0);
        EXPECT_EQ(serverTotal(session, u"wo"_s), 300);  // two code points: the stored texts
    }
    // The damaged index is no longer trusted, so the server reads the changed archive: the new
    // wording is found and the old is not.
    MNSearchIndexDamage::zeroLastThird(MNMessageSearchIndex::pathFor(archive));
    {
        McpSession session;
        EXPECT_EQ(serverTotal(session, u"old wording"_s), 0);
        EXPECT_EQ(serverTotal(session, u"new wording"_s), 300);
    }
    QDir(MNDataPaths::dataFolder()).removeRecursively();
}

// 6,000 conversations, 2,000 of them with "quokka": a damaged index never
// makes the server find fewer conversations than the scan, neither when the
// damage ended the trust in the file nor when a read of a file still trusted
// fails part-way; after the program's update the index answers again.
TEST(ArchiveServerSearch, ADamagedIndexNeverMakesTheServerFindLess)
{
    QDir(MNDataPaths::dataFolder()).removeRecursively();
    const QString archive = MNDataPaths::archiveDatabasePath();
    {
        MNArchiveFixture fixture(archive);
        fixture.begin();
        for (int i = 0; i < 6000; ++i) {
            // Zero-padded ids run c0000 to c5999; every third conversation (i % 3 == 0) gets the
            // quokka text, 2000 of 6000.
            const QString id = u"c%1"_s.arg(i, 4, 10, QLatin1Char('0'));
            fixture.addConversation(id, u"Conversation %1"_s.arg(i));
            fixture.addMessage(id, id + u"/1"_s, std::nullopt, u"user"_s, u"a question about gardens"_s);
            fixture.addMessage(id, id + u"/2"_s, id + u"/1"_s, u"assistant"_s,
                               i % 3 ? u"some plants grow well in shade"_s : u"a quokka lives on Rottnest"_s);
        }
        fixture.commit();
    }
    ASSERT_EQ(MNMessageSearchIndexWriter::update(archive), MNMessageSearchIndexWriter::Result::built);
    ASSERT_EQ(MNRealContentSearch::scanOnly(u"quokka"_s, archive)->size(), 2000);
    const QString index = MNMessageSearchIndex::pathFor(archive);
    {
        McpSession session;
        EXPECT_EQ(serverTotal(session, u"quokka"_s), 2000);
    }
    MNSearchIndexDamage::zeroLastThird(index);
    {
        McpSession session;
        EXPECT_EQ(serverTotal(session, u"quokka"_s), 2000);
        EXPECT_EQ(serverTotal(session, u"ok"_s), 2000);  // two code points: every stored text
    }
    // Rebuilt before each kind of damage, so every block starts from a current index.
    EXPECT_EQ(MNMessageSearchIndexWriter::update(archive), MNMessageSearchIndexWriter::Result::built);
    MNSearchIndexDamage::zeroConversationList(index);
    {
        McpSession session;
        EXPECT_EQ(serverTotal(session, u"quokka"_s), 2000);
        EXPECT_EQ(serverTotal(session, u"lives"_s), 2000);
    }
    EXPECT_EQ(MNMessageSearchIndexWriter::update(archive), MNMessageSearchIndexWriter::Result::built);

    // Damage vouched for, as damage that leaves a file's times alone would be:
    // the index's reads fail part-way, and the server reads the archive.
    MNSearchIndexDamage::breakStoredTexts(index);
    // Vouching marks the broken file as trusted, so the server trusts it and must still fall back
    // when its reads fail part-way.
    MNSearchIndexDamage::vouchFor(archive);
    ASSERT_TRUE(MNMessageSearchIndex::isTrusted(archive));
    {
        McpSession session;
        EXPECT_EQ(serverTotal(session, u"quokka"_s), 2000);
        EXPECT_EQ(serverTotal(session, u"ok"_s), 2000);
    }
    // The index is distrusted first so that the update rebuilds it; the server then answers from a
    // sound index again.
    MNMessageSearchIndexWriter::distrust(archive);
    EXPECT_EQ(MNMessageSearchIndexWriter::update(archive), MNMessageSearchIndexWriter::Result::built);
    {
        McpSession session;
        EXPECT_EQ(serverTotal(session, u"quokka"_s), 2000);
    }
    QDir(MNDataPaths::dataFolder()).removeRecursively();
}

