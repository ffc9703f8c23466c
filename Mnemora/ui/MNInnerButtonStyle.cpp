#include "ui/MNInnerButtonStyle.h"

#include "ui/MNInnerButtonTreatment.h"
#include "ui/MNTheme.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>

namespace {

constexpr char primaryProperty[] = "mnPrimary";

bool drawsInnerLook(const QStyleOption *option, const QWidget *widget)
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (!button || (button->features & QStyleOptionButton::Flat))
        return false;
    // Only real push buttons: other widgets reuse push-button elements for their own parts.
    return !widget || qobject_cast<const QPushButton *>(widget);
}

} // namespace

MNInnerButtonStyle::MNInnerButtonStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void MNInnerButtonStyle::setPrimary(QAbstractButton *button, bool primary)
{
    button->setProperty(primaryProperty, primary);
    button->update();
}

bool MNInnerButtonStyle::isPrimary(const QWidget *button)
{
    return button && button->property(primaryProperty).toBool();
}

QFont MNInnerButtonStyle::labelFont()
{
    return MNInnerButtonTreatment::font();
}

void MNInnerButtonStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                        QPainter *painter, const QWidget *widget) const
{
    if (element != PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const MNTheme::Appearance appearance = MNTheme::appearanceOf(widget);
    const bool ticked = option->state & State_On;
    const bool partial = option->state & State_NoChange;
    const QColor accent = MNTheme::accent();
    const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity((option->state & State_Enabled) ? 1.0 : 0.38);
    painter->setPen(QPen(ticked || partial ? accent
                                           : MNTheme::withOpacity(MNTheme::ink(appearance), 0.5),
                         1.0));
    painter->setBrush(ticked || partial ? accent : MNTheme::field(appearance));
    painter->drawRoundedRect(box, 3, 3);
    painter->setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    if (ticked) {
        QPainterPath mark;
        mark.moveTo(box.left() + box.width() * 0.25, box.top() + box.height() * 0.52);
        mark.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
        mark.lineTo(box.left() + box.width() * 0.76, box.top() + box.height() * 0.32);
        painter->drawPath(mark);
    } else if (partial) {
        const qreal y = box.center().y();
        painter->drawLine(QPointF(box.left() + box.width() * 0.28, y),
                          QPointF(box.right() - box.width() * 0.28, y));
    }
    painter->restore();
}

void MNInnerButtonStyle::drawControl(ControlElement element, const QStyleOption *option,
                                     QPainter *painter, const QWidget *widget) const
{
    if (element != CE_PushButton || !drawsInnerLook(option, widget)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    MNInnerButtonTreatment treatment;
    treatment.primary = isPrimary(widget);
    treatment.enabled = option->state & State_Enabled;
    treatment.pressed = option->state & State_Sunken;
    treatment.hovered = option->state & State_MouseOver;
    const MNTheme::Appearance appearance = MNTheme::appearanceOf(widget);
    const QRectF bounds = option->rect;

    painter->save();
    painter->setOpacity(painter->opacity() * treatment.opacity());
    treatment.paintFill(*painter, bounds, appearance);
    // The whole button fades when disabled; the label must not fade a second time.
    QStyleOptionButton label = *button;
    label.rect = MNInnerButtonTreatment::labelRect(option->rect);
    label.palette.setColor(QPalette::Disabled, QPalette::ButtonText,
                           button->palette.color(QPalette::Active, QPalette::ButtonText));
    label.state &= ~(State_Sunken | State_On);
    QProxyStyle::drawControl(CE_PushButtonLabel, &label, painter, widget);
    treatment.paintBorder(*painter, bounds, appearance);
    painter->restore();
}

QSize MNInnerButtonStyle::sizeFromContents(ContentsType type, const QStyleOption *option,
                                           const QSize &contentsSize, const QWidget *widget) const
{
    if (type == CT_PushButton && drawsInnerLook(option, widget))
        return MNInnerButtonTreatment::sizeFor(contentsSize);
    return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
}

int MNInnerButtonStyle::pixelMetric(PixelMetric metric, const QStyleOption *option,
                                    const QWidget *widget) const
{
    // The look fades a pressed button instead of shifting its label.
    if (metric == PM_ButtonShiftHorizontal || metric == PM_ButtonShiftVertical)
        return 0;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void MNInnerButtonStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    // Hover changes the fill and border, so buttons repaint on enter and leave.
    if (qobject_cast<QPushButton *>(widget))
        widget->setAttribute(Qt::WA_Hover);
}
