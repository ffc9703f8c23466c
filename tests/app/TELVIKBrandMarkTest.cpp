/*
 * Checks that the brand-mark widget picks its artwork file and colours by window appearance, falls
 * back or draws nothing when files are missing or unparsable, and centres the artwork with uniform
 * scaling. The fixture points the resource root at a temporary folder and writes two small SVG
 * files into its brand folder. Each file is painted in its own pure colours, so one sampled pixel
 * tells which file and which fill produced it. Tests call provide to set each file's state, then
 * render the widget onto a transparent image and sample known positions.
 */
#include "app/TELVIKBrandMark.h"

#include "platform/MNResources.h"
#include "support/MNTestEnvironment.h"
#include "ui/MNTheme.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTransform>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each file and fill gets its own pure colour, so a sampled pixel names its source; lightInk is
// the theme ink the tests expect in place of any file's mark fill in light appearance.
const QColor darkMark(0x00, 0xFF, 0x00);
const QColor darkDot(0x00, 0x00, 0xFF);
const QColor lightFileMark(0xFF, 0x00, 0x00);
const QColor lightDot(0xFF, 0xFF, 0x00);
const QColor lightInk = MNTheme::ink(MNTheme::Appearance::light);

// A 40-unit square mark on the left of a 100 x 40 view box, a dot of radius 10 at (80, 20).
QString artwork(const QColor &mark, const QColor &dot)
{
    // At scale 1 the square covers x 0 to 40 and the dot x 70 to 90, leaving x 40 to 70 empty.
    // That is why the tests sample (20, 20), (80, 20) and (55, 20).
    return u"<svg viewBox=\"0 0 100 40\"><path d=\"M0 0 L40 0 L40 40 L0 40 Z\" fill=\""_s
        + mark.name() + u"\"/><circle cx=\"80\" cy=\"20\" r=\"10\" fill=\""_s + dot.name()
        + u"\"/></svg>"_s;
}

enum class File { present, missing, broken };

class BrandMarkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // write opens files inside brand, which fails unless the folder exists; the widget then
        // reads its files from this temporary root.
        QDir(root.path()).mkpath(u"brand"_s);
        MNResources::setRootForTests(root.path());
    }
    void TearDown() override { MNTestEnvironment::resetResources(); }

    void provide(File dark, File light)
    {
        write(u"TELVIK-logotyp-na-ciemnym"_s, dark, artwork(darkMark, darkDot));
        write(u"TELVIK-logotyp-na-jasnym"_s, light, artwork(lightFileMark, lightDot));
    }

    // The mark as painted over a transparent background in the given appearance.
    static QImage paint(bool dark, const QSize &size)
    {
        TELVIKBrandMark mark;
        MNTheme::setWindowAppearance(&mark, dark ? MNTheme::Appearance::dark : MNTheme::Appearance::light);
        mark.resize(size);
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground leaves the background unpainted, so any pixel
        // the mark does not cover keeps alpha 0.
        mark.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    QTemporaryDir root;

private:
    void write(const QString &name, File state, const QString &text)
    {
        const QString path = root.filePath(u"brand/"_s + name + u".svg"_s);
        // Removing first lets provide run repeatedly, as the case loop does, without the previous
        // case's file lingering.
        QFile::remove(path);
        if (state == File::missing)
            return;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Stripping the '#' from every fill leaves bare hex digits, a colour form the artwork
        // parser rejects.
        file.write(state == File::broken ? QString(text).replace(u"fill=\"#"_s, u"fill=\""_s).toUtf8()
                                         : text.toUtf8());
    }
};

bool transparent(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

}  // namespace

