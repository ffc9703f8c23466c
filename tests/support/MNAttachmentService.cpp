/*
 * Prepares attachment data and a local server for a test. The constructor empties the data folder,
 * has media_fixture.py build media from the spec written to its input, and collects the ids it
 * prints. It then launches fixture_server.py and takes the port and token from its first handshake
 * chunk. The destructor terminates the server.
 */
#include "support/MNAttachmentService.h"

#include "platform/MNServiceProcess.h"
#include "support/MNTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

void MNAttachmentService::clearDataFolder()
{
    const QDir data(MNTestEnvironment::dataHome());
    // Removes what an earlier test left, so media and indexes come only from this spec.
    QDir(data.filePath(u"media-files"_s)).removeRecursively();
    for (const QString &name : {u"media-index.sqlite"_s, u"managed_messages.sqlite"_s})
        QFile::remove(data.filePath(name));
}

QStringList MNAttachmentService::build(const QByteArray &spec)
{
    QProcess builder;
    // -B writes no bytecode, and -I runs Python isolated from the user's environment and site
    // folders.
    builder.start(MNTestEnvironment::python3(),
                  {u"-B"_s, u"-I"_s, QString::fromUtf8(MNEMORA_SOURCE_DIR) + u"/tests/engine/media_fixture.py"_s,
                   MNTestEnvironment::dataHome()});
    builder.write(spec);
    builder.closeWriteChannel();
    EXPECT_TRUE(builder.waitForFinished(60000));
    EXPECT_EQ(builder.exitCode(), 0) << builder.readAllStandardError().constData();
    // Standard output must be one JSON object with an "ids" array; anything else yields an empty
    // list.
    const QJsonArray ids = QJsonDocument::fromJson(builder.readAllStandardOutput()).object().value(u"ids").toArray();
    QStringList result;
    for (const QJsonValue &id : ids)
        result.append(id.toString());
    return result;
}

MNAttachmentService::MNAttachmentService(const QByteArray &spec)
{
    clearDataFolder();
    m_ids = build(spec);
    m_service = MNServiceProcess::launch(MNTestEnvironment::python3(),
                                         MNTestEnvironment::sourceResources() + u"/engine/fixture_server.py"_s);
    EXPECT_TRUE(m_service);
    if (!m_service)
        return;
    QSignalSpy handshake(m_service.get(), &MNServiceProcess::handshakeChunk);
    EXPECT_TRUE(handshake.wait(20000));
    // Without a chunk within 20 seconds, no connection is set.
    if (handshake.isEmpty())
        return;
    const QJsonObject object = QJsonDocument::fromJson(handshake.at(0).at(0).toByteArray()).object();
    const int port = object.value(u"port").toInt();
    const QString token = object.value(u"token").toString();
    EXPECT_GT(port, 0);
    if (port > 0)
        m_connection = MNServiceConnection{port, token};
}

MNAttachmentService::~MNAttachmentService()
{
    if (m_service)
        m_service->terminate();
}
