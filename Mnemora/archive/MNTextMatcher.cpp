#include "archive/MNTextMatcher.h"

#include <QChar>
#include <QHash>

#include <cstring>
#include <vector>

namespace {

constexpr char32_t lastCodePoint = 0x10FFFF;

// One bit per code point; built once, on first use, because only texts beyond
// Latin need it.
class NfcInertTable
{
public:
    NfcInertTable() : m_bits((lastCodePoint + 1) / 64, 0)
    {
        std::vector<bool> second(lastCodePoint + 1, false);
        for (char32_t c = 0; c <= lastCodePoint; ++c) {
            if (QChar::decompositionTag(c) != QChar::Canonical)
                continue;
            const QList<uint> parts = QChar::decomposition(c).toUcs4();
            if (parts.size() == 2)
                second[parts.at(1)] = true;
        }
        // Hangul syllables decompose by rule: a leading and a vowel jamo compose,
        // and so do an LV syllable and a trailing jamo.
        for (char32_t c = 0x1161; c <= 0x1175; ++c)
            second[c] = true;
        for (char32_t c = 0x11A8; c <= 0x11C2; ++c)
            second[c] = true;
        for (char32_t c = 0; c <= lastCodePoint; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            if (second[c] || QChar::combiningClass(c) != 0)
                continue;
            if (QChar::decompositionTag(c) == QChar::Canonical) {
                const QString alone = QString::fromUcs4(&c, 1);
                if (alone.normalized(QString::NormalizationForm_C) != alone)
                    continue;
            }
            m_bits[c / 64] |= quint64(1) << (c % 64);
        }
    }

    bool contains(char32_t c) const { return c <= lastCodePoint && (m_bits[c / 64] >> (c % 64)) & 1; }

private:
    std::vector<quint64> m_bits;
};

const NfcInertTable &inertTable()
{
    static const NfcInertTable table;
    return table;
}

// For each folded code point of the BMP, the other code points that fold to it.
const QHash<char32_t, QList<char32_t>> &foldPreimages()
{
    static const QHash<char32_t, QList<char32_t>> preimages = [] {
        QHash<char32_t, QList<char32_t>> map;
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const char32_t folded = QChar::toCaseFolded(c);
            if (folded != c)
                map[folded].append(c);
        }
        return map;
    }();
    return preimages;
}

// The first byte of a code point's UTF-8 form.
unsigned char leadByte(char32_t c)
{
    if (c < 0x80)
        return static_cast<unsigned char>(c);
    if (c < 0x800)
        return static_cast<unsigned char>(0xC0 | (c >> 6));
    if (c < 0x10000)
        return static_cast<unsigned char>(0xE0 | (c >> 12));
    return static_cast<unsigned char>(0xF0 | (c >> 18));
}

// Whether any of eight bytes equals the byte repeated in pattern.
bool hasByte(quint64 x, quint64 pattern)
{
    constexpr quint64 ones = 0x0101010101010101ULL;
    const quint64 diff = x ^ pattern;
    return ((diff - ones) & ~diff & (ones << 7)) != 0;
}

// Decodes the well-formed sequence at p.
char32_t decode(const unsigned char *&p)
{
    const unsigned char b0 = *p;
    if (b0 < 0x80) {
        ++p;
        return b0;
    }
    if (b0 < 0xE0) {
        const char32_t c = (char32_t(b0 & 0x1F) << 6) | char32_t(p[1] & 0x3F);
        p += 2;
        return c;
    }
    if (b0 < 0xF0) {
        const char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | char32_t(p[2] & 0x3F);
        p += 3;
        return c;
    }
    const char32_t c = (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6)
        | char32_t(p[3] & 0x3F);
    p += 4;
    return c;
}

// A fold that never equals a folded code point of the Basic Multilingual Plane.
constexpr char32_t unmatched = 0xFFFFFFFF;

// Qt compares UTF-16 code units: with a needle inside the BMP, a window holding
// a surrogate never matches, so a code point above U+FFFF is unmatched.
char32_t fold(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    if (c > 0xFFFF)
        return unmatched;
    return QChar::toCaseFolded(c);
}

} // namespace

MNTextMatcher::MNTextMatcher(const QString &normalizedQuery) : m_needle(normalizedQuery)
{
    m_direct = !m_needle.isEmpty();
    for (qsizetype i = 0; i < m_needle.size() && m_direct; ++i) {
        const QChar unit = m_needle.at(i);
        if (unit.isHighSurrogate() && i + 1 < m_needle.size() && m_needle.at(i + 1).isLowSurrogate()) {
            m_supplementary = true;
            m_folded.append(QChar::surrogateToUcs4(unit, m_needle.at(i + 1)));
            ++i;
        } else if (unit.isSurrogate()) {
            m_direct = false;
        } else {
            m_folded.append(fold(unit.unicode()));
        }
    }
    if (!m_direct)
        return;
    const char32_t first = m_folded.constFirst();
    if (m_supplementary && first > 0xFFFF) {
        for (int b = 0xF0; b <= 0xF4; ++b)
            m_start[b] = true;
    } else {
        m_start[leadByte(first)] = true;
        for (const char32_t c : foldPreimages().value(first))
            m_start[leadByte(c)] = true;
    }
    for (int b = 0; b < 256; ++b) {
        if (m_start[b])
            m_startBytes.append(static_cast<unsigned char>(b));
    }
}

bool MNTextMatcher::isNfcInert(char32_t c)
{
    return inertTable().contains(c);
}

bool MNTextMatcher::matches(const QString &text, const QString &normalizedQuery)
{
    return text.normalized(QString::NormalizationForm_C).contains(normalizedQuery, Qt::CaseInsensitive);
}

bool MNTextMatcher::matches(QByteArrayView utf8, bool latinOnly) const
{
    if (!m_direct)
        return matches(QString::fromUtf8(utf8));
    if (!latinOnly) {
        const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
        const auto *const end = p + utf8.size();
        while (p < end) {
            if (*p < 0xCC) {
                ++p;
                continue;
            }
            // Qt's comparison of a needle beyond the BMP is left to Qt.
            if (*p >= 0xF0 && m_supplementary)
                return matches(QString::fromUtf8(utf8));
            if (!isNfcInert(decode(p)))
                return matches(QString::fromUtf8(utf8));
        }
    }
    return byteMatch(utf8);
}

bool MNTextMatcher::byteMatch(QByteArrayView utf8) const
{
    const auto *s = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *const end = s + utf8.size();
    const qsizetype length = m_folded.size();
    constexpr quint64 ones = 0x0101010101010101ULL;
    for (;;) {
        if (m_startBytes.size() == 1) {
            s = static_cast<const unsigned char *>(std::memchr(s, m_startBytes.at(0), size_t(end - s)));
            if (!s)
                return false;
        } else {
            if (m_startBytes.size() == 2) {
                const quint64 a = ones * m_startBytes.at(0);
                const quint64 b = ones * m_startBytes.at(1);
                while (end - s >= 8) {
                    quint64 word;
                    std::memcpy(&word, s, sizeof word);
                    if (hasByte(word, a) || hasByte(word, b))
                        break;
                    s += 8;
                }
            }
            while (s < end && !m_start[*s])
                ++s;
            if (s >= end)
                return false;
        }
        const unsigned char *p = s;
        qsizetype k = 0;
        for (; k < length; ++k) {
            // Later windows are shorter still.
            if (p >= end)
                return false;
            if (fold(decode(p)) != m_folded.at(k))
                break;
        }
        if (k == length)
            return true;
        const unsigned char *next = s;
        decode(next);
        s = next;
    }
}
