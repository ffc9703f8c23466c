/*
 * Browses demonstration conversations served over loopback HTTP. connect stores the port and
 * token, refresh sends a search, and select fetches one conversation's nodes. Every request takes
 * a fresh ID, and only the latest list ID and the latest detail ID are awaited, so late replies
 * are dropped. A reply is accepted only as one JSON object tagged with the demonstration source,
 * and it is decoded whole or not at all; a failure sets a Polish error text. stop drops the
 * connection and all data.
 */
#include "import/MnemoraHistoryBrowser.h"

#include "core/MNJsonObjectReader.h"
#include "platform/MNLoopbackHttp.h"

#include <QTextBoundaryFinder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Timeout for every history request, in milliseconds.
constexpr int historyRequestTimeoutMs = 6000;
// Both limits count grapheme clusters. A longer query is refused with an error text; a longer ID
// is ignored silently.
constexpr qsizetype maxQueryCharacters = 100;
constexpr qsizetype maxIDCharacters = 200;
const QString sourceTag = u"synthetic-sqlite"_s;

// User-perceived characters (grapheme clusters), not code units.
qsizetype characterCount(const QString &text)
{
    // Each boundary after the start closes one cluster. "e" plus a combining acute accent is two
    // code units but counts as 1; an empty text counts 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The reply's top-level object, when the whole body is one object from the demonstration source.
std::optional<MNJsonObjectReader> replyObject(const QByteArray &body)
{
    const std::optional<MNReportJson> document = MNReportJson::parse(body);
    if (!document)
        return std::nullopt;
    MNJsonObjectReader object(*document);
    // A body from any other source is rejected, and so is one where reading the tag made the
    // reader fail.
    if (object.text(u"source", true) != sourceTag || object.failed())
        return std::nullopt;
    return object;
}

} // namespace

MnemoraHistoryBrowser::MnemoraHistoryBrowser(QObject *parent) : QObject(parent) {}

void MnemoraHistoryBrowser::connect(int port, const QString &token)
{
    // An out-of-range port or an empty token is ignored and leaves any current connection
    // unchanged.
    if (port < 1 || port > 65535 || token.isEmpty())
        return;
    m_port = port;
    m_token = token;
    emit connectionChanged();
    // A new connection immediately lists conversations with an empty query.
    refresh(QString());
}

void MnemoraHistoryBrowser::stop()
{
    // had records whether a connection existed, so connectionChanged fires only when one actually
    // ends; changed always fires.
    const bool had = m_port || m_token;
    m_port.reset();
    m_token.reset();
    // Zero means nothing is awaited, so replies to requests still in flight are ignored when they
    // arrive.
    m_pendingList = 0;
    m_pendingDetail = 0;
    m_conversations.clear();
    m_nodes.clear();
    m_selectedID.reset();
    m_error.reset();
    m_loading = false;
    emit changed();
    if (had)
        emit connectionChanged();
}

void MnemoraHistoryBrowser::refresh(const QString &query)
{
    // The length check comes before the connection check, so an over-long query sets the error
    // even when no connection exists.
    if (characterCount(query) > maxQueryCharacters) {
        m_error = u"Zapytanie jest zbyt długie."_s;
        emit changed();
        return;
    }
    if (!m_port || !m_token)
        return;
    // Storing the new ID as m_pendingList makes the reply to any earlier list request stale.
    const quint64 requestID = m_nextRequestID++;
    m_pendingList = requestID;
    m_error.reset();
    updateLoading();
    emit changed();
    send(u"/api/history"_s, false, query, requestID, true);
}

void MnemoraHistoryBrowser::select(const QString &id)
{
    if (id.isEmpty() || characterCount(id) > maxIDCharacters)
        return;
    if (!m_port || !m_token)
        return;
    const quint64 requestID = m_nextRequestID++;
    m_pendingDetail = requestID;
    m_selectedID = id;
    // The old nodes are cleared at once, so the previous conversation is never shown under the new
    // selection.
    m_nodes.clear();
    m_error.reset();
    updateLoading();
    emit changed();
    // The ID is percent-encoded as a single path segment; "a/b" becomes "a%2Fb", so a slash cannot
    // add a path level.
    send(u"/api/history/"_s + encodePathSegment(id), true, std::nullopt, requestID, false);
}

void MnemoraHistoryBrowser::send(const QString &path, bool pathEncoded,
                                 const std::optional<QString> &query, quint64 requestID, bool isList)
{
    MNHttpRequest request;
    request.port = *m_port;
    request.token = *m_token;
    request.path = path;
    request.pathEncoded = pathEncoded;
    // Only list requests carry "q"; detail requests pass nullopt and send no query.
    if (query)
        request.query = {{u"q"_s, *query}};
    request.timeoutMs = historyRequestTimeoutMs;
    if (isList) {
        MNLoopbackHttp::send(request, this, [this, requestID](const MNHttpReply &reply) {
            listArrived(requestID, reply.ok, reply.body);
        });
    } else {
        // The selected ID is captured by value at send time, so the reply is checked against the
        // ID it was requested for.
        const QString id = *m_selectedID;
        MNLoopbackHttp::send(request, this, [this, requestID, id](const MNHttpReply &reply) {
            detailArrived(requestID, id, reply.ok, reply.body);
        });
    }
}

