/*
 * Tests the trigram search index kept beside the archive against a plain scan of the messages.
 * Every answer the index gives must equal the scan's. Where the index cannot serve a query, or is
 * missing, damaged, foreign or stale, MNRealContentSearch::find must answer by the scan.
 * expectIndexAgrees compares the scan, a scan read by Qt's parser, the index alone and find, while
 * update runs the writer and reports how many conversations it read. Tests build corpora with
 * MNArchiveFixture, change or damage files, then check the writer's result (built, updated,
 * alreadyCurrent or unavailable) together with that count.
 */
#include "archive/MNMessageSearchIndex.h"

#include "archive/MNMessageSearchIndexWriter.h"
#include "archive/MNMessageSearchIndexer.h"
#include "archive/MNPermanentDeleteEngine.h"
#include "archive/MNRealContentSearch.h"
#include "core/MNSqliteConnection.h"
#include "platform/MNFileSafety.h"
#include "support/MNArchiveFixture.h"
#include "support/MNSearchIndexDamage.h"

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
using WriteResult = MNMessageSearchIndexWriter::Result;

class MNMessageSearchIndexTest : public ::testing::Test
{
protected:
    QString data() const { return m_temp.path() + u"/xdg/pl.telvik.mnemora.beta"_s; }
    QString archive() const { return data() + u"/managed_messages.sqlite"_s; }
    QString index() const { return MNMessageSearchIndex::pathFor(archive()); }

    Ids scan(const QString &query)
    {
        // Answers by the scan alone, never consulting the index.
        const auto found = MNRealContentSearch::scanOnly(query, archive());
        EXPECT_TRUE(found) << query.toStdString();
        return found ? *found : Ids{};
    }

    Ids find(const QString &query)
    {
        // The program's own search path: the index when it can answer, the scan otherwise.
        const auto found = MNRealContentSearch::find(query, archive());
        EXPECT_TRUE(found) << query.toStdString();
        return found ? *found : Ids{};
    }

    // What the index alone answers for a query; absent when it does not answer.
    std::optional<Ids> indexed(const QString &query)
    {
        // MNMessageSearchIndex::find takes the archive connection inside an open read transaction,
        // together with the archive path.
        MNSqliteConnection db = MNSqliteConnection::openQueryOnly(archive());
        EXPECT_TRUE(db.isValid() && db.exec("BEGIN"));
        const MNMessageSearchIndex::Answer answer =
            MNMessageSearchIndex::find(db, archive(), MNRealContentSearch::normalized(query));
        // Every other outcome, such as a stale or untrusted index or a query it cannot serve,
        // reads as no answer.
        if (answer.outcome != MNMessageSearchIndex::Outcome::answered)
            return std::nullopt;
        return answer.conversationIds;
    }

    WriteResult update(qsizetype *read = nullptr)
    {
        // When read is given, it receives the number of conversations the writer read.
        return MNMessageSearchIndexWriter::update(archive(), nullptr, read);
    }

    // The scan agrees with the reading by Qt's parser, the index answered, and
    // its answer is the scan's.
    void expectIndexAgrees(const QString &query)
    {
        const Ids expected = scan(query);
        const auto parsed = MNRealContentSearch::scanByParser(query, archive());
        ASSERT_TRUE(parsed) << query.toStdString();
        EXPECT_EQ(*parsed, expected) << query.toStdString();
        const std::optional<Ids> answered = indexed(query);
        ASSERT_TRUE(answered) << "the index did not answer " << query.toStdString();
        EXPECT_EQ(*answered, expected) << query.toStdString();
        EXPECT_EQ(find(query), expected) << query.toStdString();
    }

    // 400 conversations, one message each, 58 of them about quokkas.
    void addGardens()
    {
        MNArchiveFixture fixture(archive());
        fixture.begin();
        for (int i = 0; i < 400; ++i) {
            // i % 7 == 0 picks the quokka messages: 0, 7, …, 399 makes 58 of 400.
            const QString id = u"c%1"_s.arg(i);
            fixture.addConversation(id, u"t"_s);
            fixture.addMessage(id, u"1"_s, std::nullopt, u"user"_s,
                               u"message %1 about %2"_s.arg(i).arg(i % 7 ? u"gardens"_s : u"Quokkas"_s));
        }
        fixture.commit();
    }

