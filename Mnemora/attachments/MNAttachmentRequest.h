#pragma once

#include "platform/MNLoopbackHttp.h"
#include "platform/MNServiceConnection.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The requests of the local service's six attachment endpoints, all in one form:
// http://127.0.0.1:<port><path>, the token in "X-Mnemora-Token", query items in
// their order with every value percent-encoded, POST bodies as compact JSON. A
// request exists only while a connection is present and an address can be
// formed from it; otherwise the caller follows its own rule for that case.
class MNAttachmentRequest
{
public:
    MNAttachmentRequest() = delete;

    using QueryItems = QList<std::pair<QString, QString>>;

    static std::optional<MNHttpRequest> get(const MNOptionalServiceConnection &connection,
                                            const QString &path, const QueryItems &items,
                                            int timeoutMs);
    static std::optional<MNHttpRequest> post(const MNOptionalServiceConnection &connection,
                                             const QString &path, const QJsonObject &body,
                                             int timeoutMs);

    // GET "/api/library": section, offset, limit 48 and the search text untrimmed;
    // the reply bounded to 12 MiB, as the conversation's list of "/api/attachments".
    static std::optional<MNHttpRequest> library(const MNOptionalServiceConnection &connection,
                                                const QString &section, qint64 offset,
                                                const QString &query);
    // POST "/api/library/manual-link"; action "assign" or "unassign".
    static std::optional<MNHttpRequest> manualLink(const MNOptionalServiceConnection &connection,
                                                   const QString &assetID,
                                                   const QString &conversationID,
                                                   const QString &action);
    // POST "/api/library/trash"; action "trash", "restore" or "purge". The ids are
    // sent without duplicates, sorted code point by code point.
    static std::optional<MNHttpRequest> trash(const MNOptionalServiceConnection &connection,
                                              const QStringList &assetIDs, const QString &action);
    // GET "/api/attachments" for one conversation (the gallery's list).
    static std::optional<MNHttpRequest> attachments(const MNOptionalServiceConnection &connection,
                                                    const QString &conversationID);
    // GET "/api/attachment-image" and "/api/attachment-pdf": the bytes of one
    // attachment, bounded to 12 MiB. The library sends its reserved conversation
    // id and its own time-out.
    static std::optional<MNHttpRequest> image(const MNOptionalServiceConnection &connection,
                                              const QString &conversationID, const QString &assetID,
                                              int timeoutMs);
    static std::optional<MNHttpRequest> pdf(const MNOptionalServiceConnection &connection,
                                            const QString &conversationID, const QString &assetID,
                                            int timeoutMs);

    // Without duplicates, ascending by Unicode code point (not by UTF-16 unit).
    static QStringList sortedByCodePoint(const QStringList &ids);
};
