#pragma once

#include "platform/MNServiceConnection.h"

#include <QByteArray>
#include <QStringList>

#include <memory>

class MNServiceProcess;

// The real local service over an attachment store built for a test: the data
// folder of the test environment is filled through the store's own fixture
// builder (tests/engine/media_fixture.py, with its JSON spec: conversations and
// entries), then "fixture_server.py" is started from the source resources and
// its handshake read. Every failure records a GoogleTest failure.
class MNAttachmentService
{
public:
    explicit MNAttachmentService(const QByteArray &spec);
    ~MNAttachmentService();
    MNAttachmentService(const MNAttachmentService &) = delete;
    MNAttachmentService &operator=(const MNAttachmentService &) = delete;

    bool isReady() const { return m_connection.has_value(); }
    const MNOptionalServiceConnection &connection() const { return m_connection; }
    // The entry ids, in spec order.
    const QStringList &ids() const { return m_ids; }

    // Removes the archive and the attachment store from the test data folder.
    static void clearDataFolder();
    // Runs the fixture builder alone (for a service that is already running);
    // returns the entry ids in spec order.
    static QStringList build(const QByteArray &spec);

private:
    std::unique_ptr<MNServiceProcess> m_service;
    MNOptionalServiceConnection m_connection;
    QStringList m_ids;
};
