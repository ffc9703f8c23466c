/*
 * Tests the appearance switcher's two buttons: which one is checked for a stored value, their
 * size, order and accessible texts in both languages, how clicks write the shared setting and
 * reach every bound switcher, and how the selected and hover states are drawn. The bound fixture
 * removes the appearance setting after each test.
 */
#include "ui/MNAppearanceSwitcher.h"

#include "MNKitTestSupport.h"
#include "platform/MNSettings.h"
#include "ui/MNPlainButtonHover.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Appearance = MNTheme::Appearance;

namespace {

// One row of the selection table: the stored value and which of the two buttons should then be
// checked.
struct SelectionCase
{
    QString stored;
    bool lightSelected;
    bool darkSelected;
};

class MNAppearanceSwitcherSelection : public ::testing::TestWithParam<SelectionCase>
{
};

TEST_P(MNAppearanceSwitcherSelection, SelectsTheButtonWhoseValueIsExactlyTheSelection)
{
    MNAppearanceSwitcher switcher;
    switcher.setSelection(GetParam().stored);
    EXPECT_EQ(switcher.lightButton()->isChecked(), GetParam().lightSelected);
    EXPECT_EQ(switcher.darkButton()->isChecked(), GetParam().darkSelected);
}

// Only exact lower-case matches select a button: a capitalised value, an unknown one and an empty
// string leave both unchecked.
INSTANTIATE_TEST_SUITE_P(Table, MNAppearanceSwitcherSelection,
                         ::testing::Values(SelectionCase{u"light"_s, true, false},
                                           SelectionCase{u"dark"_s, false, true},
                                           SelectionCase{u"sepia"_s, false, false},
                                           SelectionCase{u"Light"_s, false, false},
                                           SelectionCase{QString(), false, false}));

TEST(MNAppearanceSwitcher, LightThenDarkButtonsOfTwentyFiveByTwentySixWithTexts)
{
    MNAppearanceSwitcher switcher;
    EXPECT_EQ(switcher.lightButton()->size(), QSize(25, 26));
    EXPECT_EQ(switcher.darkButton()->size(), QSize(25, 26));
    switcher.adjustSize();
    // Two 25-pixel buttons with 2 pixels between them make 52 in all, with no margins.
    EXPECT_EQ(switcher.width(), 25 + 2 + 25);
    EXPECT_LT(switcher.lightButton()->x(), switcher.darkButton()->x());
    EXPECT_EQ(switcher.accessibleName(), u"Motyw aplikacji"_s);
    EXPECT_EQ(switcher.lightButton()->toolTip(), u"Motyw jasny"_s);
    EXPECT_EQ(switcher.darkButton()->accessibleName(), u"Motyw ciemny"_s);

    // The texts follow the language switch at once, without rebuilding the switcher.
    switcher.setPolish(false);
    EXPECT_EQ(switcher.accessibleName(), u"App appearance"_s);
    EXPECT_EQ(switcher.lightButton()->accessibleName(), u"Light appearance"_s);
    EXPECT_EQ(switcher.darkButton()->toolTip(), u"Dark appearance"_s);
}

class MNAppearanceSwitcherBound : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An unknown value, so the bound switcher starts with neither button checked.
        MNSettings::shared().setAppearance(u"sepia"_s);
        window = MNKitTest::host(Appearance::dark);
        switcher = new MNAppearanceSwitcher(window.get());
        switcher->move(10, 10);
        switcher->bindToSettings(MNSettings::shared());
        window->show();
        // Drawing and hover checks need the window exposed, on the offscreen platform too.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { MNSettings::shared().remove(MNSettings::Key::Appearance); }

    std::unique_ptr<QWidget> window;
    MNAppearanceSwitcher *switcher = nullptr;
};

