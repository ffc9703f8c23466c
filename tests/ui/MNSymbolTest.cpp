/*
 * Checks the symbol catalogue and MNSymbol's rendering. Every name the screens use must exist as a
 * valid SVG with a 0,0,24,24 view box, and the icons folder may hold no other file. Pixmap checks
 * go through the coverage helper, which counts pixels with alpha of at least 200 and tests whether
 * each of them matches the tint within 2 per channel. The tests also cover tint colour and
 * opacity, device pixel ratio, cache sharing, bad names and two-density icons. Each test first
 * calls MNTestEnvironment::resetResources from SetUp.
 */
#include "ui/MNSymbol.h"

#include "platform/MNResources.h"
#include "support/MNTestEnvironment.h"

#include <QDir>
#include <QImage>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;

namespace {

// Every symbol name the screens draw, across all pages.
const char *const screenSymbols[] = {
    "archivebox",
    "arrow.clockwise",
    "arrow.down.circle",
    "arrow.down.doc",
    "arrow.triangle.2.circlepath",
    "arrow.up.right.square",
    "books.vertical",
    "bubble.left.and.bubble.right",
    "checkmark.circle",
    "checkmark.circle.fill",
    "checkmark.shield",
    "chevron.down",
    "chevron.left",
    "chevron.right",
    "circle",
    "circle.dotted",
    "doc",
    "doc.on.doc",
    "doc.richtext",
    "doc.text.magnifyingglass",
    "envelope",
    "exclamationmark.triangle",
    "exclamationmark.triangle.fill",
    "folder",
    "globe",
    "info.circle",
    "internaldrive",
    "largecircle.fill.circle",
    "lock.shield",
    "magnifyingglass",
    "moon",
    "paperclip",
    "point.3.connected.trianglepath.dotted",
    "power",
    "sparkles",
    "square.and.arrow.down",
    "stethoscope",
    "sun.max",
    "text.bubble",
    "trash",
    "trash.slash",
    "tray",
    "tray.and.arrow.down",
    "tray.and.arrow.down.fill",
    "wrench.and.screwdriver",
    "xmark",
    "xmark.circle",
    "xmark.circle.fill",
};

class MNSymbolTest : public ::testing::Test
{
protected:
    void SetUp() override { MNTestEnvironment::resetResources(); }
};

// Opaque-enough pixels and whether every covered pixel carries exactly the tint's colour.
struct Coverage
{
    // Counts only pixels with alpha of 200 or more, so faint edge pixels neither count nor affect
    // the tint check.
    int covered = 0;
    // Highest alpha over every pixel, the faint ones included, so it measures both the tint's
    // opacity and whether anything was drawn at all.
    int maxAlpha = 0;
    // Stays true when no pixel is covered, so callers pair it with a check on covered.
    bool allTinted = true;
};

Coverage coverage(const QPixmap &pixmap, const QColor &tint)
{
    Coverage c;
    // Format_ARGB32 is not premultiplied, so pixelColor returns the straight colour channels that
    // are compared with the tint.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            c.maxAlpha = qMax(c.maxAlpha, pixel.alpha());
            if (pixel.alpha() < 200)
                continue;
            ++c.covered;
            // A tolerance of 2 per channel: for example, the tint (0xFF, 0x7A, 0x00) accepts red
            // 253 to 255, green 120 to 124 and blue 0 to 2.
            if (qAbs(pixel.red() - tint.red()) > 2 || qAbs(pixel.green() - tint.green()) > 2
                || qAbs(pixel.blue() - tint.blue()) > 2)
                c.allTinted = false;
        }
    }
    return c;
}

}  // namespace

TEST_F(MNSymbolTest, EveryScreenSymbolIsShippedAndDraws)
{
    for (const char *name : screenSymbols) {
        const QString symbol = QString::fromLatin1(name);
        EXPECT_TRUE(MNSymbol::exists(symbol)) << name;
        EXPECT_TRUE(QSvgRenderer(MNResources::iconPath(symbol)).isValid()) << name;
        // An exact 24×24 view box makes every symbol scale the same way to a requested size.
        EXPECT_EQ(QSvgRenderer(MNResources::iconPath(symbol)).viewBoxF(), QRectF(0, 0, 24, 24)) << name;
        // More than 8 solid pixels at 24×24 rules out an SVG that parses but draws nothing
        // visible.
        EXPECT_GT(coverage(MNSymbol::pixmap(symbol, Qt::black, QSize(24, 24)), Qt::black).covered, 8)
            << name;
    }
}

