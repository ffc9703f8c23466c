#include "platform/network/MNLoopbackTransport.h"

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

} // namespace

void mnemoraLoopbackSend(const MNHttpRequest &request, const QUrl &address, MNLoopbackHttp::Deliver deliver)
{
    QNetworkRequest networkRequest(address);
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