    // Every query of the list answered by the index as the scan answers it.
    void expectIndexAgrees(const QStringList &queries)
    {
        for (const QString &query : queries)
            expectIndexAgrees(query);
    }

    QTemporaryDir m_temp;
};

// The index stores folded text and the search's matcher ignores case on its
// own: the prefilter can only be sound if whatever the matcher calls equal folds
// to the same code points, for every character.
TEST_F(MNMessageSearchIndexTest, FoldAgreesWithTheCaselessMatcherForEveryCharacter)
{
    int failures = 0;
    // Surrogate code points cannot stand alone and are skipped. The loop stops after ten failures
    // to keep the output short.
    for (char32_t c = 1; c <= 0x10FFFF && failures < 10; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString one = MNRealContentSearch::normalized(QString::fromUcs4(&c, 1));
        for (const QString &variant : {one.toUpper(), one.toLower(), one.toCaseFolded()}) {
            const QString other = MNRealContentSearch::normalized(variant);
            // Only a variant that keeps its length after normalizing and that the caseless matcher
            // calls equal must fold the same; others are skipped.
            if (other.size() != one.size() || !one.contains(other, Qt::CaseInsensitive))
                continue;
            if (MNMessageSearchIndex::folded(one) != MNMessageSearchIndex::folded(other)) {
                ++failures;
                ADD_FAILURE() << "U+" << std::hex << uint(c) << " folds apart from a caseless equal";
            }
        }
    }
}

// The index answers every query but those holding a code point its folded form
// replaces; trigrams only for three code points or more.
TEST_F(MNMessageSearchIndexTest, QueriesTheIndexCannotServeKeepTheScan)
{
    struct Case
    {
        QString query;
        bool served;
        bool trigrams;
    };
    const Case cases[] = {
        {u"a"_s, true, false},
        {u"ab"_s, true, false},
        {u"e\u0301x"_s, true, false},  // three code points, two after NFC
        {u"abc"_s, true, true},
        {u"a\u0000bc"_s, false, false},
        {QString(QChar(0xD800)) + u"abc"_s, false, false},
        {u"ab\uFFFFc"_s, false, false},
        {u"say \"hi\""_s, true, true},
        {u"😀😀😀"_s, true, true},
        {QString(100, u'x') + u"yz"_s, true, true},
    };
    for (const Case &c : cases) {
        const QString needle = MNRealContentSearch::normalized(c.query);
        EXPECT_EQ(MNMessageSearchIndex::canServe(needle), c.served) << c.query.toStdString();
        EXPECT_EQ(MNMessageSearchIndex::matchExpression(needle).has_value(), c.trigrams) << c.query.toStdString();
    }
    // Trigrams are folded, quoted and joined by AND: ŻÓŁĆ folds to żółć, giving żół and ółć.
    EXPECT_EQ(*MNMessageSearchIndex::matchExpression(u"ŻÓŁĆ"_s), QByteArray("\"żół\" AND \"ółć\""));
    // A quote inside a trigram is doubled: a"bc gives a"b and "bc, written "a""b" and """bc".
    EXPECT_EQ(*MNMessageSearchIndex::matchExpression(u"a\"bc"_s), QByteArray("\"a\"\"b\" AND \"\"\"bc\""));
    // Texts keep their length; what no query can hold becomes the separator (an
    // unpaired surrogate is U+FFFD after NFC, for the search's rule too).
    EXPECT_EQ(MNMessageSearchIndex::folded(u"Ab\u0000C"_s + QChar(0xDC00) + u"\uFFFFß"_s),
              u"ab\uFFFFc\uFFFD\uFFFFß"_s);

    {
        MNArchiveFixture fixture(archive());
        fixture.addConversation(u"nul"_s, u"n"_s);
        // A NUL inside stored text becomes a separator, so "before" and "after" are indexed apart.
        fixture.addNode(u"nul"_s, u"1"_s, std::nullopt, u"user"_s,
                        R"({"message":{"content":{"parts":["before\u0000after, ab"]}}})");
        fixture.addConversation(u"lone"_s, u"l"_s);
        fixture.addNode(u"lone"_s, u"1"_s, std::nullopt, u"user"_s,
                        R"({"message":{"content":{"parts":["x\ud800y then \uffff z"]}}})");
    }
    ASSERT_EQ(update(), WriteResult::built);
    expectIndexAgrees({u"after"_s, u"ab"_s, u"b"_s, u"z"_s, u"then"_s, u"y then"_s, u"x"_s});
    // The lone surrogate was stored as U+FFFD, so a query holding U+FFFD is served and finds it.
    expectIndexAgrees(u"x\uFFFDy"_s);
    // Queries the index cannot serve get no answer from it, and find still returns what the scan
    // returns.
    for (const QString &query : {u"e\u0000a"_s, u"x\uFFFF"_s}) {
        EXPECT_FALSE(indexed(query)) << query.toStdString();
        EXPECT_EQ(find(query), scan(query));
    }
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
        // A node without a role is hidden context, and the scan leaves it out.
        fixture.addNode(u"hidden"_s, u"1"_s, std::nullopt, std::nullopt,
                        MNArchiveFixture::partsRecord({u"ukryty kontekst: zażółć quokka"_s}));
        fixture.addConversation(u"textbeside"_s, u"x"_s);
        // The search reads the content's "text" beside its "parts".
        fixture.addNode(u"textbeside"_s, u"1"_s, std::nullopt, u"user"_s,
                        R"({"message":{"content":{"parts":["other"],"text":"Quokka beside the parts"}}})");
        fixture.addConversation(u"broken"_s, u"b"_s);
        // A record that is not JSON gives no text, so its "quokka" is never found.
        fixture.addNode(u"broken"_s, u"1"_s, std::nullopt, u"user"_s, "quokka, not json");
        fixture.addConversation(u"objects"_s, u"o"_s);
        // Parts that are objects or numbers; only the text inside an object is searchable.
        fixture.addNode(u"objects"_s, u"1"_s, std::nullopt, u"tool"_s,
                        R"({"message":{"content":{"parts":[{"text":"w środku Gęśli"},{"image":"x"},7]}}})");
    }
    ASSERT_EQ(update(), WriteResult::built);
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
    // The hidden node's words are found by neither reading.
    EXPECT_TRUE(scan(u"kontekst"_s).isEmpty());
    // Only the text beside parts matches; the hidden and the broken records do not.
    EXPECT_EQ(find(u"quokka"_s), Ids({u"textbeside"_s}));
    // The composed, the upper-case and the decomposed forms match, but the plain form without
    // diacritics does not.
    EXPECT_EQ(find(u"zażółć"_s), Ids({u"c0"_s, u"c1"_s, u"c2"_s}));
}

