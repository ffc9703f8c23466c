#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// Reads the texts of one node record straight from its bytes, without building
// a JSON document: the same texts MNNodeText gives after Qt's parser, for the
// records whose reading is certain. It checks the whole record against the JSON
// grammar and UTF-8, and answers "uncertain" for everything where Qt's parser
// could decide otherwise or where the two might disagree: invalid JSON of any
// kind, a byte-order mark, numbers with an exponent or of unusual length, deep
// nesting, escapes of NUL or of surrogates, noncharacters, a repeated "message",
// "content", "parts" or "text" member (or an escaped member name) in the objects
// those names are looked up in, records larger than maxRecordSize. The caller
// then parses the record with MNNodeText, which stays the reference.
class MNNodeRecordScanner
{
public:
    enum class Result {
        uncertain,  // let MNNodeText decide
        noMessage,  // a JSON object without a "message" object
        noContent,  // a "message" object without a "content" object
        content,    // a "content" object: texts() holds its texts
    };

    // One text, valid UTF-8 (escapes resolved). latinOnly: every code point is
    // below U+0300, so the text is in NFC as it stands.
    struct Text
    {
        QByteArrayView utf8;
        bool latinOnly = true;
    };

    static constexpr qsizetype maxRecordSize = 64 * 1024 * 1024;

    // The views of texts() point into the record or into the scanner; they stay
    // valid until the next scan() and while the record's bytes live.
    Result scan(QByteArrayView record);

    // After Result::content: the "parts" texts in order (the strings, and the
    // string "text" members of objects), as MNNodeText::partTexts gives them.
    const QList<Text> &partTexts() const { return m_parts; }
    // The content's own "text" member, when it is a string.
    const std::optional<Text> &contentText() const { return m_contentText; }

private:
    class Parser;

    struct Span
    {
        qsizetype offset = 0;
        qsizetype size = 0;
        bool decoded = false;  // in m_decoded rather than in the record
        bool latinOnly = true;
    };

    QByteArray m_decoded;
    QList<Span> m_partSpans;
    std::optional<Span> m_contentSpan;
    QList<Text> m_parts;
    std::optional<Text> m_contentText;
};
