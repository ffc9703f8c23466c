#include "archive/MNMessageSearchIndex.h"

#include "archive/MNPermanentDeleteEngine.h"
#include "archive/MNRealContentSearch.h"
#include "core/MNSqliteConnection.h"
#include "platform/MNFileSafety.h"
#include "support/MNArchiveFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Ids = QSet<QString>;
using BuildResult = MNMessageSearchIndex::BuildResult;

class MNMessageSearchIndexTest : public ::testing::Test
{
protected:
    QString data() const { return m_temp.path() + u"/xdg/pl.telvik.mnemora.beta"_s; }
    QString archive() const { return data() + u"/managed_messages.sqlite"_s; }
    QString index() const { return MNMessageSearchIndex::pathFor(archive()); }

    Ids scan(const QString &query)
    {
        const auto found = MNRealContentSearch::scanOnly(query, archive());
        EXPECT_TRUE(found) << query.toStdString();
        return found ? *found : Ids{};
    }

    Ids find(const QString &query)
    {
        const auto found = MNRealContentSearch::find(query, archive());
        EXPECT_TRUE(found) << query.toStdString();
        return found ? *found : Ids{};
    }

    // What the index alone names for a query; absent when it cannot answer.
    std::optional<Ids> indexed(const QString &query)
    {
        MNSqliteConnection db = MNSqliteConnection::openQueryOnly(archive());
        EXPECT_TRUE(db.isValid() && db.exec("BEGIN"));
        const auto ids =
            MNMessageSearchIndex::candidates(db, archive(), MNRealContentSearch::normalized(query));
        if (!ids)
            return std::nullopt;
        Ids named;
        for (const MNMessageSearchIndex::Candidate &candidate : *ids)
            named.insert(candidate.conversationId);
        return named;
    }

    // The scan agrees with the reading by Qt's parser, the index route with the
    // scan, the index did answer, and it named every conversation the scan finds.
    void expectIndexAgrees(const QString &query)
    {
        const Ids expected = scan(query);
        const auto parsed = MNRealContentSearch::scanByParser(query, archive());
        ASSERT_TRUE(parsed) << query.toStdString();
        EXPECT_EQ(*parsed, expected) << query.toStdString();
        const std::optional<Ids> candidates = indexed(query);
        ASSERT_TRUE(candidates) << "the index did not answer " << query.toStdString();
        EXPECT_TRUE(candidates->contains(expected)) << query.toStdString();
        EXPECT_EQ(find(query), expected) << query.toStdString();
    }

    QTemporaryDir m_temp;
};

// The index stores folded text and the search's matcher ignores case on its
// own: the prefilter can only be sound if whatever the matcher calls equal folds
// to the same code points, for every character.
TEST_F(MNMessageSearchIndexTest, FoldAgreesWithTheCaselessMatcherForEveryCharacter)
{
    int failures = 0;
    for (char32_t c = 1; c <= 0x10FFFF && failures < 10; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString one = MNRealContentSearch::normalized(QString::fromUcs4(&c, 1));
        for (const QString &variant : {one.toUpper(), one.toLower(), one.toCaseFolded()}) {
            const QString other = MNRealContentSearch::normalized(variant);
            if (other.size() != one.size() || !one.contains(other, Qt::CaseInsensitive))
                continue;
            if (MNMessageSearchIndex::folded(one) != MNMessageSearchIndex::folded(other)) {
                ++failures;
                ADD_FAILURE() << "U+" << std::hex << uint(c) << " folds apart from a caseless equal";
            }
        }
    }
}

