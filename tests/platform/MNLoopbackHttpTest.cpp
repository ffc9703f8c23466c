/*
 * Tests MNLoopbackHttp::send against LoopbackServer, a small in-process HTTP/1.1 server on
 * 127.0.0.1. The fixture builds requests for the server's port with a fixed token. Its send()
 * waits for the single reply callback, which must not run inside MNLoopbackHttp::send itself. Each
 * test then checks the reply's ok flag, status, body and content type, and what the server
 * recorded in SeenRequest. Cases cover query encoding, POST bodies, status and size failures,
 * invalid input, time-outs, proxies, the loadable transport, and delivery to gone or other-thread
 * contexts.
 */
#include "platform/MNLoopbackHttp.h"

#include "platform/network/MNLoopbackTransport.h"
#include "support/MNContextThread.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// One parsed request as the server saw it. headers keep the order and case in which they arrived.
struct SeenRequest
{
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Returns the first header that matches case-insensitively, or an empty array when none does.
    // Callers cannot tell that from an empty value, so hasHeader tells them apart.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    bool hasHeader(const QByteArray &name) const
    {
        for (const auto &pair : headers) {
            if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
};

// A tiny HTTP/1.1 server on 127.0.0.1 whose answer depends on the path:
//   /ok        200 with the body "hello"
//   /echo      200 with the received token header as the body
//   /stall     headers never sent
//   /trickle   200 headers, then the body never finishes
//   /moved     302 to /ok
//   /missing   404
//   /big       200 with a Content-Length body of 2 MiB
//   /big-close 200 with a body of 2 MiB and no length (ends at close)
//   /announced 200 announcing 1 GiB, then a few bytes and silence
//   /endless   200 without a length, 64 KiB every few milliseconds until the peer goes
class LoopbackServer : public QTcpServer
{
public:
    LoopbackServer()
    {
        // Port 0 lets the system pick a free port. SetUp fails the test if listening did not
        // succeed.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
    }

    QList<SeenRequest> seen;
    bool peerWentAway = false;

private:
    void serve(QTcpSocket *socket)
    {
        // The buffer is shared with the readyRead lambda, so bytes survive between reads until a
        // whole request has arrived.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            // Waits for the blank line that ends the headers. Partial headers return and wait for
            // more data.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            SeenRequest request;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.append({lines[i].left(colon).trimmed(),
                                            lines[i].mid(colon + 1).trimmed()});
            }
            // A missing or unparsable Content-Length gives 0, meaning no body. Example: with the
            // header end at 40 and a length of 22, 66 bytes must be buffered before the request
            // counts.
            const qsizetype length = request.header("Content-Length").toLongLong();
            if (buffer->size() < end + 4 + length)
                return;
            request.body = buffer->mid(end + 4, length);
            // Clearing lets a later request on the same socket be parsed from scratch.
            buffer->clear();
            seen.append(request);
            answer(socket, request);
        });
        // Each socket deletes itself once the peer disconnects.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    static void respond(QTcpSocket *socket, const QByteArray &status, const QByteArray &body,
                        const QByteArray &extra = {})
    {
        // Always sends Content-Length and Connection: close, then closes the connection once the
        // written data has gone out.
        socket->write("HTTP/1.1 " + status + "\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extra
                      + "\r\n" + body);
        socket->disconnectFromHost();
    }

    void answer(QTcpSocket *socket, const SeenRequest &request)
    {
        // Routing ignores the query string.
        const QByteArray path = request.target.split('?').value(0);
        if (path == "/ok") {
            respond(socket, "200 OK", "hello");
        } else if (path == "/echo") {
            respond(socket, "200 OK", request.header("X-Mnemora-Token"));
        } else if (path == "/typed") {
            // The mixed-case Content-Type lets a test check that the reply reports it exactly as
            // sent.
            respond(socket, "200 OK", "png", "Content-Type: Image/PNG\r\n");
        } else if (path == "/stall") {
            // nothing
        } else if (path == "/trickle") {
            // Promises 100 bytes but sends 3 and keeps the socket open, so only a time-out can end
            // the reply.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
        } else if (path == "/moved") {
            const QByteArray location = "http://127.0.0.1:" + QByteArray::number(serverPort()) + "/ok";
            respond(socket, "302 Found", "", "Location: " + location + "\r\n");
        } else if (path == "/missing") {
            respond(socket, "404 Not Found", "{\"error\":\"not_found\"}");
        } else if (path == "/big") {
            respond(socket, "200 OK", QByteArray(2 * 1024 * 1024, 'b'));
        } else if (path == "/big-close") {
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            socket->write(QByteArray(2 * 1024 * 1024, 'b'));
            socket->disconnectFromHost();
        } else if (path == "/announced") {
            // The announced 1 GiB exceeds any bound the tests set, so a client can refuse the
            // reply from the header alone.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\nabc");
        } else if (path == "/endless") {
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            // The timer is a child of the socket and dies with it. It writes only while less than
            // 1 MiB is queued, which keeps the server's own buffer bounded.
            auto *pump = new QTimer(socket);
            connect(pump, &QTimer::timeout, socket, [this, socket] {
                if (socket->state() != QAbstractSocket::ConnectedState) {
                    // Both the state check and the disconnected signal mark that the client closed
                    // the endless reply.
                    peerWentAway = true;
                    return;
                }
                if (socket->bytesToWrite() < 1024 * 1024)
                    socket->write(QByteArray(64 * 1024, 'e'));
            });
            connect(socket, &QTcpSocket::disconnected, this, [this] { peerWentAway = true; });
            pump->start(2);
        } else {
            respond(socket, "500 Internal Server Error", "");
        }
    }
};

class LoopbackHttpTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_server.isListening()); }

    MNHttpRequest request(const QString &path) const
    {
        MNHttpRequest r;
        r.port = m_server.serverPort();
        r.token = u"secret-token"_s;
        r.path = path;
        return r;
    }

    // The callback captures the reply, and waitMs bounds how long the event loop is spun waiting
    // for it. The context lives only for this call.
    std::optional<MNHttpReply> send(const MNHttpRequest &request, int waitMs = 20000)
    {
        QObject context;
        std::optional<MNHttpReply> reply;
        MNLoopbackHttp::send(request, &context, [&](const MNHttpReply &r) { reply = r; });
        // The callback must be queued, never run synchronously from inside send().
        EXPECT_FALSE(reply) << "delivered from inside send()";
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, waitMs)) << "no reply";
        return reply;
    }

    LoopbackServer m_server;
};

} // namespace

TEST_F(LoopbackHttpTest, SendsTheTokenHeaderAndQueryAndAcceptsStatus200)
{
    MNHttpRequest r = request(u"/echo"_s);
    // The space, colons and ampersand must be percent-encoded so the server decodes the value back
    // exactly.
    r.query = {{u"conversation_id"_s, u"mn:claude:a b&c"_s}};
    const auto reply = send(r);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "secret-token");
    ASSERT_EQ(m_server.seen.size(), 1);
    const SeenRequest &seen = m_server.seen.first();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_TRUE(seen.target.startsWith("/echo?conversation_id="));
    // mid(6) drops "/echo?" and leaves only the query.
    EXPECT_EQ(QUrlQuery(QString::fromLatin1(seen.target.mid(6))).queryItemValue(
                  u"conversation_id"_s, QUrl::FullyDecoded),
              u"mn:claude:a b&c"_s);
    EXPECT_EQ(seen.header("Host"), "127.0.0.1:" + QByteArray::number(m_server.serverPort()));
}

TEST_F(LoopbackHttpTest, QueryValuesArriveUnchanged)
{
    // "+" would read as a space, "&" and "=" would split the item, "%" would start an escape.
    const QString value = u"a+b&c=d%25e ł/?#"_s;
    MNHttpRequest r = request(u"/echo"_s);
    // An empty value is still sent, as "asset_id=" with nothing after the equals sign.
    r.query = {{u"conversation_id"_s, value}, {u"asset_id"_s, QString()}};
    ASSERT_TRUE(send(r));
    ASSERT_EQ(m_server.seen.size(), 1);
    const QByteArray expected =
        QByteArray("/echo?conversation_id=") + QUrl::toPercentEncoding(value) + "&asset_id=";
    // Compared as std::string so that a mismatch prints both targets in full.
    EXPECT_EQ(m_server.seen.first().target.toStdString(), expected.toStdString());
}

