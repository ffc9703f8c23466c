#pragma once

#include <QObject>
#include <QPointer>

class QPainter;
class QWidget;

// Paints under and over a widget's own painting without subclassing it, so a look
// can be added to any widget (a container, a label, a flat button). The hook is a
// child of its target and lives as long as it. Children of the target paint
// after both layers, as they always paint after their parent.
class MNPaintHook : public QObject
{
    Q_OBJECT
public:
    QWidget *target() const { return m_target; }

protected:
    explicit MNPaintHook(QWidget *target);

    virtual void paintUnder(QPainter &) {}
    virtual void paintOver(QPainter &) {}
    // Every other event the target receives, before the target handles it.
    virtual void targetEvent(QEvent *) {}

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_target;
    bool m_forwarding = false;
};
