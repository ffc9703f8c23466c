#pragma once

#include "support/MNArchiveFixture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <optional>

// Node records run through both the node reader and the message search, whose
// rules differ on purpose: the sheet shows "parts" texts before the content's
// "text"; the search tests both. The search query is "needle".
struct MNNodeTextCase
{
    const char *name;
    QByteArray rawJson;
    std::optional<QString> shown;  // absent: no message
    bool found;
};

inline const QList<MNNodeTextCase> &nodeTextCases()
{
    using namespace Qt::StringLiterals;
    static const QString fallback = u"[Treść nietekstowa lub niedostępna w podglądzie]"_s;
    static const QList<MNNodeTextCase> cases{
        {"parts strings", R"({"message":{"content":{"parts":["first","needle second"]}}})",
         u"first\nneedle second"_s, true},
        {"parts objects and an image", R"({"message":{"content":{"parts":[{"text":"a"},{"asset_pointer":"x"},{"text":"NEEDLE"}]}}})",
         u"a\nNEEDLE"_s, true},
        {"empty parts, content text", R"({"message":{"content":{"parts":[],"text":"a needle"}}})",
         u"a needle"_s, true},
        {"no parts, no text", R"({"message":{"content":{"parts":[]}}})", fallback, false},
        {"parts beside content text", R"({"message":{"content":{"parts":["shown"],"text":"needle only here"}}})",
         u"shown"_s, true},
        {"numbers in parts", R"({"message":{"content":{"parts":[1,2,null],"text":"needles"}}})",
         u"needles"_s, true},
        {"empty string part", R"({"message":{"content":{"parts":["",""],"text":"needle"}}})", u"\n"_s, true},
        {"message without content", R"({"message":{"author":{"role":"user"},"text":"needle"}})", fallback,
         false},
        {"content not an object", R"({"message":{"content":"needle"}})", fallback, false},
        {"no message", R"({"id":"root","text":"needle"})", std::nullopt, false},
        {"null message", R"({"message":null})", std::nullopt, false},
        {"text member not a string", R"({"message":{"content":{"text":["needle"]}}})", fallback, false},
    };
    return cases;
}

// Archive paths the node reader and the search refuse before opening (none,
// a link to a sound archive, a folder) or fail to open (not a database).
enum class MNArchivePathCase { missing, linked, folder, notADatabase };

inline const QList<MNArchivePathCase> &archivePathCases()
{
    static const QList<MNArchivePathCase> cases{MNArchivePathCase::missing, MNArchivePathCase::linked,
                                                MNArchivePathCase::folder, MNArchivePathCase::notADatabase};
    return cases;
}

inline const char *arrangeArchivePath(MNArchivePathCase kind, const QString &archive, const QString &scratch)
{
    QFile::remove(archive);
    QDir(archive).removeRecursively();
    QDir().mkpath(QFileInfo(archive).absolutePath());
    switch (kind) {
    case MNArchivePathCase::missing:
        return "missing";
    case MNArchivePathCase::linked:
        MNArchiveFixture::buildSample(scratch);
        QFile::link(scratch, archive);
        return "linked";
    case MNArchivePathCase::folder:
        QDir().mkpath(archive);
        return "folder";
    case MNArchivePathCase::notADatabase: {
        QFile file(archive);
        if (file.open(QIODevice::WriteOnly))
            file.write("not a database");
        return "not a database";
    }
    }
    return "";
}
