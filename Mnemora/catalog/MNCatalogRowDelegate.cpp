/*
 * Paints catalogue rows for a list view fed by MNCatalogListModel's roles and turns mouse releases
 * on a row into a tick toggle or a rowClicked signal. checkBoxRect and cardRect split each item
 * rectangle into its parts, and both paint and editorEvent use them, so the click areas match what
 * is drawn. sizeHint gives every row the same height: one title line and one information line.
 * infoLineRowWidth repeats paint's fonts, paddings and spacing so it can measure a row before it
 * is drawn. The More row is neither painted nor handled here.
 */
#include "catalog/MNCatalogRowDelegate.h"

#include "catalog/MNCatalogListModel.h"
#include "ui/MNFonts.h"
#include "ui/MNShapes.h"
#include "ui/MNTextPieces.h"
#include "ui/MNTheme.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <cmath>

namespace {

constexpr int padding = 8;
constexpr int leadingExtra = 5;
constexpr int lineSpacing = 3;
constexpr int infoSpacing = 10;

QFont titleFont()
{
    return MNFonts::system(MNFonts::systemPixelSize, QFont::Medium);
}

QFont infoFont()
{
    return MNFonts::style(MNFonts::Style::caption2);
}

} // namespace

MNCatalogRowDelegate::MNCatalogRowDelegate(bool cleanupEnabled, QObject *parent)
    : QStyledItemDelegate(parent), m_cleanupEnabled(cleanupEnabled)
{
}

QRect MNCatalogRowDelegate::checkBoxRect(const QRect &rowRect) const
{
    if (!m_cleanupEnabled)
        return {};
    // The box is centred in the row minus its spacing strip. For a row 50 px high, height is 50 −
    // 7 = 43 and the box top is row top + (43 − 16) / 2 = 13.
    const int height = rowRect.height() - rowSpacing;
    return QRect(rowRect.left() + 2, rowRect.top() + (height - checkBoxSize) / 2, checkBoxSize, checkBoxSize);
}

QRect MNCatalogRowDelegate::cardRect(const QRect &rowRect) const
{
    // Losing one pixel on the right keeps the card's stroke inside the item rectangle. The bottom
    // spacing strip separates this row from the next.
    QRect card = rowRect.adjusted(0, 0, -1, -rowSpacing);
    if (m_cleanupEnabled)
        card.setLeft(rowRect.left() + 2 + checkBoxSize + 10);
    return card;
}

QSize MNCatalogRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Width is ignored by the vertical list, so only the height matters: 8 + title height + 3 +
    // info height + 8, plus the 7 px spacing strip.
    const int height = padding + QFontMetrics(titleFont()).height() + lineSpacing
                       + QFontMetrics(infoFont()).height() + padding;
    return QSize(200, height + rowSpacing);
}

int MNCatalogRowDelegate::infoLineRowWidth(const QModelIndex &index) const
{
    const QFontMetricsF metrics(infoFont());
    // The pieces are measured in the order paint draws them: the badge first, then each
    // information piece.
    QStringList pieces{index.data(MNCatalogListModel::BadgeRole).toString()};
    pieces += index.data(MNCatalogListModel::InfoRole).toStringList();
    qreal line = 0;
    for (const QString &piece : pieces)
        line += std::ceil(metrics.horizontalAdvance(piece)) + 1;
    line += qreal(infoSpacing) * qMax(0, int(pieces.size()) - 1);
    // For pieces of 40.2, 60 and 30.5 px: 42 + 61 + 32 + 20 of spacing = 155. The card is then 155
    // + 16 + 5 + 1 = 177, where the last 1 is the pixel cardRect trims. With cleanup on, the row
    // is 205.
    const int card = int(line) + 2 * padding + leadingExtra + 1;
    return m_cleanupEnabled ? card + 2 + checkBoxSize + 10 : card;
}

void MNCatalogRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    if (index.data(MNCatalogListModel::MoreRole).toBool())
        return;  // the view places the More button on this row
    const auto appearance = MNTheme::appearanceOf(option.widget);
    const bool current = index.data(MNCatalogListModel::CurrentRole).toBool();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    if (m_cleanupEnabled) {
        QStyleOptionButton box;
        box.rect = checkBoxRect(option.rect);
        box.state = QStyle::State_Enabled
                    | (index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked ? QStyle::State_On
                                                                                             : QStyle::State_Off);
        box.palette = option.palette;
        // The style of the view's widget is used when there is one, so the box matches the view's
        // look. QApplication's style is the fallback.
        QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);
    }

    const QRectF card = cardRect(option.rect);
    MNShapes::fillRounded(*painter, card, 7, current ? MNTheme::selected(appearance) : MNTheme::card(appearance));
    MNShapes::strokeRoundedInside(*painter, card, 7, MNTheme::line(appearance));

    // The extra left inset leaves room for the selection bar drawn at card.left() + 3.
    const QRect content = card.toRect().adjusted(padding + leadingExtra, padding, -padding, -padding);
    const QFontMetrics titleMetrics(titleFont());
    painter->setFont(titleFont());
    painter->setPen(MNTheme::ink(appearance));
    const QRect titleRect(content.left(), content.top(), content.width(), titleMetrics.height());
    // The title is first cut to a character count so elidedText measures a bounded string, then
    // elided to the pixel width.
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(MNTextPieces::prefix(index.data(Qt::DisplayRole).toString(),
                                                                   MNTextPieces::oneLineCharacters),
                                              Qt::ElideRight, titleRect.width()));

    const QFontMetrics infoMetrics(infoFont());
    painter->setFont(infoFont());
    QRect infoRect(content.left(), titleRect.bottom() + 1 + lineSpacing, content.width(), infoMetrics.height());
    // Each piece is elided to the space still left, and the left edge then moves past the drawn
    // text plus spacing. Once no width remains, later pieces are skipped.
    const auto drawPiece = [&](const QString &text, const QColor &colour) {
        if (infoRect.width() <= 0)
            return;
        painter->setPen(colour);
        const QString shown = infoMetrics.elidedText(text, Qt::ElideRight, infoRect.width());
        painter->drawText(infoRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
        infoRect.setLeft(infoRect.left() + infoMetrics.horizontalAdvance(shown) + infoSpacing);
    };
    drawPiece(index.data(MNCatalogListModel::BadgeRole).toString(), MNTheme::accent());
    const QColor secondary = MNTheme::withOpacity(MNTheme::ink(appearance), 0.55);
    for (const QString &piece : index.data(MNCatalogListModel::InfoRole).toStringList())
        drawPiece(piece, secondary);

    // The current row gets a bar and a 1.5 px accent ring; the hover ring is drawn only for other
    // rows.
    if (current) {
        const QRectF bar(card.left() + 3, card.top() + 5, 3, card.height() - 10);
        MNShapes::fillRounded(*painter, bar, 2, MNTheme::accent());
        MNShapes::strokeRoundedInside(*painter, card, 7, MNTheme::accent(), 1.5);
    } else if (option.state & QStyle::State_MouseOver) {
        MNShapes::strokeRoundedInside(*painter, card, 9, MNTheme::accent());
    }
    painter->restore();
}

bool MNCatalogRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                       const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (index.data(MNCatalogListModel::MoreRole).toBool())
        return false;
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonPress
        && event->type() != QEvent::MouseButtonDblClick)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    // Press and double-click are accepted without acting, so only the release of a left click
    // toggles or opens, once per click.
    if (event->type() != QEvent::MouseButtonRelease)
        return true;
    const QPoint at = mouse->position().toPoint();
    // The hit area is the 16 px box grown to 22 × 24, so a click just beside it still toggles.
    if (m_cleanupEnabled && checkBoxRect(option.rect).adjusted(-2, -4, 4, 4).contains(at)) {
        const bool checked = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
        model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        return true;
    }
    // A release in the spacing strip or the gap before the card is still accepted but opens
    // nothing.
    if (cardRect(option.rect).contains(at))
        emit rowClicked(index.row());
    return true;
}
