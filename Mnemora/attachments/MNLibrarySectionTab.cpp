/*
 * Paints a section tab as a custom button: the label in the caption font above the count in a
 * demibold title3 font, centred together as one block. A selected tab draws both in the accent
 * colour inside a 2-pixel accent ring. The setters skip unchanged values, then repaint or re-lay
 * out. sizeHint measures with the same fonts and gaps that paintEvent draws with, so the two must
 * change together.
 */
#include "attachments/MNLibrarySectionTab.h"

#include "ui/MNFonts.h"
#include "ui/MNPlainButtonHover.h"
#include "ui/MNShapes.h"
#include "ui/MNSurfaceModifier.h"
#include "ui/MNTheme.h"

#include <QFontMetrics>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

constexpr int labelGap = 4;
constexpr int verticalPadding = 8;

QFont countFont()
{
    QFont font = MNFonts::style(MNFonts::Style::title3);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

MNLibrarySectionTab::MNLibrarySectionTab(const QString &section, QWidget *parent)
    : QAbstractButton(parent), m_section(section)
{
    setObjectName(u"mn-library-tab-"_s + section);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    telvikSurface(this, &MNTheme::card, radius);
    telvikHoverOutline(this);
}

void MNLibrarySectionTab::setLabel(const QString &label)
{
    // Only a label change can alter the hinted width, so only it calls updateGeometry; count and
    // selection changes only repaint.
    if (text() == label)
        return;
    setText(label);
    setAccessibleName(label);
    updateGeometry();
}

void MNLibrarySectionTab::setCount(qint64 count)
{
    if (m_count == count)
        return;
    m_count = count;
    // Assistive tools read the count as the description and the label as the name.
    setAccessibleDescription(QString::number(count));
    update();
}

void MNLibrarySectionTab::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize MNLibrarySectionTab::sizeHint() const
{
    const QFontMetrics label(MNFonts::style(MNFonts::Style::caption));
    const QFontMetrics count(countFont());
    // Width fits the wider of the label and a four-digit count, plus 24 pixels of side room;
    // paintEvent insets the text by 6 on each side.
    const int width = std::max(label.horizontalAdvance(text()), count.horizontalAdvance(u"0000"_s)) + 24;
    // Height is 8 above, the label line, a 4-pixel gap, the count line and 8 below, but never
    // under minimumHeight (54).
    const int height = verticalPadding * 2 + label.height() + labelGap + count.height();
    return {width, std::max(height, minimumHeight)};
}

QSize MNLibrarySectionTab::minimumSizeHint() const
{
    // The tab may shrink to 40 pixels wide because paintEvent elides the label to the space left.
    return {40, sizeHint().height()};
}

void MNLibrarySectionTab::paintEvent(QPaintEvent *)
{
    // The surface paints under and the hover ring over this.
    const auto appearance = MNTheme::appearanceOf(this);
    const QColor ink = m_selected ? MNTheme::accent() : MNTheme::ink(appearance);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_selected)
        MNShapes::strokeRoundedInside(painter, rect(), radius, MNTheme::accent(), 2.0);

    const QFont labelFont = MNFonts::style(MNFonts::Style::caption);
    const QFont numberFont = countFont();
    const QFontMetrics label(labelFont);
    const QFontMetrics number(numberFont);
    const int block = label.height() + labelGap + number.height();
    // Centres the two-line block: a 54-pixel tab with a 40-pixel block starts it at 7.
    const int top = (height() - block) / 2;
    const QRect inner = rect().adjusted(6, 0, -6, 0);
    painter.setPen(ink);
    painter.setFont(labelFont);
    painter.drawText(QRect(inner.left(), top, inner.width(), label.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                     label.elidedText(text(), Qt::ElideRight, inner.width()));
    painter.setFont(numberFont);
    painter.drawText(QRect(inner.left(), top + label.height() + labelGap, inner.width(), number.height()),
                     Qt::AlignHCenter | Qt::AlignVCenter, QString::number(m_count));
}
