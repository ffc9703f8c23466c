#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <optional>

// Reader of the maker's logo artwork. It understands only the small SVG subset
// the two shipped files use: one root `svg` with a view box, one `path` (the
// mark) with a solid fill and one `circle` (the dot) with a solid fill. Anything
// outside that subset gives no artwork at all, never a partial one; callers fall
// back to the other file or draw nothing. No state, no logging, no caching.
namespace TELVIKLogoArtwork {

struct Artwork
{
    QRectF viewBox;         // width and height always > 0
    QPainterPath markPath;  // in view-box coordinates
    QColor markFill;
    QRectF dotRect;         // (cx - r, cy - r, 2r, 2r), r always > 0
    QColor dotFill;
};

// The artwork for dark backgrounds ("TELVIK-logotyp-na-ciemnym.svg") when
// `dark`, else the one for light backgrounds ("TELVIK-logotyp-na-jasnym.svg"),
// from the resources' "brand" folder.
std::optional<Artwork> load(bool dark);
// Reads the whole file as UTF-8 and parses it; a missing, unreadable or
// non-UTF-8 file gives nothing.
std::optional<Artwork> loadFile(const QString &path);
std::optional<Artwork> parse(const QString &svgText);

// The first start tag of the element: from "<" up to and including the first ">".
std::optional<QString> tag(const QString &elementName, const QString &svgText);
// "#rrggbb" (either case of hex digits) to an opaque sRGB colour.
std::optional<QColor> color(const QString &text);
// Absolute M, L, C and Z commands only; any other letter separates numbers.
std::optional<QPainterPath> vectorPath(const QString &pathData);
// A decimal number that is the whole text: optional sign, digits with an
// optional fraction (or a fraction alone), optional exponent. No surrounding
// space, no "inf"/"nan", no hexadecimal; a value outside double's range is
// refused rather than read as infinite.
std::optional<double> number(const QString &text);

}  // namespace TELVIKLogoArtwork
