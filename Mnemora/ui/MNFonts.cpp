/*
 * Maps each text style to a pixel size and weight, and builds fonts from the platform's general
 * system font, so every style shares the system family.
 */
#include "ui/MNFonts.h"

#include <QFontDatabase>

namespace {

struct StyleEntry
{
    int pixelSize;
    QFont::Weight weight;
};

StyleEntry entry(MNFonts::Style style)
{
    switch (style) {
    case MNFonts::Style::largeTitle: return {26, QFont::Normal};
    case MNFonts::Style::title: return {22, QFont::Normal};
    case MNFonts::Style::title2: return {17, QFont::Normal};
    case MNFonts::Style::title3: return {15, QFont::Normal};
    case MNFonts::Style::headline: return {13, QFont::Bold};
    case MNFonts::Style::body: return {13, QFont::Normal};
    case MNFonts::Style::callout: return {12, QFont::Normal};
    case MNFonts::Style::subheadline: return {11, QFont::Normal};
    case MNFonts::Style::footnote: return {10, QFont::Normal};
    case MNFonts::Style::caption: return {10, QFont::Normal};
    case MNFonts::Style::caption2: return {10, QFont::Normal};
    }
    // Reached only for a value outside the enumeration; it falls back to the program's text size.
    return {MNFonts::systemPixelSize, QFont::Normal};
}

} // namespace

QFont MNFonts::system(int pixelSize, QFont::Weight weight)
{
    // Only the size and weight are overwritten; the family and the other attributes stay the
    // platform's.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont MNFonts::style(Style style)
{
    const StyleEntry e = entry(style);
    return system(e.pixelSize, e.weight);
}

int MNFonts::pixelSize(Style style)
{
    return entry(style).pixelSize;
}
