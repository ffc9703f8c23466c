/*
 * Tests the exact segmented control, which makes one button per value-title option and marks as
 * selected every segment whose value equals the current selection as a QVariant. Every click
 * writes the clicked value and emits activated, but selectionChanged fires only when the value
 * differs. A parameter table pins down matching on duplicates, missing values and type mismatch.
 * Geometry, painting in both themes, the disabled look and replacing options are checked against
 * theme colours through the shared test helpers.
 */
#include "ui/MNExactSegmented.h"

#include "MNKitTestSupport.h"
#include "core/MnemoraLanguage.h"
#include "ui/MNExactSegmentButton.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Appearance = MNTheme::Appearance;

namespace {

// Value-title pairs: values are what the selection is compared with, titles are what the segments
// show.
QList<MNExactSegmented::Option> languages()
{
    return {{u"pl"_s, u"PL"_s}, {u"en"_s, u"EN"_s}};
}

// Reads back each segment's selected flag in order, giving a list such as {true, false} that the
// tests compare whole.
QList<bool> selectedFlags(const MNExactSegmented &control)
{
    QList<bool> flags;
    for (const MNExactSegmentButton *segment : control.segments())
        flags.append(segment->isSelected());
    return flags;
}

TEST(MNExactSegmented, ClickingASegmentWritesItsValueOnceAndReportsEveryClick)
{
    auto window = MNKitTest::host(Appearance::dark);
    auto *control = new MNExactSegmented(languages(), u"pl"_s, window.get());
    // A width of 96 and the control's own hint height give the segments real sizes, so the mouse
    // clicks land inside them.
    control->setGeometry(10, 10, 96, control->sizeHint().height());
    window->show();
    QSignalSpy changed(control, &MNExactSegmented::selectionChanged);
    QSignalSpy activated(control, &MNExactSegmented::activated);
    EXPECT_EQ(selectedFlags(*control), (QList<bool>{true, false}));

    // Clicking the second segment switches the selection from pl to en.
    QTest::mouseClick(control->segments()[1], Qt::LeftButton);
    EXPECT_EQ(control->selection(), QVariant(u"en"_s));
    EXPECT_EQ(selectedFlags(*control), (QList<bool>{false, true}));
    // ASSERT keeps the index into changed on the next line valid.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0], QVariant(u"en"_s));

    // The selected segment again: written, reported, but no change.
    QTest::mouseClick(control->segments()[1], Qt::LeftButton);
    // The repeated click emits activated again, two in all, while selectionChanged stays at one.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(activated.size(), 2);
    EXPECT_EQ(selectedFlags(*control), (QList<bool>{false, true}));
}

// One table row: a label for failures, the options, the starting selection, and the selected flag
// expected for each segment in order.
struct SegmentSelectionCase
{
    const char *name;
    QList<MNExactSegmented::Option> options;
    QVariant selection;
    QList<bool> expected;
};

class MNExactSegmentedSelection : public ::testing::TestWithParam<SegmentSelectionCase>
{
};

TEST_P(MNExactSegmentedSelection, SelectsTheSegmentsEqualToTheSelection)
{
    const SegmentSelectionCase &c = GetParam();
    // Built without a parent and never shown, since only the selection flags are read.
    MNExactSegmented control(c.options, c.selection);
    EXPECT_EQ(selectedFlags(control), c.expected) << c.name;
}

// The rows show matching by QVariant equality. Duplicate values select every equal segment, and a
// string such as x against integer values selects none. An empty QVariant selects none, no options
// give no segments, and MnemoraLanguage values wrapped with QVariant::fromValue compare equal when
// their language is the same.
INSTANTIATE_TEST_SUITE_P(
    Table, MNExactSegmentedSelection,
    ::testing::Values(
        SegmentSelectionCase{"matching", languages(), u"en"_s, {false, true}},
        SegmentSelectionCase{"no match", languages(), u"de"_s, {false, false}},
        SegmentSelectionCase{"nothing selected", languages(), QVariant(), {false, false}},
        SegmentSelectionCase{"equal values", {{0, u"A"_s}, {1, u"B"_s}, {0, u"C"_s}}, 0, {true, false, true}},
        SegmentSelectionCase{"type matters", {{0, u"A"_s}, {1, u"B"_s}}, u"x"_s, {false, false}},
        SegmentSelectionCase{"no options", {}, 0, {}},
        SegmentSelectionCase{"language values",
                      {{QVariant::fromValue(MnemoraLanguage(MnemoraLanguage::pl)), u"PL"_s},
                       {QVariant::fromValue(MnemoraLanguage(MnemoraLanguage::en)), u"EN"_s}},
                      QVariant::fromValue(MnemoraLanguage(MnemoraLanguage::en)),
                      {false, true}}));

TEST(MNExactSegmented, ClickingAnySegmentSelectsItWhenNoneMatched)
{
    auto window = MNKitTest::host(Appearance::dark);
    // The value de matches no option, so the control starts with nothing selected.
    auto *control = new MNExactSegmented(languages(), u"de"_s, window.get());
    control->setGeometry(10, 10, 96, control->sizeHint().height());
    window->show();
    // A click on the first segment changes the value from the unmatched one, so pl becomes the
    // selection.
    QTest::mouseClick(control->segments()[0], Qt::LeftButton);
    EXPECT_EQ(control->selection(), QVariant(u"pl"_s));
    EXPECT_EQ(selectedFlags(*control), (QList<bool>{true, false}));
}

TEST(MNExactSegmented, SegmentsShareTheWidthInsideThePaddedTrack)
{
    MNExactSegmented control({{0, u"Aktywne"_s}, {1, u"Ukryte"_s}, {2, u"Kosz"_s}}, 0);
    control.resize(300, control.sizeHint().height());
    control.show();
    const auto segments = control.segments();
    // The first segment starts at padding on both axes, each next one starts spacing past the
    // previous right edge, and the last ends padding before the control's right edge.
    EXPECT_EQ(segments[0]->x(), MNExactSegmented::padding);
    EXPECT_EQ(segments[0]->y(), MNExactSegmented::padding);
    EXPECT_EQ(segments[1]->x(), segments[0]->geometry().right() + 1 + MNExactSegmented::spacing);
    EXPECT_EQ(segments[2]->geometry().right(), 300 - 1 - MNExactSegmented::padding);
    for (const MNExactSegmentButton *segment : segments)
        EXPECT_NEAR(segment->width(), (300 - 6 - 6) / 3, 1);
    // Each segment's accessible name is its option's title.
    EXPECT_EQ(segments[0]->accessibleName(), u"Aktywne"_s);
}

TEST(MNExactSegmented, EmptyControlIsOnlyItsPaddedBorderedTrack)
{
    auto window = MNKitTest::host(Appearance::light);
    auto *control = new MNExactSegmented(window.get());
    // With no options the hint is only the track, 6 by 6.
    EXPECT_EQ(control->sizeHint(), QSize(6, 6));
    control->setGeometry(0, 0, 60, 30);
    const QImage image = MNKitTest::grab(control);
    // The middle of the 60 by 30 control shows the canvas colour and the top row shows the line
    // colour, so the track is drawn even when empty.
    EXPECT_TRUE(MNKitTest::near(image.pixelColor(30, 15), MNTheme::canvas(Appearance::light)));
    EXPECT_TRUE(MNKitTest::near(image.pixelColor(30, 0), MNTheme::line(Appearance::light)));
}

// Fixture: a dark host window holding a two-segment control 260 pixels wide with selection 0,
// shown before each test.
class MNExactSegmentedLook : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = MNKitTest::host(Appearance::dark);
        control = new MNExactSegmented({{0, u"Rozmowa"_s}, {1, u"Załączniki"_s}}, 0, window.get());
        control->setGeometry(10, 10, 260, control->sizeHint().height());
        window->show();
    }

    // A point inside the segment's fill, clear of its title and border.
    static QPoint fillPoint(const MNExactSegmentButton *segment) { return {3, segment->height() / 2}; }
    // A point on the segment's 1-pixel border, away from its corners.
    static QPoint borderPoint(const MNExactSegmentButton *segment) { return {segment->width() / 2, 0}; }

    // Grabs the whole window and maps the segment-local point into it, so the segment is seen over
    // whatever its parents draw beneath.
    QColor pixel(MNExactSegmentButton *segment, QPoint at) const
    {
        return MNKitTest::grab(window.get()).pixelColor(segment->mapTo(window.get(), at));
    }

    // Owns the host window; the control is its child and is destroyed with it.
    std::unique_ptr<QWidget> window;
    MNExactSegmented *control = nullptr;
};

