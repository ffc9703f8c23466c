#pragma once

#include "platform/MNServiceConnection.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

// A loopback relay in front of the real local service that notes the target of
// every request passing through it, so a test counts what the program asks.
// The program talks to the relay's port; each request goes on unchanged but for
// its Host header, which names the service (the service refuses any other).
class MNCountingProxy : public QTcpServer
{
public:
    explicit MNCountingProxy(const MNServiceConnection &service) : m_service(service)
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = nextPendingConnection())
                relay(client);
        });
    }

    // The connection the program is given: the relay's port, the service's token.
    MNServiceConnection connection() const { return {serverPort(), m_service.token}; }

    QList<QByteArray> targets;
    qsizetype requestsFor(const QByteArray &path) const
    {
        qsizetype count = 0;
        for (const QByteArray &target : targets)
            count += target == path || target.startsWith(QByteArray(path + '?'));
        return count;
    }

private:
    void relay(QTcpSocket *client)
    {
        auto *upstream = new QTcpSocket(client);
        upstream->connectToHost(QHostAddress::LocalHost, quint16(m_service.port));
        auto pending = std::make_shared<QByteArray>();
        const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(m_service.port) + "\r\n";
        auto forward = [this, client, upstream, pending, host] {
            *pending += client->readAll();
            for (;;) {
                const qsizetype headEnd = pending->indexOf("\r\n\r\n");
                if (headEnd < 0)
                    return;
                QList<QByteArray> lines = pending->left(headEnd).split('\n');
                qint64 bodyLength = 0;
                QByteArray head = lines.takeFirst() + '\n';
                targets.append(head.split(' ').value(1));
                for (const QByteArray &line : std::as_const(lines)) {
                    const QByteArray lower = line.toLower();
                    if (lower.startsWith("content-length:"))
                        bodyLength = line.mid(15).trimmed().toLongLong();
                    head += lower.startsWith("host:") ? host : line + '\n';
                }
                const qsizetype total = headEnd + 4 + bodyLength;
                if (pending->size() < total) {
                    targets.removeLast();  // counted again once its body is here
                    return;
                }
                upstream->write(head + "\r\n" + pending->mid(headEnd + 4, bodyLength));
                pending->remove(0, total);
            }
        };
        connect(upstream, &QTcpSocket::connected, client, forward);
        connect(client, &QTcpSocket::readyRead, upstream, [upstream, forward] {
            if (upstream->state() == QAbstractSocket::ConnectedState)
                forward();
        });
        connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }

    MNServiceConnection m_service;
};
