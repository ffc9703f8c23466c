#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>

// The message search's rule for one text, "the text in NFC contains the query,
// letter case ignored" (QString::normalized and QString::contains with
// Qt::CaseInsensitive), decided on UTF-8 bytes without building a QString where
// that is certain to give the same answer: the text is already in NFC (every
// code point is one that no normalisation changes or combines with its
// neighbours) and the comparison folds each code point as Qt's does. Any other
// text is decoded and tested with Qt itself. Immutable after construction, so
// one matcher may serve several threads.
class MNTextMatcher
{
public:
    // normalizedQuery: the query in NFC, as MNRealContentSearch::normalized
    // gives it.
    explicit MNTextMatcher(const QString &normalizedQuery);

    const QString &needle() const { return m_needle; }

    // utf8 must be well-formed UTF-8. latinOnly may be passed as true only when
    // every code point of the text is below U+0300 (MNNodeRecordScanner says so).
    bool matches(QByteArrayView utf8, bool latinOnly) const;
    // The rule itself, on a decoded text.
    bool matches(const QString &text) const { return matches(text, m_needle); }
    static bool matches(const QString &text, const QString &normalizedQuery);

    // True when a text made only of this code point's kind cannot change under
    // NFC: combining class 0, unchanged by NFC on its own, and never the second
    // of a canonical composition. Every code point below U+0300 is one, which is
    // what makes latinOnly texts safe to compare as they stand.
    static bool isNfcInert(char32_t c);

private:
    bool byteMatch(QByteArrayView utf8) const;

    QString m_needle;
    // The needle's code points, each folded as Qt's caseless comparison folds.
    QList<char32_t> m_folded;
    bool m_direct = false;         // the byte route may be used at all
    bool m_supplementary = false;  // the needle has code points above U+FFFF
    // Bytes at which a match may begin: the first bytes of the code points that
    // fold to the needle's first one.
    std::array<bool, 256> m_start{};
    QList<unsigned char> m_startBytes;
};