TEST_F(MNExactSegmentedLook, SelectedSegmentIsPanelWithAccentBorderAndHoverAddsABorder)
{
    const auto segments = control->segments();
    const QColor canvas = MNTheme::canvas(Appearance::dark);
    // The selected segment shows a panel fill and an accent border. The unselected one shows
    // canvas in both places, so it has no visible border.
    EXPECT_TRUE(MNKitTest::near(pixel(segments[0], fillPoint(segments[0])), MNTheme::panel(Appearance::dark)));
    EXPECT_TRUE(MNKitTest::near(pixel(segments[0], borderPoint(segments[0])), MNTheme::accent(), 12));
    EXPECT_TRUE(MNKitTest::near(pixel(segments[1], fillPoint(segments[1])), canvas));
    EXPECT_TRUE(MNKitTest::near(pixel(segments[1], borderPoint(segments[1])), canvas));

    // Hovering, sent as an enter event, adds the accent border to the unselected segment but
    // leaves its fill at canvas.
    MNKitTest::enter(segments[1]);
    EXPECT_TRUE(segments[1]->isHovered());
    EXPECT_TRUE(MNKitTest::near(pixel(segments[1], borderPoint(segments[1])), MNTheme::accent(), 12));
    EXPECT_TRUE(MNKitTest::near(pixel(segments[1], fillPoint(segments[1])), canvas));
    MNKitTest::leave(segments[1]);
    // After the leave event the segment no longer shows an accent border.
    EXPECT_FALSE(segments[1]->showsAccentBorder());
}

