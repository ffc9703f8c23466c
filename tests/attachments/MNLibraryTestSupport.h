/*
 * Helpers for library model tests. MNFakeLibraryTransport records each request sent through the
 * transport function it hands out, with its context and callback, and lets the test answer any
 * request in any order. MNLibraryTestData builds assets, their JSON, and "/api/library" reply
 * bodies.
 */
#pragma once

#include "attachments/MNLibraryAsset.h"
#include "attachments/MNRealAttachmentLibraryModel.h"
#include "platform/MNLoopbackHttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>
#include <QUrlQuery>

#include <memory>

// A transport the test answers by hand, request by request, in any order.
class MNFakeLibraryTransport
{
public:
    // One recorded request. The QPointer turns null once the context object is destroyed, and
    // deliver then skips the callback.
    struct Sent
    {
        MNHttpRequest request;
        QPointer<QObject> context;
        MNLoopbackHttp::Callback callback;
        bool answered = false;
    };

    MNRealAttachmentLibraryModel::Transport transport()
    {
        // Captures the shared list by value, so every copy of this function appends to the same
        // list, and the list outlives this object while a copy exists.
        return [sent = m_sent](const MNHttpRequest &request, QObject *context, MNLoopbackHttp::Callback callback) {
            sent->append(std::make_shared<Sent>(Sent{request, context, std::move(callback)}));
        };
    }

    qsizetype count() const { return m_sent->size(); }
    const MNHttpRequest &request(qsizetype index) const { return m_sent->at(index)->request; }
    // Expects at least one recorded request.
    const MNHttpRequest &last() const { return m_sent->constLast()->request; }

    // Returns the first value for the name, or an empty string when the query lacks it.
    QString query(qsizetype index, const QString &name) const
    {
        for (const auto &[key, value] : request(index).query) {
            if (key == name)
                return value;
        }
        return {};
    }
    QJsonObject body(qsizetype index) const
    {
        // A missing body, or one that is not a JSON object, gives an empty object.
        return QJsonDocument::fromJson(request(index).jsonBody.value_or(QByteArray())).object();
    }

    // Delivers a reply to request `index` as the HTTP client would (the body only
    // with status 200), then lets what the reply handed to workers come back.
    void answer(qsizetype index, int status, const QByteArray &body)
    {
        deliver(index, status, body);
        settleWorkers();
    }
    // Only delivers: what the receiver hands to a worker has not come back yet.
    void deliver(qsizetype index, int status, const QByteArray &body)
    {
        auto &sent = *m_sent->at(index);
        sent.answered = true;
        MNHttpReply reply;
        reply.status = status;
        // Only status 200 counts as ok and carries the body; any other status delivers an empty
        // body.
        reply.ok = status == 200;
        if (reply.ok)
            reply.body = body;
        // Skips the callback when the context was destroyed or no callback was recorded.
        if (sent.context && sent.callback)
            sent.callback(reply);
    }
    static void settleWorkers()
    {
        // Waits up to 10 seconds for the global thread pool to go idle, then handles the events
        // that workers posted back. The result of the wait is not checked.
        QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 10000);
        QCoreApplication::processEvents();
    }
    void answerLast(int status, const QByteArray &body) { answer(count() - 1, status, body); }

private:
    // Shared, so that transport functions copied into a model keep appending to the list this
    // object reads.
    std::shared_ptr<QList<std::shared_ptr<Sent>>> m_sent = std::make_shared<QList<std::shared_ptr<Sent>>>();
};

namespace MNLibraryTestData {

using namespace Qt::StringLiterals;

// With an empty name the name becomes id + ".png". The size is 1000 and the conversation count 1,
// and only "PDF" is not previewable. manual, reason and manual_conversation_id keep their
// defaults.
inline MNLibraryAsset asset(const QString &id, const QString &name = {}, const QString &format = QStringLiteral("PNG"))
{
    MNLibraryAsset entry;
    entry.id = id;
    entry.name = name.isEmpty() ? id + QStringLiteral(".png") : name;
    entry.format = format;
    entry.size_bytes = 1000;
    entry.previewable = format != QStringLiteral("PDF");
    entry.conversation_count = 1;
    return entry;
}

inline QJsonObject assetJson(const MNLibraryAsset &entry)
{
    QJsonObject object{{u"id"_s, entry.id},
                       {u"name"_s, entry.name},
                       {u"format"_s, entry.format},
                       {u"size_bytes"_s, entry.size_bytes},
                       {u"previewable"_s, entry.previewable},
                       {u"manual"_s, entry.manual},
                       {u"conversation_count"_s, entry.conversation_count}};
    // An absent reason or manual link is written as JSON null, a form the library decoder accepts.
    object.insert(u"reason"_s, entry.reason ? QJsonValue(*entry.reason) : QJsonValue());
    object.insert(u"manual_conversation_id"_s,
                  entry.manual_conversation_id ? QJsonValue(*entry.manual_conversation_id) : QJsonValue());
    return object;
}

// A "/api/library" reply body.
inline QByteArray libraryReply(const QString &section, qint64 offset, qint64 total,
                               const QList<MNLibraryAsset> &entries,
                               const QJsonObject &counts = {},
                               const QString &source = QStringLiteral("isolated-media-index"))
{
    QJsonArray attachments;
    for (const MNLibraryAsset &entry : entries)
        attachments.append(assetJson(entry));
    // With no counts given, counts holds only the section mapped to total. The limit is always 48.
    QJsonObject allCounts = counts;
    if (allCounts.isEmpty())
        allCounts.insert(section, total);
    return QJsonDocument(QJsonObject{{u"source"_s, source},
                                     {u"section"_s, section},
                                     {u"offset"_s, offset},
                                     {u"limit"_s, 48},
                                     {u"total"_s, total},
                                     {u"counts"_s, allCounts},
                                     {u"attachments"_s, attachments}})
        .toJson(QJsonDocument::Compact);
}

// Entries "<prefix>0" ... for one page.
inline QList<MNLibraryAsset> page(const QString &prefix, int count)
{
    // Ids run prefix0 to prefix(count - 1), and each name is its id plus ".png".
    QList<MNLibraryAsset> entries;
    for (int i = 0; i < count; ++i)
        entries.append(asset(prefix + QString::number(i)));
    return entries;
}

} // namespace MNLibraryTestData