TEST_F(LoopbackHttpTest, TheContentTypeIsReportedAsSent)
{
    const auto typed = send(request(u"/typed"_s));
    ASSERT_TRUE(typed);
    EXPECT_TRUE(typed->ok);
    EXPECT_EQ(typed->contentType, QByteArray("Image/PNG"));
    const auto untyped = send(request(u"/ok"_s));
    ASSERT_TRUE(untyped);
    // Without a Content-Type header the field is nullopt, not an empty array.
    EXPECT_EQ(untyped->contentType, std::nullopt);
}

TEST_F(LoopbackHttpTest, AnEmptyTokenIsSentAsAnEmptyHeader)
{
    MNHttpRequest r = request(u"/echo"_s);
    r.token.clear();
    const auto reply = send(r);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    ASSERT_EQ(m_server.seen.size(), 1);
    // hasHeader is used instead of header(), because an empty value and a missing header both read
    // as empty.
    EXPECT_TRUE(m_server.seen.first().hasHeader("X-Mnemora-Token"));
}

TEST_F(LoopbackHttpTest, PostsAJsonBody)
{
    MNHttpRequest r = request(u"/ok"_s);
    r.method = "POST";
    r.jsonBody = QByteArray(R"({"attachment_id":"a1"})");
    const auto reply = send(r);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    ASSERT_EQ(m_server.seen.size(), 1);
    EXPECT_EQ(m_server.seen.first().method, "POST");
    EXPECT_EQ(m_server.seen.first().header("Content-Type"), "application/json");
    EXPECT_EQ(m_server.seen.first().body, R"({"attachment_id":"a1"})");
}

TEST_F(LoopbackHttpTest, FailuresCarryTheirStatusAndNoBody)
{
    struct Case
    {
        QString path;
        int status;
    };
    const Case cases[] = {
        {u"/missing"_s, 404},
        {u"/moved"_s, 302},      // a redirect is not followed
        {u"/big"_s, 200},        // larger than its bound
        {u"/big-close"_s, 200},  // larger than its bound, without a length
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        m_server.seen.clear();
        MNHttpRequest r = request(c.path);
        // A 1 MiB bound, which both 2 MiB replies exceed, with and without a length.
        r.maxBytes = 1024 * 1024;
        const auto reply = send(r);
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->ok);
        EXPECT_EQ(reply->status, c.status);
        EXPECT_TRUE(reply->body.isEmpty());
        EXPECT_EQ(m_server.seen.size(), 1);  // in particular, /ok was never asked for
    }
}

TEST_F(LoopbackHttpTest, AReplyWithinItsBoundIsAccepted)
{
    MNHttpRequest r = request(u"/big"_s);
    // The bound is inclusive: a body of exactly 2 MiB is accepted.
    r.maxBytes = 2 * 1024 * 1024;
    const auto reply = send(r);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->body.size(), 2 * 1024 * 1024);
}

TEST_F(LoopbackHttpTest, ARefusedConnectionFailsWithoutStatus)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    MNHttpRequest r = request(u"/ok"_s);
    // The port was listening a moment ago and is now closed, so the connection is refused and no
    // status arrives.
    r.port = closed.serverPort();
    closed.close();
    const auto reply = send(r);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->status, 0);
}

TEST_F(LoopbackHttpTest, InvalidRequestsFailWithoutContactingTheServer)
{
    // Ports outside the range 1 to 65535 are refused before any connection is attempted.
    for (const int port : {0, -1, 65536}) {
        MNHttpRequest r = request(u"/ok"_s);
        r.port = port;
        const auto reply = send(r);
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->ok);
        EXPECT_EQ(reply->status, 0);
    }
    MNHttpRequest injected = request(u"/ok"_s);
    // A CR LF in the token would inject an extra header, so such a request must fail without being
    // sent.
    injected.token = u"t\r\nX-Other: 1"_s;
    const auto reply = send(injected);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    // A request sent after the refused ones is the first the server sees.
    const auto after = send(request(u"/ok"_s));
    ASSERT_TRUE(after && after->ok);
    EXPECT_EQ(m_server.seen.size(), 1);
}

