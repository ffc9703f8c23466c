#pragma once

#include "core/MNReportJson.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Strict reader of one object of a parsed reply, at any depth. A member that is
// missing or null is absent; a required member that is absent, or any member of
// the wrong JSON type, marks the reader as failed, and the caller then refuses
// the whole record. Integers follow MNReportJson's rule, decided on the number's
// own text: integral, within 64 bits, never a Boolean or a text. Unknown members
// are ignored.
class MNJsonObjectReader
{
public:
    // The top-level object of a document.
    explicit MNJsonObjectReader(const MNReportJson &document);

    bool failed() const { return m_failed; }
    const QJsonObject &json() const { return m_object; }
    QStringList keys() const { return m_object.keys(); }

    std::optional<bool> boolean(QStringView key, bool required = false);
    std::optional<QString> text(QStringView key, bool required = false);
    std::optional<qint64> integer(QStringView key, bool required = false);
    std::optional<MNJsonObjectReader> object(QStringView key, bool required = false);
    // An array whose every element is an object; one element of another kind fails it.
    std::optional<QList<MNJsonObjectReader>> objects(QStringView key, bool required = false);
    // An object whose every member is an integer.
    std::optional<QMap<QString, qint64>> integers(QStringView key, bool required = false);

    // A list whose every element is an object that T::fromJson(MNJsonObjectReader &)
    // accepts (it returns std::optional<T>); one refused element refuses the list.
    template<typename T>
    std::optional<QList<T>> records(QStringView key, bool required = false)
    {
        std::optional<QList<MNJsonObjectReader>> elements = objects(key, required);
        if (!elements)
            return std::nullopt;
        QList<T> list;
        list.reserve(elements->size());
        for (MNJsonObjectReader &element : *elements) {
            std::optional<T> decoded = T::fromJson(element);
            if (!decoded || element.failed()) {
                m_failed = true;
                return std::nullopt;
            }
            list.append(std::move(*decoded));
        }
        return list;
    }

private:
    MNJsonObjectReader(const MNReportJson &document, const QJsonObject &object, const QString &path);

    // The member, or absent when it is missing or null (failing when required).
    std::optional<QJsonValue> member(QStringView key, bool required);
    std::optional<QJsonValue> typedMember(QStringView key, bool required, QJsonValue::Type type);

    MNReportJson m_document;  // implicitly shared: copies cost nothing
    QJsonObject m_object;
    QString m_path;
    bool m_failed = false;
};