// Random texts over an alphabet of letters whose case and composition rules
// differ, searched with substrings in changed case and with random queries.
TEST_F(MNMessageSearchIndexTest, IndexSearchEqualsTheScanOnRandomTexts)
{
    const QStringList alphabet = {u"a"_s, u"A"_s, u"ą"_s, u"Ą"_s, u"a\u0328"_s, u"ß"_s, u"ẞ"_s, u"s"_s,
                                  u"S"_s, u"σ"_s, u"ς"_s, u"Σ"_s, u"i"_s, u"I"_s, u"İ"_s, u"ı"_s,
                                  u"ó"_s, u"o\u0301"_s, u"Ó"_s, u" "_s, u"\""_s, u"𐐀"_s, u"𐐨"_s, u"ﬁ"_s};
    // A fixed seed keeps every run's texts and queries the same.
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
                // Lengths run from 8 to 27 items of the alphabet.
                texts.append(randomText(8 + random.bounded(20)));
                fixture.addMessage(id, QString::number(n), std::nullopt, n == 2 ? u"assistant"_s : u"user"_s,
                                   texts.constLast());
            }
        }
        fixture.commit();
    }
    ASSERT_EQ(update(), WriteResult::built);
    for (int q = 0; q < 150; ++q) {
        QString query;
        if (q % 2 == 0) {
            const QString &text = texts.at(random.bounded(int(texts.size())));
            // from stays at least four units short of the end, and the query takes 3 to 6 units
            // from there.
            const int from = random.bounded(int(text.size()) - 4);
            query = text.mid(from, 3 + random.bounded(4));
            query = random.bounded(2) ? query.toUpper() : query.toLower();
        } else {
            query = randomText(3 + random.bounded(3));
        }
        // A cut through a surrogate pair leaves a query only the scan serves.
        if (MNMessageSearchIndex::canServe(MNRealContentSearch::normalized(query)))
            expectIndexAgrees(query);
        else
            EXPECT_EQ(find(query), scan(query));
    }
}

