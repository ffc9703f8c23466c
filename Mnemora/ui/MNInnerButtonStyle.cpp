/*
 * Wraps Fusion in a proxy style. It paints non-flat push buttons with MNInnerButtonTreatment,
 * draws check-box indicators itself, removes the pressed-label shift and hands out standard icons
 * that load on first use. drawsInnerLook is the one test that drawControl and sizeFromContents
 * share, so a button measured with the treatment's padding is also painted with it. The primary
 * flag lives on the button as a dynamic property and is read back at paint time. Every other
 * request falls through to Fusion.
 */
#include "ui/MNInnerButtonStyle.h"

#include "ui/MNInnerButtonTreatment.h"
#include "ui/MNTheme.h"

#include <QAbstractButton>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QPointer>
#include <QStyleOptionButton>

#include <atomic>
#include <optional>

namespace {

// The dynamic property that setPrimary writes and isPrimary reads.
constexpr char primaryProperty[] = "mnPrimary";

// Counts first reads across all deferred icons; standardIconsRead reports it.
std::atomic<int> iconsRead{0};

// A standard icon of the base style that is asked for only when it is drawn or
// measured. The option and widget of the request are not kept (the widget may be
// gone by then); Fusion's icons depend on them only for right-to-left layouts.
class DeferredStandardIcon : public QIconEngine
{
public:
    DeferredStandardIcon(const MNInnerButtonStyle *style, QStyle::StandardPixmap pixmap)
        : m_style(style), m_pixmap(pixmap)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Each entry point goes through icon(), which loads the real icon once and then reuses it.
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    // Asking whether the icon is null also loads it, so measuring counts as a read.
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("MNDeferredStandardIcon"); }
    QIconEngine *clone() const override
    {
        // A copy shares an icon that is already loaded; a copy made before loading reads on its
        // own.
        auto *copy = new DeferredStandardIcon(m_style, m_pixmap);
        copy->m_icon = m_icon;
        return copy;
    }

private:
    const QIcon &icon()
    {
        if (!m_icon) {
            ++iconsRead;
            // Calls the base class's standardIcon by name, past this class's override, which would
            // only return another deferred icon. Once the style is gone, the result is a null
            // icon.
            m_icon = m_style ? m_style->QProxyStyle::standardIcon(m_pixmap) : QIcon();
        }
        return *m_icon;
    }

    // A guarded pointer, so a destroyed style yields a null icon instead of a dangling call.
    QPointer<const MNInnerButtonStyle> m_style;
    QStyle::StandardPixmap m_pixmap;
    std::optional<QIcon> m_icon;
};

bool drawsInnerLook(const QStyleOption *option, const QWidget *widget)
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    // Flat buttons and options that are not button options keep Fusion's drawing.
    if (!button || (button->features & QStyleOptionButton::Flat))
        return false;
    // Only real push buttons: other widgets reuse push-button elements for their own parts.
    return !widget || qobject_cast<const QPushButton *>(widget);
}

} // namespace

// The proxy takes ownership of the Fusion style it is given.
MNInnerButtonStyle::MNInnerButtonStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void MNInnerButtonStyle::setPrimary(QAbstractButton *button, bool primary)
{
    button->setProperty(primaryProperty, primary);
    // A property change alone does not repaint, so the button is updated here.
    button->update();
}

bool MNInnerButtonStyle::isPrimary(const QWidget *button)
{
    // A null widget, or one that never had the property set, counts as not primary.
    return button && button->property(primaryProperty).toBool();
}

QFont MNInnerButtonStyle::labelFont()
{
    return MNInnerButtonTreatment::font();
}

void MNInnerButtonStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                        QPainter *painter, const QWidget *widget) const
{
    // Only the check-box indicator is redrawn; every other primitive is Fusion's.
    if (element != PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const MNTheme::Appearance appearance = MNTheme::appearanceOf(widget);
    const bool ticked = option->state & State_On;
    const bool partial = option->state & State_NoChange;
    const QColor accent = MNTheme::accent();
    // The half-pixel inset puts the 1-pixel border on pixel centres, so it stays sharp under
    // antialiasing.
    const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The same faded value the button treatment uses for disabled buttons.
    painter->setOpacity((option->state & State_Enabled) ? 1.0 : 0.38);
    // Ticked or partial boxes get an accent border and fill; empty ones get a half-opacity ink
    // border on the field colour.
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
        // The partial state is a horizontal dash across the middle 44 percent of the box.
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
    // Cannot fail here: drawsInnerLook has already confirmed a button option.
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    MNInnerButtonTreatment treatment;
    treatment.primary = isPrimary(widget);
    treatment.enabled = option->state & State_Enabled;
    treatment.pressed = option->state & State_Sunken;
    treatment.hovered = option->state & State_MouseOver;
    const MNTheme::Appearance appearance = MNTheme::appearanceOf(widget);
    const QRectF bounds = option->rect;

    painter->save();
    // Multiplied, so opacity the painter already carries is kept. Example: a disabled button under
    // an opacity of 0.5 paints at 0.19.
    painter->setOpacity(painter->opacity() * treatment.opacity());
    treatment.paintFill(*painter, bounds, appearance);
    // The whole button fades when disabled; the label must not fade a second time.
    QStyleOptionButton label = *button;
    // Inset by the treatment's padding, the same amount sizeFor adds around the contents.
    label.rect = MNInnerButtonTreatment::labelRect(option->rect);
    // The disabled text colour is replaced by the active one, so only the whole-button opacity
    // fades the label.
    label.palette.setColor(QPalette::Disabled, QPalette::ButtonText,
                           button->palette.color(QPalette::Active, QPalette::ButtonText));
    // Clearing these makes the base style draw the label as neither pressed nor checked.
    label.state &= ~(State_Sunken | State_On);
    QProxyStyle::drawControl(CE_PushButtonLabel, &label, painter, widget);
    // Drawn after the label, so the border lies over everything inside the button.
    treatment.paintBorder(*painter, bounds, appearance);
    painter->restore();
}

QSize MNInnerButtonStyle::sizeFromContents(ContentsType type, const QStyleOption *option,
                                           const QSize &contentsSize, const QWidget *widget) const
{
    // Only buttons that get the look are sized with the treatment's padding.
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

QIcon MNInnerButtonStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *,
                                       const QWidget *) const
{
    // Returns at once without reading any file; the option and widget are not used.
    return QIcon(new DeferredStandardIcon(this, standardIcon));
}

int MNInnerButtonStyle::standardIconsRead()
{
    return iconsRead.load();
}

// Without WA_Hover, push buttons get no State_MouseOver and the hover fill and border would never
// show.
void MNInnerButtonStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    // Hover changes the fill and border, so buttons repaint on enter and leave.
    if (qobject_cast<QPushButton *>(widget))
        widget->setAttribute(Qt::WA_Hover);
}
