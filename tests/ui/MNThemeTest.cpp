/*
 * Checks MNTheme's colour model and how MNThemeInstaller sets up the application. Parameter tables
 * pin down how a stored setting is parsed and the exact dark and light RGBA of each palette
 * colour. A widget's appearance is looked up on its window first, then on the application property
 * "mnAppearance", and falls back to light. The fixtures save and restore that property, along with
 * the style and the font, because all three are application-wide and would otherwise carry over
 * into later tests. The installed theme starts from MNSettings and recolours open windows when the
 * setting changes, once posted events are processed.
 */
#include "ui/MNTheme.h"
#include "ui/MNThemeInstaller.h"

#include "MNKitTestSupport.h"
#include "platform/MNSettings.h"
#include "ui/MNInnerButtonStyle.h"
#include "ui/MNSurfaceModifier.h"

#include <QApplication>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Appearance = MNTheme::Appearance;

namespace {

struct SettingCase
{
    QString stored;
    Appearance expected;
};

class MNThemeSetting : public ::testing::TestWithParam<SettingCase>
{
};

TEST_P(MNThemeSetting, OnlyExactlyLightIsLight)
{
    // Only the exact string "light" gives light; different case, a trailing space, an empty string
    // and unknown values all give dark.
    EXPECT_EQ(MNTheme::appearanceForSetting(GetParam().stored), GetParam().expected)
        << GetParam().stored.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, MNThemeSetting,
                         ::testing::Values(SettingCase{u"light"_s, Appearance::light},
                                           SettingCase{u"dark"_s, Appearance::dark},
                                           SettingCase{QString(), Appearance::dark},
                                           SettingCase{u"Light"_s, Appearance::dark},
                                           SettingCase{u"light "_s, Appearance::dark},
                                           SettingCase{u"auto"_s, Appearance::dark}));

struct ColourCase
{
    const char *name;
    // Pointer to the MNTheme function that maps an appearance to this colour.
    MNTheme::Colour colour;
    // Expected values are full QRgb with alpha included, because they are compared with
    // QColor::rgba().
    QRgb dark;
    QRgb light;
};

class MNThemeColours : public ::testing::TestWithParam<ColourCase>
{
};

TEST_P(MNThemeColours, ResolvesEachFormForItsAppearance)
{
    const ColourCase &c = GetParam();
    EXPECT_EQ(c.colour(Appearance::dark).rgba(), c.dark) << c.name;
    EXPECT_EQ(c.colour(Appearance::light).rgba(), c.light) << c.name;
}

QRgb opaque(QRgb rgb)
{
    // Sets the alpha byte to 0xFF, so the table can list opaque colours as plain 0xRRGGBB values.
    return rgb | 0xFF000000u;
}

// card and panel share their values, and accent is the same in both appearances; line in dark is
// the only entry that is not opaque.
INSTANTIATE_TEST_SUITE_P(
    Palette, MNThemeColours,
    ::testing::Values(
        ColourCase{"canvas", &MNTheme::canvas, opaque(0x111D33), opaque(0xEDF2F6)},
        ColourCase{"panel", &MNTheme::panel, opaque(0x1F3550), opaque(0xF7F8FA)},
        ColourCase{"card", &MNTheme::card, opaque(0x1F3550), opaque(0xF7F8FA)},
        ColourCase{"field", &MNTheme::field, opaque(0x111D33), opaque(0xE8EEF4)},
        ColourCase{"selected", &MNTheme::selected, opaque(0x2E4A6B), opaque(0xDDE7F0)},
        ColourCase{"ink", &MNTheme::ink, opaque(0xFFFFFF), opaque(0x1F3550)},
        ColourCase{"mutedInk", &MNTheme::mutedInk, opaque(0xDDE5F0), opaque(0x4A6079)},
        // White at 14 % in the dark appearance: qRound(0.14 * 255) = 36.
        ColourCase{"line", &MNTheme::line, qRgba(255, 255, 255, 36), opaque(0xCCD7E2)},
        ColourCase{"navigation", &MNTheme::navigation, opaque(0x172940), opaque(0xDEE8F1)},
        ColourCase{"navigationDivider", &MNTheme::navigationDivider, opaque(0x2E4A6B),
                   opaque(0xC4D0DC)},
        ColourCase{"accent", &MNTheme::accent, opaque(0xFF7A00), opaque(0xFF7A00)}));

TEST(MNTheme, LineIsTheOnlyTranslucentColourAndAccentIsExact)
{
    // In dark, line has alpha 36/255 ≈ 0.1412, which is within 0.002 of 0.14.
    EXPECT_NEAR(MNTheme::line(Appearance::dark).alphaF(), 0.14, 0.002);
    EXPECT_EQ(MNTheme::accent().redF(), 1.0f);
    // Green is 122/255 ≈ 0.478, while red and blue are compared exactly with 1 and 0.
    EXPECT_NEAR(MNTheme::accent().greenF(), 122.0 / 255.0, 1e-6);
    EXPECT_EQ(MNTheme::accent().blueF(), 0.0f);
}

TEST(MNTheme, WithOpacityMultipliesTheColoursOwnOpacity)
{
    // Opacities multiply: opaque ink at 0.10 gives 255 × 0.10 = 25.5 as alpha, and qRound makes it
    // 26.
    EXPECT_EQ(MNTheme::withOpacity(MNTheme::ink(Appearance::light), 0.10).alpha(), qRound(25.5));
    // The dark line already has alpha 0.14, so halving it gives about 0.07.
    EXPECT_NEAR(MNTheme::withOpacity(MNTheme::line(Appearance::dark), 0.5).alphaF(), 0.07, 0.003);
}

class MNThemeWindows : public ::testing::Test
{
protected:
    // Saves the global "mnAppearance" property so that TearDown can put it back for later tests.
    void SetUp() override { saved = qApp->property("mnAppearance"); }
    void TearDown() override { qApp->setProperty("mnAppearance", saved); }
    QVariant saved;
};

TEST_F(MNThemeWindows, WidgetsDrawInTheirWindowsAppearanceElseTheApplicationsElseLight)
{
    // Neither the window nor the application has an appearance: the light form,
    // as for an appearance that matches neither dark nor light.
    qApp->setProperty("mnAppearance", QVariant());
    QWidget window;
    auto *child = new QWidget(&window);
    // With nothing set, both a child of an unthemed window and a null widget resolve to light.
    EXPECT_EQ(MNTheme::appearanceOf(child), Appearance::light);
    EXPECT_EQ(MNTheme::appearanceOf(nullptr), Appearance::light);

    MNTheme::setApplicationAppearance(Appearance::dark);
    // With only the application set to dark, the child inherits dark.
    EXPECT_EQ(MNTheme::appearanceOf(child), Appearance::dark);

    // Setting the appearance through the child applies to its top-level window: the window palette
    // becomes the light canvas and the child's text becomes light ink.
    MNTheme::setWindowAppearance(child, Appearance::light);
    EXPECT_EQ(MNTheme::appearanceOf(child), Appearance::light);
    EXPECT_EQ(window.palette().color(QPalette::Window), MNTheme::canvas(Appearance::light));
    EXPECT_EQ(child->palette().color(QPalette::WindowText), MNTheme::ink(Appearance::light));
}

TEST_F(MNThemeWindows, ApplicationPaletteFollowsTheAppearance)
{
    MNTheme::setApplicationAppearance(Appearance::light);
    // The application palette's Window role carries canvas, and its Base role carries field.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), MNTheme::canvas(Appearance::light));
    MNTheme::setApplicationAppearance(Appearance::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), MNTheme::canvas(Appearance::dark));
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), MNTheme::field(Appearance::dark));
}

} // namespace

