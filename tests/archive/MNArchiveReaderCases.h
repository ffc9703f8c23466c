#pragma once

#include "support/MNArchiveFixture.h"
#include "support/MNSharedCases.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

#include <gtest/gtest.h>

// Node records run through both the node reader and the message search, whose
// rules differ on purpose: the sheet shows "parts" texts before the content's
// "text"; the search tests both. The search query is "needle". The cases are
// the shared table the MCP server's tests run too (tests/data/node_text_cases.json).
struct MNNodeTextCase
{
    QString name;
    QByteArray rawJson;
    std::optional<QString> shown;  // absent: no message
    bool found;
};

inline const QList<MNNodeTextCase> &nodeTextCases()
{
    static const QList<MNNodeTextCase> cases = [] {
        QList<MNNodeTextCase> read;
        const QJsonArray table = MNSharedCases::load("node_text_cases.json").value(u"cases").toArray();
        for (const QJsonValue value : table) {
            const QJsonObject c = value.toObject();
            const QJsonValue shown = c.value(u"shown");
            read.append({c.value(u"name").toString(), c.value(u"record").toString().toUtf8(),
                         shown.isNull() ? std::nullopt : std::optional<QString>(shown.toString()),
                         c.value(u"found").toBool()});
        }
        EXPECT_FALSE(read.isEmpty());
        return read;
    }();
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
