/*
 * Checks the message reader. load returns a conversation's nodes with their shown text in source
 * order. loadOutline returns the same nodes plus their raw records, with the text left to textOf,
 * and loadUnjudgedOutline skips the record checks so that MNNodeRecordJudge can be tested on its
 * own. Results are compared against the shared node-text cases, against MNNodeText's parser, and
 * against SQLite's json_type verdict on each record. Malformed rows, unusable paths and the
 * maxNodes cap are covered too.
 */
#include "archive/MNRealMessageReader.h"

#include "archive/MNNodeRecordJudge.h"
#include "archive/MNNodeText.h"
#include "core/MNSqliteConnection.h"
#include "support/MNArchiveFixture.h"

#include "MNArchiveReaderCases.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using ReadFailure = MNRealMessageReader::Failure;
using Node = MNRealMessageNode;

class MNRealMessageReaderTest : public ::testing::Test
{
protected:
    QString archive() const { return m_temp.path() + u"/data/managed_messages.sqlite"_s; }

    void addNodes(MNArchiveFixture &fixture, const QString &conversation, int count)
    {
        fixture.addConversation(conversation, conversation);
        // A single INSERT builds a chain of nodes n0, n1, … up to count - 1, each parented to the
        // one before, with source_index i and the text "text i". The seed row is unconditional, so
        // a count below 1 still yields n0.
        MNSqliteStatement statement = fixture.db().prepare(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?)"
            " INSERT INTO nodes(conversation_id, id, parent, role, source_index, raw_json)"
            " SELECT ?, 'n' || i, CASE WHEN i = 0 THEN NULL ELSE 'n' || (i - 1) END, 'user', i,"
            " '{\"message\":{\"content\":{\"parts\":[\"text ' || i || '\"]}}}' FROM n");
        statement.bindInt(1, count);
        statement.bindText(2, conversation);
        ASSERT_EQ(statement.step(), SQLITE_DONE);
    }

    QTemporaryDir m_temp;
};

TEST_F(MNRealMessageReaderTest, ExtractsTheShownText)
{
    {
        MNArchiveFixture fixture(archive());
        fixture.addConversation(u"c"_s, u"cases"_s);
        int index = 0;
        for (const MNNodeTextCase &c : nodeTextCases())
            fixture.addNode(u"c"_s, QString::number(index++), std::nullopt, u"assistant"_s, c.rawJson);
    }
    // The nodes come back in the order the cases were added, so node i carries case i's shown
    // text.
    const auto nodes = MNRealMessageReader::load(u"c"_s, archive());
    ASSERT_TRUE(nodes);
    ASSERT_EQ(nodes->size(), nodeTextCases().size());
    for (qsizetype i = 0; i < nodes->size(); ++i) {
        const MNNodeTextCase &c = nodeTextCases().at(i);
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(nodes->at(i).text, c.shown);
    }

    // The sheet's outline read: the same nodes, a text marker where load() has a
    // text, and the same text from the record when it is drawn.
    const auto outline = MNRealMessageReader::loadOutline(u"c"_s, archive());
    ASSERT_TRUE(outline);
    ASSERT_EQ(outline->nodes.size(), nodes->size());
    for (qsizetype i = 0; i < nodes->size(); ++i) {
        SCOPED_TRACE(nodeTextCases().at(i).name.toStdString());
        const MNRealMessageNode &full = nodes->at(i);
        MNRealMessageNode outlined = outline->nodes.at(i);
        EXPECT_EQ(outlined.text.has_value(), full.text.has_value());
        // The outline leaves only a marker. Filling it from the record through textOf must make
        // the node equal to load's node in every field.
        if (outlined.text)
            outlined.text = MNRealMessageReader::textOf(outline->records.at(i));
        EXPECT_EQ(outlined, full);
    }
}

