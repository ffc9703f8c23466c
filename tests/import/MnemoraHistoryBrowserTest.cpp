/*
 * Runs the history browser against a real local fixture service started from the source tree, and
 * checks its wire format with a recording TCP listener and its static decoders. Each fixture test
 * launches the service, reads the port and token from its handshake, then drives the browser
 * through connect, refresh, select and stop. After each call it waits for loading() to go false.
 * The checks cover search, the order of selections, inputs refused before anything is sent, a
 * wrong token, replies that arrive after a stop, variant switching in the view, escaping of path
 * segments, and decoders that accept a reply whole or not at all.
 */
#include "import/MnemoraHistoryBrowser.h"
#include "import/MnemoraHistoryBrowserView.h"

#include "platform/MNLoopbackHttp.h"
#include "platform/MNServiceProcess.h"
#include "support/MNTestEnvironment.h"

#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The real local service from the source tree, with its handshake.
class HistoryBrowserTest : public ::testing::Test
{
protected:
    // The service is a Python script wrapped by MNServiceProcess. Its first handshake chunk is a
    // JSON object holding the port and token that every later request needs. The test stops here
    // if that chunk does not come within 20 seconds or the port is not positive.
    void SetUp() override
    {
        m_service = MNServiceProcess::launch(MNTestEnvironment::python3(),
                                             MNTestEnvironment::sourceResources()
                                                 + u"/engine/fixture_server.py"_s);
        ASSERT_TRUE(m_service);
        QSignalSpy handshake(m_service.get(), &MNServiceProcess::handshakeChunk);
        ASSERT_TRUE(handshake.wait(20000));
        const QJsonObject object = QJsonDocument::fromJson(handshake.at(0).at(0).toByteArray()).object();
        m_port = object.value(u"port").toInt();
        m_token = object.value(u"token").toString();
        ASSERT_GT(m_port, 0);
    }
    // The service is terminated only when launch returned one, because SetUp may have stopped at
    // its first ASSERT.
    void TearDown() override
    {
        if (m_service)
            m_service->terminate();
    }

    // Spins the event loop until loading() is false, for at most 15 seconds. It returns false on a
    // timeout so that callers can ASSERT on it instead of reading a half-loaded state.
    bool settle(MnemoraHistoryBrowser &browser)
    {
        return QTest::qWaitFor([&] { return !browser.loading(); }, 15000);
    }

    std::unique_ptr<MNServiceProcess> m_service;
    int m_port = 0;
    QString m_token;
};

// Collects the ids in list order, so comparisons check the order as well as the contents.
QStringList ids(const MnemoraHistoryBrowser &browser)
{
    QStringList result;
    for (const auto &conversation : browser.conversations())
        result.append(conversation.id);
    return result;
}

} // namespace

TEST_F(HistoryBrowserTest, ConnectLoadsTheListAndSearchNarrowsIt)
{
    MnemoraHistoryBrowser browser;
    // connect sends the first list request at once, which is why loading() is already true when it
    // returns.
    browser.connect(m_port, m_token);
    EXPECT_TRUE(browser.loading());
    ASSERT_TRUE(settle(browser));
    EXPECT_FALSE(browser.error());
    EXPECT_EQ(ids(browser), (QStringList{u"demo-001"_s, u"demo-002"_s, u"demo-003"_s}));
    EXPECT_EQ(browser.conversations().at(1).title, u"Przykładowa rozmowa o planowaniu"_s);
    EXPECT_EQ(browser.conversations().at(1).messageCount, 6);

    // Separators typed into the search reach the service as text, so nothing matches.
    for (const auto &[query, expected] : std::vector<std::pair<QString, QStringList>>{
             {u"PLANOWANIU"_s, {u"demo-002"_s}},
             {u"kopia zapasowa"_s, {u"demo-003"_s}},
             {u"a&q=b+c%"_s, {}},
         }) {
        // Each refresh replaces the whole list. The upper-case query still matches demo-002's
        // lower-case title, so the search ignores case.
        browser.refresh(query);
        ASSERT_TRUE(settle(browser));
        EXPECT_FALSE(browser.error()) << query.toStdString();
        EXPECT_EQ(ids(browser), expected) << query.toStdString();
    }
}

