#pragma once

#include <QList>
#include <QVariant>
#include <QWidget>

class MNExactSegmentButton;

// A segmented control over any list of values: equal-width segments on a
// canvas-filled, line-bordered track. A segment is selected when the control's
// selection equals its value (QVariant equality), so a selection that matches no
// option selects none and equal values are selected together. The caller
// decides the width (the language switch is 96 pixels wide).
class MNExactSegmented : public QWidget
{
    Q_OBJECT
public:
    struct Option
    {
        QVariant value;
        QString title;
    };

    static constexpr int spacing = 3;
    static constexpr int padding = 3;
    static constexpr qreal radius = 9;

    explicit MNExactSegmented(QWidget *parent = nullptr);
    MNExactSegmented(const QList<Option> &options, const QVariant &selection,
                     QWidget *parent = nullptr);

    // Replaces the segments (for example with titles in another language).
    void setOptions(const QList<Option> &options);
    QList<Option> options() const { return m_options; }

    QVariant selection() const { return m_selection; }
    void setSelection(const QVariant &selection);

    QList<MNExactSegmentButton *> segments() const { return m_segments; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A real change of the selection, by a click or by setSelection.
    void selectionChanged(const QVariant &selection);
    // A click on a segment, after the selection was written; also for the selected one.
    void activated(const QVariant &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutSegments();
    void refreshSelected();
    int segmentHeight() const;

    QList<Option> m_options;
    QList<MNExactSegmentButton *> m_segments;
    QVariant m_selection;
};