// Many matching conversations: some whose first node holds the query's
// trigrams apart and only a later one the query, hidden nodes, texts beside
// parts.
TEST_F(MNMessageSearchIndexTest, IndexSearchEqualsTheScanOnManyMatches)
{
    {
        MNArchiveFixture fixture(archive());
        fixture.begin();
        for (int c = 0; c < 1500; ++c) {
            const QString id = u"m%1"_s.arg(c, 5, 10, QLatin1Char('0'));
            fixture.addConversation(id, u"m"_s);
            // c % 5 picks five kinds, 300 each: the full text; the trigrams apart in a first node
            // (odd c adds a later node with the query); hidden; text beside parts; unrelated.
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
    ASSERT_EQ(update(), WriteResult::built);
    for (const QString &query : {u"zażółć"_s, u"ŻÓŁĆ"_s, u"the"_s, u"apart"_s, u"gęślą jaźń 1"_s})
        expectIndexAgrees(query);
    // 750 matches: the 300 full texts, the 150 odd kind-one conversations, and the 300 texts
    // beside parts. Hidden nodes do not count.
    EXPECT_EQ(find(u"żółć"_s).size(), 300 + 150 + 300);
}

TEST_F(MNMessageSearchIndexTest, IsPrivateAndLeavesNoTemporaryFiles)
{
    {
        MNArchiveFixture fixture(archive());
        fixture.addConversation(u"a"_s, u"a"_s);
        fixture.addMessage(u"a"_s, u"1"_s, std::nullopt, u"user"_s, u"hello there"_s);
    }
    // A leftover temporary file from a crashed build must be removed by the next build.
    QFile::copy(archive(), index() + u".0123.tmp"_s);  // a crashed build's leftover
    ASSERT_EQ(update(), WriteResult::built);
    EXPECT_EQ(MNFileSafety::inspect(index()).permissions, 0600u);
    EXPECT_EQ(MNFileSafety::inspect(MNMessageSearchIndex::checkPathFor(archive())).permissions, 0600u);
    EXPECT_EQ(QDir(data()).entryList(QDir::Files),
              QStringList({u"managed_messages.sqlite"_s, u"message_search_index.check"_s,
                           u"message_search_index.sqlite"_s}));
    qsizetype read = -1;
    // The index is already current, so the writer reads no conversation.
    EXPECT_EQ(update(&read), WriteResult::alreadyCurrent);
    EXPECT_EQ(read, 0);
}

// Each change of the archive's content leaves the index stale; the update that
// follows reads again only the conversations that changed, and the index then
// answers as the scan does.
TEST_F(MNMessageSearchIndexTest, AfterAnyChangeOnlyTheChangedConversationsAreReadAgain)
{
    {
        MNArchiveFixture fixture(archive());
        fixture.begin();
        for (int i = 0; i < 50; ++i) {
            const QString id = u"c%1"_s.arg(i, 2, 10, QLatin1Char('0'));
            fixture.addConversation(id, u"Title %1"_s.arg(i));
            fixture.addMessage(id, u"1"_s, std::nullopt, u"user"_s, u"first quokka %1"_s.arg(i));
            fixture.addMessage(id, u"2"_s, u"1"_s, u"assistant"_s, u"an answer"_s);
        }
        fixture.commit();
    }
    qsizetype read = 0;
    ASSERT_EQ(update(&read), WriteResult::built);
    // A first build reads all 50 conversations.
    EXPECT_EQ(read, 50);
    const QStringList queries = {u"quokka"_s, u"wombat"_s, u"answer"_s, u"quokka 1"_s, u"an"_s};
    expectIndexAgrees(queries);

    MNSqliteConnection db = MNSqliteConnection::open(QFile::encodeName(archive()), SQLITE_OPEN_READWRITE);
    // Applies one change, checks that the index is stale and gives no answer, then that the update
    // reads expectedRead conversations and agrees with the scan again.
    const auto updatedAfter = [&](const QByteArray &change, qsizetype expectedRead) {
        ASSERT_TRUE(db.exec(change)) << change.constData();
        EXPECT_FALSE(MNMessageSearchIndex::isCurrent(archive())) << change.constData();
        EXPECT_FALSE(indexed(u"quokka"_s)) << change.constData();
        EXPECT_EQ(update(&read), WriteResult::updated) << change.constData();
        EXPECT_EQ(read, expectedRead) << change.constData();
        EXPECT_TRUE(MNMessageSearchIndex::isCurrent(archive())) << change.constData();
        expectIndexAgrees(queries);
    };

    // A registry row alone does not touch the content.
    ASSERT_TRUE(db.exec("INSERT INTO deleted_threads(thread_id, removed_nodes) VALUES ('gone', 0)"));
    // A row in the deletion registry alone leaves the index current.
    EXPECT_TRUE(MNMessageSearchIndex::isCurrent(archive()));

    updatedAfter(R"(UPDATE nodes SET raw_json = '{"message":{"content":{"parts":["now a wombat"]}}}')"
                 " WHERE conversation_id = 'c07' AND id = '1'",
                 1);
    EXPECT_EQ(find(u"wombat"_s), Ids({u"c07"_s}));
    // A title change also marks the conversation changed: two are read again.
    updatedAfter("UPDATE conversations SET title = 'renamed' WHERE id IN ('c01', 'c02')", 2);
    updatedAfter("INSERT INTO conversations(id, provider, title) VALUES ('new', 'claude', 'n');"
                 R"(INSERT INTO nodes(conversation_id, id, role, source_index, raw_json) VALUES ('new', '1', 'user', 0,)"
                 R"( '{"message":{"content":{"parts":["a new quokka"]}}}'))",
                 1);
    EXPECT_TRUE(find(u"quokka"_s).contains(u"new"_s));

    // A conversation of more texts than one block holds, matched past its first
    // block, then grown past the blocks it owns, so it moves to new numbers.
    const auto messages = [](const char *conversation, int from, int to) {
        // Builds one INSERT per node, "long talk i" for i in [from, to), with each source_index
        // equal to i.
        QByteArray sql;
        for (int i = from; i < to; ++i)
            sql += "INSERT INTO nodes(conversation_id, id, role, source_index, raw_json) VALUES ('"
                + QByteArray(conversation) + "', 'n" + QByteArray::number(i) + "', 'user', "
                + QByteArray::number(i) + R"(, '{"message":{"content":{"parts":["long talk )"
                + QByteArray::number(i) + R"("]}}}');)";
        return sql;
    };
    updatedAfter("BEGIN; INSERT INTO conversations(id, provider, title) VALUES ('long', 'claude', 'l');"
                     + messages("long", 0, 300) + "COMMIT",
                 1);
    EXPECT_EQ(find(u"long talk 299"_s), Ids({u"long"_s}));
    // "talk 29" matches talk 29 and talk 290 to 299, all in the one conversation.
    EXPECT_EQ(find(u"talk 29"_s), Ids({u"long"_s}));
    // 300 more nodes and a new title in one transaction: still one conversation read again.
    updatedAfter("BEGIN;" + messages("long", 300, 600) + "UPDATE conversations SET title = 'longer' WHERE id = 'long';"
                     + "COMMIT",
                 1);
    EXPECT_EQ(find(u"long talk 599"_s), Ids({u"long"_s}));
    expectIndexAgrees({u"long talk 1"_s, u"talk"_s, u"k 5"_s, u"59"_s});
    db.close();

    // A permanent delete through the program's own engine.
    ASSERT_TRUE(MNPermanentDeleteEngine::purge({u"c03"_s, u"new"_s}, true, archive()));
    EXPECT_FALSE(MNMessageSearchIndex::isCurrent(archive()));
    EXPECT_FALSE(find(u"quokka"_s).contains(u"c03"_s));
    EXPECT_EQ(update(&read), WriteResult::updated);
    // The writer counts both purged conversations as read again.
    EXPECT_EQ(read, 2);
    expectIndexAgrees(queries);
    // 48: the 50 first quokkas, less c07 now a wombat, plus "new", less c03 and "new" purged.
    EXPECT_EQ(find(u"quokka"_s).size(), 48);

    // What the updates left answers every query as a new build does.
    const QString rebuilt = m_temp.path() + u"/copy/managed_messages.sqlite"_s;
    ASSERT_TRUE(QDir().mkpath(m_temp.path() + u"/copy"_s));
    ASSERT_TRUE(QFile::copy(archive(), rebuilt));
    ASSERT_EQ(MNMessageSearchIndexWriter::update(rebuilt), WriteResult::built);
    for (const QString &query : {u"quo"_s, u"uokka 4"_s, u"renam"_s, u"wom"_s, u"a"_s, u"talk 5"_s, u"599"_s}) {
        MNSqliteConnection copy = MNSqliteConnection::openQueryOnly(rebuilt);
        ASSERT_TRUE(copy.exec("BEGIN"));
        // The index left by all the updates must answer each query as a fresh build of a copy
        // does.
        EXPECT_EQ(indexed(query),
                  std::optional<Ids>(MNMessageSearchIndex::find(copy, rebuilt, query).conversationIds))
            << query.toStdString();
    }
}

