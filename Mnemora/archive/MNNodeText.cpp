/*
 * Turns one node record into the texts the archive shows and searches. parseRecord accepts only a
 * record that parses as a JSON object; displayText and searchTexts then walk record, its "message"
 * object and that object's "content" object, and both read the "parts" array through partTexts.
 */
#include "archive/MNNodeText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

using namespace Qt::StringLiterals;

const QString MNNodeText::fallback = u"[Treść nietekstowa lub niedostępna w podglądzie]"_s;

namespace {

// A member that exists but is not an object counts as absent, so "message": null gives nullopt.
std::optional<QJsonObject> member(const QJsonObject &object, QLatin1StringView name)
{
    const QJsonValue value = object.value(name);
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

} // namespace

std::optional<QJsonObject> MNNodeText::parseRecord(QByteArrayView rawJson)
{
    QJsonParseError parseError;
    // fromRawData wraps the bytes without copying, so rawJson must stay alive through the parse.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(rawJson.data(), rawJson.size()), &parseError);
    // Valid JSON that is not an object, such as an array, is rejected like a parse error.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QStringList MNNodeText::partTexts(const QJsonObject &content)
{
    QStringList texts;
    const QJsonValue parts = content.value("parts"_L1);
    if (!parts.isArray())
        return texts;
    const QJsonArray array = parts.toArray();
    // Other elements are skipped: ["a", {"text":"b"}, 3, {"text":1}] gives ["a", "b"].
    for (const QJsonValue part : array) {
        if (part.isString()) {
            texts.append(part.toString());
        } else if (part.isObject()) {
            const QJsonValue text = part.toObject().value("text"_L1);
            if (text.isString())
                texts.append(text.toString());
        }
    }
    return texts;
}

std::optional<QString> MNNodeText::displayText(const QJsonObject &record)
{
    const std::optional<QJsonObject> message = member(record, "message"_L1);
    if (!message)
        return std::nullopt;
    const std::optional<QJsonObject> content = member(*message, "content"_L1);
    if (!content)
        return fallback;
    const QStringList parts = partTexts(*content);
    // Part texts win over the content's "text": parts ["a","b"] give "a\nb" even when "text" is
    // set.
    if (!parts.isEmpty())
        return parts.join(QLatin1Char('\n'));
    const QJsonValue text = content->value("text"_L1);
    if (text.isString())
        return text.toString();
    return fallback;
}

QStringList MNNodeText::searchTexts(const QJsonObject &record)
{
    const std::optional<QJsonObject> message = member(record, "message"_L1);
    if (!message)
        return {};
    const std::optional<QJsonObject> content = member(*message, "content"_L1);
    if (!content)
        return {};
    // Unlike displayText, both sources are kept, the part texts first and the content's "text"
    // last.
    QStringList texts = partTexts(*content);
    const QJsonValue text = content->value("text"_L1);
    if (text.isString())
        texts.append(text.toString());
    return texts;
}
