/*
 * Shows one theme-coloured symbol in a fixed-size widget that lets mouse input pass to the widget
 * beneath. Colour and opacity are resolved at each paint, and the pixmap is requested at the
 * widget's device pixel ratio.
 */
#include "ui/MNSymbolView.h"

#include "ui/MNSymbol.h"

#include <QPainter>

MNSymbolView::MNSymbolView(const QString &symbol, int pixelSize, MNTheme::Colour colour,
                           qreal opacity, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_pixelSize(pixelSize), m_colour(colour), m_opacity(opacity)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MNSymbolView::setSymbol(const QString &symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    update();
}

void MNSymbolView::setColour(MNTheme::Colour colour, qreal opacity)
{
    m_colour = colour;
    m_opacity = opacity;
    update();
}

QSize MNSymbolView::sizeHint() const
{
    return {m_pixelSize, m_pixelSize};
}

void MNSymbolView::paintEvent(QPaintEvent *)
{
    const QColor colour = MNTheme::withOpacity(m_colour(MNTheme::appearanceOf(this)), m_opacity);
    const QSize size(m_pixelSize, m_pixelSize);
    const QPixmap pixmap = MNSymbol::pixmap(m_symbol, colour, size, devicePixelRatioF());
    QPainter painter(this);
    // Integer centring: a 21-pixel widget holding a 16-pixel symbol gets an offset of 2.
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawPixmap(target, pixmap);
}
