#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// The symbols the screens use, by their symbol names ("sun.max", "moon",
// "square.and.arrow.down", ...): our own SVG files in the resources' "icons"
// folder ("<name>.svg"), drawn in one colour and tinted at paint time.
class MNSymbol
{
public:
    static bool exists(const QString &name);
    // A tinted rendering at the given logical size and device pixel ratio;
    // a missing symbol gives a transparent pixmap of that size.
    static QPixmap pixmap(const QString &name, const QColor &color, const QSize &size,
                          qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString &name, const QColor &color, int logicalSize);
    // How many renderings have read and drawn a symbol file so far (renderings
    // the pixmap cache answers are not counted).
    static int renderings();
};
