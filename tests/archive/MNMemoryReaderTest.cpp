/*
 * Tests the read-only notes reader. Notes are sorted by title ignoring case, with untitled notes
 * first, and at most 2000 are kept. A missing, linked, non-database or schema-less file gives an
 * empty result, and so does a file larger than maxFileBytes. The read helper expects a successful
 * read and returns an empty list when it fails, so "no notes" and "failure" both show as empty
 * here. The last test checks that reading changes neither the file nor the folder around it.
 */
#include "archive/MNMemoryReader.h"

#include "core/MNSqliteConnection.h"
#include "support/MNArchiveFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Note = MNArchiveFixture::Note;

class MNMemoryReaderTest : public ::testing::Test
{
protected:
    QString notes() const { return m_temp.path() + u"/data/claude-memory.sqlite"_s; }

    QList<MNMemoryNote> read(const QString &path)
    {
        const auto result = MNMemoryReader::read(path);
        EXPECT_TRUE(result);
        return result ? *result : QList<MNMemoryNote>{};
    }

    QTemporaryDir m_temp;
};

TEST_F(MNMemoryReaderTest, ReadsClaudeNotesByTitle)
{
    // n3, the only note given a fifth field, is left out. Missing fields read as empty strings,
    // and the untitled n4 sorts before the titles, which ignore case.
    MNArchiveFixture::createNotes(notes(), {
        {u"n1"_s, u"beta"_s, u"d1"_s, u"c1"_s},
        {u"n2"_s, u"Alpha"_s, std::nullopt, std::nullopt},
        {u"n3"_s, u"aardvark"_s, u"d3"_s, u"c3"_s, u"chatgpt"_s},
        {u"n4"_s, std::nullopt, u"untitled"_s, u"c4"_s},
    });
    const QList<MNMemoryNote> expected{
        {u"n4"_s, u""_s, u"untitled"_s, u"c4"_s},
        {u"n2"_s, u"Alpha"_s, u""_s, u""_s},
        {u"n1"_s, u"beta"_s, u"d1"_s, u"c1"_s},
    };
    EXPECT_EQ(read(notes()), expected);
}

TEST_F(MNMemoryReaderTest, AtMostTwoThousandNotes)
{
    QList<Note> many;
    for (int i = 0; i < 2100; ++i)
        many.append({u"id-%1"_s.arg(i), u"title %1"_s.arg(i, 4, 10, QLatin1Char('0')), {}, {}});
    MNArchiveFixture::createNotes(notes(), many);
    const QList<MNMemoryNote> read = this->read(notes());
    ASSERT_EQ(read.size(), 2000);
    EXPECT_EQ(read.first().title, u"title 0000"_s);
    EXPECT_EQ(read.last().title, u"title 1999"_s);
}

TEST_F(MNMemoryReaderTest, UnusableFilesGiveNoNotes)
{
    // A file that does not exist reads as success with no notes.
    EXPECT_TRUE(read(notes()).isEmpty());

    const QString real = m_temp.path() + u"/real.sqlite"_s;
    MNArchiveFixture::createNotes(real, {{u"n1"_s, u"t"_s, {}, {}}});
    QDir().mkpath(QFileInfo(notes()).absolutePath());
    ASSERT_TRUE(QFile::link(real, notes()));
    // The link is refused though its target reads fine on its own.
    EXPECT_TRUE(read(notes()).isEmpty());
    EXPECT_EQ(read(real).size(), 1);

    QFile::remove(notes());
    QFile file(notes());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no database");
    file.close();
    EXPECT_TRUE(read(notes()).isEmpty());

    QFile::remove(notes());
    {
        MNArchiveFixture archive(notes());  // a database without memory_notes
    }
    EXPECT_TRUE(read(notes()).isEmpty());
}

TEST_F(MNMemoryReaderTest, SizeCap)
{
    MNArchiveFixture::createNotes(notes(), {{u"n1"_s, u"t"_s, {}, {}}});
    // Trailing zero bytes past the database's pages are ignored by SQLite.
    QFile file(notes());
    // Exactly maxFileBytes is accepted; one byte more yields no notes.
    ASSERT_TRUE(file.resize(MNMemoryReader::maxFileBytes));
    EXPECT_EQ(read(notes()).size(), 1);
    ASSERT_TRUE(file.resize(MNMemoryReader::maxFileBytes + 1));
    EXPECT_TRUE(read(notes()).isEmpty());
}

TEST_F(MNMemoryReaderTest, NeverChangesTheFile)
{
    MNArchiveFixture::createNotes(notes(), {{u"n1"_s, u"t"_s, {}, {}}});
    const auto hash = [&] {
        QFile file(notes());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    };
    const QByteArray before = hash();
    // The folder listing catches any journal or other file a read might create.
    const QStringList entriesBefore = QDir(QFileInfo(notes()).absolutePath()).entryList(QDir::Files);
    EXPECT_EQ(read(notes()).size(), 1);
    EXPECT_EQ(hash(), before);
    EXPECT_EQ(QDir(QFileInfo(notes()).absolutePath()).entryList(QDir::Files), entriesBefore);
}

} // namespace
