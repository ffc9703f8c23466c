/*
 * Checks MNNodeRecordScanner against Qt's JSON parser and MNNodeText, which serve as the reference
 * reading of a node record. byQt turns a record into the outcome and texts the scanner should
 * report, and expectAgreement runs one scan, then reads partTexts and contentText from that same
 * scan and compares them whenever the scanner commits to an answer. The tests feed it the shared
 * node-text cases, ordinary records, unusual records that must stay uncertain, and thousands of
 * randomly damaged records.
 */
#include "archive/MNNodeRecordScanner.h"

#include "archive/MNNodeText.h"

#include "MNArchiveReaderCases.h"

#include <QJsonValue>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Result = MNNodeRecordScanner::Result;

// What Qt's parser and MNNodeText make of a record, in the scanner's terms.
struct Reading
{
    // False when Qt refuses the record; the other fields then keep their defaults.
    bool parsed = false;
    Result result = Result::uncertain;
    // Filled only for Result::content; text stays empty unless content has a string "text" field.
    QStringList parts;
    std::optional<QString> text;
};

// The checks run in the order the outcomes nest: no object "message" gives noMessage, no object
// "content" inside it gives noContent, and otherwise content. For example {"message":"a string"}
// and {"text":"no message"} both give noMessage, since a missing key is not an object either.
Reading byQt(const QByteArray &record)
{
    Reading reading;
    const std::optional<QJsonObject> object = MNNodeText::parseRecord(record);
    if (!object)
        return reading;
    reading.parsed = true;
    const QJsonValue message = object->value("message"_L1);
    if (!message.isObject()) {
        reading.result = Result::noMessage;
        return reading;
    }
    const QJsonValue content = message.toObject().value("content"_L1);
    if (!content.isObject()) {
        reading.result = Result::noContent;
        return reading;
    }
    reading.result = Result::content;
    reading.parts = MNNodeText::partTexts(content.toObject());
    const QJsonValue text = content.toObject().value("text"_L1);
    if (text.isString())
        reading.text = text.toString();
    return reading;
}

// Tests UTF-16 code units, so an emoji's surrogate units (0xD800 and up) make it false, while "ż"
// (U+017C) stays true; an empty string gives true.
bool latinOnly(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; });
}

// When the scanner is certain, it says what Qt says: the same outcome, the same
// texts, and latinOnly exactly when every code point is below U+0300.
void expectAgreement(MNNodeRecordScanner &scanner, const QByteArray &record, bool mustBeCertain)
{
    // The scanner is reused across records, so its accessors below must describe this scan only.
    const Result result = scanner.scan(record);
    // An uncertain answer is always allowed unless the caller demands certainty; nothing is
    // compared then.
    if (result == Result::uncertain) {
        EXPECT_FALSE(mustBeCertain) << "uncertain about " << record.toStdString();
        return;
    }
    const Reading expected = byQt(record);
    // Being certain about a record Qt cannot parse is a failure in itself, and the ASSERT stops
    // before byQt's defaults are compared.
    ASSERT_TRUE(expected.parsed) << "certain about a record Qt refuses: " << record.toStdString();
    ASSERT_EQ(result, expected.result) << record.toStdString();
    // noMessage and noContent carry no texts, so matching outcomes is all there is to check.
    if (result != Result::content)
        return;
    QStringList parts;
    // Each part's UTF-8 is decoded and its latinOnly flag is checked against the decoded text, so
    // both the bytes and the flag must match Qt.
    for (const MNNodeRecordScanner::Text &text : scanner.partTexts()) {
        parts.append(QString::fromUtf8(text.utf8));
        EXPECT_EQ(text.latinOnly, latinOnly(parts.constLast())) << record.toStdString();
    }
    EXPECT_EQ(parts, expected.parts) << record.toStdString();
    // A string "text" field must be reported exactly when Qt finds one; a non-string such as 7
    // counts as absent.
    ASSERT_EQ(scanner.contentText().has_value(), expected.text.has_value()) << record.toStdString();
    if (expected.text) {
        EXPECT_EQ(QString::fromUtf8(scanner.contentText()->utf8), *expected.text) << record.toStdString();
        EXPECT_EQ(scanner.contentText()->latinOnly, latinOnly(*expected.text)) << record.toStdString();
    }
}

// Every shared case must get a certain answer, not just a consistent one.
TEST(MNNodeRecordScannerTest, AgreesWithTheNodeTextCases)
{
    MNNodeRecordScanner scanner;
    for (const MNNodeTextCase &c : nodeTextCases()) {
        SCOPED_TRACE(c.name.toStdString());
        expectAgreement(scanner, c.rawJson, true);
    }
}