TEST_F(HistoryBrowserTest, SelectLoadsNodesAndTheLastSelectionWins)
{
    MnemoraHistoryBrowser browser;
    browser.connect(m_port, m_token);
    ASSERT_TRUE(settle(browser));

    // Two selects in a row: selectedID follows the later one at once. After settling, the nodes
    // are demo-002's six, so demo-001's reply does not overwrite the newer selection.
    browser.select(u"demo-001"_s);
    browser.select(u"demo-002"_s);
    EXPECT_EQ(browser.selectedID(), u"demo-002"_s);
    ASSERT_TRUE(settle(browser));
    EXPECT_FALSE(browser.error());
    ASSERT_EQ(browser.nodes().size(), 6);
    // The first node has no parent, which makes it the root; the second is the assistant's reply
    // to it.
    EXPECT_EQ(browser.nodes().at(0).id, u"demo-002-m1"_s);
    EXPECT_FALSE(browser.nodes().at(0).parent);
    EXPECT_EQ(browser.nodes().at(1).parent, u"demo-002-m1"_s);
    EXPECT_EQ(browser.nodes().at(1).role, u"assistant"_s);

    // A slash and a space stay inside one path segment: the service knows no such id.
    browser.select(u"demo/001 x"_s);
    EXPECT_EQ(browser.selectedID(), u"demo/001 x"_s);
    ASSERT_TRUE(settle(browser));
    // An id the service does not know leaves this error set and the node list empty.
    EXPECT_EQ(browser.error(), u"Nie można wczytać wskazanej rozmowy."_s);
    EXPECT_TRUE(browser.nodes().isEmpty());

    // A list without the selection clears it.
    browser.refresh(u"PLANOWANIU"_s);
    ASSERT_TRUE(settle(browser));
    EXPECT_FALSE(browser.selectedID());
}

TEST_F(HistoryBrowserTest, RefusedInputsSendNothing)
{
    MnemoraHistoryBrowser browser;
    // Ports 0, 65536 and -1 are out of range, and an empty token is refused. None of these calls
    // sets a port or starts loading, and select with no connection records no selection.
    for (const int port : {0, 65536, -1})
        browser.connect(port, m_token);
    browser.connect(m_port, QString());
    EXPECT_FALSE(browser.port());
    EXPECT_FALSE(browser.loading());
    browser.select(u"demo-001"_s);
    EXPECT_FALSE(browser.selectedID());

    browser.connect(m_port, m_token);
    ASSERT_TRUE(settle(browser));
    // 101 characters is one past the search limit: refresh sets the too-long error and sends
    // nothing. Exactly 100 characters is sent and clears that error.
    browser.refresh(QString(101, u'a'));
    EXPECT_EQ(browser.error(), u"Zapytanie jest zbyt długie."_s);
    EXPECT_FALSE(browser.loading());
    browser.refresh(QString(100, u'a'));
    EXPECT_TRUE(browser.loading());
    EXPECT_FALSE(browser.error());
    ASSERT_TRUE(settle(browser));

    // An empty id and a 201-character id are both refused and leave no selection. A 200-character
    // id is accepted and starts a load.
    browser.select(QString());
    browser.select(QString(201, u'a'));
    EXPECT_FALSE(browser.selectedID());
    browser.select(QString(200, u'a'));
    EXPECT_EQ(browser.selectedID(), QString(200, u'a'));
    ASSERT_TRUE(settle(browser));
}

TEST_F(HistoryBrowserTest, TheServiceAcceptsWhatTheClientCountsAsOneHundredCharacters)
{
    MnemoraHistoryBrowser browser;
    browser.connect(m_port, m_token);
    ASSERT_TRUE(settle(browser));
    // "e" with a combining acute: one character each, two code points.
    QString accents;
    // 60 pairs make 120 code points but 60 characters by the client's count. That is under the 100
    // limit, so the query is sent, and the service must accept it too: no error, just no match.
    for (int i = 0; i < 60; ++i)
        accents += u"e\u0301"_s;
    browser.refresh(accents);
    ASSERT_TRUE(browser.loading());
    ASSERT_TRUE(settle(browser));
    EXPECT_FALSE(browser.error());
    EXPECT_TRUE(browser.conversations().isEmpty());
}

// A listener that records the request line of each request and answers with an empty list.
class RequestLineRecorder : public QTcpServer
{
public:
    // Request lines in arrival order, trimmed of their line ending.
    QList<QByteArray> lines;

protected:
    // Each connection gets a socket parented to the recorder. The handler waits until a whole line
    // has arrived and answers each socket only once, since the "answered" property ignores later
    // readyRead signals. The reply closes the connection and states its exact Content-Length, so
    // the browser can read it to the end and stop loading.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            if (!socket->canReadLine() || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            lines.append(socket->readLine().trimmed());
            // The body carries the source value the list decoder insists on, so the browser takes
            // it as a valid empty list and shows no error.
            const QByteArray body = R"({"source":"synthetic-sqlite","conversations":[]})";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                          "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    }
};

