#include "platform/MNLoopbackHttp.h"

#include "platform/MNBackground.h"
#include "platform/MNResources.h"

#include <QLibrary>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

std::atomic<MNLoopbackHttp::Transport> installedTransport{nullptr};
std::mutex loadMutex;
bool loadTried = false;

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

// The installed transport, else the program's module, loaded once.
MNLoopbackHttp::Transport transport()
{
    if (MNLoopbackHttp::Transport installed = installedTransport.load())
        return installed;
    std::lock_guard lock(loadMutex);
    if (!loadTried) {
        loadTried = true;
        if (const std::optional<QString> module = MNResources::networkModule())
            MNLoopbackHttp::loadTransport(*module);
    }
    return installedTransport.load();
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
    const Transport send = address ? transport() : nullptr;
    if (!send) {
        // Failed without a request, but still later, as every other reply.
        deliver(MNHttpReply{});
        return;
    }
    send(request, *address, std::move(deliver));
}

void MNLoopbackHttp::setTransport(Transport transport)
{
    installedTransport.store(transport);
}

bool MNLoopbackHttp::loadTransport(const QString &modulePath)
{
    // The module stays loaded for the life of the process.
    auto function = reinterpret_cast<Transport>(QLibrary::resolve(modulePath, "mnemoraLoopbackSend"));
    if (function)
        installedTransport.store(function);
    return function != nullptr;
}

void MNLoopbackHttp::preload()
{
    if (installedTransport.load())
        return;
    QThreadPool::globalInstance()->start([] { transport(); });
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
