// The program's side of an import against the importer script it ships: the
// report the real script prints is what the program's decoders read, and a
// conversation the program's delete engine removed is what the script skips.
#include "archive/MNPermanentDeleteEngine.h"
#include "import/MNImportReport.h"
#include "import/MNImporterCommand.h"
#include "import/MNInspectionReport.h"
#include "platform/MNDataPaths.h"
#include "platform/MNScriptRunner.h"

#include "MNImportTestSupport.h"
#include "support/MNTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A ChatGPT conversation of one question and its answer.
QJsonObject chatgptConversation(const QString &id, const QString &title)
{
    auto message = [](const QString &node, const QString &role, const QString &text, double time) {
        return QJsonObject{{u"id"_s, node},
                           {u"author"_s, QJsonObject{{u"role"_s, role}}},
                           {u"create_time"_s, time},
                           {u"content"_s, QJsonObject{{u"content_type"_s, u"text"_s},
                                                      {u"parts"_s, QJsonArray{text}}}}};
    };
    const QString question = id + u"-q"_s;
    const QString answer = id + u"-a"_s;
    QJsonObject mapping{
        {u"root"_s, QJsonObject{{u"id"_s, u"root"_s}, {u"children"_s, QJsonArray{question}}}},
        {question, QJsonObject{{u"id"_s, question}, {u"parent"_s, u"root"_s},
                               {u"children"_s, QJsonArray{answer}},
                               {u"message"_s, message(question, u"user"_s, u"question of "_s + id, 1.7e9)}}},
        {answer, QJsonObject{{u"id"_s, answer}, {u"parent"_s, question}, {u"children"_s, QJsonArray{}},
                             {u"message"_s, message(answer, u"assistant"_s, u"answer of "_s + id, 1.7e9 + 1)}}},
    };
    return QJsonObject{{u"id"_s, id},          {u"conversation_id"_s, id}, {u"title"_s, title},
                       {u"create_time"_s, 1.7e9}, {u"update_time"_s, 1.7e9 + 1}, {u"current_node"_s, answer},
                       {u"mapping"_s, mapping}};
}

class RealImporterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MNTestEnvironment::resetResources();
        QDir(MNTestEnvironment::dataHome()).removeRecursively();
        ASSERT_TRUE(m_exports.isValid());
        QFile file(m_exports.filePath(u"conversations.json"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QJsonArray conversations{chatgptConversation(u"c1"_s, u"First talk"_s),
                                       chatgptConversation(u"c2"_s, u"Second talk"_s)};
        file.write(QJsonDocument(conversations).toJson());
        m_export = file.fileName();
    }
    void TearDown() override { QDir(MNTestEnvironment::dataHome()).removeRecursively(); }

    static MNScriptResult runToEnd(const MNScriptRequest &request)
    {
        QObject context;
        std::optional<MNScriptResult> result;
        MNScriptRunner::run(request, &context, [&](const MNScriptResult &r) { result = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 60000));
        return result.value_or(MNScriptResult{});
    }

    MNImportReport import(bool restore) const
    {
        const MNScriptResult run = runToEnd(MNImporterCommand::importRequest({m_export}, restore));
        EXPECT_EQ(run.outcome, MNScriptResult::Outcome::Finished);
        EXPECT_EQ(run.exitCode, 0) << run.standardOutput.constData();
        return MNImportReport::fromRun(run);
    }

    QTemporaryDir m_exports;
    QString m_export;
};

} // namespace

TEST_F(RealImporterTest, TheScriptsOwnReportsAreReadWhole)
{
    const MNInspectionReport inspection =
        MNInspectionReport::fromRun(runToEnd(MNImporterCommand::inspectionRequest(m_export)));
    ASSERT_TRUE(inspection.accepted);
    EXPECT_EQ(inspection.result.value(u"conversations"_s), 2);
    EXPECT_FALSE(QFile::exists(MNDataPaths::archiveDatabasePath())) << "an inspection writes nothing";

    const MNImportReport report = import(false);
    ASSERT_TRUE(report.accepted);
    EXPECT_EQ(report.importReport.value(u"added"_s), 2);
    EXPECT_EQ(report.importReport.value(u"updated"_s), 0);
    EXPECT_EQ(report.importReport.value(u"nodes_written"_s), 6);
    EXPECT_EQ(report.providerSummary,
              (QMap<QString, qint64>{{u"chatgpt"_s, 2}, {u"claude"_s, 0}, {u"gemini"_s, 0}}));
    // The script reports every media count, even with no media to look for.
    QStringList mediaKeys = MNImportReport::mediaKeys();
    mediaKeys.sort();
    EXPECT_EQ(report.mediaSummary.keys(), mediaKeys);
    EXPECT_EQ(report.mediaStatus, u"none"_s);
    EXPECT_EQ(report.notesImported, 0);
    EXPECT_EQ(catalogueTitles(), (QStringList{u"First talk"_s, u"Second talk"_s}));
}

TEST_F(RealImporterTest, AConversationTheDeleteEngineRemovedIsSkippedUntilRestored)
{
    ASSERT_TRUE(import(false).accepted);
    const auto removed = MNPermanentDeleteEngine::purge({u"c2"_s}, true, MNDataPaths::archiveDatabasePath());
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->conversations, 1);
    EXPECT_EQ(removed->nodes, 3);

    const MNImportReport skipped = import(false);
    ASSERT_TRUE(skipped.accepted);
    EXPECT_EQ(skipped.importReport.value(u"skipped_deleted"_s), 1);
    EXPECT_EQ(skipped.importReport.value(u"added"_s), 0);
    EXPECT_EQ(catalogueTitles(), QStringList{u"First talk"_s});
    EXPECT_EQ(*MNPermanentDeleteEngine::deletedIDs(MNDataPaths::archiveDatabasePath()), QSet<QString>{u"c2"_s});

    const MNImportReport restored = import(true);
    ASSERT_TRUE(restored.accepted);
    EXPECT_EQ(restored.importReport.value(u"restored_deleted"_s), 1);
    EXPECT_EQ(restored.importReport.value(u"nodes_written"_s), 3);
    EXPECT_EQ(catalogueTitles(), (QStringList{u"First talk"_s, u"Second talk"_s}));
    EXPECT_TRUE(MNPermanentDeleteEngine::deletedIDs(MNDataPaths::archiveDatabasePath())->isEmpty());
}
