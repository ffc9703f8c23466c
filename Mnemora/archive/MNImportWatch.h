#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// Waits for an import to end: while watching, looks every intervalMs whether
// the import lock of the database's folder is still held and emits ended() once
// it is not, then stops. Pages whose read met a running import use it to read
// again by themselves; there is nothing to wait for otherwise, so nothing runs.
class MNImportWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int intervalMs = 500;

    explicit MNImportWatch(QObject *parent = nullptr);

    // Starts watching the folder of databasePath, or goes on watching it.
    void watch(const QString &databasePath);
    void stop();
    bool isWatching() const { return m_timer.isActive(); }

signals:
    void ended();

private:
    void look();

    QTimer m_timer;
    QString m_databasePath;
};
