#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The window's client of the demonstration history served by the local service.
// This build keeps the connection it is handed; listing and loading the
// demonstration conversations is not part of it yet.
class MnemoraHistoryBrowser : public QObject
{
    Q_OBJECT
public:
    explicit MnemoraHistoryBrowser(QObject *parent = nullptr);

    // Ignored unless port is in 1..65535 and token is not empty.
    void connect(int port, const QString &token);
    // Forgets port and token and clears what was loaded.
    void stop();

    // Read-only view of the connection, for the window and its tests.
    std::optional<int> port() const { return m_port; }
    std::optional<QString> token() const { return m_token; }

signals:
    void connectionChanged();

private:
    std::optional<int> m_port;
    std::optional<QString> m_token;
};
