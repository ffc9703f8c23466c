/*
 * Tests ImportSelection, which runs a bundled demo importer on a JSON file and accepts only a
 * complete, synthetic-only report of five counts. The fixture points TMPDIR at a private folder so
 * that any mnemora-selected-* working folder left behind can be counted. The cases check the
 * shipped importer's counts, acceptance of whole reports written by scripted fake importers, and
 * the kept summary when no importer is present.
 */
#include "import/ImportSelection.h"

#include "support/MNFakeResources.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString rejectedText = u"Import odrzucony lub plik nie jest poprawnym eksportem demonstracyjnym"_s;

// A private temporary directory, so leftovers of a run can be counted.
class ImportSelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedTmp = qgetenv("TMPDIR");
        // Restored in TearDown; runs in this fixture create their working folders here instead of
        // in the shared temporary directory.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        m_json = m_tmp.filePath(u"demo.json"_s);
        QFile file(m_json);
        file.open(QIODevice::WriteOnly);
        // Three records: one valid conversation with two messages, a second record with the same
        // id, a bad date and no nodes, and a bare number.
        file.write(R"([{"id":"a","title":"A","created_at":"2025-01-01T00:00:00Z",
            "nodes":[{"id":"a1","parent":null,"role":"user","text":"Q"},
                     {"id":"a2","parent":"a1","role":"assistant","text":"R"}]},
            {"id":"a","title":"A","created_at":"x","nodes":[]}, 7])");
    }
    void TearDown() override { qputenv("TMPDIR", m_savedTmp); }

    bool runToEnd(ImportSelection &selection)
    {
        selection.run(m_json);
        // run is asynchronous, so the test waits up to 30 seconds for running to drop.
        return QTest::qWaitFor([&] { return !selection.running(); }, 30000);
    }
    QStringList leftovers() const
    {
        return QDir(m_tmp.path()).entryList({u"mnemora-selected-*"_s}, QDir::AllEntries | QDir::Hidden);
    }

    QTemporaryDir m_tmp;
    QByteArray m_savedTmp;
    QString m_json;
};

} // namespace

TEST_F(ImportSelectionTest, TheShippedImporterReportsItsCountsAndItsFolderGoes)
{
    ImportSelection selection;
    ASSERT_TRUE(runToEnd(selection));
    EXPECT_FALSE(selection.error());
    // Both bad records count as rejected; the repeated id is not counted as a duplicate.
    const QMap<QString, qint64> expected{{u"source_conversations"_s, 3}, {u"conversations"_s, 1},
                                         {u"messages"_s, 2}, {u"duplicates_skipped"_s, 0},
                                         {u"rejected_records"_s, 2}};
    EXPECT_EQ(selection.summary(), expected);
    EXPECT_TRUE(leftovers().isEmpty());

    // Cutting the file to 5 bytes breaks the JSON: the rejection text replaces the summary and the
    // working folder is still removed.
    QFile::resize(m_json, 5);
    ASSERT_TRUE(runToEnd(selection));
    EXPECT_EQ(selection.error(), rejectedText);
    EXPECT_TRUE(selection.summary().isEmpty());
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ImportSelectionTest, ReportsAreAcceptedWholeOrNotAtAll)
{
    const QByteArray zeros = R"("source_conversations":0,"conversations":0,"messages":0,"duplicates_skipped":0,"rejected_records":0)";
    // Accepted only with status ok, synthetic_only true, all five counts as non-negative integers,
    // exit code 0 and an object at the top; extra keys are allowed.
    const struct { QByteArray output; int exitCode; bool accepted; } cases[] = {
        {R"({"status":"ok","synthetic_only":true,)" + zeros + "}", 0, true},
        {R"({"status":"ok","synthetic_only":true,"extra":[1],)" + zeros + "}", 0, true},
        {R"({"status":"ok","synthetic_only":false,)" + zeros + "}", 0, false},
        {R"({"status":"ok",)" + zeros + "}", 0, false},
        {R"({"status":"done","synthetic_only":true,)" + zeros + "}", 0, false},
        {R"({"status":"ok","synthetic_only":true,)" + QByteArray(zeros).replace("\"messages\":0", "\"messages\":-1") + "}", 0, false},
        {R"({"status":"ok","synthetic_only":true,)" + QByteArray(zeros).replace("\"messages\":0", "\"messages\":\"3\"") + "}", 0, false},
        {R"({"status":"ok","synthetic_only":true,"source_conversations":0,"conversations":0,"messages":0,"duplicates_skipped":0,"rejected_records":0})", 1, false},
        {"[]", 0, false},
    };
    for (const auto &c : cases) {
        MNFakeResources resources;
        resources.writeInterpreter();
        // The fake script asserts that its fourth argument is an existing folder, so an accepted
        // case also shows that the importer was given the working folder.
        resources.writeScript(u"import_cli"_s,
                              "import sys, os\nassert os.path.isdir(sys.argv[3])\nsys.stdout.write("
                                  + QByteArray("'") + c.output + "')\nsys.exit("
                                  + QByteArray::number(c.exitCode) + ")\n");
        ImportSelection selection;
        ASSERT_TRUE(runToEnd(selection));
        EXPECT_EQ(!selection.summary().isEmpty(), c.accepted) << c.output.constData();
        EXPECT_EQ(selection.error().has_value(), !c.accepted) << c.output.constData();
        if (c.accepted)
            EXPECT_EQ(selection.summary().keys(), (QStringList{u"conversations"_s, u"duplicates_skipped"_s,
                                                             u"messages"_s, u"rejected_records"_s,
                                                             u"source_conversations"_s}));
    }
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ImportSelectionTest, AMissingImporterKeepsTheEarlierSummary)
{
    ImportSelection selection;
    ASSERT_TRUE(runToEnd(selection));
    ASSERT_FALSE(selection.summary().isEmpty());
    // A resources object with no interpreter written, so no importer can be found.
    MNFakeResources empty;
    // Fails at once without starting, sets its error and keeps the earlier summary.
    selection.run(m_json);
    EXPECT_FALSE(selection.running());
    EXPECT_EQ(selection.error(), u"Brak dołączonego importera demonstracyjnego"_s);
    EXPECT_FALSE(selection.summary().isEmpty());
}
