/*
 * Serves canned HTTP/1.1 replies on a loopback port picked by the system. The test registers
 * answers under a path and asset id, then points the client at connection(). Each accepted socket
 * gathers bytes until the blank line that ends the headers. It then records the request target and
 * any token header, looks up the answer, and either writes it at once or queues it in m_pending.
 * Queued answers wait there until release() sends them, and a socket that went away in the
 * meantime is skipped. Each reply that is sent closes its connection.
 */
#pragma once

#include "attachments/MNAsset.h"
#include "platform/MNServiceConnection.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <algorithm>
#include <memory>
#include <utility>

// A loopback HTTP server with answers set by the test, for replies the real
// service never sends (duplicate ids, wrong types, short PDFs) and for holding
// a reply back until the test lets it go. Answers are found by path and
// "asset_id"; a request without an answer gets 404.
class MNScriptedService : public QTcpServer
{
public:
    struct Answer
    {
        int status = 200;
        // A null contentType leaves the Content-Type header out, and null is the default.
        QByteArray contentType;
        QByteArray body;
        bool held = false;  // sent only by release()
    };

    MNScriptedService()
    {
        // Port 0 lets the system choose a free port on the loopback address; serverPort() reports
        // it and connection() passes it on.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Takes every connection that is waiting, not only one, and gives each its own reader.
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
    }

    // Pairs the chosen port with a fixed token; the token a request actually sends is recorded in
    // tokens.
    MNServiceConnection connection() const { return {serverPort(), QStringLiteral("scripted-token")}; }

    void answer(const QString &path, const QString &assetID, const Answer &answer)
    {
        // The key is the path, '#', then the asset id, the same form serve() builds. A second call
        // for the same pair replaces the first, and an empty asset id matches requests without an
        // asset_id parameter.
        m_answers.insert(path + u'#' + assetID, answer);
    }
    void answerList(const QString &conversationID, const QList<MNAsset> &assets, bool held = false)
    {
        QJsonArray array;
        for (const MNAsset &asset : assets) {
            QJsonObject object{{QStringLiteral("id"), asset.id}, {QStringLiteral("format"), asset.format},
                               {QStringLiteral("size_bytes"), asset.size_bytes}, {QStringLiteral("previewable"), asset.previewable}};
            // The name key is left out when the asset has none.
            if (asset.name)
                object.insert(QStringLiteral("name"), *asset.name);
            array.append(object);
        }
        const QJsonObject list{{QStringLiteral("source"), QStringLiteral("isolated-media-index")},
                               {QStringLiteral("conversation_id"), conversationID},
                               {QStringLiteral("link_count"), assets.size()},
                               {QStringLiteral("attachments"), array}};
        // Registered under an empty asset id, so it answers /api/attachments requests that carry
        // no asset_id; link_count is the number of assets given.
        answer(QStringLiteral("/api/attachments"), QString(),
               {200, "application/json", QJsonDocument(list).toJson(QJsonDocument::Compact), held});
    }

    // Sends every held answer, the newest first when `newestFirst`.
    void release(bool newestFirst = false)
    {
        // The queue is emptied before anything is sent, so heldCount() reads zero afterwards.
        QList<Pending> pending = std::exchange(m_pending, {});
        // The default order is arrival order; reversing it lets a test deliver a later request's
        // reply first.
        if (newestFirst)
            std::reverse(pending.begin(), pending.end());
        for (const Pending &p : pending) {
            // The QPointer is null once the socket was deleted after disconnecting, and such
            // entries are dropped.
            if (p.socket)
                respond(p.socket, p.answer);
        }
    }
    qsizetype heldCount() const { return m_pending.size(); }

    // The request targets seen, and the token of each.
    QList<QByteArray> targets;
    // One entry per token header line, in arrival order; a request without that header adds
    // nothing here, so the indexes need not line up with targets.
    QList<QByteArray> tokens;
    qsizetype requestsFor(const QString &path) const
    {
        qsizetype count = 0;
        for (const QByteArray &target : targets)
            count += target.startsWith(QByteArray(path.toUtf8() + '?')) || target == path.toUtf8();
        return count;
    }

private:
    struct Pending
    {
        QPointer<QTcpSocket> socket;
        Answer answer;
    };

    void serve(QTcpSocket *socket)
    {
        // Shared with the lambda so partial reads pile up across readyRead calls until the headers
        // are complete.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Lines split on \n still end in \r, so the token is trimmed. The target is the second
            // word of the request line: "GET /a?asset_id=7 HTTP/1.1" gives "/a?asset_id=7".
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QByteArray target = lines.value(0).split(' ').value(1);
            for (const QByteArray &line : lines) {
                if (line.toLower().startsWith("x-mnemora-token:"))
                    tokens.append(line.mid(16).trimmed());
            }
            // Bytes after the end of the headers are dropped along with the rest of the buffer.
            buffer->clear();
            targets.append(target);
            const qsizetype question = target.indexOf('?');
            const QString path = QString::fromUtf8(target.left(question < 0 ? target.size() : question));
            const QUrlQuery query(QString::fromUtf8(question < 0 ? QByteArray() : target.mid(question + 1)));
            // "/api/file?asset_id=a%201" gives path "/api/file", assetID "a 1" and key
            // "/api/file#a 1".
            const QString assetID = query.queryItemValue(QStringLiteral("asset_id"), QUrl::FullyDecoded);
            const auto found = m_answers.constFind(path + u'#' + assetID);
            // A request with no scripted answer gets 404 with an empty JSON object.
            const Answer answer = found == m_answers.constEnd() ? Answer{404, "application/json", "{}"} : *found;
            if (answer.held)
                m_pending.append({socket, answer});
            else
                respond(socket, answer);
        });
        // Deletion on disconnect is what turns a held entry's QPointer null.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    static void respond(QTcpSocket *socket, const Answer &answer)
    {
        // The reason phrase is always X and only the number changes; Content-Length is the body's
        // byte count.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Length: "
                          + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n";
        if (!answer.contentType.isNull())
            head += "Content-Type: " + answer.contentType + "\r\n";
        socket->write(head + "\r\n" + answer.body);
        // disconnectFromHost waits for the written bytes to go out before it closes.
        socket->disconnectFromHost();
    }

    QHash<QString, Answer> m_answers;
    QList<Pending> m_pending;
};
