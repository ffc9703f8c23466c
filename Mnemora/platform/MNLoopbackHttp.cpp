#include "platform/MNLoopbackHttp.h"

#include "platform/MNBackground.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One manager per thread that sends requests (a QNetworkAccessManager serves only
// its own thread). The thread must run an event loop.
QNetworkAccessManager *managerForThisThread()
{
    static thread_local QPointer<QNetworkAccessManager> manager;
    if (manager)
        return manager;
    QCoreApplication *app = QCoreApplication::instance();
    QThread *thread = QThread::currentThread();
    const bool isMainThread = app && app->thread() == thread;
    manager = new QNetworkAccessManager(isMainThread ? app : nullptr);
    manager->setProxy(QNetworkProxy::NoProxy);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    if (!isMainThread)
        QObject::connect(thread, &QThread::finished, manager.data(), &QObject::deleteLater);
    return manager;
}

bool isHeaderSafe(const QString &value)
{
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// Every byte outside the unreserved set is percent-encoded (QUrlQuery would leave
// "+" as it is, which a form-style reader takes for a space, and reads "%" in a
// value as the start of an escape).
QString encodedQuery(const QList<std::pair<QString, QString>> &items)
{
    QByteArray encoded;
    for (const auto &[name, value] : items) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return QString::fromLatin1(encoded);
}

} // namespace

void MNLoopbackHttp::send(const MNHttpRequest &request, QObject *context, Callback callback)
{
    const MNBackground::Receiver receiver(context);
    auto deliver = [receiver, callback = std::move(callback)](const MNHttpReply &reply) {
        if (callback)
            receiver.post([callback, reply] { callback(reply); });
    };
    const std::optional<QUrl> address = url(request);
    if (!address) {
        // Failed without a request, but still later, as every other reply.
        deliver(MNHttpReply{});
        return;
    }

    QNetworkRequest networkRequest(*address);
    // Qt drops a header whose value is empty, yet an empty token must still be sent:
    // a lone space is optional whitespace that every HTTP parser strips, leaving "".
    const QByteArray token = request.token.isEmpty() ? QByteArrayLiteral(" ") : request.token.toUtf8();
    networkRequest.setRawHeader(QByteArrayLiteral("X-Mnemora-Token"), token);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setTransferTimeout(request.timeoutMs);
    if (request.jsonBody)
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);

    QNetworkAccessManager *manager = managerForThisThread();
    QNetworkReply *reply = request.jsonBody
        ? manager->sendCustomRequest(networkRequest, request.method, *request.jsonBody)
        : manager->sendCustomRequest(networkRequest, request.method);

    struct Progress
    {
        QByteArray body;
        bool oversize = false;
    };
    auto progress = std::make_shared<Progress>();
    const qint64 maxBytes = request.maxBytes;

    // The body is taken as it arrives so that an oversize reply is aborted before
    // it is held in memory.
    auto take = [reply, progress, maxBytes] {
        if (progress->oversize)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes) {
            progress->oversize = true;
        } else {
            progress->body += reply->readAll();
            progress->oversize = progress->body.size() > maxBytes;
        }
        if (progress->oversize) {
            progress->body.clear();
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, take);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, progress, deliver, take] {
        take();
        MNHttpReply result;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        result.status = status.isValid() ? status.toInt() : 0;
        result.ok = !progress->oversize && reply->error() == QNetworkReply::NoError
                    && result.status == 200;
        if (result.ok)
            result.body = std::move(progress->body);
        if (reply->hasRawHeader(QByteArrayLiteral("Content-Type")))
            result.contentType = reply->rawHeader(QByteArrayLiteral("Content-Type"));
        reply->deleteLater();
        deliver(result);
    });
}

std::optional<QUrl> MNLoopbackHttp::url(const MNHttpRequest &request)
{
    if (request.port < 1 || request.port > 65535 || !isHeaderSafe(request.token)
        || !request.path.startsWith(u'/'))
        return std::nullopt;
    QUrl url;
    url.setScheme(u"http"_s);
    url.setHost(u"127.0.0.1"_s);
    url.setPort(request.port);
    url.setPath(request.path, request.pathEncoded ? QUrl::StrictMode : QUrl::DecodedMode);
    if (!request.query.isEmpty())
        url.setQuery(encodedQuery(request.query), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}
