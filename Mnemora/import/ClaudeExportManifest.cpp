#include "import/ClaudeExportManifest.h"

#include "platform/MNFileSafety.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype maximumDataFiles = 128;
constexpr qsizetype maximumParts = 64;

// Patterns are anchored at the very end of the text: a plain "$" would also
// accept a final line feed.
const QRegularExpression &partNamePattern()
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(u"conversations-[0-9]{3,5}\\.zip"_s));
    return pattern;
}

// The scheme, the host and the path are checked on the link's literal text, so
// no user name, password, port (not even an empty one), query or fragment can
// pass, and no encoded form can stand in for the plain one.
const QRegularExpression &linkPattern()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        u"https://([A-Za-z0-9.-]+)"
        u"(/export/[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"
        u"/download/[0-9a-fA-F]{32})"_s));
    return pattern;
}

const QRegularExpression &duplicateSuffixPattern()
{
    static const QRegularExpression pattern(u" \\([1-9][0-9]*\\)(?=\\.zip\\z)"_s);
    return pattern;
}

bool hasZipSignature(const unsigned char (&head)[4])
{
    const bool localHeader = head[0] == 0x50 && head[1] == 0x4B && head[2] == 0x03 && head[3] == 0x04;
    const bool emptyArchive = head[0] == 0x50 && head[1] == 0x4B && head[2] == 0x05 && head[3] == 0x06;
    return localHeader || emptyArchive;
}

ClaudeExportManifest::ReadResult refused(ClaudeExportManifest::Failure failure)
{
    ClaudeExportManifest::ReadResult result;
    result.isManifest = true;
    result.failure = failure;
    return result;
}

} // namespace

QString ClaudeExportManifest::downloadHost()
{
    return u"claude.ai"_s;
}

bool ClaudeExportManifest::isManifestName(const QString &path)
{
    const QString name = QFileInfo(path).fileName().toLower();
    return name == u"manifest.json"_s
        || (name.startsWith(u"manifest-"_s) && name.endsWith(u".json"_s));
}

ClaudeExportManifest::ReadResult ClaudeExportManifest::read(const QString &path)
{
    if (!isManifestName(path))
        return {};

    // One no-follow, non-blocking open, checked on the descriptor and read no
    // further than the limit: a link, a FIFO, a device or a larger file is refused
    // without waiting. A file that cannot be read counts as a refused manifest.
    const std::optional<QByteArray> contents = MNFileSafety::readRegularFile(path, maximumManifestBytes);
    if (!contents || contents->isEmpty() || contents->size() > maximumManifestBytes)
        return refused(Failure::invalidManifest);

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(*contents, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return refused(Failure::invalidManifest);
    const QJsonObject manifest = document.object();

    const QJsonValue version = manifest.value(u"version");
    if (!version.isString() || version.toString() != u"1.0"_s)
        return refused(Failure::invalidManifest);
    const QJsonValue dataFilesValue = manifest.value(u"data_files");
    if (!dataFilesValue.isArray())
        return refused(Failure::invalidManifest);
    const QJsonArray dataFiles = dataFilesValue.toArray();
    if (dataFiles.size() > maximumDataFiles)
        return refused(Failure::invalidManifest);
    for (const QJsonValue &element : dataFiles) {
        if (!element.isObject())
            return refused(Failure::invalidManifest);
    }

    QSet<QString> seenNames;
    QList<ClaudeExportPart> parts;
    for (const QJsonValue &element : dataFiles) {
        const QJsonObject entry = element.toObject();
        const QJsonValue category = entry.value(u"category");
        if (!category.isString() || category.toString() != u"conversations"_s)
            continue;

        const QJsonValue filename = entry.value(u"filename");
        if (!filename.isString() || !partNamePattern().match(filename.toString()).hasMatch()
            || seenNames.contains(filename.toString()))
            return refused(Failure::unsafeDownloadLink);
        seenNames.insert(filename.toString());

        const QJsonValue link = entry.value(u"export_url");
        if (!link.isString())
            return refused(Failure::unsafeDownloadLink);
        const std::optional<QUrl> downloadURL = checkedDownloadURL(link.toString());
        if (!downloadURL)
            return refused(Failure::unsafeDownloadLink);
        parts.append({filename.toString(), *downloadURL});
    }

    if (parts.isEmpty() || parts.size() > maximumParts)
        return refused(Failure::unsupportedExport);

    // Plain character order, not numeric: conversations-1000.zip comes before
    // conversations-999.zip. Names are unique, so there are no ties.
    std::sort(parts.begin(), parts.end(), [](const ClaudeExportPart &a, const ClaudeExportPart &b) {
        return a.filename < b.filename;
    });

    ReadResult result;
    result.isManifest = true;
    result.parts = parts;
    return result;
}

std::optional<QUrl> ClaudeExportManifest::checkedDownloadURL(const QString &link)
{
    if (!QUrl(link, QUrl::StrictMode).isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = linkPattern().match(link);
    if (!match.hasMatch() || match.captured(1).toLower() != downloadHost())
        return std::nullopt;

    QUrl rebuilt;
    rebuilt.setScheme(u"https"_s);
    rebuilt.setHost(downloadHost(), QUrl::StrictMode);
    rebuilt.setPath(match.captured(2), QUrl::StrictMode);
    if (!rebuilt.isValid())
        return std::nullopt;
    return rebuilt;
}

QList<ClaudeExportPart> ClaudeExportManifest::missingParts(const QList<ClaudeExportPart> &parts,
                                                           const QString &manifestPath)
{
    const QDir folder = QFileInfo(manifestPath).dir();
    QList<ClaudeExportPart> missing;
    for (const ClaudeExportPart &part : parts) {
        if (!isUsablePart(folder.filePath(part.filename)))
            missing.append(part);
    }
    return missing;
}

bool ClaudeExportManifest::isUsablePart(const QString &path)
{
    // The open neither follows a final link nor waits on a FIFO; every check is
    // made on the open descriptor, so the file checked is the file read.
    const int descriptor = MNFileSafety::openNoFollow(path, O_RDONLY);
    if (descriptor < 0)
        return false;

    bool usable = false;
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 4) {
        unsigned char head[4] = {};
        size_t filled = 0;
        while (filled < sizeof head) {
            const ssize_t got = ::read(descriptor, head + filled, sizeof head - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            filled += size_t(got);
        }
        usable = filled == sizeof head && hasZipSignature(head);
    }
    ::close(descriptor);
    return usable;
}

QString ClaudeExportManifest::downloadedPartName(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    const QRegularExpressionMatch suffix = duplicateSuffixPattern().match(name);
    if (suffix.hasMatch())
        name.remove(suffix.capturedStart(), suffix.capturedLength());
    return name;
}

bool ClaudeExportManifest::isCompleteChoice(const QList<ClaudeExportPart> &parts,
                                            const QStringList &chosenPaths)
{
    QSet<QString> partNames;
    for (const ClaudeExportPart &part : parts)
        partNames.insert(part.filename);
    QSet<QString> chosenNames;
    for (const QString &path : chosenPaths)
        chosenNames.insert(downloadedPartName(path));
    return chosenNames == partNames && chosenPaths.size() == parts.size();
}
