/*
 * Resolves the paths of the program's bundled files and helper executables. They sit under a
 * resource root that comes from a test override or from the executable's folder. Names supplied by
 * callers are checked to be single path segments before they are joined in. rootMutex guards both
 * test settings, so they can be set and read from different threads.
 */
#include "platform/MNResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

std::mutex rootMutex;
QString testRoot;
QString testHelperFolder;

QString defaultRoot()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString beside = appDir + u"/resources"_s;
    // The build-tree layout wins when a resources folder sits beside the binary. Otherwise the
    // installed share path is returned without checking that it exists.
    if (QFileInfo(beside).isDir())
        return beside;
    return QDir::cleanPath(appDir + u"/../share/mnemora"_s);
}

// Resource names come from the program, but a name that could climb out of its
// folder is refused all the same.
bool isPlainName(const QString &name)
{
    // For example, "a/b", "..", "" or a name containing a NUL is refused, while "..x" passes
    // because it stays a single segment.
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\')
           && name != u"."_s && name != u".."_s && !name.contains(QChar(0));
}

std::optional<QString> existingFile(const QString &path)
{
    // QFileInfo follows links: a dangling link counts as missing.
    const QFileInfo info(path);
    // isFile is false for a directory, so a folder with the expected name counts as missing.
    if (info.exists() && info.isFile())
        return path;
    return std::nullopt;
}

} // namespace

QString MNResources::root()
{
    {
        std::lock_guard lock(rootMutex);
        // An empty test root means unset, so setRootForTests with an empty string restores the
        // default root.
        if (!testRoot.isEmpty())
            return testRoot;
    }
    // Not cached: the executable's folder is known only once the application exists.
    return defaultRoot();
}

void MNResources::setRootForTests(const QString &root)
{
    std::lock_guard lock(rootMutex);
    testRoot = root;
}

std::optional<QString> MNResources::interpreter()
{
    return existingFile(root() + u"/runtime/bin/python3"_s);
}

std::optional<QString> MNResources::script(const QString &name)
{
    if (!isPlainName(name))
        return std::nullopt;
    return existingFile(root() + u"/engine/"_s + name + u".py"_s);
}

std::optional<QString> MNResources::brandArtwork(const QString &name)
{
    if (!isPlainName(name))
        return std::nullopt;
    return existingFile(root() + u"/brand/"_s + name + u".svg"_s);
}

QString MNResources::iconPath(const QString &symbol)
{
    // A rejected symbol still gets a path under icons, but never one built from the symbol itself.
    if (!isPlainName(symbol))
        return root() + u"/icons/.missing.svg"_s;
    return root() + u"/icons/"_s + symbol + u".svg"_s;
}

std::optional<QString> MNResources::helper(const QString &name)
{
    if (!isPlainName(name))
        return std::nullopt;
    QString folder;
    {
        std::lock_guard lock(rootMutex);
        // The folder is copied under the lock and used afterwards, so the file checks below do not
        // hold the mutex.
        folder = testHelperFolder;
    }
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    const QFileInfo info(folder + u'/' + name);
    // A relative folder, such as a relative test setting, yields nothing. isFile and isExecutable
    // follow links to their target.
    if (!info.isAbsolute() || !info.isFile() || !info.isExecutable())
        return std::nullopt;
    return info.absoluteFilePath();
}

void MNResources::setHelperFolderForTests(const QString &folder)
{
    std::lock_guard lock(rootMutex);
    testHelperFolder = folder;
}

std::optional<QString> MNResources::networkModule()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString name = u"/libmnemora-network.so"_s;
    if (const auto beside = existingFile(appDir + name))
        return beside;
    // The installed location is the compile-time MNEMORA_MODULE_DIR_FROM_BIN, taken relative to
    // the binary's folder and cleaned so that ".." segments collapse.
    return existingFile(QDir::cleanPath(appDir + u"/"_s + QStringLiteral(MNEMORA_MODULE_DIR_FROM_BIN) + name));
}
