#pragma once

#include <QStyledItemDelegate>

// Draws one catalogue row: the optional check box, then the row card with the
// title and information line, the selection bar and ring of the conversation
// shown in the detail pane, and the hover ring. Only rows on screen are painted.
// A click on the box toggles the tick; a click on the card opens the row.
class MNCatalogRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int rowSpacing = 7;
    static constexpr int checkBoxSize = 16;

    MNCatalogRowDelegate(bool cleanupEnabled, QObject *parent = nullptr);

    // Parts of a row drawn in `rowRect` (the item rectangle, spacing included).
    QRect checkBoxRect(const QRect &rowRect) const;
    QRect cardRect(const QRect &rowRect) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The row width (spacing and check box included) at which the row's
    // information line shows whole; titles may still be cut, they are data.
    int infoLineRowWidth(const QModelIndex &index) const;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void rowClicked(int row);

private:
    bool m_cleanupEnabled;
};
