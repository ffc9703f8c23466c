/*
 * Paints a title bubble sized exactly to its text plus padding: a rounded panel-coloured fill, the
 * centred title in ink and a divider-coloured outline inside the edge, under a soft drop shadow.
 * The first one constructed installs, once per process, an accessibility factory that reports
 * every widget of this class as invisible and without text.
 */
#include "ui/MNCompactNavTooltip.h"

#include "ui/MNFonts.h"
#include "ui/MNShapes.h"
#include "ui/MNTheme.h"

#include <QAccessibleWidget>
#include <QGraphicsDropShadowEffect>
#include <QPainter>

namespace {

// The bubble repeats the label of the tab it describes, so assistive technology
// is told it is not there.
class HiddenAccessible : public QAccessibleWidget
{
public:
    explicit HiddenAccessible(QWidget *widget) : QAccessibleWidget(widget) {}
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text) const override { return QString(); }
};

QAccessibleInterface *tooltipAccessible(const QString &className, QObject *object)
{
    // Answers only for this class name and a real widget; returning null leaves every other object
    // to Qt's usual lookup.
    if (className == QLatin1StringView("MNCompactNavTooltip") && object && object->isWidgetType())
        return new HiddenAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

MNCompactNavTooltip::MNCompactNavTooltip(const QString &title, QWidget *parent)
    : QWidget(parent), m_title(title)
{
    // A function-local static initialiser runs once, so later bubbles do not install the factory
    // again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(tooltipAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(MNFonts::system(MNFonts::systemPixelSize, QFont::Medium));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    // An alpha of 0.16 * 255 = 40.8 rounds to 41.
    shadow->setColor(QColor(0, 0, 0, qRound(0.16 * 255)));
    shadow->setBlurRadius(7);
    shadow->setOffset(0, 3);
    setGraphicsEffect(shadow);
    resize(sizeHint());
}

void MNCompactNavTooltip::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    updateGeometry();
    // updateGeometry informs any layout, and the resize applies the new size at once to a bubble
    // its caller places by hand.
    resize(sizeHint());
    update();
}

QSize MNCompactNavTooltip::sizeHint() const
{
    const QFontMetrics metrics(font());
    // For a title advancing 60 pixels the width is 60 + 2 * 11 = 82; the height is the font height
    // plus 14.
    return {metrics.horizontalAdvance(m_title) + 2 * horizontalPadding,
            metrics.height() + 2 * verticalPadding};
}

void MNCompactNavTooltip::paintEvent(QPaintEvent *)
{
    const MNTheme::Appearance appearance = MNTheme::appearanceOf(this);
    QPainter painter(this);
    MNShapes::fillRounded(painter, rect(), radius, MNTheme::panel(appearance));
    painter.setPen(MNTheme::ink(appearance));
    painter.drawText(rect(), Qt::AlignCenter, m_title);
    MNShapes::strokeRoundedInside(painter, rect(), radius, MNTheme::navigationDivider(appearance));
}
