#pragma once

#include <QFont>

// Fonts by pixel size (a layout point is one logical pixel). The program's text is
// the system family at 12 pixels; the named text styles are the one table of the
// other sizes.
class MNFonts
{
public:
    MNFonts() = delete;

    enum class Style {
        largeTitle,
        title,
        title2,
        title3,
        headline,
        body,
        callout,
        subheadline,
        footnote,
        caption,
        caption2,
    };

    static constexpr int systemPixelSize = 12;

    // The system family at a pixel size and weight ("system font at 24 points, semibold").
    static QFont system(int pixelSize = systemPixelSize, QFont::Weight weight = QFont::Normal);
    static QFont style(Style style);
    static int pixelSize(Style style);
};
