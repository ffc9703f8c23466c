/*
 * Tests the inner button style in three layers. First, MNInnerButtonTreatment maps a button's
 * primary, pressed, enabled and hovered flags to a border colour, an ink fill at some opacity and
 * an overall opacity, checked case by case in both appearances. Then the style is set on a real
 * push button and check box in a host window and checked by size and by grabbed pixels as the
 * pointer hovers, presses and leaves. Last, its standard icons are checked to be read from file
 * only when first used, as counted by standardIconsRead, and to match Fusion's pixels.
 */
#include "ui/MNInnerButtonStyle.h"

#include "MNKitTestSupport.h"
#include "ui/MNInnerButtonTreatment.h"

#include <QCheckBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Appearance = MNTheme::Appearance;

namespace {

// One row: the four input flags in the order the treatment takes them, then whether the border is
// accent, the fill's ink opacity and the overall opacity.
struct TreatmentCase
{
    bool primary, pressed, enabled, hovered;
    bool accentBorder;
    qreal fillOpacity;
    qreal opacity;
};

class MNInnerButtonTreatmentLook : public ::testing::TestWithParam<TreatmentCase>
{
};

TEST_P(MNInnerButtonTreatmentLook, BorderFillAndOpacityFollowTheButtonsState)
{
    const TreatmentCase &c = GetParam();
    // Built from the row's first four fields in the same order: primary, pressed, enabled,
    // hovered.
    const MNInnerButtonTreatment treatment{c.primary, c.pressed, c.enabled, c.hovered};
    for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
        const QColor expectedBorder = c.accentBorder ? MNTheme::accent() : MNTheme::line(appearance);
        EXPECT_EQ(treatment.border(appearance), expectedBorder);
        EXPECT_EQ(treatment.fill(appearance),
                  MNTheme::withOpacity(MNTheme::ink(appearance), c.fillOpacity));
    }
    // Opacity takes no appearance, so it is checked once, outside the loop.
    EXPECT_DOUBLE_EQ(treatment.opacity(), c.opacity);
}

// The rows agree with these rules: the border is accent only when enabled and either primary or
// hovered; the fill is ink at 0.10 when hovered and 0.06 otherwise, enabled or not; opacity is
// 0.38 when disabled, else 0.78 when pressed, else 1.0.
INSTANTIATE_TEST_SUITE_P(
    Table, MNInnerButtonTreatmentLook,
    ::testing::Values(
        // primary, pressed, enabled, hovered -> accent border, fill, opacity
        TreatmentCase{false, false, true, false, false, 0.06, 1.0},
        TreatmentCase{false, false, true, true, true, 0.10, 1.0},
        TreatmentCase{true, false, true, false, true, 0.06, 1.0},
        TreatmentCase{true, true, true, true, true, 0.10, 0.78},
        TreatmentCase{false, true, true, false, false, 0.06, 0.78},
        // Disabled: line border and 0.38 whatever else; the hover fill still follows.
        TreatmentCase{true, false, false, false, false, 0.06, 0.38},
        TreatmentCase{true, true, false, true, false, 0.10, 0.38},
        TreatmentCase{false, false, false, true, false, 0.10, 0.38}));

class MNInnerButtonStyleButtons : public ::testing::Test
{
protected:
    // Each test gets a dark window with a push button that uses the style and its label font,
    // sized to its hint and shown until exposed.
    void SetUp() override
    {
        window = MNKitTest::host(Appearance::dark);
        button = new QPushButton(u"Odśwież"_s, window.get());
        button->setStyle(&style);
        button->setFont(MNInnerButtonStyle::labelFont());
        button->move(20, 20);
        button->resize(button->sizeHint());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Parks the real pointer at the window's far corner, off the button, so no test starts
        // with it hovered.
        QTest::mouseMove(window.get(), QPoint(window->width() - 1, window->height() - 1));
    }

    QColor pixel(QPoint at) const
    {
        return MNKitTest::grab(window.get()).pixelColor(button->mapTo(window.get(), at));
    }
    QPoint borderPoint() const { return {button->width() / 2, 0}; }
    QPoint fillPoint() const { return {4, button->height() / 2}; }

    // Declared before window, so it is destroyed after the window and the button that uses it.
    MNInnerButtonStyle style;
    std::unique_ptr<QWidget> window;
    QPushButton *button = nullptr;
};

TEST_F(MNInnerButtonStyleButtons, SizeIsTheLabelPaddedTwelveByBelowSeven)
{
    const QFontMetrics metrics(MNInnerButtonStyle::labelFont());
    const QSize label = metrics.size(Qt::TextShowMnemonic, button->text());
    // The hint is the label's size with mnemonics shown, plus 24 by 14: 12 pixels on each side and
    // 7 above and below. A 60 by 16 label gives 84 by 30.
    EXPECT_EQ(button->sizeHint(), label + QSize(24, 14));
}