// Records the importer writes and others a reader may meet: the scanner reads
// them itself, and gives Qt's texts.
TEST(MNNodeRecordScannerTest, ReadsOrdinaryRecordsItself)
{
    // These cover escapes, objects and nested arrays among parts, a non-array "parts", a
    // non-string "text", copies of message nested under another key, and large or odd numbers;
    // each must get a certain answer.
    const QByteArray records[] = {
        R"({"id":"n1","message":{"id":"n1","author":{"role":"user","name":null,"metadata":{}},"create_time":1701234567.123456,"content":{"content_type":"text","parts":["Zażółć gęślą jaźń","line\nbreak \"quoted\" \\ back\/slash \t tab"]},"status":"finished_successfully","weight":1.0,"metadata":{"list":[1,-2,0.5,true,false,null,[],{}]}},"parent":"n0","children":["n2"]})",
        R"(  {"message": {"content": {"text": "caf\u00e9 \u017c\u00f3\u0142\u0107 \u00e9t\u00e9 \u0041\u2603"}}}  )",
        R"({"message":{"content":{"parts":[{"content_type":"image_asset_pointer","asset_pointer":"file-1"},{"text":"après","type":"text"},"","😀 emoji 𐐀"],"text":"also"}}})",
        R"({"message":{"content":{"parts":"not an array","text":7}}})",
        R"({"message":{"content":{"parts":[["nested","array"],{"text":["no"]},{"other":"x"}]}}})",
        R"({"message":{"content":{}},"other":{"message":{"content":{"parts":["inner copies are not the record's"]}}}})",
        R"({"message":{"content":{"parts":["e\u0301 decomposed, ﬁ ligature, Å angstrom"]}}})",
        R"({"message":{"author":{"role":"tool"}}})",
        R"({"message":"a string"})",
        R"({"text":"no message"})",
        R"({})",
        R"({"message":{"content":{"parts":["a","b"],"text":"c"},"content_type":"x"},"message_extra":1})",
        R"({"message":{"content":{"parts":["big numbers 12345678901234567890123 and -0 and 0.000001"]},"n":[12345678901234567890123,-0,0.000001]}})",
    };
    // One scanner serves all records, so texts left over from an earlier record would show up as a
    // mismatch.
    MNNodeRecordScanner scanner;
    for (const QByteArray &record : records)
        expectAgreement(scanner, record, true);
}

// Where Qt might decide otherwise, or the record is not JSON, the scanner leaves
// the decision to Qt.
TEST(MNNodeRecordScannerTest, LeavesUnusualRecordsToQt)
{
    // Empty input, non-objects, trailing data or commas, a byte order mark, duplicate keys,
    // escaped key names, exponents and huge numbers, NUL and surrogate escapes, raw control bytes,
    // invalid UTF-8, noncharacters, a trailing zero byte, misspelled literals, single quotes and
    // deep nesting.
    const QByteArray records[] = {
        "",
        "not json",
        R"(["an","array"])",
        R"({"message":{"content":{"parts":["cut off")",
        R"({"message":{"content":{"parts":["a"]}}} trailing)",
        R"({"message":{"content":{"parts":["a"],}}})",
        R"({"message":{"content":{"parts":["a"]}},})",
        "\xEF\xBB\xBF{\"message\":{\"content\":{\"parts\":[\"bom\"]}}}",
        R"({"message":{"content":{"parts":["a"]}},"message":{"content":{"parts":["b"]}}})",
        R"({"message":{"content":{"parts":["a"]},"content":{"parts":["b"]}}})",
        R"({"message":{"content":{"parts":["a"],"parts":["b"]}}})",
        R"({"message":{"content":{"text":"a","text":"b"}}})",
        R"({"message":{"content":{"parts":[{"text":"a","text":"b"}]}}})",
        R"({"mess\u0061ge":{"content":{"parts":["escaped name"]}}})",
        R"({"message":{"cont\u0065nt":{"parts":["escaped name"]}}})",
        R"({"message":{"content":{"parts":["an exponent"]}},"n":1e5})",
        R"({"message":{"content":{"parts":["a huge number"]}},"n":1E400})",
        R"({"message":{"content":{"parts":["leading zero"]}},"n":01})",
        R"({"message":{"content":{"parts":["bare minus"]}},"n":-})",
        R"({"message":{"content":{"parts":["bare point"]}},"n":1.})",
        R"({"message":{"content":{"parts":["a NUL \u0000 escape"]}}})",
        R"({"message":{"content":{"parts":["a pair \ud83d\ude00"]}}})",
        R"({"message":{"content":{"parts":["a lone \udc00"]}}})",
        R"({"message":{"content":{"parts":["bad escape \x"]}}})",
        R"({"message":{"content":{"parts":["short \u12"]}}})",
        "{\"message\":{\"content\":{\"parts\":[\"raw\ttab\"]}}}",
        "{\"message\":{\"content\":{\"parts\":[\"bad \xC3\x28 utf-8\"]}}}",
        "{\"message\":{\"content\":{\"parts\":[\"overlong \xC0\xAF\"]}}}",
        "{\"message\":{\"content\":{\"parts\":[\"surrogate \xED\xA0\x80\"]}}}",
        "{\"message\":{\"content\":{\"parts\":[\"beyond \xF4\x90\x80\x80\"]}}}",
        "{\"message\":{\"content\":{\"parts\":[\"noncharacter \xEF\xBF\xBE\"]}}}",
        "{\"message\":{\"content\":{\"parts\":[\"noncharacter \xEF\xB7\x90\"]}}}",
        "{\"message\":{\"content\":{\"parts\":[\"cut \xE2\x82\"]}}}",
        QByteArray("{\"message\":{\"content\":{\"parts\":[\"ok\"]}}}") + '\0',
        R"({"message":{"content":{"parts":[tru]}}})",
        R"({"message":{"content":{"parts":[nul]}}})",
        R"({'message':{}})",
        QByteArray(200, '[') + QByteArray(200, ']'),
        "{\"message\":{\"content\":{\"parts\":[\"deep\"]}},\"x\":" + QByteArray(150, '[') + QByteArray(150, ']') + "}",
    };
    // Here uncertainty is required, which is stronger than agreement: certainty would pass
    // expectAgreement whenever Qt happens to agree.
    MNNodeRecordScanner scanner;
    for (const QByteArray &record : records)
        EXPECT_EQ(scanner.scan(record), Result::uncertain) << record.toStdString();
}