TEST_F(MNExactSegmentedLook, DisabledContainerFadesEverySegmentDropsAccentAndIgnoresClicks)
{
    // Disabling the window disables the control and its segments with it.
    window->setEnabled(false);
    const auto segments = control->segments();
    // Entering a segment while disabled brings no accent border onto any segment.
    MNKitTest::enter(segments[1]);
    for (const MNExactSegmentButton *segment : segments)
        EXPECT_FALSE(segment->showsAccentBorder());

    const QColor canvas = MNTheme::canvas(Appearance::dark);
    // The selected segment's panel is expected at 0.38 opacity over the canvas, for both fill and
    // border, while the other segment stays canvas.
    const QColor fadedPanel = MNKitTest::over(canvas, MNTheme::panel(Appearance::dark), 0.38);
    EXPECT_TRUE(MNKitTest::near(pixel(segments[0], fillPoint(segments[0])), fadedPanel));
    EXPECT_TRUE(MNKitTest::near(pixel(segments[0], borderPoint(segments[0])), fadedPanel));
    EXPECT_TRUE(MNKitTest::near(pixel(segments[1], borderPoint(segments[1])), canvas));
    // The selection survives being disabled.
    EXPECT_TRUE(segments[0]->isSelected());

    QSignalSpy changed(control, &MNExactSegmented::selectionChanged);
    // A click on a disabled segment neither emits selectionChanged nor changes the selection,
    // which stays 0.
    QTest::mouseClick(segments[1], Qt::LeftButton);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(control->selection(), QVariant(0));

    window->setEnabled(true);
    // Re-enabling restores the selected segment's accent border.
    EXPECT_TRUE(segments[0]->showsAccentBorder());
}

TEST_F(MNExactSegmentedLook, NewOptionsKeepTheSelection)
{
    // Same values with new titles: the new titles replace the old, and selection 0 still marks the
    // first segment.
    control->setOptions({{0, u"Conversation"_s}, {1, u"Attachments"_s}});
    ASSERT_EQ(control->segments().size(), 2);
    EXPECT_EQ(control->segments()[0]->title(), u"Conversation"_s);
    EXPECT_EQ(selectedFlags(*control), (QList<bool>{true, false}));
}

} // namespace
