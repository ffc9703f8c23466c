#pragma once

#include "ui/MNTheme.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

class QProgressBar;

// The picture part of a tile: the preview fitted inside with its aspect ratio
// kept, or a symbol, or a small progress indicator while nothing has come yet.
class MNThumbnailArea : public QWidget
{
    Q_OBJECT
public:
    struct Look
    {
        int height;        // 0: takes whatever height it is given
        qreal radius;      // 0: no backdrop
        int inset;         // around the picture
        int symbolSize;
        MNTheme::Colour symbolColour;
        qreal symbolOpacity;
    };

    MNThumbnailArea(const Look &look, QWidget *parent);

    void setPixmap(const QPixmap &pixmap);
    void setSymbol(const QString &symbol);  // shown while there is no picture
    void setBusy(bool busy);

    const QPixmap &pixmap() const { return m_pixmap; }
    QString symbol() const { return m_symbol; }
    bool isBusy() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Look m_look;
    QPixmap m_pixmap;
    QString m_symbol;
    QProgressBar *m_progress;
};
