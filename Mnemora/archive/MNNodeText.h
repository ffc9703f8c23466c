#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The texts of one node record as the importer stores it for every provider:
// {"message": {"content": {"parts": [...], "text": "..."}}}. Shared by the node
// reader and the message search, whose rules differ on purpose: the reader shows
// the "parts" texts and falls back on "text"; the search tests both.
class MNNodeText
{
public:
    // The node's raw_json as one JSON object; absent when it does not parse or is
    // not an object.
    static std::optional<QJsonObject> parseRecord(QByteArrayView rawJson);

    // Shown for a message whose content holds no text.
    static const QString fallback;

    // The text the message sheet shows: absent without a "message" object; the
    // fall-back without a "content" object; the "parts" texts joined by line
    // feeds when there are any (empty strings count); else the content's "text";
    // else the fall-back.
    static std::optional<QString> displayText(const QJsonObject &record);

    // The texts the search tests, in order: each "parts" text, then the content's
    // own "text". Empty when the record has no message or content object.
    static QStringList searchTexts(const QJsonObject &record);

    // The "parts" strings and the "text" strings of "parts" objects, in order.
    static QStringList partTexts(const QJsonObject &content);
};
