#include "archive/MNNodeRecordScanner.h"

#include <array>
#include <cstring>

namespace {

// Far below Qt's own nesting limit.
constexpr int maxDepth = 100;
// A number without an exponent and of at most this many characters is finite
// and representable, so Qt's parser takes it; longer ones might overflow.
constexpr qsizetype maxNumberLength = 100;

// What a value is to the texts: the record itself, its "message" object, that
// object's "content", the content's "parts" array and its elements, the "text"
// member of a part object, the content's own "text"; anything else is other.
enum class Role : unsigned char { other, record, message, content, parts, part, partText, contentText };

// Member names looked up in an object of each role (bit per name), so a
// repeated one is noticed.
enum : unsigned { messageName = 1, contentName = 2, partsName = 4, textName = 8 };

enum : unsigned char { plain, quote, backslash, control, multibyte };

constexpr std::array<unsigned char, 256> stringClasses = [] {
    std::array<unsigned char, 256> classes{};
    for (int b = 0; b < 256; ++b) {
        classes[b] = b < 0x20 ? control
            : b == '"'        ? quote
            : b == '\\'       ? backslash
            : b >= 0x80       ? multibyte
                              : plain;
    }
    return classes;
}();

// Whether any of eight bytes is a quote, a backslash, a control character or
// part of a longer UTF-8 sequence (the zero-byte tests are exact for "any").
bool hasSpecialByte(quint64 x)
{
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highs = 0x8080808080808080ULL;
    const quint64 quotes = x ^ (ones * '"');
    const quint64 backslashes = x ^ (ones * '\\');
    const quint64 found = ((quotes - ones) & ~quotes) | ((backslashes - ones) & ~backslashes)
        | ((x - ones * 0x20) & ~x) | x;
    return (found & highs) != 0;
}

bool isSpace(unsigned char b)
{
    return b == ' ' || b == '\t' || b == '\n' || b == '\r';
}

bool isDigit(unsigned char b)
{
    return b >= '0' && b <= '9';
}

int hexValue(unsigned char b)
{
    if (b >= '0' && b <= '9')
        return b - '0';
    if (b >= 'a' && b <= 'f')
        return b - 'a' + 10;
    if (b >= 'A' && b <= 'F')
        return b - 'A' + 10;
    return -1;
}

bool isNoncharacter(char32_t c)
{
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// The length of the well-formed UTF-8 sequence at p (lead byte 0x80 or above),
// or 0 when it is ill-formed, cut off or encodes a noncharacter.
qsizetype sequenceLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char b0 = p[0];
    const auto continuation = [](unsigned char b) { return b >= 0x80 && b <= 0xBF; };
    if (b0 < 0xC2)
        return 0;
    if (b0 < 0xE0)
        return end - p >= 2 && continuation(p[1]) ? 2 : 0;
    if (b0 < 0xF0) {
        if (end - p < 3)
            return 0;
        const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
        if (p[1] < low || p[1] > high || !continuation(p[2]))
            return 0;
        const char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | char32_t(p[2] & 0x3F);
        return isNoncharacter(c) ? 0 : 3;
    }
    if (b0 < 0xF5) {
        if (end - p < 4)
            return 0;
        const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
        if (p[1] < low || p[1] > high || !continuation(p[2]) || !continuation(p[3]))
            return 0;
        const char32_t c = (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12)
            | (char32_t(p[2] & 0x3F) << 6) | char32_t(p[3] & 0x3F);
        return isNoncharacter(c) ? 0 : 4;
    }
    return 0;
}

void appendUtf8(QByteArray &out, char32_t c)
{
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

// A strict recursive-descent reading of RFC 8259 JSON. Every false means
// "uncertain", never "invalid": Qt's parser has the last word on such records.
class MNNodeRecordScanner::Parser
{
public:
    Parser(MNNodeRecordScanner &out, QByteArrayView record)
        : m_out(out),
          m_begin(reinterpret_cast<const unsigned char *>(record.data())),
          m_p(m_begin),
          m_end(m_begin + record.size())
    {
    }

    bool record()
    {
        space();
        if (m_p >= m_end || *m_p != '{' || !object(Role::record))
            return false;
        space();
        return m_p == m_end;
    }

    bool hasMessage = false;
    bool hasContent = false;

private:
    void space()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
    }

    bool value(Role role)
    {
        if (m_p >= m_end)
            return false;
        switch (*m_p) {
        case '{':
            return object(role == Role::record || role == Role::message || role == Role::content || role == Role::part
                              ? role
                              : Role::other);
        case '[':
            return array(role == Role::parts ? Role::parts : Role::other);
        case '"':
            if (role == Role::part || role == Role::partText || role == Role::contentText) {
                Span span;
                if (!string(&span))
                    return false;
                if (role == Role::contentText)
                    m_out.m_contentSpan = span;
                else
                    m_out.m_partSpans.append(span);
                return true;
            }
            return string(nullptr);
        case 't':
            return literal("true", 4);
        case 'f':
            return literal("false", 5);
        case 'n':
            return literal("null", 4);
        default:
            return number();
        }
    }

    enum class Next { more, closed, invalid };

    // After a member or an element: a comma (then more follow) or the closing
    // bracket, which ends the container.
    Next afterElement(char close)
    {
        space();
        if (m_p >= m_end)
            return Next::invalid;
        if (*m_p == ',') {
            ++m_p;
            space();
            return Next::more;
        }
        if (*m_p != close)
            return Next::invalid;
        ++m_p;
        --m_depth;
        return Next::closed;
    }

    bool object(Role role)
    {
        ++m_p;
        if (++m_depth > maxDepth)
            return false;
        if (role == Role::message)
            hasMessage = true;
        else if (role == Role::content)
            hasContent = true;
        space();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            --m_depth;
            return true;
        }
        unsigned seen = 0;
        for (;;) {
            if (m_p >= m_end || *m_p != '"')
                return false;
            Role child = Role::other;
            if (!member(role, child, seen))
                return false;
            space();
            if (m_p >= m_end || *m_p != ':')
                return false;
            ++m_p;
            space();
            if (!value(child))
                return false;
            const Next next = afterElement('}');
            if (next == Next::more)
                continue;
            return next == Next::closed;
        }
    }

