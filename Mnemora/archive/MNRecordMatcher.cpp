/*
 * Decides whether one stored node record matches the search. MNNodeRecordScanner reads the texts
 * straight from the raw bytes, and Qt's JSON parser is used only for a record the scanner marks
 * uncertain. Both routes apply the same rule through MNTextMatcher.
 */
#include "archive/MNRecordMatcher.h"

#include "archive/MNNodeRecordScanner.h"
#include "archive/MNNodeText.h"
#include "archive/MNTextMatcher.h"

#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <optional>

bool MNRecordMatcher::matches(QByteArrayView rawJson, const MNTextMatcher &matcher, MNNodeRecordScanner &scanner)
{
    // A NULL record matches nothing and is never scanned.
    if (rawJson.isNull())
        return false;
    switch (scanner.scan(rawJson)) {
    case MNNodeRecordScanner::Result::noMessage:
    case MNNodeRecordScanner::Result::noContent:
        // A record without a message or without content matches nothing, and no parse is needed to
        // know it.
        return false;
    case MNNodeRecordScanner::Result::content: {
        const QList<MNNodeRecordScanner::Text> &parts = scanner.partTexts();
        // Any matching part is enough. Only when no part matches is the content's own text tried.
        if (std::any_of(parts.cbegin(), parts.cend(), [&matcher](const MNNodeRecordScanner::Text &text) {
                return matcher.matches(text.utf8, text.latinOnly);
            }))
            return true;
        const std::optional<MNNodeRecordScanner::Text> &text = scanner.contentText();
        return text && matcher.matches(text->utf8, text->latinOnly);
    }
    case MNNodeRecordScanner::Result::uncertain:
        // An uncertain scan falls through to the parsed route.
        break;
    }
    return matchesParsed(rawJson, matcher);
}

bool MNRecordMatcher::matchesParsed(QByteArrayView rawJson, const MNTextMatcher &matcher)
{
    if (rawJson.isNull())
        return false;
    // A record that does not parse as a JSON object matches nothing.
    const std::optional<QJsonObject> record = MNNodeText::parseRecord(rawJson);
    if (!record)
        return false;
    const QStringList texts = MNNodeText::searchTexts(*record);
    return std::any_of(texts.cbegin(), texts.cend(), [&matcher](const QString &text) { return matcher.matches(text); });
}