// A drawn card's text from its record, whether the record is read from its
// bytes or by Qt's parser: always what displayText makes of Qt's document.
TEST(MNRealMessageReaderTextTest, TextOfARecordIsTheParsersText)
{
    QByteArray longPart;
    // The 20,000 repeats build a long part full of JSON escapes, escaped quotes, control escapes
    // and a raw four-byte UTF-8 character.
    for (int i = 0; i < 20000; ++i)
        longPart += "Zaz\\u0307\\u00f3\\u0142\\u0107 \\\"g\\u0119\\u015bl\\u0105\\\" ja\\u017a\\u0144 \\n\\t\\\\ \xF0\x9F\x98\x80 ";
    // The records mix non-string parts, a text field, an exponent, a repeated key, a
    // surrogate-pair escape, wrongly typed members, missing content, a truncated record and
    // non-JSON.
    const QByteArray records[] = {
        R"({"message":{"content":{"parts":[")" + longPart + R"(",{"text":"second"},7,"third"]}}})",
        R"({"message":{"content":{"text":")" + longPart + R"("}}})",
        R"({"message":{"content":{"parts":["a"]},"n":1e5}})",
        R"({"message":{"content":{"parts":["first"],"parts":["second"]}}})",
        R"({"message":{"content":{"parts":["a pair \ud83d\ude00"]}}})",
        R"({"message":{"content":{"parts":[],"text":{"no":"string"}}}})",
        R"({"message":{"content":[]}})",
        R"({"message":{}})",
        R"({"message":{"content":{"parts":["cut off")",
        "not json",
    };
    for (const QByteArray &record : records) {
        const std::optional<QJsonObject> parsed = MNNodeText::parseRecord(record);
        // A record that does not parse, or parses with no display text, yields
        // MNNodeText::fallback.
        const QString expected =
            parsed ? MNNodeText::displayText(*parsed).value_or(MNNodeText::fallback) : MNNodeText::fallback;
        EXPECT_EQ(MNRealMessageReader::textOf(record), expected) << record.left(80).toStdString();
    }
}

TEST_F(MNRealMessageReaderTest, ReadsFieldsInSourceOrder)
{
    {
        MNArchiveFixture fixture(archive());
        fixture.addConversation(u"c"_s, u"t"_s);
        // The nodes are added out of source order (9, 1, 5) and must come back sorted by
        // source_index.
        fixture.addNode(u"c"_s, u"late"_s, u""_s, u""_s, MNArchiveFixture::partsRecord({u"z"_s}), 9);
        fixture.addNode(u"c"_s, u"root"_s, std::nullopt, std::nullopt, MNArchiveFixture::bareRecord(), 1);
        fixture.addNode(u"c"_s, u"mid"_s, u"root"_s, u"User"_s, MNArchiveFixture::partsRecord({u"hi"_s}), 5);
        fixture.addConversation(u"other"_s, u"o"_s);
        fixture.addMessage(u"other"_s, u"x"_s, std::nullopt, u"user"_s, u"elsewhere"_s);
    }
    const auto nodes = MNRealMessageReader::load(u"c"_s, archive());
    ASSERT_TRUE(nodes);
    // A NULL role becomes "unknown", and a record with no text has no text. Empty strings for
    // parent and role stay empty instead of becoming NULL, and "User" keeps its case. The other
    // conversation's node is left out.
    const QList<Node> expected{
        {u"root"_s, std::nullopt, u"unknown"_s, std::nullopt},
        {u"mid"_s, u"root"_s, u"User"_s, u"hi"_s},
        {u"late"_s, u""_s, u""_s, u"z"_s},
    };
    EXPECT_EQ(*nodes, expected);

    // An unknown conversation is an empty list, not a failure.
    const auto none = MNRealMessageReader::load(u"no such conversation"_s, archive());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
}

