/*
 * Checks the argument vectors MNImporterCommand builds for the managed_import script, always with
 * BThenI flags and no standard input. An import lists each source after --import-managed, then the
 * consent flag, and then the restore flag only when restoring is asked for. An inspection passes
 * one file after --inspect-managed.
 */
#include "import/MNImporterCommand.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(MNImporterCommand, ImportVectorWithAndWithoutRestore)
{
    const QStringList paths{u"/home/a/chatgpt export.zip"_s, u"/home/a/claude.json"_s};

    const MNScriptRequest plain = MNImporterCommand::importRequest(paths, false);
    EXPECT_EQ(plain.script, u"managed_import"_s);
    EXPECT_EQ(plain.flags, MNInterpreterFlags::BThenI);
    EXPECT_FALSE(plain.standardInput.has_value());
    EXPECT_EQ(plain.arguments,
              QStringList({u"--import-managed"_s, u"/home/a/chatgpt export.zip"_s,
                           u"/home/a/claude.json"_s, u"--i-consent-to-managed-import"_s}));

    const MNScriptRequest restoring = MNImporterCommand::importRequest(paths, true);
    EXPECT_EQ(restoring.arguments,
              QStringList({u"--import-managed"_s, u"/home/a/chatgpt export.zip"_s,
                           u"/home/a/claude.json"_s, u"--i-consent-to-managed-import"_s,
                           u"--restore-deleted-conversations"_s}));
}

TEST(MNImporterCommand, InspectionVector)
{
    const MNScriptRequest request = MNImporterCommand::inspectionRequest(u"/tmp/manifest.json"_s);
    EXPECT_EQ(request.script, u"managed_import"_s);
    EXPECT_EQ(request.flags, MNInterpreterFlags::BThenI);
    EXPECT_FALSE(request.standardInput.has_value());
    EXPECT_EQ(request.arguments, QStringList({u"--inspect-managed"_s, u"/tmp/manifest.json"_s}));
}

// A source path that starts with "-" is made absolute against the current directory. So
// "--restore-deleted-conversations" given as a file reaches the script as a path and not as the
// restore option. The size of 3 is the import flag, the path and the consent flag.
TEST(MNImporterCommand, NoFileNameCanPassForAnOption)
{
    const QString option = u"--restore-deleted-conversations"_s;
    const MNScriptRequest request = MNImporterCommand::importRequest({option}, false);
    ASSERT_EQ(request.arguments.size(), 3);
    EXPECT_EQ(request.arguments.at(1), QDir::current().absoluteFilePath(option));
    EXPECT_EQ(MNImporterCommand::inspectionRequest(u"-x.zip"_s).arguments.at(1),
              QDir::current().absoluteFilePath(u"-x.zip"_s));
}
