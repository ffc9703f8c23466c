#pragma once

#include "ui/MNTheme.h"

#include <QString>
#include <QWidget>

// One symbol drawn in a theme colour, resolved for the widget's appearance each
// time it paints, so it follows an appearance change without being rebuilt.
class MNSymbolView : public QWidget
{
    Q_OBJECT
public:
    MNSymbolView(const QString &symbol, int pixelSize, MNTheme::Colour colour, qreal opacity = 1.0,
                 QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    void setColour(MNTheme::Colour colour, qreal opacity = 1.0);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_pixelSize;
    MNTheme::Colour m_colour;
    qreal m_opacity;
};
