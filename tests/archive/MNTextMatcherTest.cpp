#include "archive/MNTextMatcher.h"

#include "archive/MNMessageSearchIndex.h"
#include "archive/MNRealContentSearch.h"
#include "support/MNSharedCases.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

bool isLatinOnly(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; });
}

// The byte route against the rule itself (QString::normalized and a caseless
// QString::contains) on the text as its UTF-8 form decodes.
void expectSameAnswer(const QString &text, const QString &query)
{
    const QString needle = MNRealContentSearch::normalized(query);
    const MNTextMatcher matcher(needle);
    const QByteArray utf8 = text.toUtf8();
    const bool expected = MNRealContentSearch::matches(QString::fromUtf8(utf8), needle);
    EXPECT_EQ(matcher.matches(utf8, false), expected) << "text " << text.toStdString() << " query " << query.toStdString();
    if (isLatinOnly(text))
        EXPECT_EQ(matcher.matches(utf8, true), expected) << "text " << text.toStdString() << " query " << query.toStdString();
}

QString character(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

// The shared table the MCP server's rule follows too: the rule itself, the byte
// route, and the index's folded form all give its answer.
TEST(MNTextMatcherTest, FollowsTheSharedCases)
{
    const QJsonArray cases = MNSharedCases::load("text_matching_cases.json").value(u"cases").toArray();
    ASSERT_FALSE(cases.isEmpty());
    for (const QJsonValue value : cases) {
        const QJsonObject c = value.toObject();
        const QString text = c.value(u"text").toString();
        const QString query = c.value(u"query").toString();
        const bool expected = c.value(u"matches").toBool();
        SCOPED_TRACE(c.value(u"why").toString().toStdString());
        const QString needle = MNRealContentSearch::normalized(query);
        EXPECT_EQ(MNRealContentSearch::matches(text, needle), expected);
        EXPECT_EQ(MNTextMatcher(needle).matches(text.toUtf8(), false), expected);
        EXPECT_EQ(MNMessageSearchIndex::folded(text).contains(MNMessageSearchIndex::folded(needle)), expected);
    }
}

// The byte route folds one code point at a time: it relies on folds that stay
// inside their plane (a BMP letter never folds to a surrogate or beyond the BMP)
// and on a single-character comparison that is exactly Qt's.
TEST(MNTextMatcherTest, FoldsEveryCharacterAsQtCompares)
{
    int failures = 0;
    for (char32_t c = 1; c <= 0x10FFFF && failures < 10; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const char32_t folded = QChar::toCaseFolded(c);
        if ((c <= 0xFFFF) != (folded <= 0xFFFF) || (folded >= 0xD800 && folded <= 0xDFFF)) {
            ++failures;
            ADD_FAILURE() << "U+" << std::hex << uint(c) << " folds across planes";
        }
        if (folded == c && QChar::toUpper(c) == c && QChar::toLower(c) == c)
            continue;
        const QString one = character(c);
        for (const char32_t other : {folded, QChar::toUpper(c), QChar::toLower(c), QChar::toTitleCase(c)}) {
            const QString both = u"x"_s + one + u"y"_s;
            const QString query = character(other);
            const QString needle = MNRealContentSearch::normalized(query);
            const bool expected = MNRealContentSearch::matches(both, needle);
            if (MNTextMatcher(needle).matches(both.toUtf8(), false) != expected) {
                ++failures;
                ADD_FAILURE() << "U+" << std::hex << uint(c) << " against U+" << uint(other);
            }
        }
    }
}

TEST(MNTextMatcherTest, KnowsWhichCharactersNormalisationLeavesAlone)
{
    for (char32_t c = 0; c < 0x300; ++c)
        EXPECT_TRUE(MNTextMatcher::isNfcInert(c)) << std::hex << uint(c);
    // Combining marks, vowel signs and jamo that compose with what precedes them,
    // singletons and excluded compositions.
    for (const char32_t c : {0x0301u, 0x0307u, 0x0328u, 0x0344u, 0x0374u, 0x0B3Eu, 0x0CD5u, 0x1161u, 0x11A8u,
                             0x212Bu, 0x2126u, 0x3099u, 0xF900u, 0x1D15Eu, 0x110BAu, 0x2F800u})
        EXPECT_FALSE(MNTextMatcher::isNfcInert(c)) << std::hex << uint(c);
    for (const char32_t c : {0x00E9u, 0x0142u, 0x0436u, 0x05D0u, 0x4E2Du, 0xAC00u, 0xAC01u, 0x1F600u, 0x10400u})
        EXPECT_TRUE(MNTextMatcher::isNfcInert(c)) << std::hex << uint(c);

    // Texts made only of such characters are in NFC already.
    QList<char32_t> inert;
    for (char32_t c = 0x300; c <= 0x10FFFF && inert.size() < 400000; c += 7) {
        if (MNTextMatcher::isNfcInert(c))
            inert.append(c);
    }
    QRandomGenerator random(11);
    for (int i = 0; i < 3000; ++i) {
        QList<char32_t> codePoints;
        for (int k = 0; k < 12; ++k)
            codePoints.append(random.bounded(3) ? inert.at(random.bounded(int(inert.size())))
                                                : char32_t(0x41 + random.bounded(0x2BF)));
        const QString text = QString::fromUcs4(codePoints.constData(), codePoints.size());
        ASSERT_EQ(text.normalized(QString::NormalizationForm_C), text);
    }
}

// Random texts over letters whose case and composition rules differ, long
// enough for Qt's Boyer-Moore route, searched with substrings in changed case
// and form and with random queries.
TEST(MNTextMatcherTest, AnswersAsTheRuleOnRandomTexts)
{
    const QStringList alphabet = {
        u"a"_s, u"A"_s, u"k"_s, u"K"_s, u"\u212A"_s, u"s"_s, u"S"_s, u"\u017F"_s, u"ß"_s, u"ẞ"_s, u"ą"_s,
        u"Ą"_s, u"a\u0328"_s, u"ó"_s, u"o\u0301"_s, u"Ó"_s, u"ż"_s, u"Ż"_s, u"z\u0307"_s, u"σ"_s, u"ς"_s,
        u"Σ"_s, u"i"_s, u"I"_s, u"İ"_s, u"ı"_s, u"å"_s, u"\u212B"_s, u"ǅ"_s, u"ǆ"_s, u"Ǆ"_s, u"ﬁ"_s,
        u"가"_s, u"\u1100\u1161"_s, u"\u11A8"_s, u"中"_s, u"😀"_s, u"𐐀"_s, u"𐐨"_s, u"\u0B47\u0B3E"_s,
        u" "_s, u"\""_s, u"\u00A0"_s, u"€"_s,
    };
    QRandomGenerator random(20261215);
    const auto randomText = [&](int length) {
        QString text;
        for (int i = 0; i < length; ++i)
            text += alphabet.at(random.bounded(int(alphabet.size())));
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const QString text = randomText(round % 5 == 0 ? 300 + random.bounded(400) : 1 + random.bounded(40));
        QString query;
        switch (random.bounded(4)) {
        case 0:
        case 1: {
            const int from = random.bounded(int(text.size()));
            query = text.mid(from, 1 + random.bounded(8));
            if (random.bounded(2))
                query = random.bounded(2) ? query.toUpper() : query.toLower();
            if (random.bounded(3) == 0)
                query = query.normalized(QString::NormalizationForm_D);
            break;
        }
        default:
            query = randomText(1 + random.bounded(4));
            break;
        }
        if (query.isEmpty())
            continue;
        expectSameAnswer(text, query);
        if (HasFailure())
            return;
    }
}

TEST(MNTextMatcherTest, HandsQueriesItCannotCompareToQt)
{
    const QString loneSurrogate = QString(QChar(0xD800)) + u"abc"_s;
    expectSameAnswer(u"xx"_s + loneSurrogate, loneSurrogate);
    expectSameAnswer(u"abc"_s, loneSurrogate);
    expectSameAnswer(u"a 😀 b"_s, u"😀"_s);
    expectSameAnswer(u"a 😀 b"_s, u"😁"_s);
    expectSameAnswer(u"plain ascii"_s, u"😀"_s);
    expectSameAnswer(u"Deseret 𐐀 upper"_s, u"𐐨"_s);
    expectSameAnswer(u"zaz\u0307ółć"_s, u"ŻÓŁĆ"_s);
    expectSameAnswer(u"ae\u0301"_s, u"ae"_s);
}

} // namespace
