/*
 * Builds the importer script's three request forms. Each one names the same script with the BThenI
 * interpreter flags and differs only in its arguments; only the clean-up request is marked to end
 * with the application. Every source path passes through sourceArgument first.
 */
#include "import/MNImporterCommand.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

QString MNImporterCommand::scriptName()
{
    return u"managed_import"_s;
}

MNScriptRequest MNImporterCommand::importRequest(const QStringList &sourcePaths, bool restoreDeleted)
{
    MNScriptRequest request;
    request.script = scriptName();
    request.flags = MNInterpreterFlags::BThenI;
    request.arguments << u"--import-managed"_s;
    // Sources keep the caller's order and sit between the mode option and the consent flag.
    for (const QString &path : sourcePaths)
        request.arguments << sourceArgument(path);
    request.arguments << u"--i-consent-to-managed-import"_s;
    if (restoreDeleted)
        request.arguments << u"--restore-deleted-conversations"_s;
    return request;
}

MNScriptRequest MNImporterCommand::inspectionRequest(const QString &exportPath)
{
    MNScriptRequest request;
    request.script = scriptName();
    request.flags = MNInterpreterFlags::BThenI;
    request.arguments << u"--inspect-managed"_s << sourceArgument(exportPath);
    return request;
}

MNScriptRequest MNImporterCommand::cleanUpRequest()
{
    MNScriptRequest request;
    request.script = scriptName();
    request.flags = MNInterpreterFlags::BThenI;
    request.arguments << u"--clean-up-interrupted-import"_s;
    request.endsWithApplication = true;
    return request;
}

QString MNImporterCommand::sourceArgument(const QString &path)
{
    // An absolute path is returned unchanged. A relative one is resolved by QFileInfo against the
    // process's current working directory.
    if (QFileInfo(path).isAbsolute())
        return path;
    return QFileInfo(path).absoluteFilePath();
}
