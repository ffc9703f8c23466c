/*
 * Sizes and paints one top-bar button, either a page tab or the Import button, from its kind,
 * symbol, title and three flags. The setters store a flag and repaint, and they also call
 * updateGeometry when the flag changes the size: the title text, selection (which changes the font
 * weight) and compact form. sizeFor and paintEvent use the same symbol sizes, fonts and spacing,
 * so the content drawn is centred in the size the layout was given. Enter and leave only emit
 * hoverChanged; m_hovered changes only when the owner calls setHovered.
 */
#include "app/MNNavigationTab.h"

#include "ui/MNFonts.h"
#include "ui/MNShapes.h"
#include "ui/MNSymbol.h"
#include "ui/MNTheme.h"

#include <QEnterEvent>
#include <QPainter>

namespace {
// A symbol drawn at a font size fills a little more than that size.
int symbolPixels(MNNavigationTab::Kind kind)
{
    // Page tabs draw a 17 px symbol and the Import button a 14 px one. Both sizeFor and paintEvent
    // use this value.
    return kind == MNNavigationTab::Kind::page ? 17 : 14;
}
} // namespace

MNNavigationTab::MNNavigationTab(Kind kind, const QString &symbol, QWidget *parent)
    : QAbstractButton(parent), m_kind(kind), m_symbol(symbol)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MNNavigationTab::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    // The title's width is part of sizeFor, so the layout must ask for the size again.
    updateGeometry();
    update();
}

void MNNavigationTab::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // A selected page tab draws its title in DemiBold rather than Medium, so its width can change
    // with selection.
    updateGeometry();
    update();
}

void MNNavigationTab::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    m_compact = compact;
    updateGeometry();
    update();
}

void MNNavigationTab::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    // Hover changes only the fill and border, never the size, so no geometry update is needed.
    update();
}

QFont MNNavigationTab::titleFont() const
{
    // Import is always 12 pt Medium, whether or not it is selected. Page tabs are 13 pt and turn
    // DemiBold when selected.
    if (m_kind == Kind::import)
        return MNFonts::system(12, QFont::Medium);
    return MNFonts::system(13, m_selected ? QFont::DemiBold : QFont::Medium);
}

QSize MNNavigationTab::sizeFor(bool compact) const
{
    const int symbol = symbolPixels(m_kind);
    const QFontMetrics metrics(titleFont());
    if (m_kind == Kind::import) {
        // Example: an Import button whose title is 40 px wide gives content 14 + 6 + 40 = 60 and a
        // width of 80. Its height is the larger of 14 and the font height, plus 20.
        const int content = compact ? symbol : symbol + 6 + metrics.horizontalAdvance(m_title);
        return {content + 20, qMax(symbol, metrics.height()) + 20};
    }
    // A compact page tab reserves at least 28 px of content, so it is 28 + 2 × 8 = 44 px wide even
    // though only the 17 px symbol is drawn. A full tab adds 7 px of spacing, the title width and
    // 2 × 11 px of padding.
    const int content = compact ? qMax(28, symbol) : symbol + 7 + metrics.horizontalAdvance(m_title);
    const int horizontal = compact ? 8 : 11;
    return {content + 2 * horizontal, qMax(symbol, metrics.height()) + 20};
}

void MNNavigationTab::paintEvent(QPaintEvent *)
{
    const MNTheme::Appearance appearance = MNTheme::appearanceOf(this);
    const QColor ink = MNTheme::ink(appearance);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();

    if (m_kind == Kind::page) {
        const bool highlighted = m_selected || m_hovered;
        if (highlighted) {
            // A selected tab gets a stronger fill (0.13) and border (0.28) than a merely hovered
            // one (0.07 and 0.20).
            MNShapes::fillRounded(painter, bounds, 9, MNTheme::withOpacity(ink, m_selected ? 0.13 : 0.07));
            MNShapes::strokeRoundedInside(painter, bounds, 9,
                                          MNTheme::withOpacity(ink, m_selected ? 0.28 : 0.20));
        }
    } else if (m_hovered) {
        MNShapes::fillRounded(painter, bounds, 8, MNTheme::withOpacity(ink, 0.08));
        MNShapes::strokeRoundedInside(painter, bounds, 8, MNTheme::withOpacity(ink, 0.22));
    }

    const int symbol = symbolPixels(m_kind);
    const QColor symbolColour = m_kind == Kind::import ? ink
                                : m_selected            ? MNTheme::accent()
                                                        : MNTheme::withOpacity(ink, 0.86);
    const QFont font = titleFont();
    const QFontMetrics metrics(font);
    const int spacing = m_kind == Kind::import ? 6 : 7;
    // The spacing must match the 6 or 7 px used in sizeFor. In compact form only the symbol is
    // centred, inside the wider box that sizeFor reserved.
    const int contentWidth = m_compact ? symbol : symbol + spacing + metrics.horizontalAdvance(m_title);
    const int x = (width() - contentWidth) / 2;
    const QRect symbolRect(x, (height() - symbol) / 2, symbol, symbol);
    painter.drawPixmap(symbolRect,
                       MNSymbol::pixmap(m_symbol, symbolColour, symbolRect.size(), devicePixelRatioF()));
    if (!m_compact) {
        painter.setFont(font);
        const qreal opacity = m_kind == Kind::import ? 1.0 : (m_selected ? 1.0 : 0.85);
        painter.setPen(MNTheme::withOpacity(ink, opacity));
        // QRect::right() is left + width − 1, so the text starts exactly spacing pixels after the
        // symbol. The width runs past the edge, and the text is clipped by the widget.
        const QRect textRect(symbolRect.right() + 1 + spacing, 0, width(), height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, m_title);
    }
}

void MNNavigationTab::enterEvent(QEnterEvent *event)
{
    // The base handler runs first. The tab does not mark itself hovered here; the window decides
    // which single tab is hovered and calls setHovered.
    QAbstractButton::enterEvent(event);
    emit hoverChanged(true);
}

void MNNavigationTab::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    emit hoverChanged(false);
}
