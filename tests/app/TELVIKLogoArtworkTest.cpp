/*
 * Tests the SVG reader that turns a logo file into an artwork of view box, mark path, mark fill
 * and dot circle, and that returns no value for anything outside a narrow accepted form. A default
 * attribute set builds a valid document; each table case changes one attribute through with and
 * states whether parse must still succeed. Further tests exercise the pieces parse is built from:
 * tag lookup, colour parsing, path-data parsing, loading a file as UTF-8 and loading the files
 * shipped with the application.
 */
#include "app/TELVIKLogoArtwork.h"

#include "support/MNTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace TELVIKLogoArtwork;

namespace {

// The defaults form a document parse accepts; every case starts from here and overrides single
// fields.
struct Attributes
{
    QString viewBox = u"0 0 100 40"_s;
    QString d = u"M0 0 L10 0 L10 10 Z"_s;
    QString pathFill = u"#112233"_s;
    QString dotFill = u"#FF7A00"_s;
    QString cx = u"90"_s;
    QString cy = u"30"_s;
    QString r = u"5"_s;
};

QString svgText(const Attributes &a)
{
    return u"<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\""_s
        + a.viewBox + u"\">\n  <path fill=\""_s + a.pathFill + u"\" d=\""_s + a.d
        + u"\"/>\n  <circle cx=\""_s + a.cx + u"\" cy=\""_s + a.cy + u"\" r=\""_s + a.r
        + u"\" fill=\""_s + a.dotFill + u"\"/>\n</svg>\n"_s;
}

struct ArtworkCase
{
    const char *name;
    Attributes attributes;
    bool accepted;
};

// Only captureless lambdas convert to this function pointer, which keeps the case table a plain
// constant array.
Attributes with(void (*edit)(Attributes &))
{
    Attributes a;
    edit(a);
    return a;
}

// Together the cases fix the accepted forms. The view box is four whitespace-separated finite
// numbers with positive width and height; a trailing non-number word is dropped, but a fifth
// number is rejected. The radius must be positive, finite, decimal and free of surrounding spaces.
// Centres may be negative and may use signs, exponents and bare leading or trailing dots. Colours
// are exactly '#' plus six hex digits. Path data may be empty but must start with a command and
// leave no partial number group.
const ArtworkCase artworkCases[] = {
    {"baseline", Attributes{}, true},
    {"viewBoxWithCommas", with([](Attributes &a) { a.viewBox = u"0,0,100,40"_s; }), false},
    {"viewBoxExtraWordDropped", with([](Attributes &a) { a.viewBox = u"0 0 100 40 extra"_s; }), true},
    {"viewBoxRunsOfWhitespace", with([](Attributes &a) { a.viewBox = u"  0\t0 \n 100   40 "_s; }), true},
    {"viewBoxThreeNumbers", with([](Attributes &a) { a.viewBox = u"0 0 100"_s; }), false},
    {"viewBoxFiveNumbers", with([](Attributes &a) { a.viewBox = u"0 0 100 40 1"_s; }), false},
    {"viewBoxZeroWidth", with([](Attributes &a) { a.viewBox = u"0 0 0 40"_s; }), false},
    {"viewBoxNegativeHeight", with([](Attributes &a) { a.viewBox = u"0 0 100 -40"_s; }), false},
    {"viewBoxInfinityIsNotANumber", with([](Attributes &a) { a.viewBox = u"0 0 inf 40"_s; }), false},
    {"radiusZero", with([](Attributes &a) { a.r = u"0"_s; }), false},
    {"radiusNegative", with([](Attributes &a) { a.r = u"-2"_s; }), false},
    {"negativeCentreAccepted", with([](Attributes &a) { a.cx = u"-3.5"_s; a.cy = u"-1e1"_s; }), true},
    {"plusSignedNumberAccepted", with([](Attributes &a) { a.cx = u"+4."_s; a.r = u".5"_s; }), true},
    {"spaceBeforeCx", with([](Attributes &a) { a.cx = u" 90"_s; }), false},
    {"spaceAfterCy", with([](Attributes &a) { a.cy = u"30 "_s; }), false},
    {"spaceAroundR", with([](Attributes &a) { a.r = u" 5 "_s; }), false},
    {"emptyR", with([](Attributes &a) { a.r = QString(); }), false},
    {"radiusInf", with([](Attributes &a) { a.r = u"inf"_s; }), false},
    {"radiusNan", with([](Attributes &a) { a.r = u"nan"_s; }), false},
    {"radiusInfinity", with([](Attributes &a) { a.r = u"infinity"_s; }), false},
    {"radiusOutOfRange", with([](Attributes &a) { a.r = u"1e999"_s; }), false},
    {"radiusHexadecimal", with([](Attributes &a) { a.r = u"0x10"_s; }), false},
    {"threeDigitColour", with([](Attributes &a) { a.pathFill = u"#abc"_s; }), false},
    {"colourNone", with([](Attributes &a) { a.dotFill = u"none"_s; }), false},
    {"colourWithoutHash", with([](Attributes &a) { a.pathFill = u"abcdef"_s; }), false},
    {"colourNotHex", with([](Attributes &a) { a.dotFill = u"#12345g"_s; }), false},
    {"colourSignedHex", with([](Attributes &a) { a.dotFill = u"#+12345"_s; }), false},
    {"colourEightDigits", with([](Attributes &a) { a.dotFill = u"#11223344"_s; }), false},
    {"emptyPathData", with([](Attributes &a) { a.d = QString(); }), true},
    {"pathStartsWithNumber", with([](Attributes &a) { a.d = u"10 20 L 30 40"_s; }), false},
    {"numbersAfterZ", with([](Attributes &a) { a.d = u"M0 0 L1 1 Z 5 5"_s; }), false},
    {"curveWithFiveNumbers", with([](Attributes &a) { a.d = u"M0 0 C1 2 3 4 5"_s; }), false},
    {"packedNumbersMissingLast", with([](Attributes &a) { a.d = u"M1.5.5-2"_s; }), false},
    {"moveWithoutNumbers", with([](Attributes &a) { a.d = u"M"_s; }), false},
};

class ArtworkCaseTest : public ::testing::TestWithParam<ArtworkCase>
{
};

}  // namespace

