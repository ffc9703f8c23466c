/*
 * Parses a report's JSON and, alongside Qt's parsed object, keeps the exact text of each number
 * keyed by a path string. This lets integer members be judged on their literal digits instead of
 * on a double. parse first lets QJsonDocument validate the text, then NumberScanner walks the same
 * bytes to fill m_numberTexts; if either refuses, there is no report. integralValue decides
 * whether a number's text is an exact 64-bit integer, and integerAt joins the two by path.
 * integer, text, boolean and counts read top-level members.
 */
#include "core/MNReportJson.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <limits>

namespace {

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isJsonDigit(char c)
{
    return c >= '0' && c <= '9';
}

int jsonHexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Walks text the JSON parser has already accepted, to recover the literal text
// of every number, keyed by its path (MNReportJson::memberPath / elementPath).
// Any surprise makes the walk fail, and the caller then offers no report at all
// rather than guess. The walk keeps its own stack, so nesting depth costs no
// call depth.
class NumberScanner
{
public:
    explicit NumberScanner(const QByteArray &text) : m_text(text) {}

    bool scan(QHash<QString, QByteArray> *numberTexts)
    {
        // A leading three-byte prefix is stepped over, so the opening-brace check below sees the
        // first real character.
        if (m_text.startsWith("\xEF\xBB\xBF"))
            m_pos = 3;
        skipSpace();
        if (peek() != '{')
            return false;

        // One open container: its own path, whether it is an object, and for arrays the index the
        // next element will get.
        struct Frame
        {
            bool isObject;
            QString path;
            qsizetype nextIndex;
        };
        QList<Frame> stack;
        QString valuePath;  // the path of the value about to be read
        for (;;) {
            // One value at valuePath.
            skipSpace();
            const char c = peek();
            if (atEnd())
                return false;
            bool opened = false;
            // An empty container closes right here and counts as a finished value. Only a
            // non-empty one is pushed and continues with its first member or element.
            if (c == '{' || c == '[') {
                ++m_pos;
                skipSpace();
                const bool isObject = c == '{';
                if (!consume(isObject ? '}' : ']')) {
                    stack.append(Frame{isObject, valuePath, 0});
                    opened = true;
                }
            } else if (c == '"') {
                if (!readString(nullptr))
                    return false;
            } else if (atNumberStart()) {
                // Only number values are recorded. Strings are skipped, and words of lowercase
                // letters such as true, false and null are stepped over without checking their
                // spelling, which the parser already did.
                numberTexts->insert(valuePath, readNumberText());
            } else if (c >= 'a' && c <= 'z') {
                while (!atEnd() && peek() >= 'a' && peek() <= 'z')
                    ++m_pos;
            } else {
                return false;
            }

            // Where the next value starts, closing finished containers on the way.
            if (!opened) {
                // After a finished value, each closing bracket pops a frame until a comma is
                // found. When the stack empties, the outermost object is complete and the scan
                // succeeds.
                for (;;) {
                    if (stack.isEmpty())
                        return true;
                    skipSpace();
                    const Frame &top = stack.constLast();
                    if (consume(',')) {
                        ++stack.last().nextIndex;
                        break;
                    }
                    if (!consume(top.isObject ? '}' : ']'))
                        return false;
                    stack.removeLast();
                }
            }
            // Reached only with a frame on the stack: either a container was just opened or a
            // comma was just consumed.
            Frame &top = stack.last();
            if (top.isObject) {
                skipSpace();
                QString key;
                if (!readString(&key))
                    return false;
                skipSpace();
                if (!consume(':'))
                    return false;
                // Example: inside object path "" the key "tunnel" gives the path "6:tunnel", and
                // its third array element would be "6:tunnel[2]".
                valuePath = MNReportJson::memberPath(top.path, key);
            } else {
                valuePath = MNReportJson::elementPath(top.path, top.nextIndex);
            }
        }
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text.at(m_pos); }

    void skipSpace()
    {
        while (!atEnd() && isJsonSpace(peek()))
            ++m_pos;
    }

    bool consume(char c)
    {
        // At the end peek returns '\0', so the atEnd test stops a match on '\0' from succeeding
        // past the text.
        if (peek() != c || atEnd())
            return false;
        ++m_pos;
        return true;
    }