TEST_F(MNRealMessageReaderTest, OneMalformedNodeFailsTheConversation)
{
    // Each row is a second node next to the sound "ok" node: a NULL id, a NULL record, a JSON
    // array, non-JSON, and a JSON string. Any one of them must fail the whole conversation.
    const char *const rows[] = {
        "(NULL, 'p', 'user', 0, '{}')",
        "('a', NULL, 'user', 0, NULL)",
        "('a', NULL, 'user', 0, '[1, 2]')",
        "('a', NULL, 'user', 0, 'not json')",
        "('a', NULL, 'user', 0, '\"a string\"')",
    };
    for (const char *row : rows) {
        SCOPED_TRACE(row);
        QFile::remove(archive());
        QDir().mkpath(QFileInfo(archive()).absolutePath());
        {
            MNSqliteConnection db = MNSqliteConnection::open(QFile::encodeName(archive()),
                                                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            ASSERT_TRUE(db.exec("CREATE TABLE nodes(id TEXT, parent TEXT, role TEXT, content_type TEXT,"
                                " source_index INTEGER, raw_json TEXT, conversation_id TEXT);"
                                "INSERT INTO nodes VALUES ('ok', NULL, 'user', NULL, 1, '{}', 'c');"));
            ASSERT_TRUE(db.exec(QByteArray("INSERT INTO nodes(id, parent, role, source_index, raw_json)"
                                           " VALUES ") + row));
            // The INSERT above leaves conversation_id NULL, so this puts the bad row into
            // conversation "c" as well.
            ASSERT_TRUE(db.exec("UPDATE nodes SET conversation_id='c'"));
        }
        const auto nodes = MNRealMessageReader::load(u"c"_s, archive());
        ASSERT_FALSE(nodes);
        EXPECT_EQ(nodes.failure(), ReadFailure::invalidDatabase);
        const auto outline = MNRealMessageReader::loadOutline(u"c"_s, archive());
        ASSERT_FALSE(outline);
        EXPECT_EQ(outline.failure(), ReadFailure::invalidDatabase);
    }
}

// Which records the outline accepts, and which of them draw a card, is
// SQLite's verdict (json_type of the record and of its "message"), however the
// record is stored: every case below is put to SQLite directly as well.
TEST_F(MNRealMessageReaderTest, OutlineVerdictIsSqlitesVerdict)
{
    // Whether 150 nested arrays are acceptable is left to SQLite's parser, like every other case.
    QByteArray deep = R"({"message":{"content":{"parts":["x"]}},"deep":)";
    for (int i = 0; i < 150; ++i)
        deep += '[';
    for (int i = 0; i < 150; ++i)
        deep += ']';
    deep += '}';
    enum Storage { asText, asBlob };
    struct Case
    {
        QByteArray name;
        QByteArray record;
        Storage storage = asText;
    };
    QList<Case> cases = {
        {"plain", R"({"message":{"content":{"parts":["a"]}}})"},
        {"no message", R"({"other":1})"},
        {"message not an object", R"({"message":"text"})"},
        {"message null", R"({"message":null})"},
        {"message array", R"({"message":[{"content":{}}]})"},
        {"repeated message, object first", R"({"message":{},"message":1})"},
        {"repeated message, object last", R"({"message":1,"message":{}})"},
        {"escaped member name", R"({"m\u0065ssage":{"content":{}}})"},
        {"nested message only", R"({"x":{"message":{}}})"},
        {"exponent", R"({"message":{"content":{"parts":["a"]},"n":1e5}})"},
        {"invalid UTF-8", "{\"message\":{\"content\":{\"parts\":[\"\xC3\x28\"]}}}"},
        {"deep nesting", deep},
        {"surrounding whitespace", " \t\r\n{\"message\":{}}\n "},
        {"form feed before", "\f{\"message\":{}}"},
        {"trailing garbage", R"({"message":{}} x)"},
        {"cut off", R"({"message":{"content":)"},
        {"NUL after the object", QByteArray("{\"message\":{}}\0tail", 19)},
        {"NUL inside a string", QByteArray("{\"message\":{\"a\":\"x\0y\"}}", 24)},
        {"empty", ""},
        {"array", "[1]"},
        {"number", "5"},
        {"blob holding an object", R"({"message":{"content":{"parts":["a"]}}})", asBlob},
        {"blob holding no message", R"({"a":1})", asBlob},
    };
    for (const MNNodeTextCase &c : nodeTextCases())
        cases.append({c.name.toUtf8(), c.rawJson});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.constData());
        QFile::remove(archive());
        std::optional<bool> expected;  // absent: the conversation fails
        {
            MNArchiveFixture fixture(archive());
            fixture.addConversation(u"c"_s, u"t"_s);
            MNSqliteStatement insert = fixture.db().prepare(
                "INSERT INTO nodes(conversation_id, id, parent, role, source_index, raw_json)"
                " VALUES ('c', 'n', NULL, 'user', 0, ?)");
            // The record is bound with its explicit size, so embedded NULs survive.
            // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns.
            const int bound = c.storage == asBlob
                ? sqlite3_bind_blob(insert.handle(), 1, c.record.constData(), int(c.record.size()), SQLITE_TRANSIENT)
                : sqlite3_bind_text(insert.handle(), 1, c.record.constData(), int(c.record.size()), SQLITE_TRANSIENT);
            ASSERT_EQ(bound, SQLITE_OK);
            ASSERT_EQ(insert.step(), SQLITE_DONE);
            MNSqliteStatement verdict =
                fixture.db().prepare("SELECT json_type(raw_json), json_type(raw_json, '$.message') FROM nodes");
            // Only a record that SQLite types as an object is expected to be accepted. It draws a
            // card only if its "message" is an object too.
            if (verdict.step() == SQLITE_ROW && verdict.utf8(0) == "object")
                expected = verdict.utf8(1) == "object";
        }
        // Read without judging, then judged record by record: the same verdict.
        const auto unjudged = MNRealMessageReader::loadUnjudgedOutline(u"c"_s, archive());
        ASSERT_TRUE(unjudged);
        ASSERT_EQ(unjudged->nodes.size(), 1);
        // The unjudged outline never carries a text marker; judging is done separately just below.
        EXPECT_FALSE(unjudged->nodes.first().text);
        const MNNodeRecordJudge::Verdict verdict =
            MNNodeRecordJudge().judge(unjudged->records.at(0), unjudged->records.storedAsBlob(0));
        // Soundness must agree with SQLite's object verdict on the record, and the message verdict
        // with its verdict on "message".
        EXPECT_EQ(MNNodeRecordJudge::isSound(verdict), expected.has_value());
        EXPECT_EQ(verdict == MNNodeRecordJudge::Verdict::message, expected.value_or(false));

        const auto outline = MNRealMessageReader::loadOutline(u"c"_s, archive());
        // The outline loads exactly when the record is sound.
        ASSERT_EQ(outline.hasValue(), expected.has_value());
        if (!outline) {
            EXPECT_EQ(outline.failure(), ReadFailure::invalidDatabase);
            continue;
        }
        ASSERT_EQ(outline->nodes.size(), 1);
        EXPECT_EQ(outline->nodes.first().text.has_value(), *expected);
        // Accepted records come back byte for byte, with whitespace, NULs and blob storage
        // unchanged.
        EXPECT_EQ(outline->records.at(0), QByteArrayView(c.record));
    }
}