TEST_F(MNInnerButtonStyleButtons, PrimaryShowsAccentBorderOrdinaryShowsLineUntilHovered)
{
    const QColor canvas = MNTheme::canvas(Appearance::dark);
    // The expected colours are composed by hand: ink at 0.06 over the canvas for the fill, and the
    // line colour over that fill for the border.
    const QColor fill = MNKitTest::over(canvas, MNTheme::ink(Appearance::dark), 0.06);
    const QColor lineOnFill = MNKitTest::over(fill, MNTheme::line(Appearance::dark));
    EXPECT_TRUE(MNKitTest::near(pixel(fillPoint()), fill));
    EXPECT_TRUE(MNKitTest::near(pixel(borderPoint()), lineOnFill, 4));

    // Moves the real pointer onto the button, first moving it off, so that underMouse becomes
    // true.
    MNKitTest::pointerOnto(button, button->rect().center());
    ASSERT_TRUE(button->underMouse());
    EXPECT_TRUE(MNKitTest::near(pixel(borderPoint()), MNTheme::accent(), 12));
    EXPECT_TRUE(MNKitTest::near(pixel(fillPoint()),
                                MNKitTest::over(canvas, MNTheme::ink(Appearance::dark), 0.10)));
    // The window point (2, 2) lies outside the button, which was placed at (20, 20), so the hover
    // ends.
    QTest::mouseMove(window.get(), QPoint(2, 2));
    ASSERT_FALSE(button->underMouse());
    EXPECT_TRUE(MNKitTest::near(pixel(borderPoint()), lineOnFill, 4));

    // setPrimary alone switches the border to accent, with no hover.
    MNInnerButtonStyle::setPrimary(button, true);
    EXPECT_TRUE(MNKitTest::near(pixel(borderPoint()), MNTheme::accent(), 12));

    button->setEnabled(false);
    // Disabled, the primary button falls back to the line border, and the whole button is drawn at
    // 0.38 over the canvas.
    EXPECT_TRUE(MNKitTest::near(pixel(borderPoint()), MNKitTest::over(canvas, lineOnFill, 0.38), 4));
}

TEST_F(MNInnerButtonStyleButtons, HoldingThePointerDownFadesTheButtonUntilRelease)
{
    const QColor canvas = MNTheme::canvas(Appearance::dark);
    const QColor normalFill = MNKitTest::over(canvas, MNTheme::ink(Appearance::dark), 0.06);
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_TRUE(button->isDown());
    // While held down, the normal fill is expected at 0.78 over the canvas; the release restores
    // it.
    EXPECT_TRUE(MNKitTest::near(pixel(fillPoint()), MNKitTest::over(canvas, normalFill, 0.78), 2));
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_TRUE(MNKitTest::near(pixel(fillPoint()), normalFill, 2));
}

TEST_F(MNInnerButtonStyleButtons, FlatButtonsKeepThePlainLook)
{
    // A flat button draws no fill, so the canvas shows through.
    button->setFlat(true);
    EXPECT_TRUE(MNKitTest::near(pixel(fillPoint()), MNTheme::canvas(Appearance::dark)));
}

} // namespace

// A check box must stay visible on the dark canvas: unticked it has a border
// clearly apart from the window, ticked it is filled with the accent.
TEST(MNInnerButtonStyleCheckBox, UntickedBorderStandsOutAndTickedBoxIsAccent)
{
    // One style serves both appearances; each pass builds its own 200 by 60 host window.
    MNInnerButtonStyle style;
    for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
        auto window = MNKitTest::host(appearance, {200, 60});
        auto *box = new QCheckBox(u"Pokaż"_s, window.get());
        box->setStyle(&style);
        box->move(10, 10);
        box->resize(box->sizeHint());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

        QStyleOptionButton option;
        option.initFrom(box);
        // The indicator rectangle comes from the style itself and is moved into window coordinates
        // by the box's position.
        const QRect indicator =
            style.subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).translated(box->pos());
        // The indicator's left edge at mid-height lies on its border.
        const QPoint border(indicator.left(), indicator.center().y());
        const QColor canvas = MNKitTest::grab(window.get()).pixelColor(QPoint(2, 2));
        const QColor edge = MNKitTest::grab(window.get()).pixelColor(border);
        // Compares the grey levels of the border and of the canvas at (2, 2); a difference above
        // 40 counts as visible.
        const int contrast = std::abs(qGray(edge.rgb()) - qGray(canvas.rgb()));
        EXPECT_GT(contrast, 40) << "unticked border is invisible";

        box->setChecked(true);
        // Three pixels in from the indicator's top-left corner lies inside the ticked fill, past
        // the border.
        const QColor fill = MNKitTest::grab(window.get()).pixelColor(
            QPoint(indicator.left() + 3, indicator.top() + 3));
        EXPECT_TRUE(MNKitTest::near(fill, MNTheme::accent(), 8));
    }
}

// Fusion's icons come from files whose first read loads every image-format
// plugin: the style hands them out unread, reads each when it is first drawn,
// and draws it exactly as Fusion does.
TEST(MNInnerButtonStyleIcons, StandardIconsAreReadOnlyWhenDrawnAndLookAsFusionsOwn)
{
    MNInnerButtonStyle style;
    // Fusion, created by name, supplies the reference pixels; the unique_ptr deletes it at the end
    // of the test.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(u"Fusion"_s));
    for (const QStyle::StandardPixmap pixmap :
         {QStyle::SP_LineEditClearButton, QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_MessageBoxWarning}) {
        // The count is shared across the style, so the test compares it with its value before each
        // icon.
        const int before = MNInnerButtonStyle::standardIconsRead();
        const QIcon icon = style.standardIcon(pixmap);
        const QIcon copy = icon;
        // Neither getting the icon nor copying it reads the file.
        EXPECT_EQ(MNInnerButtonStyle::standardIconsRead(), before) << pixmap;
        EXPECT_FALSE(copy.isNull()) << pixmap;
        // The isNull call on the copy is the first use that needs the image, and it raises the
        // count by exactly one.
        EXPECT_EQ(MNInnerButtonStyle::standardIconsRead(), before + 1) << pixmap;
        const QImage drawn = icon.pixmap(QSize(16, 16)).toImage();
        const QImage expected = fusion->standardIcon(pixmap).pixmap(QSize(16, 16)).toImage();
        EXPECT_FALSE(drawn.isNull());
        // Both images are converted to ARGB32 first, so only their pixels, not their formats, must
        // agree.
        EXPECT_EQ(drawn.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32))
            << pixmap;
    }
}
