/*
 * Resolves the program's theme colours for a dark or light appearance, stored as an int dynamic
 * property on a window or on the application object. appearanceOf checks the widget's window
 * first, then the application, then falls back to light. The setters write that property, install
 * a matching palette and repaint widgets so custom painters pick up the new colours.
 */
#include "ui/MNTheme.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

#include <optional>

namespace {

// Dynamic property on a window (or on the application object) holding its appearance.
constexpr char appearanceProperty[] = "mnAppearance";

// Any stored value other than the dark enumerator's int reads as light; a missing property gives
// no value so the caller can fall back.
std::optional<MNTheme::Appearance> storedAppearance(const QObject *object)
{
    if (!object)
        return std::nullopt;
    const QVariant value = object->property(appearanceProperty);
    if (!value.isValid())
        return std::nullopt;
    return value.toInt() == int(MNTheme::Appearance::dark) ? MNTheme::Appearance::dark
                                                           : MNTheme::Appearance::light;
}

// findChildren is recursive, so every descendant widget of root, not only direct children, gets an
// update.
void repaintAll(QWidget *root)
{
    root->update();
    for (QWidget *child : root->findChildren<QWidget *>())
        child->update();
}

} // namespace

MNTheme::Appearance MNTheme::appearanceForSetting(const QString &stored)
{
    // The comparison is exact and case-sensitive, so "Light" gives dark.
    return stored == QLatin1StringView("light") ? Appearance::light : Appearance::dark;
}

MNTheme::Appearance MNTheme::appearanceOf(const QWidget *widget)
{
    if (widget) {
        if (const auto own = storedAppearance(widget->window()))
            return *own;
    }
    return storedAppearance(qApp).value_or(Appearance::light);
}

QColor MNTheme::adaptive(Appearance appearance, quint32 dark, quint32 light, qreal darkOpacity,
                         qreal lightOpacity)
{
    const bool isDark = appearance == Appearance::dark;
    const quint32 value = isDark ? dark : light;
    // Each form packs red, green and blue into the low 24 bits; 0x1F3550 splits into 0x1F, 0x35
    // and 0x50, and alpha comes separately from the opacity argument.
    QColor colour = QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    colour.setAlphaF(float(isDark ? darkOpacity : lightOpacity));
    return colour;
}

QColor MNTheme::canvas(Appearance a) { return adaptive(a, 0x111D33, 0xEDF2F6); }
QColor MNTheme::panel(Appearance a) { return adaptive(a, 0x1F3550, 0xF7F8FA); }
// card is defined through panel, so changing panel's values changes both.
QColor MNTheme::card(Appearance a) { return panel(a); }
QColor MNTheme::field(Appearance a) { return adaptive(a, 0x111D33, 0xE8EEF4); }
QColor MNTheme::selected(Appearance a) { return adaptive(a, 0x2E4A6B, 0xDDE7F0); }
QColor MNTheme::ink(Appearance a) { return adaptive(a, 0xFFFFFF, 0x1F3550); }
QColor MNTheme::mutedInk(Appearance a) { return adaptive(a, 0xDDE5F0, 0x4A6079); }
QColor MNTheme::line(Appearance a) { return adaptive(a, 0xFFFFFF, 0xCCD7E2, 0.14, 1.0); }
QColor MNTheme::navigation(Appearance a) { return adaptive(a, 0x172940, 0xDEE8F1); }
QColor MNTheme::navigationDivider(Appearance a) { return adaptive(a, 0x2E4A6B, 0xC4D0DC); }

QColor MNTheme::accent()
{
    return QColor::fromRgbF(1.0f, 122.0f / 255.0f, 0.0f, 1.0f);
}

QColor MNTheme::withOpacity(const QColor &colour, qreal opacity)
{
    QColor result = colour;
    // Opacity multiplies rather than replaces: line's dark form at 0.14 passed with 0.5 ends at
    // 0.07.
    result.setAlphaF(float(colour.alphaF() * opacity));
    return result;
}

QPalette MNTheme::palette(Appearance a)
{
    QPalette palette;
    const QColor inkColour = ink(a);
    const QColor disabledInk = withOpacity(inkColour, 0.38);
    // Sets the colour in every colour group; the Disabled entries below then override four roles.
    const auto both = [&palette](QPalette::ColorRole role, const QColor &colour) {
        palette.setColor(QPalette::All, role, colour);
    };
    both(QPalette::Window, canvas(a));
    both(QPalette::WindowText, inkColour);
    both(QPalette::Base, field(a));
    both(QPalette::AlternateBase, panel(a));
    both(QPalette::Text, inkColour);
    both(QPalette::Button, panel(a));
    both(QPalette::ButtonText, inkColour);
    both(QPalette::BrightText, accent());
    both(QPalette::Highlight, selected(a));
    both(QPalette::HighlightedText, inkColour);
    both(QPalette::ToolTipBase, panel(a));
    both(QPalette::ToolTipText, inkColour);
    both(QPalette::PlaceholderText, withOpacity(inkColour, 0.5));
    both(QPalette::Link, accent());
    both(QPalette::LinkVisited, accent());
    both(QPalette::Light, panel(a));
    both(QPalette::Midlight, panel(a));
    both(QPalette::Mid, navigationDivider(a));
    both(QPalette::Dark, navigationDivider(a));
    both(QPalette::Shadow, QColor(0, 0, 0));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledInk);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledInk);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledInk);
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledInk);
    return palette;
}

void MNTheme::setApplicationAppearance(Appearance appearance)
{
    // Comparing before storing lets a repeated call with the same appearance skip the full
    // repaint, while the palette is still reinstalled.
    const bool changed = storedAppearance(qApp) != appearance;
    qApp->setProperty(appearanceProperty, int(appearance));
    QApplication::setPalette(palette(appearance));
    if (!changed)
        return;
    // Widgets that paint from the theme without touching the palette still need a repaint.
    for (QWidget *window : QApplication::topLevelWidgets())
        repaintAll(window);
}

void MNTheme::setWindowAppearance(QWidget *window, Appearance appearance)
{
    // Normalising to the top-level window matches appearanceOf, which reads the property from the
    // widget's window.
    window = window->window();
    window->setProperty(appearanceProperty, int(appearance));
    window->setPalette(palette(appearance));
    repaintAll(window);
}