TEST_P(ArtworkCaseTest, AcceptsOrGivesUp)
{
    const ArtworkCase &c = GetParam();
    EXPECT_EQ(parse(svgText(c.attributes)).has_value(), c.accepted);
}

// The name generator gives each instantiated test its case's name, so a failure identifies the
// case.
INSTANTIATE_TEST_SUITE_P(Artwork, ArtworkCaseTest, ::testing::ValuesIn(artworkCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TELVIKLogoArtwork, ReadsEveryField)
{
    const std::optional<Artwork> artwork = parse(svgText(Attributes{}));
    ASSERT_TRUE(artwork);
    EXPECT_EQ(artwork->viewBox, QRectF(0, 0, 100, 40));
    EXPECT_EQ(artwork->markFill, QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(artwork->dotFill, QColor(0xFF, 0x7A, 0x00));
    // The dot's rectangle is the circle's bounds, (cx − r, cy − r, 2r, 2r) = (90 − 5, 30 − 5, 10,
    // 10).
    EXPECT_EQ(artwork->dotRect, QRectF(85, 25, 10, 10));
    EXPECT_EQ(artwork->markPath.boundingRect(), QRectF(0, 0, 10, 10));
}

TEST(TELVIKLogoArtwork, ViewBoxKeepsTheFourNumbersBeforeAnExtraWord)
{
    Attributes a;
    a.viewBox = u"-5 2.5 100 40 extra"_s;
    const std::optional<Artwork> artwork = parse(svgText(a));
    ASSERT_TRUE(artwork);
    EXPECT_EQ(artwork->viewBox, QRectF(-5, 2.5, 100, 40));
}

TEST(TELVIKLogoArtwork, EmptyPathDataStillHasTheDot)
{
    Attributes a;
    a.d = QString();
    const std::optional<Artwork> artwork = parse(svgText(a));
    ASSERT_TRUE(artwork);
    EXPECT_TRUE(artwork->markPath.isEmpty());
    EXPECT_EQ(artwork->dotRect, QRectF(85, 25, 10, 10));
}

TEST(TELVIKLogoArtwork, GivesUpOnMissingTagsAndAttributes)
{
    const QString complete = svgText(Attributes{});
    struct Case
    {
        const char *name;
        QString text;
    };
    // Each case removes one element or attribute by renaming it; viewbox shows that attribute
    // names match case-sensitively. In the unclosed case the circle tag ends at the first '>',
    // which sits inside r's quoted value, so r has no closing quote within the tag.
    const Case cases[] = {
        {"noSvg", QString(complete).replace(u"<svg"_s, u"<group"_s)},
        {"noPath", QString(complete).replace(u"<path"_s, u"<line"_s)},
        {"noCircle", QString(complete).replace(u"<circle"_s, u"<ellipse"_s)},
        {"noViewBox", QString(complete).replace(u"viewBox="_s, u"viewbox="_s)},
        {"noD", QString(complete).replace(u" d=\""_s, u" data=\""_s)},
        {"noPathFill", QString(complete).replace(u"<path fill="_s, u"<path stroke="_s)},
        {"noRadius", QString(complete).replace(u" r=\""_s, u" radius=\""_s)},
        {"attributeUnclosedBeforeTagEnd",
         u"<svg viewBox=\"0 0 10 10\"><path d=\"M0 0\" fill=\"#000000\"/><circle cx=\"1\" cy=\"1\" "
         "fill=\"#000000\" r=\"1/>\"</svg>"_s},
        {"empty", QString()},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(parse(c.text)) << c.name;
}

TEST(TELVIKLogoArtwork, TagIsTheFirstStartTagOfThatElement)
{
    const QString text = u"<paths x=\"1\"><path-like/><path d=\"M0 0\" fill=\"#000000\"/><path d=\"M1 1\"/>"_s;
    // A name that continues with a letter, as in <paths, is skipped, while <path-like counts; the
    // result runs from '<' to the first '>'.
    EXPECT_EQ(tag(u"path"_s, text), std::optional<QString>(u"<path-like/>"_s));
    EXPECT_EQ(tag(u"paths"_s, text), std::optional<QString>(u"<paths x=\"1\">"_s));
    EXPECT_FALSE(tag(u"circle"_s, text));
    // Element names match case-sensitively.
    EXPECT_FALSE(tag(u"Path"_s, text));
}

TEST(TELVIKLogoArtwork, ColourHexDigitsInEitherCase)
{
    EXPECT_EQ(color(u"#ABCDEF"_s), color(u"#abcdef"_s));
    ASSERT_TRUE(color(u"#abcdef"_s));
    EXPECT_EQ(color(u"#abcdef"_s)->rgba(), qRgba(0xAB, 0xCD, 0xEF, 0xFF));
    EXPECT_FALSE(color(u"#abc"_s));
    EXPECT_FALSE(color(u"none"_s));
    EXPECT_FALSE(color(u"abcdef"_s));
    EXPECT_FALSE(color(u" #abcdef"_s));
}

namespace {

// The path as a list of (type, x, y) elements, for exact comparison.
std::vector<std::tuple<int, double, double>> elements(const QPainterPath &path)
{
    std::vector<std::tuple<int, double, double>> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        out.emplace_back(int(e.type), e.x, e.y);
    }
    return out;
}

constexpr int moveTo = QPainterPath::MoveToElement;
constexpr int lineTo = QPainterPath::LineToElement;
constexpr int curveTo = QPainterPath::CurveToElement;
constexpr int curveData = QPainterPath::CurveToDataElement;

}  // namespace

TEST(TELVIKLogoArtwork, PathCommands)
{
    struct Case
    {
        const char *data;
        std::vector<std::tuple<int, double, double>> expected;
    };
    // Pairs beyond a command's first continue that command, so M's extra pair becomes a line. Z
    // appends a line back to the first point. C takes three pairs as one curve element and two
    // data elements. '1.5.5-2' splits into 1.5, .5 and -2 because a second dot or a sign starts a
    // new number. Empty data gives an empty path rather than no value.
    const Case cases[] = {
        {"M10 20 30 40", {{moveTo, 10, 20}, {lineTo, 30, 40}}},
        {"M0 0 L10 0 L10 10 Z", {{moveTo, 0, 0}, {lineTo, 10, 0}, {lineTo, 10, 10}, {lineTo, 0, 0}}},
        {"M1.5.5-2 1", {{moveTo, 1.5, 0.5}, {lineTo, -2, 1}}},
        {"M0,0 C1,2,3,4,5,6",
         {{moveTo, 0, 0}, {curveTo, 1, 2}, {curveData, 3, 4}, {curveData, 5, 6}}},
        // Lower-case and unsupported letters separate; their numbers extend the command before.
        {"M0 0 l 5 5 H 7 8", {{moveTo, 0, 0}, {lineTo, 5, 5}, {lineTo, 7, 8}}},
        {"M1e1 -2E-1", {{moveTo, 10, -0.2}}},
        {"", {}},
    };
    for (const Case &c : cases) {
        const std::optional<QPainterPath> path = vectorPath(QString::fromLatin1(c.data));
        ASSERT_TRUE(path) << c.data;
        EXPECT_EQ(elements(*path), c.expected) << c.data;
    }
    // These are rejected: numbers before any command, numbers after Z, a pair list cut short (five
    // curve numbers, three move numbers, one line number) and a command with no numbers.
    for (const char *invalid : {"10 20", "Z 1 2", "M0 0 Z 1 2", "M0 0 C1 2 3 4 5", "M1.5.5-2", "M", "L1"})
        EXPECT_FALSE(vectorPath(QString::fromLatin1(invalid))) << invalid;
}

TEST(TELVIKLogoArtwork, ClosedTriangleIsClosed)
{
    const std::optional<QPainterPath> path = vectorPath(u"M0 0 L10 0 L10 10 Z"_s);
    ASSERT_TRUE(path);
    // Z returns to the first point, and the triangle, lying where y < x, contains (8, 2) but not
    // (2, 8).
    EXPECT_EQ(QPointF(path->elementAt(path->elementCount() - 1)), QPointF(path->elementAt(0)));
    EXPECT_TRUE(path->contains(QPointF(8, 2)));
    EXPECT_FALSE(path->contains(QPointF(2, 8)));
}

TEST(TELVIKLogoArtwork, LoadFileReadsUtf8AndGivesUpOtherwise)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(u"good.svg"_s);
    const QString bad = dir.filePath(u"bad.svg"_s);
    {
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(svgText(Attributes{}).toUtf8());
        QFile other(bad);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        // The bytes 0xFF and 0xFE never occur in valid UTF-8, so the whole otherwise complete
        // document must be refused.
        other.write(svgText(Attributes{}).toUtf8() + QByteArray("<!-- \xff\xfe -->"));
    }
    EXPECT_TRUE(loadFile(good));
    EXPECT_FALSE(loadFile(bad));
    // A missing path and a directory both give no value rather than an empty read.
    EXPECT_FALSE(loadFile(dir.filePath(u"missing.svg"_s)));
    EXPECT_FALSE(loadFile(dir.path()));
}

TEST(TELVIKLogoArtwork, ShippedArtworkLoadsForBothBackgrounds)
{
    // Resetting restores the default resource root, so the files shipped with the application are
    // read instead of a test folder.
    MNTestEnvironment::resetResources();
    const std::optional<Artwork> dark = load(true);
    const std::optional<Artwork> light = load(false);
    ASSERT_TRUE(dark);
    ASSERT_TRUE(light);
    EXPECT_FALSE(dark->markPath.isEmpty());
    EXPECT_EQ(dark->viewBox, light->viewBox);
    // Each file's mark contrasts with the background it is drawn for.
    EXPECT_GT(dark->markFill.lightness(), 200);
    // QColor lightness runs from 0 to 255; with the check above, the dark-background mark must be
    // light and the light-background mark dark.
    EXPECT_LT(light->markFill.lightness(), 100);
}
