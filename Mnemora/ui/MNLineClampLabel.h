#pragma once

#include <QString>
#include <QWidget>

// Plain text wrapped to the widget's width in at most `maximumLines` lines; text
// that needs more is cut at the end of the last line with an ellipsis. The full
// text stays the accessible name and the tooltip. Takes no clicks, so a card
// that holds it still receives them.
class MNLineClampLabel : public QWidget
{
    Q_OBJECT
public:
    explicit MNLineClampLabel(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    int maximumLines() const { return m_maximumLines; }
    void setMaximumLines(int lines);
    void setAlignment(Qt::Alignment alignment);
    void setSecondary(bool secondary);

    // The lines as drawn at `width` (the last one elided when the text is longer).
    QStringList shownLines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Pixels the lines reach above their baseline and below it, and from one
    // baseline to the next.
    struct LineBox
    {
        int above;
        int below;
        int spacing;
        int height(qsizetype lines) const;
    };
    LineBox lineBox(const QStringList &lines) const;

    QString m_text;
    int m_maximumLines = 2;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_secondary = false;
};
