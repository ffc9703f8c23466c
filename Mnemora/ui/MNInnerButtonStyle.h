#pragma once

#include <QProxyStyle>

class QAbstractButton;

// The application style: Fusion, with every ordinary push button drawn in the
// program's button look (MNInnerButtonTreatment). A button opts out of the look by
// being flat (the plain style) or by being a widget that draws itself; a button
// marked primary gets the accent border of the emphasised action.
class MNInnerButtonStyle : public QProxyStyle
{
    Q_OBJECT
public:
    MNInnerButtonStyle();

    static void setPrimary(QAbstractButton *button, bool primary);
    static bool isPrimary(const QWidget *button);
    // The font QApplication gives every push button unless it sets its own.
    static QFont labelFont();

    // Check boxes: Fusion derives their border from the window colour, which
    // vanishes on the dark canvas; the kit draws them with a visible border and
    // the accent when ticked.
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                           const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    void polish(QWidget *widget) override;
    using QProxyStyle::polish;
    // Fusion's own icons, read from their files only when first drawn: a menu
    // bar asks for its extension arrow as it is made, and the first file read
    // loads every image-format plugin, all before a window's first frame.
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
    // How many of those icons have been read so far.
    static int standardIconsRead();
};