// The program carries Qt Network in a module of its own, loaded when it first
// sends: a request without the module fails as an unreachable service would, a
// file that is not the module is refused, and the module loaded from its file
// carries requests like the linked one.
TEST_F(LoopbackHttpTest, TheTransportIsLoadedFromItsModuleAndNoneFailsEveryRequest)
{
    // With no transport set, every request fails with status 0 and nothing reaches the server.
    MNLoopbackHttp::setTransport(nullptr);
    const auto without = send(request(u"/ok"_s));
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->ok);
    EXPECT_EQ(without->status, 0);
    EXPECT_TRUE(m_server.seen.isEmpty());

    EXPECT_FALSE(MNLoopbackHttp::loadTransport(u"/nonexistent/libmnemora-network.so"_s));
    EXPECT_FALSE(MNLoopbackHttp::loadTransport(QStringLiteral(MNEMORA_TUNNEL_STANDIN))) << "not a library";
    // After failed loads, requests still fail.
    EXPECT_FALSE(send(request(u"/ok"_s))->ok);

    ASSERT_TRUE(MNLoopbackHttp::loadTransport(QStringLiteral(MNEMORA_NETWORK_MODULE)));
    const auto loaded = send(request(u"/echo"_s));
    // Restores the linked transport before any assertion can end the test, so later tests send
    // normally.
    MNLoopbackHttp::setTransport(mnemoraLoopbackSend);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->ok);
    EXPECT_EQ(loaded->body, "secret-token");
    EXPECT_EQ(m_server.seen.size(), 1);
}

TEST_F(LoopbackHttpTest, AContextThatIsGoneReceivesNothing)
{
    bool called = false;
    auto context = std::make_unique<QObject>();
    MNLoopbackHttp::send(request(u"/ok"_s), context.get(), [&](const MNHttpReply &) { called = true; });
    // Destroying the context right after send leaves the reply, whenever it arrives, with no
    // receiver.
    context.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_server.seen.isEmpty(); }, 20000));
    // The same request sent after it, to a living context: once its reply is
    // in, the first one's has been delivered or dropped too.
    const auto after = send(request(u"/ok"_s));
    ASSERT_TRUE(after && after->ok);
    // A few extra event rounds give any late delivery a chance to run before called is checked.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST_F(LoopbackHttpTest, NoProxyIsUsedEvenWhenTheApplicationSetsOne)
{
    // A proxy on loopback port 1 would make a proxied request fail, so a successful reply shows
    // the proxy was bypassed.
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, 1));
    const auto reply = send(request(u"/ok"_s));
    // The proxy is reset before the assertions, so a failure does not leave it set for other
    // tests.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->body, "hello");
}

TEST_F(LoopbackHttpTest, TheCallbackRunsOnTheContextsThread)
{
    MNContextThread worker;
    // Atomic because it is written on the worker thread and read on this one.
    std::atomic<QThread *> deliveredOn = nullptr;
    MNLoopbackHttp::send(request(u"/ok"_s), worker.context(),
                         [&](const MNHttpReply &) { deliveredOn = QThread::currentThread(); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return deliveredOn.load() != nullptr; }, 20000));
    EXPECT_EQ(deliveredOn.load(), worker.thread());
}

// Replies that never end: a stall is cut by the time-out (no sooner), a flood by
// the size bound (long before its time-out).
TEST_F(LoopbackHttpTest, StalledRepliesTimeOutAndFloodsAreAborted)
{
    struct Case
    {
        QString path;
        int timeoutMs;
        qint64 minElapsed;
        qint64 maxElapsed;
    };
    // Stall and trickle use a 300 ms time-out and must take at least 250 ms. Announced and endless
    // have a 60 s time-out yet must end within 15 s through the 1 MiB bound.
    const Case cases[] = {
        {u"/stall"_s, 300, 250, 10000},
        {u"/trickle"_s, 300, 250, 10000},
        {u"/announced"_s, 60000, 0, 15000},
        {u"/endless"_s, 60000, 0, 15000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        MNHttpRequest r = request(c.path);
        r.maxBytes = 1024 * 1024;
        r.timeoutMs = c.timeoutMs;
        QElapsedTimer timer;
        timer.start();
        const auto reply = send(r, 20000);
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->ok);
        EXPECT_TRUE(reply->body.isEmpty());
        EXPECT_GE(timer.elapsed(), c.minElapsed);
        EXPECT_LT(timer.elapsed(), c.maxElapsed);
    }
    // After the endless reply is aborted, the server must see the client close the connection.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_server.peerWentAway; }, 10000))
        << "the client kept the endless reply open";
}