TEST_F(MNMessageSearchIndexTest, QueriesTheIndexCannotServeKeepTheScan)
{
    struct Case
    {
        QString query;
        bool served;
    };
    const Case cases[] = {
        {u"ab"_s, false},
        {u"e\u0301x"_s, false},  // three code points, two after NFC
        {u"abc"_s, true},
        {u"a\u0000bc"_s, false},
        {QString(QChar(0xD800)) + u"abc"_s, false},
        {u"say \"hi\""_s, true},
        {u"😀😀😀"_s, true},
        {QString(100, u'x') + u"yz"_s, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MNMessageSearchIndex::matchExpression(c.query).has_value(), c.served) << c.query.toStdString();
    EXPECT_EQ(*MNMessageSearchIndex::matchExpression(u"ŻÓŁĆ"_s), QByteArray("\"żół\" AND \"ółć\""));
    EXPECT_EQ(*MNMessageSearchIndex::matchExpression(u"a\"bc"_s), QByteArray("\"a\"\"b\" AND \"\"\"bc\""));
}

// Polish and English texts in composed and decomposed forms, mixed case, texts
// beside parts, hidden context nodes and broken records.
TEST_F(MNMessageSearchIndexTest, IndexSearchEqualsTheScanOnAMixedCorpus)
{
    {
        MNArchiveFixture fixture(archive());
        const QStringList texts = {
            u"Zażółć gęślą jaźń"_s,
            u"ZAŻÓŁĆ GĘŚLĄ JAŹŃ"_s,
            u"Za\u017Co\u0301\u0142c\u0301 ge\u0328s\u0301la\u0328 jaz\u0301n\u0301"_s,  // decomposed
            u"zazolc gesla jazn"_s,
            u"The Straße and the STRASSE are not the same"_s,
            u"Café au lait, CAFE\u0301 noir"_s,
            u"ΣΊΣΥΦΟΣ and σίσυφος, final ς"_s,
            u"İstanbul, ıspanak, Iİıi"_s,
            u"quotes \"inside\" and 'single' ones"_s,
            u"an emoji 😀😀😀 row"_s,
            u"Kraków w deszczu, KRAKÓW nocą"_s,
        };
        for (int i = 0; i < texts.size(); ++i) {
            const QString id = u"c%1"_s.arg(i);
            fixture.addConversation(id, u"t"_s);
            fixture.addMessage(id, u"1"_s, std::nullopt, u"user"_s, texts.at(i));
            fixture.addMessage(id, u"2"_s, u"1"_s, u"assistant"_s, u"odpowiedź numer %1"_s.arg(i));
        }
        fixture.addConversation(u"hidden"_s, u"h"_s);
        fixture.addNode(u"hidden"_s, u"1"_s, std::nullopt, std::nullopt,
                        MNArchiveFixture::partsRecord({u"ukryty kontekst: zażółć quokka"_s}));
        fixture.addConversation(u"textbeside"_s, u"x"_s);
        fixture.addNode(u"textbeside"_s, u"1"_s, std::nullopt, u"user"_s,
                        R"({"message":{"content":{"parts":["other"],"text":"Quokka beside the parts"}}})");
        fixture.addConversation(u"broken"_s, u"b"_s);
        fixture.addNode(u"broken"_s, u"1"_s, std::nullopt, u"user"_s, "quokka, not json");
        fixture.addConversation(u"objects"_s, u"o"_s);
        fixture.addNode(u"objects"_s, u"1"_s, std::nullopt, u"tool"_s,
                        R"({"message":{"content":{"parts":[{"text":"w środku Gęśli"},{"image":"x"},7]}}})");
    }
    ASSERT_EQ(MNMessageSearchIndex::build(archive()), BuildResult::built);
    ASSERT_TRUE(MNMessageSearchIndex::isCurrent(archive()));

    const QStringList queries = {
        u"zażółć"_s, u"ZAŻÓŁĆ"_s, u"Za\u017Co\u0301\u0142c\u0301"_s, u"gęślą"_s, u"GĘŚ"_s, u"zazolc"_s,
        u"straße"_s, u"STRASSE"_s, u"strass"_s, u"café"_s, u"CAFE\u0301"_s, u"cafe"_s, u"σίσυφος"_s,
        u"ΣΊΣΥΦΟΣ"_s, u"ος,"_s, u"istanbul"_s, u"İSTANBUL"_s, u"ıspanak"_s, u"\"inside\""_s, u"😀😀😀"_s,
        u"quokka"_s, u"QUOKKA BESIDE"_s, u"kontekst"_s, u"środku gęśli"_s, u"odpowiedź numer 1"_s,
        u"krakÓw"_s, u"nie ma tego"_s, u"jaźń\nx"_s, u"the"_s,
    };
    for (const QString &query : queries)
        expectIndexAgrees(query);
    EXPECT_TRUE(scan(u"kontekst"_s).isEmpty());
    EXPECT_EQ(find(u"quokka"_s), Ids({u"textbeside"_s}));
    EXPECT_EQ(find(u"zażółć"_s), Ids({u"c0"_s, u"c1"_s, u"c2"_s}));
}

// Random texts over an alphabet of letters whose case and composition rules
// differ, searched with substrings in changed case and with random queries.
TEST_F(MNMessageSearchIndexTest, IndexSearchEqualsTheScanOnRandomTexts)
{
    const QStringList alphabet = {u"a"_s, u"A"_s, u"ą"_s, u"Ą"_s, u"a\u0328"_s, u"ß"_s, u"ẞ"_s, u"s"_s,
                                  u"S"_s, u"σ"_s, u"ς"_s, u"Σ"_s, u"i"_s, u"I"_s, u"İ"_s, u"ı"_s,
                                  u"ó"_s, u"o\u0301"_s, u"Ó"_s, u" "_s, u"\""_s, u"𐐀"_s, u"𐐨"_s, u"ﬁ"_s};
    QRandomGenerator random(7);
    const auto randomText = [&](int length) {
        QString text;
        for (int i = 0; i < length; ++i)
            text += alphabet.at(random.bounded(int(alphabet.size())));
        return text;
    };
    QStringList texts;
    {
        MNArchiveFixture fixture(archive());
        fixture.begin();
        for (int c = 0; c < 60; ++c) {
            const QString id = u"r%1"_s.arg(c);
            fixture.addConversation(id, u"r"_s);
            for (int n = 0; n < 3; ++n) {
                texts.append(randomText(8 + random.bounded(20)));
                fixture.addMessage(id, QString::number(n), std::nullopt, n == 2 ? u"assistant"_s : u"user"_s,
                                   texts.constLast());
            }
        }
        fixture.commit();
    }
    ASSERT_EQ(MNMessageSearchIndex::build(archive()), BuildResult::built);
    for (int q = 0; q < 150; ++q) {
        QString query;
        if (q % 2 == 0) {
            const QString &text = texts.at(random.bounded(int(texts.size())));
            const int from = random.bounded(int(text.size()) - 4);
            query = text.mid(from, 3 + random.bounded(4));
            query = random.bounded(2) ? query.toUpper() : query.toLower();
        } else {
            query = randomText(3 + random.bounded(3));
        }
        if (MNMessageSearchIndex::matchExpression(MNRealContentSearch::normalized(query)))
            expectIndexAgrees(query);
        else
            EXPECT_EQ(find(query), scan(query));
    }
}

// Enough matching conversations for the verification to be shared among
// threads: conversations whose first candidate node holds the query's trigrams
// apart and only a later one the query, hidden nodes, texts beside parts.
TEST_F(MNMessageSearchIndexTest, IndexSearchEqualsTheScanOnManyMatches)
{
    {
        MNArchiveFixture fixture(archive());
        fixture.begin();
        for (int c = 0; c < 1500; ++c) {
            const QString id = u"m%1"_s.arg(c, 5, 10, QLatin1Char('0'));
            fixture.addConversation(id, u"m"_s);
            switch (c % 5) {
            case 0:
                fixture.addMessage(id, u"1"_s, std::nullopt, u"user"_s, u"Zażółć gęślą jaźń %1"_s.arg(c));
                break;
            case 1:
                fixture.addMessage(id, u"1"_s, std::nullopt, u"user"_s, u"żół and then ółć apart"_s);
                fixture.addMessage(id, u"2"_s, u"1"_s, u"assistant"_s,
                                   c % 2 ? u"ZAŻÓŁĆ later"_s : u"still apart: ółć żół"_s);
                break;
            case 2:
                fixture.addNode(id, u"1"_s, std::nullopt, std::nullopt,
                                MNArchiveFixture::partsRecord({u"hidden zażółć"_s}));
                break;
            case 3:
                fixture.addNode(id, u"1"_s, std::nullopt, u"user"_s,
                                R"({"message":{"content":{"parts":["other"],"text":"beside: ZAŻÓŁĆ"}}})");
                break;
            default:
                fixture.addMessage(id, u"1"_s, std::nullopt, u"user"_s, u"the weather today"_s);
                break;
            }
        }
        fixture.commit();
    }
    ASSERT_EQ(MNMessageSearchIndex::build(archive()), BuildResult::built);
    for (const QString &query : {u"zażółć"_s, u"ŻÓŁĆ"_s, u"the"_s, u"apart"_s, u"gęślą jaźń 1"_s})
        expectIndexAgrees(query);
    EXPECT_EQ(find(u"żółć"_s).size(), 300 + 150 + 300);
}

TEST_F(MNMessageSearchIndexTest, IsPrivateAndLeavesNoTemporaryFiles)
{
    {
        MNArchiveFixture fixture(archive());
        fixture.addConversation(u"a"_s, u"a"_s);
        fixture.addMessage(u"a"_s, u"1"_s, std::nullopt, u"user"_s, u"hello there"_s);
    }
    QFile::copy(archive(), index() + u".0123.tmp"_s);  // a crashed build's leftover
    ASSERT_EQ(MNMessageSearchIndex::build(archive()), BuildResult::built);
    EXPECT_EQ(MNFileSafety::inspect(index()).permissions, 0600u);
    EXPECT_EQ(QDir(data()).entryList(QDir::Files),
              QStringList({u"managed_messages.sqlite"_s, u"message_search_index.sqlite"_s}));
    EXPECT_EQ(MNMessageSearchIndex::build(archive()), BuildResult::alreadyCurrent);
}

TEST_F(MNMessageSearchIndexTest, StaleAfterAnyChangeOfTheArchiveContent)
{
    {
        MNArchiveFixture fixture(archive());
        fixture.addConversation(u"a"_s, u"a"_s);
        fixture.addMessage(u"a"_s, u"1"_s, std::nullopt, u"user"_s, u"first quokka"_s);
        fixture.addConversation(u"b"_s, u"b"_s);
        fixture.addMessage(u"b"_s, u"1"_s, std::nullopt, u"user"_s, u"second quokka"_s);
    }
    const auto rebuilt = [this] {
        EXPECT_FALSE(MNMessageSearchIndex::isCurrent(archive()));
        EXPECT_FALSE(indexed(u"quokka"_s));
        EXPECT_EQ(MNMessageSearchIndex::build(archive()), BuildResult::built);
        EXPECT_TRUE(MNMessageSearchIndex::isCurrent(archive()));
    };
    rebuilt();

    // A registry row alone does not touch the content.
    MNSqliteConnection db = MNSqliteConnection::open(QFile::encodeName(archive()), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db.exec("INSERT INTO deleted_threads(thread_id, removed_nodes) VALUES ('gone', 0)"));
    EXPECT_TRUE(MNMessageSearchIndex::isCurrent(archive()));

    // A node text changed in place is found at once, by the scan.
    ASSERT_TRUE(db.exec(R"(UPDATE nodes SET raw_json = '{"message":{"content":{"parts":["now a wombat"]}}}')"
                        " WHERE conversation_id = 'b'"));
    EXPECT_EQ(find(u"wombat"_s), Ids({u"b"_s}));
    rebuilt();
    EXPECT_EQ(find(u"wombat"_s), Ids({u"b"_s}));
    EXPECT_EQ(find(u"quokka"_s), Ids({u"a"_s}));

    ASSERT_TRUE(db.exec("UPDATE conversations SET title = 'renamed' WHERE id = 'a'"));
    rebuilt();
    db.close();

    // A permanent delete through the program's own engine.
    ASSERT_TRUE(MNPermanentDeleteEngine::purge({u"a"_s}, true, archive()));
    EXPECT_FALSE(MNMessageSearchIndex::isCurrent(archive()));
    EXPECT_TRUE(find(u"quokka"_s).isEmpty());
    rebuilt();
    EXPECT_TRUE(find(u"quokka"_s).isEmpty());
}

TEST_F(MNMessageSearchIndexTest, DamagedMissingOrForeignIndexFilesFallBackToTheScan)
{
    {
        MNArchiveFixture fixture(archive());
        fixture.begin();
        for (int i = 0; i < 400; ++i) {
            const QString id = u"c%1"_s.arg(i);
            fixture.addConversation(id, u"t"_s);
            fixture.addMessage(id, u"1"_s, std::nullopt, u"user"_s,
                               u"message %1 about %2"_s.arg(i).arg(i % 7 ? u"gardens"_s : u"Quokkas"_s));
        }
        fixture.commit();
    }
    const Ids expected = scan(u"quokka"_s);
    ASSERT_EQ(expected.size(), 58);
    const auto damage = [this](const std::function<void(QFile &)> &how) {
        ASSERT_EQ(MNMessageSearchIndex::build(archive()), BuildResult::built);
        QFile file(index());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        how(file);
        file.close();
    };
    const std::function<void(QFile &)> damages[] = {
        [](QFile &file) { file.resize(file.size() / 2); },
        [](QFile &file) {
            for (qint64 at = 4096; at < file.size(); at += 4096) {
                file.seek(at);
                file.write(QByteArray(512, '\x5a'));
            }
        },
        [](QFile &file) {
            file.resize(0);
            file.write("not a database at all");
        },
    };
    for (const auto &how : damages) {
        damage(how);
        EXPECT_FALSE(indexed(u"quokka"_s).has_value() && !indexed(u"quokka"_s)->contains(expected));
        EXPECT_EQ(find(u"quokka"_s), expected);
    }
    EXPECT_EQ(MNMessageSearchIndex::build(archive()), BuildResult::built);
    expectIndexAgrees(u"quokka"_s);

    // Missing.
    ASSERT_TRUE(QFile::remove(index()));
    EXPECT_FALSE(MNMessageSearchIndex::isCurrent(archive()));
    EXPECT_EQ(find(u"quokka"_s), expected);

    // An index of another archive, and a link in place of the file.
    const QString other = m_temp.path() + u"/other/managed_messages.sqlite"_s;
    {
        MNArchiveFixture fixture(other);
        fixture.addConversation(u"x"_s, u"x"_s);
        fixture.addMessage(u"x"_s, u"1"_s, std::nullopt, u"user"_s, u"quokka elsewhere"_s);
    }
    ASSERT_EQ(MNMessageSearchIndex::build(other), BuildResult::built);
    ASSERT_TRUE(QFile::copy(MNMessageSearchIndex::pathFor(other), index()));
    EXPECT_FALSE(MNMessageSearchIndex::isCurrent(archive()));
    EXPECT_EQ(find(u"quokka"_s), expected);
    ASSERT_TRUE(QFile::remove(index()));
    ASSERT_TRUE(QFile::link(MNMessageSearchIndex::pathFor(other), index()));
    EXPECT_FALSE(indexed(u"quokka"_s));
    EXPECT_EQ(find(u"quokka"_s), expected);
}

TEST_F(MNMessageSearchIndexTest, AnArchiveWithoutARevisionIsNeverIndexed)
{
    {
        MNArchiveFixture fixture(archive());
        fixture.addConversation(u"a"_s, u"a"_s);
        fixture.addMessage(u"a"_s, u"1"_s, std::nullopt, u"user"_s, u"an old quokka"_s);
        fixture.exec("DROP TABLE archive_revision");
    }
    EXPECT_EQ(MNMessageSearchIndex::build(archive()), BuildResult::unavailable);
    EXPECT_FALSE(QFile::exists(index()));
    EXPECT_EQ(find(u"quokka"_s), Ids({u"a"_s}));
    EXPECT_EQ(MNMessageSearchIndex::build(data() + u"/missing.sqlite"_s), BuildResult::unavailable);
}

// The real importer, run as the program runs it: each import that writes
// leaves the index stale, and the search finds the new conversation at once.
TEST_F(MNMessageSearchIndexTest, StaleAfterAnImportThatWritesAndCurrentAfterOneThatDoesNot)
{
    // A ChatGPT export conversation: a root and one user message (plain texts only).
    const auto conversation = [](const QString &id, const QString &text) {
        return uR"({"id":"%1","conversation_id":"%1","title":"Chat","create_time":1700000000.0,)"
               uR"("update_time":1700000010.0,"current_node":"%1-u","mapping":{)"
               uR"("root":{"id":"root","message":null,"parent":null,"children":["%1-u"]},)"
               uR"("%1-u":{"id":"%1-u","parent":"root","children":[],"message":{"id":"%1-u",)"
               uR"("author":{"role":"user"},"create_time":1700000000.0,)"
               uR"("content":{"content_type":"text","parts":["%2"]}}}}})"_s.arg(id, text);
    };
    const auto import = [&](const QStringList &conversations) {
        const QString exportPath = m_temp.path() + u"/conversations.json"_s;
        QFile file(exportPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write((u'[' + conversations.join(u',') + u']').toUtf8());
        file.close();
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_DATA_HOME"_s, m_temp.path() + u"/xdg"_s);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(MNEMORA_PYTHON3),
                      {u"-B"_s, u"-I"_s, QStringLiteral(MNEMORA_SOURCE_RESOURCES "/engine/managed_import.py"),
                       u"--import-managed"_s, exportPath, u"--i-consent-to-managed-import"_s});
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString();
    };
    import({conversation(u"c-one"_s, u"pierwsza wiadomość o Quokkach"_s)});
    ASSERT_EQ(MNMessageSearchIndex::build(archive()), BuildResult::built);
    expectIndexAgrees(u"quokk"_s);

    import({conversation(u"c-one"_s, u"pierwsza wiadomość o Quokkach"_s),
            conversation(u"c-two"_s, u"druga, też QUOKKA"_s)});
    EXPECT_FALSE(MNMessageSearchIndex::isCurrent(archive()));
    EXPECT_EQ(find(u"quokk"_s), Ids({u"c-one"_s, u"c-two"_s}));
    ASSERT_EQ(MNMessageSearchIndex::build(archive()), BuildResult::built);
    expectIndexAgrees(u"quokk"_s);

    import({conversation(u"c-two"_s, u"druga, też QUOKKA"_s)});  // nothing new
    EXPECT_TRUE(MNMessageSearchIndex::isCurrent(archive()));
}

} // namespace
