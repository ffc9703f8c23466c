/*
 * Tests MNImageDecoder::decode(bytes, maxPixels). It scales the longer side down to the bound,
 * keeps the aspect ratio, and never enlarges. It turns the image upright by its orientation tag
 * and returns a device pixel ratio of 1. It refuses input over 12,582,912 bytes or input that does
 * not decode.
 */
#include "attachments/MNImageDecoder.h"

#include "MNAttachmentFixtures.h"

#include <gtest/gtest.h>

namespace fx = MNAttachmentFixtures;

TEST(MNImageDecoder, TheLongerSideIsBoundedAndNeverEnlarged)
{
    const QByteArray large = fx::jpeg(4000, 3000);
    const QByteArray small = fx::png(100, 50);
    struct Case
    {
        const char *why;
        // A reference to the locals large and small, which outlive the table.
        const QByteArray &bytes;
        int maxPixels;
        QSize expected;
    };
    // Example: 4000 x 3000 bounded at 240 scales by 240 / 4000 = 0.06, giving 240 x 180.
    const Case cases[] = {
        {"tile size", large, 240, QSize(240, 180)},
        {"gallery preview", large, 1400, QSize(1400, 1050)},
        {"library preview", large, 1600, QSize(1600, 1200)},
        {"smaller than the bound", small, 240, QSize(100, 50)},
        {"exactly the bound", small, 100, QSize(100, 50)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const std::optional<QImage> image = MNImageDecoder::decode(c.bytes, c.maxPixels);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), c.expected);
        EXPECT_EQ(image->devicePixelRatio(), 1.0);
    }
    // Still the same picture: red on the left, blue on the right.
    const QImage thumbnail = *MNImageDecoder::decode(large, 240);
    // Samples the left and right edges to check that scaling kept the picture's layout.
    EXPECT_GT(thumbnail.pixelColor(10, 90).red(), 200);
    EXPECT_GT(thumbnail.pixelColor(230, 90).blue(), 200);
}

TEST(MNImageDecoder, TheOrientationTagTurnsTheImageUpright)
{
    // Stored 80 x 40, red on the left; turned 90 degrees clockwise it stands
    // 40 x 80 with red on top.
    const std::optional<QImage> image = MNImageDecoder::decode(fx::jpegWithOrientation(80, 40, 6), 240);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(40, 80));
    EXPECT_GT(image->pixelColor(20, 5).red(), 200);
    EXPECT_GT(image->pixelColor(20, 75).blue(), 200);

    // Rotated, 800 x 400 becomes 400 x 800. Its longer side of 800 goes to 240, so 400 becomes
    // 120.
    const std::optional<QImage> bounded = MNImageDecoder::decode(fx::jpegWithOrientation(800, 400, 6), 240);
    ASSERT_TRUE(bounded.has_value());
    EXPECT_EQ(bounded->size(), QSize(120, 240));
}

TEST(MNImageDecoder, BoundsOfTheBytes)
{
    // 12,582,912 bytes is 12 x 1024 x 1024. The limit includes this size, and one byte more is
    // refused.
    const QByteArray atBound = fx::pngOfSize(12'582'912);
    ASSERT_EQ(atBound.size(), 12'582'912);
    EXPECT_TRUE(MNImageDecoder::decode(atBound, 240).has_value());
    const QByteArray overBound = fx::pngOfSize(12'582'913);
    ASSERT_EQ(overBound.size(), 12'582'913);
    EXPECT_FALSE(MNImageDecoder::decode(overBound, 240).has_value());

    const QByteArray png = fx::png(20, 20);
    // Empty bytes, plain text, a truncated PNG header and a block of zeros must all fail without
    // producing an image.
    const QByteArray refused[] = {
        QByteArray(),
        QByteArray("just some text, not an image"),
        png.left(20),  // the header cut short
        QByteArray(4096, '\0'),
    };
    for (const QByteArray &bytes : refused) {
        SCOPED_TRACE(bytes.size());
        EXPECT_FALSE(MNImageDecoder::decode(bytes, 240).has_value());
    }
}