    bool atNumberStart() const { return peek() == '-' || isJsonDigit(peek()); }

    QByteArray readNumberText()
    {
        const qsizetype start = m_pos;
        while (!atEnd()) {
            const char c = peek();
            // The run is taken loosely here; integralValue applies the exact number grammar later.
            if (!(isJsonDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
                break;
            ++m_pos;
        }
        return m_text.mid(start, m_pos - start);
    }

    // Decodes a string, escapes included, so that keys compare equal to the
    // parser's own keys.
    bool readString(QString *out)
    {
        if (!consume('"'))
            return false;
        QByteArray run;
        for (;;) {
            if (atEnd())
                return false;
            const char c = m_text.at(m_pos++);
            if (c == '"')
                break;
            // Plain bytes are collected and converted from UTF-8 together, so multi-byte
            // characters are decoded whole at each escape or at the closing quote.
            if (c != '\\') {
                if (out)
                    run.append(c);
                continue;
            }
            if (atEnd())
                return false;
            const char e = m_text.at(m_pos++);
            char16_t unit = 0;
            switch (e) {
            case '"': unit = u'"'; break;
            case '\\': unit = u'\\'; break;
            case '/': unit = u'/'; break;
            case 'b': unit = u'\b'; break;
            case 'f': unit = u'\f'; break;
            case 'n': unit = u'\n'; break;
            case 'r': unit = u'\r'; break;
            case 't': unit = u'\t'; break;
            case 'u': {
                if (m_pos + 4 > m_text.size())
                    return false;
                int value = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = jsonHexValue(m_text.at(m_pos++));
                    if (h < 0)
                        return false;
                    value = value * 16 + h;
                }
                unit = char16_t(value);
                break;
            }
            default:
                return false;
            }
            if (out) {
                out->append(QString::fromUtf8(run));
                run.clear();
                out->append(QChar(unit));
            }
        }
        if (out)
            out->append(QString::fromUtf8(run));
        return true;
    }

    const QByteArray &m_text;
    qsizetype m_pos = 0;
};

} // namespace

std::optional<MNReportJson> MNReportJson::parse(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Only a valid document whose top level is an object is accepted; the scanner below also
    // requires an object at the top.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;

    MNReportJson report;
    report.m_object = document.object();
    if (!NumberScanner(text).scan(&report.m_numberTexts))
        return std::nullopt;
    return report;
}

std::optional<qint64> MNReportJson::integralValue(QByteArrayView numberText)
{
    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    qsizetype pos = 0;
    const qsizetype size = numberText.size();
    // Example "-1.50e2": negative, digits "150", fractionLength 2, exponent 2.
    const bool negative = pos < size && numberText[pos] == '-';
    if (negative)
        ++pos;

    QByteArray digits;  // integer and fraction digits together
    const qsizetype integerStart = pos;
    while (pos < size && isJsonDigit(numberText[pos]))
        digits.append(numberText[pos++]);
    const qsizetype integerLength = pos - integerStart;
    // A leading zero followed by more digits, as in "01", is refused, and so is a text with no
    // integer digits.
    if (integerLength == 0 || (integerLength > 1 && numberText[integerStart] == '0'))
        return std::nullopt;

    qint64 fractionLength = 0;
    if (pos < size && numberText[pos] == '.') {
        ++pos;
        while (pos < size && isJsonDigit(numberText[pos])) {
            digits.append(numberText[pos++]);
            ++fractionLength;
        }
        if (fractionLength == 0)
            return std::nullopt;
    }

    // The exponent saturates far beyond any digit count a text can hold, which
    // keeps its sign and its comparison with the digit count exact.
    constexpr qint64 exponentCap = qint64(1) << 50;
    qint64 exponent = 0;
    if (pos < size && (numberText[pos] == 'e' || numberText[pos] == 'E')) {
        ++pos;
        bool exponentNegative = false;
        if (pos < size && (numberText[pos] == '+' || numberText[pos] == '-'))
            exponentNegative = numberText[pos++] == '-';
        const qsizetype exponentStart = pos;
        while (pos < size && isJsonDigit(numberText[pos])) {
            // Once the exponent reaches exponentCap, further digits are consumed but not added, so
            // a huge exponent cannot overflow.
            if (exponent < exponentCap)
                exponent = exponent * 10 + (numberText[pos] - '0');
            ++pos;
        }
        if (pos == exponentStart)
            return std::nullopt;
        if (exponentNegative)
            exponent = -exponent;
    }
    if (pos != size)
        return std::nullopt;

    qsizetype first = 0;
    while (first < digits.size() && digits.at(first) == '0')
        ++first;
    if (first == digits.size())
        return 0;  // every digit is zero: the value is 0 whatever the exponent
    qsizetype last = digits.size();
    // Trailing zeros move into the scale. For "-1.50e2" the scale starts at 2 - 2 = 0; dropping
    // the trailing 0 makes last 2 and the scale 1, leaving digits "15" times 10^1.
    qint64 scale = exponent - fractionLength;
    while (digits.at(last - 1) == '0') {
        --last;
        ++scale;
    }
    if (scale < 0)
        return std::nullopt;  // a fraction remains
    // Example: "1e19" has one significant digit and a scale of 19, 20 digits in total, so it is
    // refused before any value is built.
    const qint64 significant = last - first;
    if (significant + scale > 19)
        return std::nullopt;  // more than 19 digits cannot fit in 64 bits

    constexpr quint64 limit = quint64(std::numeric_limits<qint64>::max()) + 1;  // 2^63
    quint64 magnitude = 0;
    // grow refuses any step that would pass 2^63. That limit is one beyond qint64's maximum, so
    // the most negative value can still be built.
    auto grow = [&magnitude](unsigned digit) {
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
        return true;
    };
    for (qsizetype i = first; i < last; ++i) {
        if (!grow(unsigned(digits.at(i) - '0')))
            return std::nullopt;
    }
    for (qint64 i = 0; i < scale; ++i) {
        if (!grow(0))
            return std::nullopt;
    }
    // For "-1.50e2" the magnitude is 150, returning -150. A magnitude of exactly 2^63 is valid
    // only as "-9223372036854775808".
    if (negative) {
        if (magnitude == limit)
            return std::numeric_limits<qint64>::min();
        return -qint64(magnitude);
    }
    if (magnitude == limit)
        return std::nullopt;
    return qint64(magnitude);
}

// Example: memberPath("", "a:b") gives "3:a:b", which cannot be confused with the key "a" followed
// by another segment.
QString MNReportJson::memberPath(const QString &objectPath, QStringView key)
{
    // The key's length first, so that no key can run into the next segment.
    return objectPath + QString::number(key.size()) + u':' + key;
}

QString MNReportJson::elementPath(const QString &arrayPath, qsizetype index)
{
    return arrayPath + u'[' + QString::number(index) + u']';
}

std::optional<qint64> MNReportJson::integerAt(const QString &path, const QJsonValue &value) const
{
    // A value that is not a JSON number is refused before the lookup, so a string holding digits
    // is never read as an integer.
    if (!value.isDouble())
        return std::nullopt;
    const auto found = m_numberTexts.constFind(path);
    if (found == m_numberTexts.constEnd())
        return std::nullopt;
    return integralValue(*found);
}

std::optional<qint64> MNReportJson::integer(QStringView key) const
{
    // Top-level members use the empty object path, which matches the paths the scanner recorded
    // for the root object.
    return integerAt(memberPath(QString(), key), m_object.value(key));
}

std::optional<QString> MNReportJson::text(QStringView key) const
{
    const QJsonValue value = m_object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> MNReportJson::boolean(QStringView key) const
{
    const QJsonValue value = m_object.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<QMap<QString, qint64>> MNReportJson::counts(const QStringList &keys) const
{
    QMap<QString, qint64> found;
    for (const QString &key : keys) {
        const std::optional<qint64> value = integer(key);
        // Every listed key must be present as a non-negative integer, and one missing or negative
        // key refuses the whole set. An empty key list gives an empty map.
        if (!value || *value < 0)
            return std::nullopt;
        found.insert(key, *value);
    }
    return found;
}