// An archive from before conversation versions: every change needs a new build,
// until the importer's schema has given the archive its versions.
TEST_F(MNMessageSearchIndexTest, AnArchiveWithoutVersionsIsBuiltAgainAfterEachChange)
{
    {
        MNArchiveFixture fixture(archive());
        for (const QString &id : {u"a"_s, u"b"_s}) {
            fixture.addConversation(id, id);
            fixture.addMessage(id, u"1"_s, std::nullopt, u"user"_s, u"an old quokka"_s);
        }
        // Without these triggers and table the archive has no conversation versions, so the writer
        // cannot tell what changed.
        fixture.exec("DROP TRIGGER conversation_version_on_insert; DROP TRIGGER conversation_version_on_update;"
                     " DROP TRIGGER conversation_version_on_delete; DROP TRIGGER conversation_version_on_node_update;"
                     " DROP TABLE conversation_versions");
    }
    qsizetype read = 0;
    ASSERT_EQ(update(&read), WriteResult::built);
    MNSqliteConnection db = MNSqliteConnection::open(QFile::encodeName(archive()), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db.exec("UPDATE conversations SET title = 'x' WHERE id = 'a'"));
    EXPECT_EQ(update(&read), WriteResult::built);
    // A rebuild reads both conversations again.
    EXPECT_EQ(read, 2);
    expectIndexAgrees(u"quokka"_s);

    // The next import runs the schema again: versions from then on.
    ASSERT_TRUE(db.exec(MNArchiveFixture::schema(u"managed_messages.sql"_s)));
    ASSERT_TRUE(db.exec("UPDATE conversations SET title = 'y' WHERE id = 'a'"));
    // The first update after the versions return still builds, because no versions were recorded
    // before then; the next update reads only b.
    EXPECT_EQ(update(&read), WriteResult::built);
    ASSERT_TRUE(db.exec("UPDATE conversations SET title = 'z' WHERE id = 'b'"));
    EXPECT_EQ(update(&read), WriteResult::updated);
    EXPECT_EQ(read, 1);
    expectIndexAgrees(u"quokka"_s);
}