    // A member name; in the objects whose members are looked up, the role of
    // its value.
    bool member(Role objectRole, Role &child, unsigned &seen)
    {
        const unsigned char *const start = m_p + 1;
        if (!string(nullptr))
            return false;
        if (objectRole == Role::other)
            return true;
        const QByteArrayView name(start, m_p - 1 - start);
        // An escape could spell a looked-up name.
        if (name.contains('\\'))
            return false;
        const auto take = [&](unsigned bit, Role role) {
            if (seen & bit)
                return false;
            seen |= bit;
            child = role;
            return true;
        };
        switch (objectRole) {
        case Role::record:
            return name != "message" || take(messageName, Role::message);
        case Role::message:
            return name != "content" || take(contentName, Role::content);
        case Role::content:
            if (name == "parts")
                return take(partsName, Role::parts);
            return name != "text" || take(textName, Role::contentText);
        case Role::part:
            return name != "text" || take(textName, Role::partText);
        default:
            return true;
        }
    }

    bool array(Role role)
    {
        ++m_p;
        if (++m_depth > maxDepth)
            return false;
        space();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            --m_depth;
            return true;
        }
        const Role element = role == Role::parts ? Role::part : Role::other;
        for (;;) {
            if (!value(element))
                return false;
            const Next next = afterElement(']');
            if (next == Next::more)
                continue;
            return next == Next::closed;
        }
    }

    // One string from its opening quote; with a span, its text is recorded
    // (escapes resolved into the scanner's buffer).
    bool string(Span *span)
    {
        ++m_p;
        const unsigned char *start = m_p;
        bool latinOnly = true;
        bool decoding = false;
        qsizetype decodedStart = 0;
        for (;;) {
            while (m_end - m_p >= 8) {
                quint64 word;
                std::memcpy(&word, m_p, sizeof word);
                if (hasSpecialByte(word))
                    break;
                m_p += 8;
            }
            while (m_p < m_end && stringClasses[*m_p] == plain)
                ++m_p;
            if (m_p >= m_end)
                return false;
            switch (stringClasses[*m_p]) {
            case quote:
                if (span) {
                    if (decoding) {
                        m_out.m_decoded.append(reinterpret_cast<const char *>(start), m_p - start);
                        *span = {decodedStart, m_out.m_decoded.size() - decodedStart, true, latinOnly};
                    } else {
                        *span = {start - m_begin, m_p - start, false, latinOnly};
                    }
                }
                ++m_p;
                return true;
            case multibyte: {
                const qsizetype length = sequenceLength(m_p, m_end);
                if (!length)
                    return false;
                // Lead bytes from 0xCC on begin code points from U+0300 on.
                if (*m_p >= 0xCC)
                    latinOnly = false;
                m_p += length;
                break;
            }
            case backslash: {
                if (span) {
                    if (!decoding) {
                        decoding = true;
                        decodedStart = m_out.m_decoded.size();
                        // Decoded texts are never longer than the record: one
                        // allocation rather than a buffer regrown and copied.
                        if (m_out.m_decoded.capacity() < m_end - m_begin)
                            m_out.m_decoded.reserve(m_end - m_begin);
                    }
                    m_out.m_decoded.append(reinterpret_cast<const char *>(start), m_p - start);
                }
                ++m_p;
                if (m_p >= m_end)
                    return false;
                char32_t c = 0;
                switch (*m_p) {
                case '"': c = '"'; break;
                case '\\': c = '\\'; break;
                case '/': c = '/'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'u':
                    if (m_end - m_p < 5)
                        return false;
                    for (int i = 1; i <= 4; ++i) {
                        const int digit = hexValue(m_p[i]);
                        if (digit < 0)
                            return false;
                        c = c * 16 + char32_t(digit);
                    }
                    m_p += 4;
                    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || isNoncharacter(c))
                        return false;
                    if (c >= 0x300)
                        latinOnly = false;
                    break;
                default:
                    return false;
                }
                ++m_p;
                if (span)
                    appendUtf8(m_out.m_decoded, c);
                start = m_p;
                break;
            }
            default:  // a control character, which JSON allows only escaped
                return false;
            }
        }
    }

    bool number()
    {
        const unsigned char *const start = m_p;
        if (*m_p == '-')
            ++m_p;
        if (m_p >= m_end)
            return false;
        if (*m_p == '0') {
            ++m_p;
        } else if (isDigit(*m_p)) {
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        } else {
            return false;
        }
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (m_p >= m_end || !isDigit(*m_p))
                return false;
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E'))
            return false;
        return m_p - start <= maxNumberLength;
    }

    bool literal(const char *word, qsizetype size)
    {
        if (m_end - m_p < size || std::memcmp(m_p, word, size_t(size)) != 0)
            return false;
        m_p += size;
        return true;
    }

    MNNodeRecordScanner &m_out;
    const unsigned char *const m_begin;
    const unsigned char *m_p;
    const unsigned char *const m_end;
    int m_depth = 0;
};

MNNodeRecordScanner::Result MNNodeRecordScanner::scan(QByteArrayView record)
{
    m_decoded.resize(0);
    m_partSpans.resize(0);
    m_contentSpan.reset();
    m_parts.resize(0);
    m_contentText.reset();
    if (record.size() > maxRecordSize)
        return Result::uncertain;

    Parser parser(*this, record);
    if (!parser.record())
        return Result::uncertain;
    if (!parser.hasMessage)
        return Result::noMessage;
    if (!parser.hasContent)
        return Result::noContent;

    // Views are made last: the buffer may have moved while it grew.
    const auto view = [&](const Span &span) {
        const char *base = span.decoded ? m_decoded.constData() : record.data();
        return Text{QByteArrayView(base + span.offset, span.size), span.latinOnly};
    };
    m_parts.reserve(m_partSpans.size());
    for (const Span &span : std::as_const(m_partSpans))
        m_parts.append(view(span));
    if (m_contentSpan)
        m_contentText = view(*m_contentSpan);
    return Result::content;
}
