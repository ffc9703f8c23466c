#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// One demonstration conversation of the local service's history list.
struct MnemoraHistoryConversation
{
    QString id;
    QString title;
    qint64 messageCount = 0;

    bool operator==(const MnemoraHistoryConversation &) const = default;
};

// One message node of a demonstration conversation; no parent marks a root.
struct MnemoraHistoryNode
{
    QString id;
    std::optional<QString> parent;
    QString role;
    QString text;

    bool operator==(const MnemoraHistoryNode &) const = default;
};

// The window's client of the demonstration history served by the local service
// ("/api/history?q=" and "/api/history/<id>"). Main thread only. Only the reply
// to the latest request of each kind is applied; stop() retires every request
// under way, so nothing from a stopped service reaches the lists.
class MnemoraHistoryBrowser : public QObject
{
    Q_OBJECT
public:
    explicit MnemoraHistoryBrowser(QObject *parent = nullptr);

    // Ignored unless port is in 1..65535 and token is not empty; otherwise
    // keeps the pair and loads the full list.
    void connect(int port, const QString &token);
    // Forgets port and token and clears lists, selection, error and loading.
    void stop();

    // Over 100 characters: an error and no request. Sends nothing while disconnected.
    void refresh(const QString &query);
    // Empty or over 200 characters, or disconnected: nothing happens.
    void select(const QString &id);

    const QList<MnemoraHistoryConversation> &conversations() const { return m_conversations; }
    const QList<MnemoraHistoryNode> &nodes() const { return m_nodes; }
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    const std::optional<QString> &error() const { return m_error; }
    bool loading() const { return m_loading; }

    std::optional<int> port() const { return m_port; }
    std::optional<QString> token() const { return m_token; }

    // Wire forms, public for tests. A reply is decodable only when every listed
    // member has its type; "source" must be "synthetic-sqlite".
    static std::optional<QList<MnemoraHistoryConversation>> decodeList(const QByteArray &body);
    static std::optional<QList<MnemoraHistoryNode>> decodeDetail(const QByteArray &body,
                                                                 const QString &requestedID);
    // Letters and digits stay; every other character becomes the %XX escapes of its UTF-8.
    static QString encodePathSegment(const QString &text);

signals:
    // Any published state changed (lists, selection, error, loading).
    void changed();
    void connectionChanged();

private:
    void send(const QString &path, bool pathEncoded, const std::optional<QString> &query,
              quint64 requestID, bool isList);
    void listArrived(quint64 requestID, bool ok, const QByteArray &body);
    void detailArrived(quint64 requestID, const QString &id, bool ok, const QByteArray &body);
    void updateLoading();

    QList<MnemoraHistoryConversation> m_conversations;
    QList<MnemoraHistoryNode> m_nodes;
    std::optional<QString> m_selectedID;
    std::optional<QString> m_error;
    bool m_loading = false;

    std::optional<int> m_port;
    std::optional<QString> m_token;

    // Ids of the latest list and detail requests; 0 when none is awaited.
    quint64 m_nextRequestID = 1;
    quint64 m_pendingList = 0;
    quint64 m_pendingDetail = 0;
};
