#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// One JSON object printed by a script, read strictly.
//
// Integer rule: a member counts as an integer only when its value is a JSON
// number whose text denotes a whole number (after any fraction and exponent are
// applied exactly) within the signed 64-bit range. So 2, 2.0, 2.50e1 (25), 1e18
// and -0 are integers; 2.5, 2.0000000000000001, 1e300 and
// 9223372036854775808 are not; Booleans, texts and null never are. The rule is
// decided on the number's own text because the JSON parser keeps numbers as
// doubles and rounds: 2.0000000000000001 reaches it as exactly 2, and
// 9007199254740993.0 as 9007199254740992, so no test on the parsed value can
// tell a fraction or a lost digit from a whole number.
//
// The members of the top-level object are offered here; MNJsonObjectReader reads
// nested objects and arrays by the same rules. A repeated key takes its last
// value, as the parser does.
class MNReportJson
{
public:
    // Absent unless the whole text is one JSON object (surrounding white space
    // allowed): empty text, an array, a bare value, trailing text or invalid JSON
    // all yield no report.
    static std::optional<MNReportJson> parse(const QByteArray &text);

    // The exact value a JSON number text denotes, when it is a whole number
    // within 64 bits; absent for anything else (also for text that is no JSON
    // number).
    static std::optional<qint64> integralValue(QByteArrayView numberText);

    std::optional<qint64> integer(QStringView key) const;

    // Paths of nested values: the top-level object is the empty path; a member
    // and an array element extend the path of their container.
    static QString memberPath(const QString &objectPath, QStringView key);
    static QString elementPath(const QString &arrayPath, qsizetype index);
    // The integer at `path` by the rule above, `value` being the parsed value
    // found there (a value that is no number is never an integer).
    std::optional<qint64> integerAt(const QString &path, const QJsonValue &value) const;
    std::optional<QString> text(QStringView key) const;
    std::optional<bool> boolean(QStringView key) const;

    // The given counts when every one of them is an integer of 0 or more;
    // absent as soon as one is missing, not an integer or negative.
    std::optional<QMap<QString, qint64>> counts(const QStringList &keys) const;

    const QJsonObject &object() const { return m_object; }

private:
    QJsonObject m_object;
    QHash<QString, QByteArray> m_numberTexts;  // the text of every number, by path
};
