/*
 * Builds the data paths from the environment, falling back to QDir::homePath when HOME is empty or
 * relative.
 */
#include "platform/MNDataPaths.h"

#include <QDir>

using namespace Qt::StringLiterals;

QString MNDataPaths::applicationSupportFolder()
{
    // The scripts apply the same rule; a relative XDG_DATA_HOME is ignored, as
    // the XDG base-directory rules require.
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // Example: XDG_DATA_HOME "/srv/data/" gives "/srv/data"; with it unset and HOME "/home/u", the
    // result is "/home/u/.local/share".
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        home = QDir::homePath();
    return QDir::cleanPath(home + u"/.local/share"_s);
}

QString MNDataPaths::dataFolder()
{
    return applicationSupportFolder() + u'/' + QLatin1StringView(dataFolderName);
}

// Each database path is the data folder plus a fixed file name, with no check that it exists.
QString MNDataPaths::archiveDatabasePath()
{
    return dataFolder() + u"/managed_messages.sqlite"_s;
}

QString MNDataPaths::notesDatabasePath()
{
    return dataFolder() + u"/claude-memory.sqlite"_s;
}

QString MNDataPaths::cleanupDatabasePath()
{
    return dataFolder() + u"/cleanup-decisions.sqlite"_s;
}
