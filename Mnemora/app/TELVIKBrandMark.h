#pragma once

#include <QWidget>

class QRectF;
class QSizeF;
class QTransform;

// The maker's mark, drawn from vector artwork at paint time. The caller gives it
// its frame (top bar 76 x 19, information sheet footer 72 x 20); the artwork is
// scaled to fit, centred, without distortion. The artwork is read again on every
// paint, so a change of appearance needs nothing but a repaint. Without any
// readable artwork the frame stays empty and keeps its size.
class TELVIKBrandMark : public QWidget
{
    Q_OBJECT

public:
    explicit TELVIKBrandMark(QWidget *parent = nullptr);

    // Maps the view box onto the canvas: uniform scale, centred, no flip.
    static QTransform fitTransform(const QRectF &viewBox, const QSizeF &canvas);

protected:
    void paintEvent(QPaintEvent *event) override;
};