TEST_F(MNSymbolTest, IconsFolderHoldsOnlyScreenSymbols)
{
    std::set<QString> listed;
    for (const char *name : screenSymbols)
        listed.insert(QString::fromLatin1(name));
    const QDir icons(MNResources::root() + u"/icons"_s);
    for (const QString &file : icons.entryList(QDir::Files))
        EXPECT_TRUE(file.endsWith(u".svg"_s) && listed.count(file.chopped(4))) << file.toStdString();
}

TEST_F(MNSymbolTest, RenderingTakesTheTintAndItsOpacity)
{
    const QColor accent(0xFF, 0x7A, 0x00);
    const Coverage solid = coverage(MNSymbol::pixmap(u"trash"_s, accent, QSize(32, 32)), accent);
    EXPECT_GT(solid.covered, 30);
    EXPECT_TRUE(solid.allTinted);
    EXPECT_EQ(solid.maxAlpha, 255);

    const QColor white(Qt::white);
    // A white tint must also come out exactly white on every solid pixel, not only a dark or
    // saturated one.
    EXPECT_TRUE(coverage(MNSymbol::pixmap(u"trash"_s, white, QSize(32, 32)), white).allTinted);

    QColor translucent = accent;
    translucent.setAlphaF(0.5f);
    // Half opacity gives 0.5 × 255 = 127.5, so maxAlpha lands near 128. No pixel reaches 200 here,
    // so covered is 0 and only maxAlpha is checked.
    const Coverage half = coverage(MNSymbol::pixmap(u"trash"_s, translucent, QSize(32, 32)), accent);
    EXPECT_NEAR(half.maxAlpha, 128, 2);
}

TEST_F(MNSymbolTest, DevicePixelRatioScalesThePixels)
{
    const QPixmap pixmap = MNSymbol::pixmap(u"moon"_s, Qt::black, QSize(16, 16), 2.0);
    // A logical size of 16×16 at ratio 2.0 gives 32×32 device pixels, while the device-independent
    // size stays 16×16.
    EXPECT_EQ(pixmap.size(), QSize(32, 32));
    EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
    EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(16, 16));
}

TEST_F(MNSymbolTest, RepeatedRequestsShareOneRendering)
{
    const QPixmap first = MNSymbol::pixmap(u"globe"_s, Qt::red, QSize(20, 20));
    // The same name, tint, size and ratio return the same cache key; a different tint or ratio
    // must produce a separate rendering.
    EXPECT_EQ(MNSymbol::pixmap(u"globe"_s, Qt::red, QSize(20, 20)).cacheKey(), first.cacheKey());
    EXPECT_NE(MNSymbol::pixmap(u"globe"_s, Qt::blue, QSize(20, 20)).cacheKey(), first.cacheKey());
    EXPECT_NE(MNSymbol::pixmap(u"globe"_s, Qt::red, QSize(20, 20), 2.0).cacheKey(), first.cacheKey());
}

TEST_F(MNSymbolTest, MissingOrMalformedNamesDrawNothing)
{
    // Rejects an unknown name, a path that climbs out of the icons folder with "../", wrong case,
    // an empty string and a leading dot.
    for (const QString &name : {u"no.such.symbol"_s, u"../brand/TELVIK-logotyp-na-jasnym"_s,
                                u"Trash"_s, QString(), u".trash"_s}) {
        EXPECT_FALSE(MNSymbol::exists(name)) << name.toStdString();
        const QPixmap pixmap = MNSymbol::pixmap(name, Qt::black, QSize(18, 12));
        // A bad name still yields a pixmap of the requested 18×12 size, and it is fully
        // transparent, with maxAlpha 0.
        EXPECT_EQ(pixmap.size(), QSize(18, 12)) << name.toStdString();
        EXPECT_EQ(coverage(pixmap, Qt::black).maxAlpha, 0) << name.toStdString();
    }
}

TEST_F(MNSymbolTest, IconOffersBothPixelDensities)
{
    const QIcon icon = MNSymbol::icon(u"info.circle"_s, Qt::black, 16);
    EXPECT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    // A 16-pixel icon must offer both the 1× size and the 2× size of 32×32.
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
}
