#pragma once

#include "platform/MNScriptRunner.h"

#include <QString>
#include <QStringList>

// The importer's three command forms. The importer and the inspector are one
// script; the interpreter receives "-B" "-I" before the script's path, then the
// arguments built here. Nothing goes to its standard input.
class MNImporterCommand
{
public:
    // "managed_import": resources/engine/managed_import.py.
    static QString scriptName();

    // "--import-managed", every source path in the order given,
    // "--i-consent-to-managed-import", then "--restore-deleted-conversations"
    // only when the user confirmed the restore.
    static MNScriptRequest importRequest(const QStringList &sourcePaths, bool restoreDeleted);

    // "--inspect-managed" and the one export's path; no consent flag.
    static MNScriptRequest inspectionRequest(const QString &exportPath);

    // "--clean-up-interrupted-import": removes what an import ended by kill -9
    // or a crash left in the data folder, unless an import runs now. A
    // throw-away run: it ends with the application.
    static MNScriptRequest cleanUpRequest();

    MNImporterCommand() = delete;

private:
    // Paths reach the script as absolute paths, so that no file name can ever
    // be read as one of its options. The file chooser already gives absolute
    // paths; only a relative path is changed.
    static QString sourceArgument(const QString &path);
};
