#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QList>

#include <functional>
#include <optional>
#include <utility>

// The HTTP client of the local service: http://127.0.0.1:<port><path>, the token
// in "X-Mnemora-Token", no proxy, no redirects followed, a per-request time-out,
// a bound on the reply size (larger replies are aborted). Only status 200 counts.
struct MNHttpRequest
{
    int port = 0;
    QString token;
    QString path;                    // "/api/status"
    bool pathEncoded = false;        // path already percent-encoded ("/api/history/a%2Fb")
    // Query items in order, names and values as plain text: each is percent-encoded
    // whole, so that every character ("+", "&", "%", letters beyond ASCII) reaches
    // the service unchanged. An empty value is still sent ("name=").
    QList<std::pair<QString, QString>> query;
    int timeoutMs = 3000;
    qint64 maxBytes = 64ll * 1024 * 1024;
    QByteArray method = QByteArrayLiteral("GET");
    std::optional<QByteArray> jsonBody;  // sent with Content-Type application/json
};

struct MNHttpReply
{
    bool ok = false;      // transport succeeded and status was exactly 200
    int status = 0;       // 0 when there was no HTTP response
    QByteArray body;      // only meaningful when ok
    std::optional<QByteArray> contentType;  // the "Content-Type" value as sent; absent without the header
};

class MNLoopbackHttp
{
public:
    using Callback = std::function<void(const MNHttpReply &)>;

    // Starts at once; never cancelled. The callback runs on context's thread,
    // only while context exists, and never from inside send(). Port outside
    // 1..65535 (or a token with control characters) fails without a request.
    // The calling thread must run an event loop (normally the main thread).
    static void send(const MNHttpRequest &request, QObject *context, Callback callback);

    // The address send() asks, or none when the request cannot be sent (port
    // outside 1..65535, a token with control characters, a path without its "/").
    static std::optional<QUrl> url(const MNHttpRequest &request);

    // What carries a request that passed url() (Qt Network, in a module of its
    // own, see platform/network/): it calls deliver once, on the sending thread.
    // Without one every request fails as if the service could not be reached.
    using Deliver = std::function<void(const MNHttpReply &)>;
    using Transport = void (*)(const MNHttpRequest &request, const QUrl &address, Deliver deliver);
    // The program loads its module the first time it sends; tests and
    // benchmarks that link the module install its function here.
    static void setTransport(Transport transport);
    // Loads the module at `modulePath` and uses its transport; false when it
    // cannot be loaded or is not the module.
    static bool loadTransport(const QString &modulePath);
    // Loads the program's module now, on a background thread, so that the first
    // request does not wait for it.
    static void preload();
};
