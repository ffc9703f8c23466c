/*
 * Reads members of one reply object by key. Each accessor returns absent for a member that is
 * missing or null, and it sets a failure flag that is never cleared when a required member is
 * absent or a member has the wrong type. The typed accessors go through member() and then
 * typedMember(). integer() instead accepts any JSON number and decides whether it is integral
 * either through the exact-number object or through integerValue(), so one bad member fails the
 * whole record.
 */
#include "connections/MNConnectionJson.h"

#include "core/MNReportJson.h"

#include <QVariant>

#include <cmath>

MNConnectionJson::MNConnectionJson(const QJsonObject &object, const MNReportJson *exactNumbers)
    : m_object(object)
    , m_exactNumbers(exactNumbers)
{
}

std::optional<QJsonValue> MNConnectionJson::member(QStringView key, bool required)
{
    const QJsonValue value = m_object.value(key);
    // QJsonObject::value gives Undefined for a missing key; an explicit null is treated the same
    // way.
    if (value.isUndefined() || value.isNull()) {
        if (required)
            fail();
        return std::nullopt;
    }
    return value;
}

std::optional<QJsonValue> MNConnectionJson::typedMember(QStringView key, bool required,
                                                       QJsonValue::Type type)
{
    const std::optional<QJsonValue> value = member(key, required);
    // An absent optional member skips the type check, so leaving out an optional member never
    // fails; a string where a Bool is expected does fail.
    if (value && value->type() != type) {
        fail();
        return std::nullopt;
    }
    return value;
}

std::optional<bool> MNConnectionJson::boolean(QStringView key, bool required)
{
    if (const auto value = typedMember(key, required, QJsonValue::Bool))
        return value->toBool();
    return std::nullopt;
}

std::optional<QString> MNConnectionJson::text(QStringView key, bool required)
{
    if (const auto value = typedMember(key, required, QJsonValue::String))
        return value->toString();
    return std::nullopt;
}

std::optional<QJsonObject> MNConnectionJson::object(QStringView key, bool required)
{
    if (const auto value = typedMember(key, required, QJsonValue::Object))
        return value->toObject();
    return std::nullopt;
}

std::optional<QJsonArray> MNConnectionJson::array(QStringView key, bool required)
{
    if (const auto value = typedMember(key, required, QJsonValue::Array))
        return value->toArray();
    return std::nullopt;
}

std::optional<qint64> MNConnectionJson::integer(QStringView key, bool required)
{
    const std::optional<QJsonValue> value = member(key, required);
    if (!value)
        return std::nullopt;
    // Non-numbers such as "5" or true skip the exact path, and integerValue then rejects them,
    // which fails the reader.
    const std::optional<qint64> number = m_exactNumbers && value->isDouble()
        ? m_exactNumbers->integer(key)
        : integerValue(*value);
    if (!number)
        fail();
    return number;
}

std::optional<qint64> MNConnectionJson::integerValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // The parser keeps a number written without fraction or exponent that fits in
    // 64 bits as an exact integer; everything else arrives as a double.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    constexpr double twoTo63 = 9223372036854775808.0;
    // 2^63 is exact as a double. The lower bound is inclusive because -2^63 fits in qint64, and
    // the upper bound is exclusive because 2^63 does not. For example, 3.0 gives 3, while 2.5 and
    // 1e19 are refused.
    if (!std::isfinite(number) || number != std::trunc(number) || number < -twoTo63
        || number >= twoTo63)
        return std::nullopt;
    return qint64(number);
}