namespace {

class MNThemeInstalled : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedAppearance = qApp->property("mnAppearance");
        // The style is saved by name because install replaces it, and TearDown restores it through
        // QApplication::setStyle.
        savedStyle = QApplication::style()->name();
        savedFont = QApplication::font();
        // Removing the key before install makes every test start from the setting's default.
        MNSettings::shared().remove(MNSettings::Key::Appearance);
        MNThemeInstaller::install(*qApp, MNSettings::shared());
    }
    void TearDown() override
    {
        MNSettings::shared().remove(MNSettings::Key::Appearance);
        QApplication::setStyle(savedStyle);
        QApplication::setFont(savedFont);
        qApp->setProperty("mnAppearance", savedAppearance);
    }

    QVariant savedAppearance;
    QString savedStyle;
    QFont savedFont;
};

TEST_F(MNThemeInstalled, StartsFromTheSettingAndRecoloursOpenWindowsWhenItChanges)
{
    // No stored value: dark, the setting's default.
    auto window = std::make_unique<QWidget>();
    // Auto-fill makes the window paint its palette's Window colour, so the grab at (100, 50),
    // outside the 80×40 surface, shows the canvas.
    window->setAutoFillBackground(true);
    auto *surface = new QWidget(window.get());
    surface->setGeometry(0, 0, 80, 40);
    telvikSurface(surface, &MNTheme::card, 8);
    window->resize(120, 60);
    window->show();
    EXPECT_EQ(MNTheme::appearanceOf(surface), Appearance::dark);
    EXPECT_TRUE(MNKitTest::near(MNKitTest::grab(surface).pixelColor(40, 20), MNTheme::card(Appearance::dark)));

    MNSettings::shared().setAppearance(u"light"_s);
    // Qt delivers the application palette to each widget with posted events.
    QCoreApplication::processEvents();
    EXPECT_EQ(MNTheme::appearanceOf(surface), Appearance::light);
    EXPECT_EQ(window->palette().color(QPalette::Window), MNTheme::canvas(Appearance::light));
    EXPECT_TRUE(MNKitTest::near(MNKitTest::grab(surface).pixelColor(40, 20), MNTheme::card(Appearance::light)));
    EXPECT_TRUE(MNKitTest::near(MNKitTest::grab(window.get()).pixelColor(100, 50),
                                MNTheme::canvas(Appearance::light)));

    // Any value but exactly "light" is dark.
    MNSettings::shared().setAppearance(u"sepia"_s);
    QCoreApplication::processEvents();
    // "sepia" gives dark, the same as any value other than exactly "light".
    EXPECT_EQ(MNTheme::appearanceOf(surface), Appearance::dark);
    EXPECT_EQ(window->palette().color(QPalette::Window), MNTheme::canvas(Appearance::dark));
}

TEST_F(MNThemeInstalled, UsesFusionWithTheTwelvePixelSystemFontAndMediumButtonLabels)
{
    // After install the application style must be an MNInnerButtonStyle whose base style is
    // fusion; the cast returns null for any other style.
    const auto *style = qobject_cast<MNInnerButtonStyle *>(QApplication::style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name(), u"fusion"_s);
    EXPECT_EQ(QApplication::font().pixelSize(), 12);
    QPushButton button(u"OK"_s);
    // Processing events lets the new button receive the application font before its pixel size and
    // medium weight are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(button.font().pixelSize(), 12);
    EXPECT_EQ(button.font().weight(), QFont::Medium);
}

} // namespace