// Damage of every kind near the texts: wherever the scanner is still certain it
// agrees with Qt.
TEST(MNNodeRecordScannerTest, AgreesWithQtOnDamagedRecords)
{
    // Seeds put texts in parts, in objects inside parts, in content "text" and in decoy "text"
    // keys outside content, so edits land near every place the scanner reads.
    const QByteArray seeds[] = {
        R"({"id":"a","message":{"author":{"role":"user"},"content":{"content_type":"text","parts":["Zażółć gęślą jaźń \"x\" \\ \n","second"],"text":"t\u00e9"},"metadata":{"k":[1,2.5,-3,true,null]}}})",
        R"({"message":{"content":{"parts":[{"text":"a"},{"text":"b","x":{"text":"c"}},"d"]}},"text":"e"})",
        R"({"message":{"content":{"text":"only text, ÀÉÎ € 😀"}},"parent":null})",
    };
    static const char bytes[] = R"({}[]":,\ue0-1.tfnrl5 aZ)"
                                "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x80\xBF\xC0\xFF\x00\x7F\x09";
    // sizeof bytes - 1 drops only the literal's terminating NUL, so a zero byte written inside the
    // literal stays in the pool.
    const QByteArray alphabet(bytes, sizeof bytes - 1);
    // A fixed seed makes every run apply the same damage, so a failure can be reproduced.
    QRandomGenerator random(20261215);
    MNNodeRecordScanner scanner;
    int certain = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray record = seeds[random.bounded(int(std::size(seeds)))];
        // One to three edits per round.
        const int edits = 1 + random.bounded(3);
        // An empty record leaves no position to pick, so editing stops there.
        for (int e = 0; e < edits && !record.isEmpty(); ++e) {
            const int at = random.bounded(int(record.size()));
            const char byte = alphabet.at(random.bounded(int(alphabet.size())));
            // Edits overwrite a byte, insert one, remove one to three bytes, or cut the record at
            // the chosen position.
            switch (random.bounded(4)) {
            case 0: record[at] = byte; break;
            case 1: record.insert(at, byte); break;
            case 2: record.remove(at, 1 + random.bounded(3)); break;
            default: record.truncate(at); break;
            }
        }
        if (scanner.scan(record) != Result::uncertain)
            ++certain;
        // Damaged records may be left uncertain, but a certain answer must still match Qt.
        expectAgreement(scanner, record, false);
        // Stops at the first failing round so one fault does not flood the output with thousands
        // of messages.
        if (HasFailure())
            return;
    }
    // The damage often leaves valid JSON (a changed letter, a dropped digit).
    EXPECT_GT(certain, 1000);
}

} // namespace