TEST(HistoryBrowserWire, TheServiceReceivesTheSearchAsOneQueryItem)
{
    RequestLineRecorder recorder;
    ASSERT_TRUE(recorder.listen(QHostAddress::LocalHost));
    MnemoraHistoryBrowser browser;
    // connect sends a request with an empty q, which becomes the first recorded line.
    browser.connect(recorder.serverPort(), u"token"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.loading(); }, 10000));
    for (const QString &query : {u"a&q=b+c%"_s, u"zażółć jaźń"_s})
    {
        browser.refresh(query);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.loading(); }, 10000));
    }
    EXPECT_FALSE(browser.error());
    // Every separator in the query is percent-escaped, and non-ASCII letters go out as escaped
    // UTF-8 bytes. So "a&q=b+c%" reaches the service as one q value instead of splitting into
    // extra items.
    EXPECT_EQ(recorder.lines, (QList<QByteArray>{
                                  "GET /api/history?q= HTTP/1.1",
                                  "GET /api/history?q=a%26q%3Db%2Bc%25 HTTP/1.1",
                                  "GET /api/history?q=za%C5%BC%C3%B3%C5%82%C4%87%20ja%C5%BA%C5%84 HTTP/1.1",
                              }));
}

TEST_F(HistoryBrowserTest, WrongTokenAndStopAndLateReplies)
{
    MnemoraHistoryBrowser browser;
    // A token with one extra character is rejected by the service. The browser then shows its
    // search error instead of an empty list.
    browser.connect(m_port, m_token + u"x"_s);
    ASSERT_TRUE(settle(browser));
    EXPECT_EQ(browser.error(), u"Nie można wyszukać rozmów demonstracyjnych."_s);

    browser.connect(m_port, m_token);
    // Stopped before the reply: the stopped service's list never arrives.
    browser.stop();
    EXPECT_FALSE(browser.loading());
    EXPECT_FALSE(browser.port());
    // The same request sent after it comes back first: by then the stopped
    // request's reply has come too (and the events queued with it have run).
    MNHttpRequest after;
    after.port = m_port;
    after.token = m_token;
    after.path = u"/api/history"_s;
    after.query = {{u"q"_s, QString()}};
    bool answered = false;
    QObject context;
    MNLoopbackHttp::send(after, &context, [&](const MNHttpReply &reply) { answered = reply.ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 15000));
    // A few more event-loop passes let any handling queued behind the late reply run before the
    // test checks that nothing was filled in.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(browser.conversations().isEmpty());
    EXPECT_FALSE(browser.error());
}

TEST_F(HistoryBrowserTest, TheViewShowsAConversationAndSwitchesVariants)
{
    MnemoraHistoryBrowser browser;
    // The view follows the browser and draws rows once connect's list arrives. The rows are found
    // by object names that contain the conversation id.
    MnemoraHistoryBrowserView view(browser, MnemoraLanguage::en);
    view.resize(640, 700);
    view.show();
    browser.connect(m_port, m_token);
    ASSERT_TRUE(settle(browser));
    QPushButton *row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (row = view.findChild<QPushButton *>(u"mn-history-row-demo-001"_s)); }));
    // Clicking the row selects demo-001. Its tree has a fork, shown as variant 1 of 2 with four
    // message widgets on the default branch.
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(settle(browser));
    QLabel *variant = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (variant = view.findChild<QLabel *>(u"mn-history-variant-text"_s)); }));
    EXPECT_EQ(variant->text(), u"Variant 1/2"_s);
    EXPECT_EQ(view.findChildren<QWidget *>(u"mn-history-message"_s).size(), 4);

    // The next-variant button switches the branch at that fork: the label reads 2/2 and the other
    // branch shows two message widgets.
    QTest::mouseClick(view.findChild<QToolButton *>(u"mn-history-variant-next"_s), Qt::LeftButton);
    variant = view.findChild<QLabel *>(u"mn-history-variant-text"_s);
    ASSERT_TRUE(variant);
    EXPECT_EQ(variant->text(), u"Variant 2/2"_s);
    EXPECT_EQ(view.findChildren<QWidget *>(u"mn-history-message"_s).size(), 2);
    MNTestEnvironment::saveScreenshot(&view, u"history-view.png"_s);
}

