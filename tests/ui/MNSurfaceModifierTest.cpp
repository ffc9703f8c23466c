/*
 * Checks two widget decorators by drawing real widgets in a themed host window and sampling pixels
 * of the grab. telvikSurface paints a rounded fill and a line-coloured border behind a widget's
 * own content. It returns one MNSurfaceModifier per widget, which a second call reuses, and it
 * takes its colours from the window's appearance each time the widget repaints. telvikHoverOutline
 * likewise returns one MNPlainButtonHover per button, and its accent ring shows only while the
 * pointer is over an enabled button.
 */
#include "ui/MNSurfaceModifier.h"

#include "MNKitTestSupport.h"
#include "ui/MNPlainButtonHover.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Appearance = MNTheme::Appearance;

namespace {

TEST(MNSurfaceModifier, FillsBehindTheContentAndBordersItWithLine)
{
    // Both appearances run the same checks, since the fill, line and canvas colours each have a
    // dark and a light form.
    for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
        auto window = MNKitTest::host(appearance);
        auto *label = new QLabel(u"Wiadomość"_s, window.get());
        label->setGeometry(10, 10, 200, 60);
        label->setAlignment(Qt::AlignCenter);
        telvikSurface(label, &MNTheme::card, 9);
        const QImage image = MNKitTest::grab(label);
        const QColor canvas = MNTheme::canvas(appearance);
        // The point (6, 30) lies inside the border and left of the centred text, so only the card
        // fill shows there.
        EXPECT_TRUE(MNKitTest::near(image.pixelColor(6, 30), MNTheme::card(appearance)));
        // The middle of the top edge (100, 0) carries the translucent line on the card, which
        // itself sits on the canvas; the looser bound of 4 covers edge smoothing.
        EXPECT_TRUE(MNKitTest::near(image.pixelColor(100, 0),
                                    MNKitTest::over(MNKitTest::over(canvas, MNTheme::card(appearance)),
                                                    MNTheme::line(appearance)), 4));
        // Outside the rounded corner the window shows through.
        EXPECT_TRUE(MNKitTest::near(image.pixelColor(0, 0), canvas, 6));
        // The label still draws its text over the fill.
        bool inked = false;
        // Scans the middle row across the centred text; one pixel far from the card colour is
        // enough to show the glyphs were drawn on top of the fill.
        for (int x = 60; x < 140 && !inked; ++x)
            inked = !MNKitTest::near(image.pixelColor(x, 30), MNTheme::card(appearance), 20);
        EXPECT_TRUE(inked);
    }
}

TEST(MNSurfaceModifier, ApplyingAgainChangesTheFillOfTheSameSurface)
{
    auto window = MNKitTest::host(Appearance::light);
    auto *row = new QWidget(window.get());
    row->setGeometry(0, 0, 100, 40);
    MNSurfaceModifier *first = telvikSurface(row, &MNTheme::card, 7);
    // A second call on the same widget returns the first modifier instead of stacking another, and
    // the new fill is the one that gets painted.
    EXPECT_EQ(telvikSurface(row, &MNTheme::selected, 7), first);
    EXPECT_TRUE(MNKitTest::near(MNKitTest::grab(row).pixelColor(50, 20), MNTheme::selected(Appearance::light)));
}

TEST(MNSurfaceModifier, FollowsTheWindowsAppearanceWhenRepainted)
{
    auto window = MNKitTest::host(Appearance::dark);
    auto *area = new QWidget(window.get());
    area->setGeometry(0, 0, 100, 40);
    telvikSurface(area, &MNTheme::field, 8);
    EXPECT_TRUE(MNKitTest::near(MNKitTest::grab(area).pixelColor(50, 20), MNTheme::field(Appearance::dark)));
    // No new telvikSurface call follows, so the next grab's repaint alone must pick up the
    // window's new appearance.
    MNTheme::setWindowAppearance(window.get(), Appearance::light);
    EXPECT_TRUE(MNKitTest::near(MNKitTest::grab(area).pixelColor(50, 20), MNTheme::field(Appearance::light)));
}

TEST(MNPlainButtonHover, AccentRingOnlyWhileHoveredAndEnabled)
{
    auto window = MNKitTest::host(Appearance::light);
    auto *button = new QPushButton(u"Rozmowa"_s, window.get());
    button->setFlat(true);
    button->setGeometry(10, 10, 120, 30);
    window->show();
    MNPlainButtonHover *ring = telvikHoverOutline(button);
    EXPECT_EQ(telvikHoverOutline(button), ring);
    const QPoint edge(60, 0);
    // Before any enter event, the middle of the top edge (60, 0) must not be accent-coloured.
    EXPECT_FALSE(MNKitTest::near(MNKitTest::grab(button).pixelColor(edge), MNTheme::accent(), 40));

    MNKitTest::enter(button);
    EXPECT_TRUE(ring->showsRing());
    EXPECT_TRUE(MNKitTest::near(MNKitTest::grab(button).pixelColor(edge), MNTheme::accent(), 12));

    button->setEnabled(false);
    // Disabling keeps the hover state but hides the ring, so showsRing needs the button to be both
    // hovered and enabled.
    EXPECT_TRUE(ring->isHovered());
    EXPECT_FALSE(ring->showsRing());
    EXPECT_FALSE(MNKitTest::near(MNKitTest::grab(button).pixelColor(edge), MNTheme::accent(), 40));

    button->setEnabled(true);
    // The button is enabled again first, so this last check depends only on the pointer leaving.
    MNKitTest::leave(button);
    EXPECT_FALSE(ring->showsRing());
}

} // namespace
