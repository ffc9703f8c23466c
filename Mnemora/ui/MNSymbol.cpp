#include "ui/MNSymbol.h"

#include "platform/MNResources.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Symbol names are dotted lower-case words ("arrow.down.doc"); anything else,
// such as a name with a path separator, never reaches the file system.
bool isSymbolName(const QString &name)
{
    static const QRegularExpression pattern(u"^[a-z0-9]+(\\.[a-z0-9]+)*$"_s);
    return pattern.match(name).hasMatch();
}

QString symbolFile(const QString &name)
{
    return isSymbolName(name) ? MNResources::iconPath(name) : QString();
}

int mnSymbolRenderingCount = 0;

}  // namespace

bool MNSymbol::exists(const QString &name)
{
    const QString file = symbolFile(name);
    return !file.isEmpty() && QFileInfo(file).isFile();
}

// Pixmaps are GUI-thread objects: call from the main thread only. Renderings are
// kept in the application's pixmap cache, keyed by everything that changes the
// pixels, so repainting a toolbar does not parse the SVG again.
QPixmap MNSymbol::pixmap(const QString &name, const QColor &color, const QSize &size,
                         qreal devicePixelRatio)
{
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QSize logical = size.isValid() ? size : QSize(0, 0);
    const QSize device(qMax(0, int(std::ceil(logical.width() * dpr))),
                       qMax(0, int(std::ceil(logical.height() * dpr))));

    const QString key = u"mn-symbol:%1:%2:%3x%4@%5"_s.arg(name)
                            .arg(quint64(color.rgba64()), 16, 16, QLatin1Char('0'))
                            .arg(logical.width())
                            .arg(logical.height())
                            .arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    QImage image(device, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QString file = symbolFile(name);
    if (!device.isEmpty() && !file.isEmpty() && QFileInfo(file).isFile()) {
        ++mnSymbolRenderingCount;
        QSvgRenderer renderer(file);
        if (renderer.isValid()) {
            // The symbol keeps its proportions and sits centred in a non-square frame.
            QSizeF drawn = renderer.viewBoxF().size();
            if (drawn.isEmpty())
                drawn = QSizeF(device);
            drawn.scale(QSizeF(device), Qt::KeepAspectRatio);
            const QRectF target((device.width() - drawn.width()) / 2,
                                (device.height() - drawn.height()) / 2, drawn.width(),
                                drawn.height());
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter, target);
            // Keep the drawing's coverage, take the colour (and its opacity) from the tint.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), color);
        }
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, result);
    return result;
}

int MNSymbol::renderings()
{
    return mnSymbolRenderingCount;
}

QIcon MNSymbol::icon(const QString &name, const QColor &color, int logicalSize)
{
    QIcon icon;
    const QSize size(logicalSize, logicalSize);
    icon.addPixmap(pixmap(name, color, size, 1.0));
    icon.addPixmap(pixmap(name, color, size, 2.0));
    return icon;
}