TEST(HistoryBrowserWire, PathSegmentsEscapeEverythingButLettersAndDigits)
{
    // Even '-' is escaped, so only letters and digits pass through unchanged. A slash and a space
    // are escaped, and a non-ASCII letter becomes its escaped UTF-8 bytes.
    EXPECT_EQ(MnemoraHistoryBrowser::encodePathSegment(u"demo-001"_s), u"demo%2D001"_s);
    EXPECT_EQ(MnemoraHistoryBrowser::encodePathSegment(u"a/b c"_s), u"a%2Fb%20c"_s);
    EXPECT_EQ(MnemoraHistoryBrowser::encodePathSegment(u"ł"_s), u"%C5%82"_s);
}

TEST(HistoryBrowserWire, RepliesDecodeWholeOrNotAtAll)
{
    // decodeList ignores extra fields on an item. It rejects a missing or different source, a
    // fractional or boolean message_count, and an item with no title.
    const auto list = [](const char *json) { return MnemoraHistoryBrowser::decodeList(json).has_value(); };
    EXPECT_TRUE(list(R"({"source":"synthetic-sqlite","conversations":[{"id":"a","title":"t","message_count":2,"x":1}]})"));
    EXPECT_FALSE(list(R"({"source":"other","conversations":[]})"));
    EXPECT_FALSE(list(R"({"conversations":[]})"));
    EXPECT_FALSE(list(R"({"source":"synthetic-sqlite","conversations":[{"id":"a","title":"t","message_count":2.5}]})"));
    EXPECT_FALSE(list(R"({"source":"synthetic-sqlite","conversations":[{"id":"a","title":"t","message_count":true}]})"));
    EXPECT_FALSE(list(R"({"source":"synthetic-sqlite","conversations":[{"id":"a","message_count":1}]})"));

    const auto detail = [](const char *json) {
        return MnemoraHistoryBrowser::decodeDetail(json, u"c"_s);
    };
    // A missing parent and an explicit null both decode as no parent. A string parent is kept as
    // it is.
    const auto roots = detail(R"({"source":"synthetic-sqlite","conversation_id":"c","nodes":[
        {"id":"a","role":"user","text":"x"},{"id":"b","parent":null,"role":"user","text":"y"},
        {"id":"d","parent":"a","role":"assistant","text":"z"}]})");
    ASSERT_TRUE(roots);
    EXPECT_FALSE(roots->at(0).parent);
    EXPECT_FALSE(roots->at(1).parent);
    EXPECT_EQ(roots->at(2).parent, u"a"_s);
    // A node with no role, a conversation_id that differs from the one requested, or a parent that
    // is not a string makes the whole decode fail.
    EXPECT_FALSE(detail(R"({"source":"synthetic-sqlite","conversation_id":"c","nodes":[{"id":"a","text":"x"}]})"));
    EXPECT_FALSE(detail(R"({"source":"synthetic-sqlite","conversation_id":"other","nodes":[]})"));
    EXPECT_FALSE(detail(R"({"source":"synthetic-sqlite","conversation_id":"c","nodes":[{"id":"a","parent":1,"role":"u","text":"x"}]})"));
}

// A count is read from the number's own text: a parsed double would round a
// fraction away or lose the last digit of a large count.
TEST(HistoryBrowserWire, CountsAreWholeNumbersByTheirOwnText)
{
    // Wraps one count literal in an otherwise valid list, so only the number's text decides
    // whether the decode succeeds.
    const auto count = [](const char *number) -> std::optional<qint64> {
        const QByteArray json = QByteArray(R"({"source":"synthetic-sqlite","conversations":[{"id":"a","title":"t","message_count":)")
                                + number + "}]}";
        const auto list = MnemoraHistoryBrowser::decodeList(json);
        if (!list)
            return std::nullopt;
        return list->at(0).messageCount;
    };
    EXPECT_EQ(count("2"), 2);
    // "2.0" is whole and is accepted as 2. 9007199254740993 is 2^53+1, which a double cannot hold,
    // yet it comes back exact. The long fraction is refused, and so is 2^63, which is one past the
    // largest qint64.
    EXPECT_EQ(count("2.0"), 2);
    EXPECT_EQ(count("9007199254740993"), Q_INT64_C(9007199254740993));
    EXPECT_FALSE(count("2.0000000000000001"));
    EXPECT_FALSE(count("9223372036854775808"));
}