TEST_F(MNAppearanceSwitcherBound, ClickingStoresTheValueAndTheSettingShowsInEverySwitcher)
{
    EXPECT_FALSE(switcher->lightButton()->isChecked());
    EXPECT_FALSE(switcher->darkButton()->isChecked());
    // A second switcher, never shown, proves the setting reaches every bound switcher and not only
    // the one clicked.
    auto other = std::make_unique<MNAppearanceSwitcher>();
    other->bindToSettings(MNSettings::shared());

    QSignalSpy settingChanged(&MNSettings::shared(), &MNSettings::changed);
    QTest::mouseClick(switcher->lightButton(), Qt::LeftButton);
    EXPECT_EQ(MNSettings::shared().appearance(), u"light"_s);
    EXPECT_TRUE(switcher->lightButton()->isChecked());
    EXPECT_TRUE(other->lightButton()->isChecked());

    QTest::mouseClick(switcher->darkButton(), Qt::LeftButton);
    EXPECT_EQ(MNSettings::shared().appearance(), u"dark"_s);
    EXPECT_TRUE(other->darkButton()->isChecked());
    EXPECT_FALSE(other->lightButton()->isChecked());

    // The selected button again: the same value is written, nothing changes.
    QSignalSpy activated(switcher, &MNAppearanceSwitcher::activated);
    const int changesBefore = int(settingChanged.size());
    QTest::mouseClick(switcher->darkButton(), Qt::LeftButton);
    EXPECT_EQ(activated.size(), 1);
    EXPECT_EQ(MNSettings::shared().appearance(), u"dark"_s);
    EXPECT_TRUE(switcher->darkButton()->isChecked());
    // At most one change notice is allowed, so the test holds whether or not writing an unchanged
    // value notifies.
    EXPECT_LE(settingChanged.size(), changesBefore + 1);
}

TEST_F(MNAppearanceSwitcherBound, SelectedSymbolIsAccentOthersMutedAndHoverShowsTheRing)
{
    // Set after binding, so the switcher has to pick up the change from the settings.
    MNSettings::shared().setAppearance(u"light"_s);
    // The most saturated pixel of each symbol: its tint, free of antialiasing greys.
    const auto tint = [](QAbstractButton *button) {
        const QImage image = MNKitTest::grab(button);
        QColor best;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!best.isValid() || image.pixelColor(x, y).hsvSaturation() > best.hsvSaturation())
                    best = image.pixelColor(x, y);
        return best;
    };
    const QColor sun = tint(switcher->lightButton());
    EXPECT_NEAR(sun.hsvHue(), MNTheme::accent().hsvHue(), 4);
    EXPECT_GT(sun.hsvSaturation(), 160);
    // The muted ink is a pale grey-blue: nothing orange in the moon.
    const QColor moon = tint(switcher->darkButton());
    // Fails only when the moon's most saturated pixel is both within 15 of the accent's hue and
    // saturated above 80.
    EXPECT_FALSE(qAbs(moon.hsvHue() - MNTheme::accent().hsvHue()) < 15 && moon.hsvSaturation() > 80);
    bool inked = false;
    const QImage moonImage = MNKitTest::grab(switcher->darkButton());
    for (int y = 0; y < moonImage.height() && !inked; ++y)
        for (int x = 0; x < moonImage.width() && !inked; ++x)
            inked = moonImage.pixelColor(x, y).lightness() > 150;
    EXPECT_TRUE(inked);

    // The pointer rests at 12,13 of the 25 by 26 button, about its centre.
    MNKitTest::pointerOnto(switcher->darkButton(), QPoint(12, 13));
    auto *ring = switcher->darkButton()->findChild<MNPlainButtonHover *>();
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->showsRing());
    // Once the hover ring shows, the top-edge pixel at x 12 takes the accent colour within a
    // tolerance of 12.
    EXPECT_TRUE(MNKitTest::near(MNKitTest::grab(switcher->darkButton()).pixelColor(12, 0),
                                MNTheme::accent(), 12));
}

} // namespace
