#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

class MNReportJson;

// Strict reader of one object of the connections script's reply. A member that is
// missing or null is absent; a required member that is absent, or any member of
// the wrong JSON type, marks the reader as failed, and the caller then refuses the
// whole record. Integers count only when integral, within 64 bits and not
// Booleans.
class MNConnectionJson
{
public:
    // With `exactNumbers` (the top-level object), integers are decided on the
    // number's own text, so fractions below double precision are refused too.
    explicit MNConnectionJson(const QJsonObject &object, const MNReportJson *exactNumbers = nullptr);

    bool failed() const { return m_failed; }

    std::optional<bool> boolean(QStringView key, bool required = false);
    std::optional<QString> text(QStringView key, bool required = false);
    std::optional<qint64> integer(QStringView key, bool required = false);
    std::optional<QJsonObject> object(QStringView key, bool required = false);
    std::optional<QJsonArray> array(QStringView key, bool required = false);

    // A nested record decoded by T::fromJson(const QJsonObject &).
    template<typename T>
    std::optional<T> record(QStringView key, bool required = false)
    {
        const std::optional<QJsonObject> value = object(key, required);
        if (!value)
            return std::nullopt;
        std::optional<T> decoded = T::fromJson(*value);
        if (!decoded)
            m_failed = true;
        return decoded;
    }

    // A list whose every element must be an object that T::fromJson accepts.
    template<typename T>
    std::optional<QList<T>> records(QStringView key, bool required = false)
    {
        const std::optional<QJsonArray> value = array(key, required);
        if (!value)
            return std::nullopt;
        QList<T> list;
        list.reserve(value->size());
        for (const QJsonValue &element : *value) {
            std::optional<T> decoded = element.isObject() ? T::fromJson(element.toObject())
                                                          : std::nullopt;
            if (!decoded) {
                m_failed = true;
                return std::nullopt;
            }
            list.append(std::move(*decoded));
        }
        return list;
    }

    // The integer a parsed JSON value holds, by the rule above.
    static std::optional<qint64> integerValue(const QJsonValue &value);

private:
    // The member, or absent when it is missing or null (failing when required).
    std::optional<QJsonValue> member(QStringView key, bool required);
    // The member when it has this type; absent, and failing, when it has another.
    std::optional<QJsonValue> typedMember(QStringView key, bool required, QJsonValue::Type type);
    void fail() { m_failed = true; }

    QJsonObject m_object;
    const MNReportJson *m_exactNumbers;
    bool m_failed = false;
};
