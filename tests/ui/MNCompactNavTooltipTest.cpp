/*
 * Checks the compact navigation tooltip's size, input and accessibility behaviour, and painting.
 * Its size follows the title's metrics in the 12-point medium system font. It lets mouse events
 * pass through, reports itself invisible with no name, and draws a panel-coloured bubble with a
 * divider-coloured edge and a darker shadow beneath.
 */
#include "ui/MNCompactNavTooltip.h"

#include "MNKitTestSupport.h"
#include "ui/MNFonts.h"

#include <QAccessible>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Appearance = MNTheme::Appearance;

namespace {

TEST(MNCompactNavTooltip, GrowsToItsTitleAndTakesNoClicks)
{
    MNCompactNavTooltip tooltip(u"Wiedza"_s);
    const QFontMetrics metrics(MNFonts::system(12, QFont::Medium));
    // The expected size is the title's advance plus 22 by the font height plus 14, so a title 50
    // pixels wide gives a width of 72.
    EXPECT_EQ(tooltip.size(), QSize(metrics.horizontalAdvance(u"Wiedza"_s) + 22, metrics.height() + 14));
    EXPECT_TRUE(tooltip.testAttribute(Qt::WA_TransparentForMouseEvents));

    const QString longTitle = u"Połączenia AI z bardzo długim opisem, który się nie zawija"_s;
    // A long title widens the tooltip without wrapping, so the height stays one line.
    tooltip.setTitle(longTitle);
    EXPECT_EQ(tooltip.width(), metrics.horizontalAdvance(longTitle) + 22);
    EXPECT_EQ(tooltip.height(), metrics.height() + 14);
}

TEST(MNCompactNavTooltip, IsHiddenFromAssistiveTechnology)
{
    MNCompactNavTooltip tooltip(u"Wiedza"_s);
    tooltip.show();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&tooltip);
    ASSERT_NE(accessible, nullptr);
    EXPECT_TRUE(accessible->state().invisible);
    EXPECT_TRUE(accessible->text(QAccessible::Name).isEmpty());
}

TEST(MNCompactNavTooltip, DrawsAPanelBubbleWithADividerBorder)
{
    auto window = MNKitTest::host(Appearance::dark);
    auto *tooltip = new MNCompactNavTooltip(u"Wiedza"_s, window.get());
    tooltip->move(20, 20);
    const QImage image = MNKitTest::grab(window.get());
    const QPoint topLeft = tooltip->pos();
    // A point 4 pixels in from the left edge, halfway down, samples the fill rather than the
    // border.
    EXPECT_TRUE(MNKitTest::near(image.pixelColor(topLeft + QPoint(4, tooltip->height() / 2)),
                                MNTheme::panel(Appearance::dark)));
    EXPECT_TRUE(MNKitTest::near(image.pixelColor(topLeft + QPoint(tooltip->width() / 2, 0)),
                                MNTheme::navigationDivider(Appearance::dark), 4));
    // The shadow falls below the bubble.
    const QColor below = image.pixelColor(topLeft + QPoint(tooltip->width() / 2, tooltip->height() + 1));
    // A pixel one row past the bottom edge that is darker than the canvas shows the shadow reaches
    // outside the tooltip's rectangle.
    EXPECT_LT(below.lightness(), MNTheme::canvas(Appearance::dark).lightness());
}

} // namespace
