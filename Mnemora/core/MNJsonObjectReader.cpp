/*
 * Reads typed members from one JSON object of a parsed report. It carries the document and a path,
 * so nested readers and integer lookups stay tied to the number texts MNReportJson recorded. Every
 * accessor goes through member, and all but integer also go through typedMember. Any refusal sets
 * m_failed, which stays set for the life of the reader.
 */
#include "core/MNJsonObjectReader.h"

#include <QJsonArray>

MNJsonObjectReader::MNJsonObjectReader(const MNReportJson &document)
    : m_document(document), m_object(document.object())
{
}

MNJsonObjectReader::MNJsonObjectReader(const MNReportJson &document, const QJsonObject &object,
                                       const QString &path)
    : m_document(document), m_object(object), m_path(path)
{
}

std::optional<QJsonValue> MNJsonObjectReader::member(QStringView key, bool required)
{
    const QJsonValue value = m_object.value(key);
    // Null counts as missing, so {"k": null} for a required key fails just like an absent key.
    if (value.isUndefined() || value.isNull()) {
        if (required)
            m_failed = true;
        return std::nullopt;
    }
    return value;
}

std::optional<QJsonValue> MNJsonObjectReader::typedMember(QStringView key, bool required,
                                                          QJsonValue::Type type)
{
    const std::optional<QJsonValue> value = member(key, required);
    // A present value of the wrong type fails the reader even when the member is optional.
    if (value && value->type() != type) {
        m_failed = true;
        return std::nullopt;
    }
    return value;
}

std::optional<bool> MNJsonObjectReader::boolean(QStringView key, bool required)
{
    if (const auto value = typedMember(key, required, QJsonValue::Bool))
        return value->toBool();
    return std::nullopt;
}

std::optional<QString> MNJsonObjectReader::text(QStringView key, bool required)
{
    if (const auto value = typedMember(key, required, QJsonValue::String))
        return value->toString();
    return std::nullopt;
}

std::optional<qint64> MNJsonObjectReader::integer(QStringView key, bool required)
{
    const std::optional<QJsonValue> value = member(key, required);
    if (!value)
        return std::nullopt;
    // The integer is judged from the literal number text at this member's path, not from the
    // parsed double. A Bool or String value is refused inside integerAt.
    const std::optional<qint64> number =
        m_document.integerAt(MNReportJson::memberPath(m_path, key), *value);
    if (!number)
        m_failed = true;
    return number;
}

std::optional<MNJsonObjectReader> MNJsonObjectReader::object(QStringView key, bool required)
{
    if (const auto value = typedMember(key, required, QJsonValue::Object))
        return MNJsonObjectReader(m_document, value->toObject(), MNReportJson::memberPath(m_path, key));
    return std::nullopt;
}

std::optional<QList<MNJsonObjectReader>> MNJsonObjectReader::objects(QStringView key, bool required)
{
    const auto value = typedMember(key, required, QJsonValue::Array);
    if (!value)
        return std::nullopt;
    const QJsonArray array = value->toArray();
    const QString arrayPath = MNReportJson::memberPath(m_path, key);
    QList<MNJsonObjectReader> elements;
    elements.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        // One non-object element refuses the whole array. Each accepted element gets a path such
        // as "5:items[2]" for its own integer lookups.
        if (!element.isObject()) {
            m_failed = true;
            return std::nullopt;
        }
        elements.append(MNJsonObjectReader(m_document, element.toObject(),
                                           MNReportJson::elementPath(arrayPath, i)));
    }
    return elements;
}

std::optional<QMap<QString, qint64>> MNJsonObjectReader::integers(QStringView key, bool required)
{
    std::optional<MNJsonObjectReader> map = object(key, required);
    if (!map)
        return std::nullopt;
    QMap<QString, qint64> values;
    for (const QString &name : map->keys()) {
        const std::optional<qint64> number = map->integer(name, true);
        // A failing member marks the nested reader, and the failure is copied to this reader so
        // the caller sees it.
        if (!number) {
            m_failed = true;
            return std::nullopt;
        }
        values.insert(name, *number);
    }
    return values;
}