// 6,000 conversations, 2,000 of them with "quokka": the index file damaged
// past its first pages, which SQLite opens and reads from as before. The
// search answers as the scan does, and the update that follows checks the
// file, finds the damage and builds the index again.
TEST_F(MNMessageSearchIndexTest, AnIndexDamagedPastItsFirstPagesIsNotTrustedAndIsBuiltAgain)
{
    {
        MNArchiveFixture fixture(archive());
        fixture.begin();
        for (int i = 0; i < 6000; ++i) {
            const QString id = u"c%1"_s.arg(i, 4, 10, QLatin1Char('0'));
            fixture.addConversation(id, u"Conversation %1"_s.arg(i));
            fixture.addMessage(id, u"1"_s, std::nullopt, u"user"_s, u"a question about gardens, number %1"_s.arg(i));
            fixture.addMessage(id, u"2"_s, u"1"_s, u"assistant"_s,
                               i % 3 ? u"some plants grow well in shade"_s : u"a quokka lives on Rottnest"_s);
        }
        fixture.commit();
    }
    ASSERT_EQ(update(), WriteResult::built);
    const Ids expected = scan(u"quokka"_s);
    // i % 3 == 0 gives 2000 of 6000.
    ASSERT_EQ(expected.size(), 2000);
    expectIndexAgrees(u"quokka"_s);

    MNSearchIndexDamage::zeroLastThird(index());
    {
        // What the damaged file answers when asked directly, trust aside.
        MNSqliteConnection damaged = MNSqliteConnection::openQueryOnly(index());
        // The damaged file still answers its own state query: SQLite alone reports nothing wrong.
        MNSqliteStatement state = damaged.prepare("SELECT format, complete FROM index_state");
        ASSERT_TRUE(state.isValid());
        EXPECT_EQ(state.step(), SQLITE_ROW);
    }
    // The file is no longer trusted, so find falls back to the scan with the same 2000 ids.
    EXPECT_FALSE(MNMessageSearchIndex::isTrusted(archive()));
    EXPECT_FALSE(indexed(u"quokka"_s));
    EXPECT_EQ(find(u"quokka"_s), expected);

    qsizetype read = 0;
    EXPECT_EQ(update(&read), WriteResult::built);
    // A fresh build reads all 6000 conversations.
    EXPECT_EQ(read, 6000);
    EXPECT_TRUE(MNMessageSearchIndex::isCurrent(archive()));
    expectIndexAgrees(u"quokka"_s);
}