TEST_F(BrandMarkTest, ChoosesArtworkAndColoursByAppearance)
{
    struct Case
    {
        const char *name;
        File dark;
        File light;
        bool darkAppearance;
        QColor mark;  // invalid: nothing drawn
        QColor dot;
    };
    // In light appearance the mark always takes the theme ink and only the dot comes from a file;
    // a missing or broken light file borrows the dark file's dot, while a missing dark file draws
    // nothing even when the light one exists.
    const Case cases[] = {
        {"darkUsesTheDarkFile", File::present, File::present, true, darkMark, darkDot},
        {"lightUsesInkAndTheLightDot", File::present, File::present, false, lightInk, lightDot},
        {"lightMissingFallsBackToDark", File::present, File::missing, false, lightInk, darkDot},
        {"lightBrokenFallsBackToDark", File::present, File::broken, false, lightInk, darkDot},
        {"darkMissingDrawsNothing", File::missing, File::present, true, QColor(), QColor()},
        {"bothMissingDrawNothing", File::missing, File::missing, false, QColor(), QColor()},
        {"bothBrokenDrawNothing", File::broken, File::broken, false, QColor(), QColor()},
    };
    for (const Case &c : cases) {
        provide(c.dark, c.light);
        const QImage image = paint(c.darkAppearance, QSize(100, 40));
        if (!c.mark.isValid()) {
            EXPECT_TRUE(transparent(image)) << c.name;
            continue;
        }
        EXPECT_EQ(image.pixelColor(20, 20), c.mark) << c.name;
        EXPECT_EQ(image.pixelColor(80, 20), c.dot) << c.name;
        EXPECT_EQ(qAlpha(image.pixel(55, 20)), 0) << c.name;
    }
}

TEST_F(BrandMarkTest, EmptyFrameKeepsItsSizeAndLabel)
{
    // With both files missing the widget paints nothing, yet its fixed size and accessible name
    // are untouched.
    provide(File::missing, File::missing);
    TELVIKBrandMark mark;
    mark.setFixedSize(76, 19);
    QImage image(76, 19, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    mark.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_TRUE(transparent(image));
    EXPECT_EQ(mark.size(), QSize(76, 19));
    EXPECT_EQ(mark.accessibleName(), u"TELVIK"_s);
}

TEST_F(BrandMarkTest, CentresTheArtworkInAWiderOrTallerFrame)
{
    provide(File::present, File::present);
    // Twice as wide as the artwork: 50 points free on each side.
    QImage wide = paint(true, QSize(200, 40));
    // Height limits the scale to 1, so the square moves to x 50 to 90 and the dot to 120 to 140;
    // 45 and 155 fall outside both.
    EXPECT_EQ(qAlpha(wide.pixel(45, 20)), 0);
    EXPECT_EQ(wide.pixelColor(55, 20), darkMark);
    EXPECT_EQ(wide.pixelColor(130, 20), darkDot);
    EXPECT_EQ(qAlpha(wide.pixel(155, 20)), 0);
    // Twice as tall: 20 points free above and below.
    QImage tall = paint(true, QSize(100, 80));
    // The 20-point offset puts the square at y 20 to 60: 15 and 65 lie outside it, 25 and 55
    // inside.
    EXPECT_EQ(qAlpha(tall.pixel(20, 15)), 0);
    EXPECT_EQ(tall.pixelColor(20, 25), darkMark);
    EXPECT_EQ(tall.pixelColor(20, 55), darkMark);
    EXPECT_EQ(qAlpha(tall.pixel(20, 65)), 0);
}

TEST(TELVIKBrandMarkTransform, ScalesUniformlyAndCentresTheViewBox)
{
    struct Case
    {
        QRectF viewBox;
        QSizeF canvas;
        QRectF mapped;
    };
    // The scale is the smaller of the width and height ratios, and the view box origin is
    // translated away, as (10, 5) mapping to (0, 0) shows. Last case: min(76/134, 19/34) = 0.5588
    // gives width 134 × 0.5588 = 74.88, leaving (76 − 74.88) / 2 = 0.56 on each side.
    const Case cases[] = {
        {QRectF(0, 0, 100, 40), QSizeF(100, 40), QRectF(0, 0, 100, 40)},
        {QRectF(0, 0, 100, 40), QSizeF(200, 40), QRectF(50, 0, 100, 40)},
        {QRectF(0, 0, 100, 40), QSizeF(100, 80), QRectF(0, 20, 100, 40)},
        {QRectF(10, 5, 100, 40), QSizeF(50, 20), QRectF(0, 0, 50, 20)},
        {QRectF(0, 3, 134, 34), QSizeF(76, 19), QRectF(0.56, 0, 74.88, 19)},
    };
    for (const Case &c : cases) {
        const QRectF mapped = TELVIKBrandMark::fitTransform(c.viewBox, c.canvas).mapRect(c.viewBox);
        EXPECT_NEAR(mapped.x(), c.mapped.x(), 0.01);
        EXPECT_NEAR(mapped.width(), c.mapped.width(), 0.01);
        EXPECT_NEAR(mapped.center().x(), c.canvas.width() / 2, 0.01);
        EXPECT_NEAR(mapped.center().y(), c.canvas.height() / 2, 0.01);
    }
}
