/*
 * Tests SQLitePreviewSelection and SQLitePreviewReader against small SQLite files that the fixture
 * builds in a temporary folder. Each test writes a file with raw SQL, calls preview() or read(),
 * and then checks the rows, source name and error text the selection exposes. A successful preview
 * sets rows and source and leaves no error. A refused one empties rows and source and sets an
 * error, even after an earlier success. The last test checks the file-choosing panels through a
 * scripted panel recorder.
 */
#include "import/SQLitePreviewSelection.h"

#include "core/MNSqliteConnection.h"
#include "import/ImportSelection.h"
#include "import/MNImportTestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The expected refusal texts are compared verbatim, so they must match the reader's messages
// character for character.
const QString invalidText = u"Wybrany plik nie jest obsługiwaną bazą SQLite."_s;
const QString schemaText = u"Nie znaleziono tabeli conversations z kolumnami id i title."_s;

class PreviewTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Creates or opens the file read-write and runs the whole SQL string in one exec. A failed
    // statement is reported together with its SQL, but the path is still returned.
    QString database(const QString &name, const char *sql)
    {
        const QString file = path(name);
        MNSqliteConnection db = MNSqliteConnection::open(QFile::encodeName(file),
                                                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        EXPECT_TRUE(db.exec(sql)) << sql;
        return file;
    }

    // Builds count rows with ids c100, c101 and so on, and gives the first nullTitles rows NULL
    // titles. Example: count 30 and nullTitles 3 give c100 to c102 with NULL, then c103 to c129
    // titled T3 to T29.
    QString conversations(const QString &name, int count, int nullTitles = 0)
    {
        QByteArray sql = "CREATE TABLE conversations(id TEXT, title TEXT);";
        for (int i = 0; i < count; ++i)
            sql += "INSERT INTO conversations VALUES('c" + QByteArray::number(100 + i) + "',"
                   + (i < nullTitles ? QByteArray("NULL") : "'T" + QByteArray::number(i) + "'") + ");";
        return database(name, sql.constData());
    }

    QTemporaryDir m_dir;
};

// Hashes the file's bytes so a test can show that preview wrote nothing to it.
QByteArray digest(const QString &file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

TEST_F(PreviewTest, ShowsTheFirstTwentyFiveByIdSkippingNullTitlesAndLeavesTheFileAlone)
{
    // With 30 rows and the first 3 titles NULL, the first 25 by id are c100 to c124. Skipping the
    // three NULL titles leaves 22 rows, from c103 to c124. The name with spaces checks that source
    // is the bare file name.
    const QString file = conversations(u"copy with spaces.sqlite"_s, 30, 3);
    const QByteArray before = digest(file);
    SQLitePreviewSelection selection;
    selection.preview(file);
    EXPECT_FALSE(selection.error());
    EXPECT_EQ(selection.source(), u"copy with spaces.sqlite"_s);
    ASSERT_EQ(selection.rows().size(), 22);
    EXPECT_EQ(selection.rows().first(), (SQLitePreviewRow{u"c103"_s, u"T3"_s}));
    EXPECT_EQ(selection.rows().last().id, u"c124"_s);
    EXPECT_EQ(digest(file), before);
    // A leftover rollback journal would show that the file had been opened for writing.
    EXPECT_FALSE(QFile::exists(file + u"-journal"_s));
}

TEST_F(PreviewTest, RefusedFilesEmptyTheListWithTheirText)
{
    QFile short10(path(u"short"_s));
    short10.open(QIODevice::WriteOnly);
    short10.write("SQLite for");
    short10.close();
    QFile text(path(u"text.txt"_s));
    text.open(QIODevice::WriteOnly);
    text.write("This is plainly not a database at all.\n");
    text.close();
    const QString valid = conversations(u"valid.sqlite"_s, 2);
    // A symlink to a valid database is refused as invalid rather than followed.
    ASSERT_EQ(::symlink(QFile::encodeName(valid).constData(), QFile::encodeName(path(u"link"_s)).constData()), 0);

    const struct { QString file; QString expected; } cases[] = {
        {path(u"short"_s), invalidText},
        {path(u"text.txt"_s), invalidText},
        {path(u"link"_s), invalidText},
        {m_dir.path(), invalidText},
        {database(u"other.sqlite"_s, "CREATE TABLE notes(id TEXT, title TEXT);"), schemaText},
        {database(u"untitled.sqlite"_s, "CREATE TABLE conversations(id TEXT, name TEXT);"), schemaText},
    };
    // Each case first previews the valid file, so a later refusal is shown to clear the rows and
    // source left by a success.
    for (const auto &c : cases) {
        SQLitePreviewSelection selection;
        selection.preview(valid);
        ASSERT_EQ(selection.rows().size(), 2);
        selection.preview(c.file);
        EXPECT_EQ(selection.error(), c.expected) << c.file.toStdString();
        EXPECT_TRUE(selection.rows().isEmpty());
        EXPECT_FALSE(selection.source());
    }

    SQLitePreviewSelection selection;
    // A missing file yields some non-empty error, and its exact text is not fixed here.
    selection.preview(path(u"missing"_s));
    ASSERT_TRUE(selection.error());
    EXPECT_FALSE(selection.error()->isEmpty());
}

TEST_F(PreviewTest, TheSizeLimitIsFiveHundredTwelveMebibytesInclusive)
{
    const QString file = conversations(u"big.sqlite"_s, 1);
    // truncate pads the file with zeros to exactly maxBytes, which must still pass the size check.
    // One byte more must fail with tooLarge and the 512 MiB message.
    ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), SQLitePreviewReader::maxBytes), 0);
    EXPECT_FALSE(SQLitePreviewReader::read(file).failure);
    ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), SQLitePreviewReader::maxBytes + 1), 0);
    EXPECT_EQ(SQLitePreviewReader::read(file).error, SQLitePreviewError::tooLarge);
    EXPECT_EQ(SQLitePreviewReader::read(file).failure, u"Plik przekracza limit podglądu 512 MiB."_s);
}

// Each panel shows its title as the title and its message as a line of its own.
TEST(ToolPanels, TitlesAndMessagesAsWritten)
{
    // MNScriptedPanels records each panel in call order instead of displaying it.
    MNScriptedPanels panels;
    SQLitePreviewSelection preview;
    // Two language choices plus one synthetic JSON choice give three recorded panels, which are
    // checked in order against the expected titles and messages.
    preview.chooseFile(MnemoraLanguage::pl);
    preview.chooseFile(MnemoraLanguage::en);
    ImportSelection trial;
    trial.chooseSyntheticJSON();
    ASSERT_EQ(panels.shown.size(), 3);
    const std::pair<QString, QString> expected[] = {
        {u"Wybierz kopię bazy rozmów"_s, u"Podgląd tylko do odczytu. Nie wybieraj aktywnej bazy Mnemora."_s},
        {u"Choose a conversation database copy"_s, u"Read-only preview. Do not select an active Mnemora database."_s},
        {u"Wybierz syntetyczny JSON"_s, u"Wyłącznie demonstracyjny plik JSON. Nie wybieraj produkcyjnego eksportu."_s},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(panels.shown.at(i).title, expected[i].first);
        EXPECT_EQ(panels.shown.at(i).message, expected[i].second);
        EXPECT_FALSE(panels.shown.at(i).allowsMultipleSelection);
    }
    // Choosing a file starts no trial run and sets no preview error.
    EXPECT_FALSE(trial.running());
    EXPECT_FALSE(preview.error());
}
