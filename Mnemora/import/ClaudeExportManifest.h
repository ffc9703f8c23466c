#pragma once

#include "import/ClaudeExportPart.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The JSON manifest that lists the ZIP parts of a multi-part Claude export.
// Only reads: the manifest and its parts are never written, moved or deleted,
// and nothing is downloaded here.
class ClaudeExportManifest
{
public:
    enum class Failure {
        invalidManifest,     // the file, or the manifest's top level, is not acceptable
        unsafeDownloadLink,  // a part's file name or download link fails its rules, or repeats
        unsupportedExport,   // no conversation part, or more than 64
    };

    struct ReadResult
    {
        bool isManifest = false;         // false: import the file as an ordinary export
        std::optional<Failure> failure;  // a manifest-named file that was refused
        QList<ClaudeExportPart> parts;   // a valid manifest's parts, sorted by file name
    };

    // The one web host every download link must name (compared in lower case,
    // no subdomain, no trailing dot).
    static QString downloadHost();

    // The largest manifest file read, in bytes.
    static constexpr qint64 maximumManifestBytes = 1024 * 1024;

    // A file is a manifest by name alone: "manifest.json", or "manifest-<anything>.json",
    // without regard to case. A manifest-named file is accepted whole or refused:
    // it must be a regular file (a link is refused, even to a valid manifest) of
    // 1 byte to 1 MiB holding the JSON rules, with 1 to 64 conversation parts.
    static ReadResult read(const QString &path);

    // The parts, in the given order, whose ZIP file in the manifest's folder is
    // not usable: absent, a link, not a regular file, shorter than 4 bytes,
    // unreadable, or not starting with a ZIP signature. Never fails.
    static QList<ClaudeExportPart> missingParts(const QList<ClaudeExportPart> &parts,
                                                const QString &manifestPath);

    // The part name a downloaded file stands for: its file name without one
    // browser duplicate suffix right before the final ".zip" (" (2)"; the number
    // has no leading zero and is not 0), so "conversations-001 (2).zip" stands
    // for "conversations-001.zip". Case-sensitive.
    static QString downloadedPartName(const QString &path);

    // True when the chosen files are exactly the parts: the same set of part
    // names and as many files as parts, so a part chosen twice (once with a
    // duplicate suffix) is refused. Only names are compared; the files may lie
    // in any folder.
    static bool isCompleteChoice(const QList<ClaudeExportPart> &parts, const QStringList &chosenPaths);

    ClaudeExportManifest() = delete;

private:
    static bool isManifestName(const QString &path);
    static std::optional<QUrl> checkedDownloadURL(const QString &link);
    static bool isUsablePart(const QString &path);
};
