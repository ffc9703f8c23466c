#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

// The program's fixed palette. Ten colours have a dark and a light form; which
// form a widget draws is decided when it paints, from the appearance of its
// window, so a change of appearance recolours every widget without rebuilding
// it. `accent` is the same in both appearances.
//
// Custom widgets resolve colours in paintEvent():
//     const auto appearance = MNTheme::appearanceOf(this);
//     painter.fillRect(rect(), MNTheme::canvas(appearance));
class MNTheme
{
public:
    MNTheme() = delete;

    enum class Appearance { dark, light };
    // A theme colour as a value, resolved when drawn: &MNTheme::card, &MNTheme::field, ...
    using Colour = QColor (*)(Appearance);

    // The stored appearance setting: exactly "light" is light, every other text dark.
    static Appearance appearanceForSetting(const QString &stored);

    // The appearance a widget is drawn in: its window's own (setWindowAppearance),
    // else the application's (MNThemeInstaller / setApplicationAppearance); a widget with
    // neither resolves to light, as an appearance that is neither dark nor light would.
    static Appearance appearanceOf(const QWidget *widget);

    static QColor canvas(Appearance appearance);            // window background; segmented track
    static QColor panel(Appearance appearance);             // tooltip, selected segment, sheets
    static QColor card(Appearance appearance);              // always equal to panel
    static QColor field(Appearance appearance);             // text-entry surfaces
    static QColor selected(Appearance appearance);          // selected list row
    static QColor ink(Appearance appearance);               // primary text and icons
    static QColor mutedInk(Appearance appearance);          // unselected appearance icons
    static QColor line(Appearance appearance);              // 1-point borders
    static QColor navigation(Appearance appearance);        // top bar background
    static QColor navigationDivider(Appearance appearance); // line under the top bar
    static QColor accent();                                 // tint, rings, primary borders
    static QColor accent(Appearance) { return accent(); }

    // The colour at `opacity` times its own opacity (line at 0.14 stays translucent).
    static QColor withOpacity(const QColor &colour, qreal opacity);

    // The Fusion palette for an appearance: plain Qt widgets follow the theme.
    static QPalette palette(Appearance appearance);

    // Applies an appearance to the whole application: palette and repaint.
    static void setApplicationAppearance(Appearance appearance);
    // Gives one window an appearance of its own (the application's no longer applies to it).
    static void setWindowAppearance(QWidget *window, Appearance appearance);

private:
    // One appearance-dependent colour: 0xRRGGBB and opacity of each form.
    static QColor adaptive(Appearance appearance, quint32 dark, quint32 light,
                           qreal darkOpacity = 1.0, qreal lightOpacity = 1.0);
};