// Damage SQLite does report, met by a search while the check record still
// vouches for the file (as after damage that leaves a file's times alone): the
// search answers by the scan, and the index is checked and built again.
TEST_F(MNMessageSearchIndexTest, AReadThatFailsPartWayAnswersByTheScanAndTheIndexIsBuiltAgain)
{
    addGardens();
    ASSERT_EQ(update(), WriteResult::built);
    const Ids expected = scan(u"quokka"_s);
    ASSERT_EQ(expected.size(), 58);
    MNSearchIndexDamage::breakStoredTexts(index());
    // Makes the check record vouch for the broken file, so the index is trusted until a read
    // fails.
    MNSearchIndexDamage::vouchFor(archive());
    ASSERT_TRUE(MNMessageSearchIndex::isTrusted(archive()));

    EXPECT_EQ(find(u"quokka"_s), expected);
    // The failed read leads to a check and a rebuild; waiting for the indexer to go idle lets the
    // test see the result.
    MNMessageSearchIndexer::waitForIdle();
    EXPECT_TRUE(MNMessageSearchIndex::isCurrent(archive()));
    expectIndexAgrees(u"quokka"_s);
}

TEST_F(MNMessageSearchIndexTest, DamagedMissingOrForeignIndexFilesFallBackToTheScan)
{
    addGardens();
    const Ids expected = scan(u"quokka"_s);
    ASSERT_EQ(expected.size(), 58);
    // Three kinds of damage: the file cut in half, 512 bytes overwritten at each 4096-byte
    // boundary after the first, and the whole file replaced by text.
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
        // Each damage starts from a freshly built index.
        ASSERT_EQ(update(), WriteResult::built);
        {
            QFile file(index());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            how(file);
        }
        EXPECT_FALSE(indexed(u"quokka"_s));
        EXPECT_EQ(find(u"quokka"_s), expected);
        EXPECT_EQ(update(), WriteResult::built);
        expectIndexAgrees(u"quokka"_s);
        // Removes the rebuilt index, so after the loop the index is missing.
        ASSERT_TRUE(QFile::remove(index()));
    }

    // Missing, or present without its check record.
    EXPECT_FALSE(MNMessageSearchIndex::isCurrent(archive()));
    EXPECT_EQ(find(u"quokka"_s), expected);
    ASSERT_EQ(update(), WriteResult::built);
    // Without its check record the index is not trusted and gives no answer until an update has
    // checked it.
    ASSERT_TRUE(QFile::remove(MNMessageSearchIndex::checkPathFor(archive())));
    EXPECT_FALSE(indexed(u"quokka"_s));
    qsizetype read = -1;
    EXPECT_EQ(update(&read), WriteResult::alreadyCurrent);  // checked, found sound, trusted again
    EXPECT_EQ(read, 0);
    expectIndexAgrees(u"quokka"_s);

    // An index of another archive, and a link in place of the file.
    const QString other = m_temp.path() + u"/other/managed_messages.sqlite"_s;
    {
        MNArchiveFixture fixture(other);
        fixture.addConversation(u"x"_s, u"x"_s);
        fixture.addMessage(u"x"_s, u"1"_s, std::nullopt, u"user"_s, u"quokka elsewhere"_s);
    }
    ASSERT_EQ(MNMessageSearchIndexWriter::update(other), WriteResult::built);
    ASSERT_TRUE(QFile::remove(index()));
    ASSERT_TRUE(QFile::copy(MNMessageSearchIndex::pathFor(other), index()));
    ASSERT_TRUE(QFile::remove(MNMessageSearchIndex::checkPathFor(archive())));
    // A matched index and check record of another archive are still not current for this one.
    ASSERT_TRUE(QFile::copy(MNMessageSearchIndex::checkPathFor(other), MNMessageSearchIndex::checkPathFor(archive())));
    EXPECT_FALSE(MNMessageSearchIndex::isCurrent(archive()));
    EXPECT_EQ(find(u"quokka"_s), expected);
    ASSERT_TRUE(QFile::remove(index()));
    ASSERT_TRUE(QFile::link(MNMessageSearchIndex::pathFor(other), index()));
    EXPECT_FALSE(indexed(u"quokka"_s));
    EXPECT_EQ(find(u"quokka"_s), expected);
    // An update replaces the link with an index of this archive.
    EXPECT_EQ(update(), WriteResult::built);
    EXPECT_FALSE(MNFileSafety::inspect(index()).isSymlink);
    expectIndexAgrees(u"quokka"_s);
    // The other archive's own search is unaffected by the link being replaced.
    EXPECT_EQ(MNRealContentSearch::find(u"elsewhere"_s, other).value(), Ids({u"x"_s}));
}

