/*
 * Paints a tile's picture area: a rounded backdrop when the look has a radius, then the pixmap
 * fitted inside the inset bounds with its aspect ratio kept, or else the symbol centred at its
 * fixed size. The progress bar is a child widget, shown and hidden by setBusy and kept centred by
 * resizeEvent.
 */
#include "attachments/MNThumbnailArea.h"

#include "ui/MNShapes.h"
#include "ui/MNSymbol.h"

#include <QPainter>
#include <QProgressBar>

using namespace Qt::StringLiterals;

MNThumbnailArea::MNThumbnailArea(const Look &look, QWidget *parent)
    : QWidget(parent), m_look(look), m_progress(new QProgressBar(this))
{
    // Mouse events go to the widget beneath, so a click on the picture counts as a click on the
    // tile.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (look.height > 0) {
        setFixedHeight(look.height);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    m_progress->setObjectName(u"mn-thumbnail-progress"_s);
    // A range of 0 to 0 shows a busy indicator instead of a fill amount.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(40, 6);
    m_progress->hide();
}

void MNThumbnailArea::setPixmap(const QPixmap &pixmap)
{
    m_pixmap = pixmap;
    update();
}

void MNThumbnailArea::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    update();
}

void MNThumbnailArea::setBusy(bool busy)
{
    m_progress->setVisible(busy);
}

bool MNThumbnailArea::isBusy() const
{
    // isHidden follows setBusy even while the area itself is off screen, where isVisible would be
    // false.
    return !m_progress->isHidden();
}

void MNThumbnailArea::resizeEvent(QResizeEvent *)
{
    // For example, a 150×100 area puts the 40×6 bar at (55, 47).
    m_progress->move((width() - m_progress->width()) / 2, (height() - m_progress->height()) / 2);
}

void MNThumbnailArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const MNTheme::Appearance appearance = MNTheme::appearanceOf(this);
    if (m_look.radius > 0) {
        // The secondary colour (ink at half strength) at 0.1.
        MNShapes::fillRounded(painter, rect(), m_look.radius,
                              MNTheme::withOpacity(MNTheme::ink(appearance), 0.05));
    }
    if (!m_pixmap.isNull()) {
        // For example, a 100×80 area with inset 4 gives 92×72 bounds; a 200×100 pixmap scales to
        // 92×46 and is drawn from y = 40 - 23 = 17.
        const QRectF bounds = QRectF(rect()).adjusted(m_look.inset, m_look.inset, -m_look.inset, -m_look.inset);
        QSizeF size = m_pixmap.deviceIndependentSize();
        size.scale(bounds.size(), Qt::KeepAspectRatio);
        const QRectF target(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size);
        painter.drawPixmap(target, m_pixmap, QRectF(m_pixmap.rect()));
        return;
    }
    if (!m_symbol.isEmpty()) {
        const QColor colour = MNTheme::withOpacity(m_look.symbolColour(appearance), m_look.symbolOpacity);
        const QSize size(m_look.symbolSize, m_look.symbolSize);
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        painter.drawPixmap(target, MNSymbol::pixmap(m_symbol, colour, size, devicePixelRatioF()));
    }
}
