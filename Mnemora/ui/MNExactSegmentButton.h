#pragma once

#include <QAbstractButton>
#include <QVariant>

class MNExactSegmented;

// One segment of MNExactSegmented: its title on a panel-filled rounded rectangle
// when selected, an accent border when enabled and selected or under the pointer,
// the whole faded when disabled. Made by the segmented control, one per option.
class MNExactSegmentButton : public QAbstractButton
{
    Q_OBJECT
public:
    MNExactSegmentButton(const QVariant &value, const QString &title, QWidget *parent = nullptr);

    static constexpr int horizontalPadding = 4;
    static constexpr int verticalPadding = 6;
    static constexpr qreal radius = 7;
    static constexpr qreal disabledOpacity = 0.38;

    QVariant value() const { return m_value; }
    QString title() const { return text(); }
    // Set by the control from its selection; the segment never selects itself.
    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected) { setChecked(selected); }
    bool isHovered() const { return m_hovered; }
    // Enabled and (selected or hovered).
    bool showsAccentBorder() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void nextCheckState() override;

private:
    QFont titleFont(bool selected) const;
    void setHovered(bool hovered);

    QVariant m_value;
    bool m_hovered = false;
};