TEST_F(MNMessageSearchIndexTest, AnArchiveWithoutARevisionIsNeverIndexed)
{
    {
        MNArchiveFixture fixture(archive());
        fixture.addConversation(u"a"_s, u"a"_s);
        fixture.addMessage(u"a"_s, u"1"_s, std::nullopt, u"user"_s, u"an old quokka"_s);
        fixture.exec("DROP TABLE archive_revision");
    }
    // Without archive_revision the writer reports unavailable and creates no index file. The scan
    // still answers.
    EXPECT_EQ(update(), WriteResult::unavailable);
    EXPECT_FALSE(QFile::exists(index()));
    EXPECT_EQ(find(u"quokka"_s), Ids({u"a"_s}));
    // A missing archive is unavailable too.
    EXPECT_EQ(MNMessageSearchIndexWriter::update(data() + u"/missing.sqlite"_s), WriteResult::unavailable);
}

// The real importer, run as the program runs it: each import that writes
// leaves the index stale, the search finds the new conversation at once, and
// the update reads again only what the import changed.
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
    // Runs the importer script with its own interpreter, with XDG_DATA_HOME under the temporary
    // folder, so it writes to archive(). The -B flag keeps Python from writing bytecode and -I
    // isolates it from the user's environment.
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
        // Waits up to 60 seconds; a nonzero exit prints the importer's output.
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString();
    };
    QStringList exported;
    // 20 conversations; the ten with even indexes mention "Quokkach", which "quokk" matches.
    for (int i = 0; i < 20; ++i)
        exported << conversation(u"c-%1"_s.arg(i), i % 2 ? u"zwykła wiadomość"_s : u"wiadomość o Quokkach"_s);
    import(exported);
    ASSERT_EQ(update(), WriteResult::built);
    expectIndexAgrees(u"quokk"_s);

    exported << conversation(u"c-new"_s, u"druga, też QUOKKA"_s);
    // One new conversation and one changed text make 12 matches, and the update reads just these
    // two.
    exported[1] = conversation(u"c-1"_s, u"teraz też quokka"_s);
    import(exported);
    EXPECT_FALSE(MNMessageSearchIndex::isCurrent(archive()));
    EXPECT_EQ(find(u"quokk"_s).size(), 12);
    qsizetype read = 0;
    EXPECT_EQ(update(&read), WriteResult::updated);
    EXPECT_EQ(read, 2);
    expectIndexAgrees(u"quokk"_s);

    import(exported);  // nothing new
    // An import that writes nothing leaves the index current.
    EXPECT_TRUE(MNMessageSearchIndex::isCurrent(archive()));
}

} // namespace
