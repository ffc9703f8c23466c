#pragma once

#include "archive/MNCleanupMode.h"
#include "core/MNExpected.h"
#include "core/MNSqliteConnection.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

// The reversible cleanup decisions (hidden, trash) the user made, kept in the
// program's own "cleanup-decisions.sqlite", never in the archive. Main thread
// only; no connection is held between operations, and the published map is the
// only copy in memory. An id absent from states() is active.
class MNCleanupStore : public QObject
{
    Q_OBJECT

public:
    enum class StoreFailure {
        unsafePath,  // a link or a non-regular file where the folder or the file should be
        database,    // SQLite refused to open or to run the set-up script
        fileSystem,  // the folder could not be made private, or the file not set to 0600
    };

    static const QString readFailureText;
    static const QString writeFailureText;
    // The set-up script every connection runs, byte for byte.
    static const char *const setupScript;

    enum class FirstRead { atOnce, atFirstRefresh };

    // The store at MNDataPaths::cleanupDatabasePath(); reads it at once.
    explicit MNCleanupStore(QObject *parent = nullptr);
    explicit MNCleanupStore(const QString &path, QObject *parent = nullptr);
    // atFirstRefresh: the file is neither opened nor created until refresh() (a
    // screen that reads it as it appears need not touch it before).
    MNCleanupStore(const QString &path, FirstRead firstRead, QObject *parent = nullptr);

    const QHash<QString, MNCleanupMode> &states() const { return m_states; }
    MNCleanupMode state(const QString &conversationId) const;
    const std::optional<QString> &error() const { return m_error; }
    const QString &path() const { return m_path; }

    // Replaces states() with the stored decisions, or publishes readFailureText
    // and keeps the old map.
    void refresh();
    // Stores mode for every id in one transaction and patches states(); false,
    // with writeFailureText published and nothing stored, on any failure. An
    // empty set returns false and changes nothing.
    bool apply(const QSet<QString> &conversationIds, MNCleanupMode mode);

    // The folder (0700) and file (0600) checks, then a read-write connection that
    // does not follow a link at the file, with the busy time-out and set-up script.
    MNExpected<MNSqliteConnection, StoreFailure> open() const;

signals:
    void statesChanged();
    void errorChanged();

private:
    void publish(QHash<QString, MNCleanupMode> states);
    void setError(std::optional<QString> error);

    QHash<QString, MNCleanupMode> m_states;
    std::optional<QString> m_error;
    QString m_path;
};