void MnemoraHistoryBrowser::listArrived(quint64 requestID, bool ok, const QByteArray &body)
{
    // A reply to any list request other than the latest is dropped without touching state.
    if (requestID != m_pendingList)
        return;
    m_pendingList = 0;
    updateLoading();
    // A transport failure and an undecodable body give the same error, and the previous list stays
    // in place.
    const auto list = ok ? decodeList(body) : std::nullopt;
    if (!list) {
        m_error = u"Nie można wyszukać rozmów demonstracyjnych."_s;
        emit changed();
        return;
    }
    m_conversations = *list;
    // If the selected conversation is missing from the new list, its selection and its nodes are
    // dropped.
    if (m_selectedID) {
        const bool stillListed = std::any_of(
            m_conversations.cbegin(), m_conversations.cend(),
            [&](const MnemoraHistoryConversation &conversation) { return conversation.id == *m_selectedID; });
        if (!stillListed) {
            m_selectedID.reset();
            m_nodes.clear();
            // The selection's own request is no longer awaited.
            m_pendingDetail = 0;
            updateLoading();
        }
    }
    emit changed();
}

void MnemoraHistoryBrowser::detailArrived(quint64 requestID, const QString &id, bool ok,
                                          const QByteArray &body)
{
    if (requestID != m_pendingDetail)
        return;
    m_pendingDetail = 0;
    updateLoading();
    // The selection changed or was cleared after the request went out; only the loading state
    // changed, so the reply is discarded.
    if (!m_selectedID || *m_selectedID != id) {
        emit changed();
        return;
    }
    const auto nodes = ok ? decodeDetail(body, id) : std::nullopt;
    if (nodes)
        m_nodes = *nodes;
    else
        m_error = u"Nie można wczytać wskazanej rozmowy."_s;
    emit changed();
}

void MnemoraHistoryBrowser::updateLoading()
{
    // Loading is true while either a list request or a detail request is awaited.
    m_loading = m_pendingList != 0 || m_pendingDetail != 0;
}

std::optional<QList<MnemoraHistoryConversation>> MnemoraHistoryBrowser::decodeList(const QByteArray &body)
{
    auto object = replyObject(body);
    if (!object)
        return std::nullopt;
    auto items = object->objects(u"conversations", true);
    if (!items)
        return std::nullopt;
    QList<MnemoraHistoryConversation> conversations;
    conversations.reserve(items->size());
    for (MNJsonObjectReader &item : *items) {
        const auto id = item.text(u"id", true);
        const auto title = item.text(u"title", true);
        const auto count = item.integer(u"message_count", true);
        // All three fields are read before one check; any failed field rejects the whole list, not
        // just that item.
        if (item.failed())
            return std::nullopt;
        conversations.append({*id, *title, *count});
    }
    return conversations;
}

std::optional<QList<MnemoraHistoryNode>> MnemoraHistoryBrowser::decodeDetail(const QByteArray &body,
                                                                             const QString &requestedID)
{
    auto object = replyObject(body);
    // The detail must echo the requested ID; a reply for another conversation is rejected.
    if (!object || object->text(u"conversation_id", true) != requestedID)
        return std::nullopt;
    auto items = object->objects(u"nodes", true);
    if (!items)
        return std::nullopt;
    QList<MnemoraHistoryNode> nodes;
    nodes.reserve(items->size());
    for (MNJsonObjectReader &item : *items) {
        const auto id = item.text(u"id", true);
        const auto role = item.text(u"role", true);
        const auto text = item.text(u"text", true);
        // "parent" is read without the true flag the other fields pass and is stored as it comes,
        // so a node may have no parent.
        const auto parent = item.text(u"parent");
        if (item.failed())
            return std::nullopt;
        nodes.append({*id, parent, *role, *text});
    }
    return nodes;
}

QString MnemoraHistoryBrowser::encodePathSegment(const QString &text)
{
    // Percent-encodes every UTF-8 byte except ASCII letters and digits, in uppercase hex. "-"
    // (0x2D) becomes "%2D", and "é" (bytes C3 A9) becomes "%C3%A9"; ".", "_" and "~" are escaped
    // as well.
    static constexpr char hex[] = "0123456789ABCDEF";
    QString encoded;
    for (const char byte : text.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            encoded.append(QLatin1Char(static_cast<char>(c)));
        } else {
            encoded.append(u'%');
            // The high nibble is written first, then the low one: 0x2D gives '2' then 'D'.
            encoded.append(QLatin1Char(hex[c >> 4]));
            encoded.append(QLatin1Char(hex[c & 0xF]));
        }
    }
    return encoded;
}
