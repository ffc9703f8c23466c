#pragma once

#include <QString>

// Where the program's data live. The rule is shared with the scripts, which
// compute exactly the same folder: $XDG_DATA_HOME when it is set and absolute,
// else $HOME/.local/share; the data folder is "pl.telvik.mnemora.beta" inside it.
class MNDataPaths
{
public:
    static QString applicationSupportFolder();
    static QString dataFolder();

    static QString archiveDatabasePath();   // "managed_messages.sqlite"
    static QString notesDatabasePath();     // "claude-memory.sqlite"
    static QString cleanupDatabasePath();   // "cleanup-decisions.sqlite"

    static constexpr const char *dataFolderName = "pl.telvik.mnemora.beta";
};