TEST_F(MNRealMessageReaderTest, UnusablePaths)
{
    for (MNArchivePathCase kind : archivePathCases()) {
        SCOPED_TRACE(arrangeArchivePath(kind, archive(), m_temp.path() + u"/real.sqlite"_s));
        const auto nodes = MNRealMessageReader::load(u"mn:claude:0b6f"_s, archive());
        ASSERT_FALSE(nodes);
        EXPECT_EQ(nodes.failure(),
                  kind == MNArchivePathCase::notADatabase ? ReadFailure::invalidDatabase : ReadFailure::unavailable);
    }
    // The second file the helper leaves behind loads, so the failures above came from the path at
    // archive() alone.
    EXPECT_TRUE(MNRealMessageReader::load(u"mn:claude:0b6f"_s, m_temp.path() + u"/real.sqlite"_s));
}

TEST_F(MNRealMessageReaderTest, NodeCap)
{
    {
        MNArchiveFixture fixture(archive());
        // One conversation sits exactly at maxNodes and the other is one node over.
        addNodes(fixture, u"full"_s, MNRealMessageReader::maxNodes);
        addNodes(fixture, u"over"_s, MNRealMessageReader::maxNodes + 1);
    }
    const auto full = MNRealMessageReader::load(u"full"_s, archive());
    ASSERT_TRUE(full);
    // maxNodes is 10,000 nodes, and the last node of the full chain is n9999.
    EXPECT_EQ(full->size(), 10000);
    EXPECT_EQ(full->last().text, u"text 9999"_s);

    const auto over = MNRealMessageReader::load(u"over"_s, archive());
    ASSERT_FALSE(over);
    // One node over the cap fails the conversation instead of truncating it.
    EXPECT_EQ(over.failure(), ReadFailure::tooManyNodes);
}

} // namespace
