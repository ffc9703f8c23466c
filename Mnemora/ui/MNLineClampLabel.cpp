#include "ui/MNLineClampLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

MNLineClampLabel::MNLineClampLabel(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MNLineClampLabel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    setAccessibleName(text);
    setToolTip(text);
    updateGeometry();
    update();
}

void MNLineClampLabel::setMaximumLines(int lines)
{
    m_maximumLines = std::max(1, lines);
    updateGeometry();
    update();
}

void MNLineClampLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void MNLineClampLabel::setSecondary(bool secondary)
{
    m_secondary = secondary;
    update();
}

QStringList MNLineClampLabel::shownLines(int width) const
{
    QStringList lines;
    if (m_text.isEmpty() || width <= 0)
        return lines;
    // Line feeds are shown as spaces: the label is a name, not a paragraph.
    QString text = m_text;
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() + 1 == m_maximumLines) {
            const QString rest = text.mid(line.textStart());
            lines.append(QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

MNLineClampLabel::LineBox MNLineClampLabel::lineBox(const QStringList &lines) const
{
    // The font's ascent and descent do not hold every glyph: accents over
    // capitals ("Ż", "Ć") rise above the ascent, and underscores and the tails
    // of "j", "p", "ę" reach below the descent. The label leaves room above its
    // first baseline and below its last for the whole of what they draw; lines
    // follow each other at the font's line spacing.
    const QFontMetrics metrics(font());
    LineBox box{metrics.ascent(), metrics.descent(), metrics.lineSpacing()};
    for (const QString &line : lines) {
        const QRect bounds = metrics.boundingRect(line);
        box.above = std::max(box.above, -bounds.top());
        box.below = std::max(box.below, bounds.bottom() + 1);
    }
    return box;
}

int MNLineClampLabel::LineBox::height(qsizetype lines) const
{
    return above + below + int(std::max<qsizetype>(0, lines - 1)) * spacing;
}

int MNLineClampLabel::heightForWidth(int width) const
{
    const QStringList lines = shownLines(width);
    return lineBox(lines).height(std::max<qsizetype>(1, lines.size()));
}

QSize MNLineClampLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int width = std::min(metrics.horizontalAdvance(m_text), 240);
    return QSize(width, heightForWidth(std::max(width, 1)));
}

QSize MNLineClampLabel::minimumSizeHint() const
{
    return QSize(0, lineBox({m_text}).height(1));
}

void MNLineClampLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(m_secondary ? QPalette::PlaceholderText : QPalette::WindowText));
    const QFontMetrics metrics(font());
    const QStringList lines = shownLines(width());
    const LineBox box = lineBox(lines);
    // Drawn at their baselines, with no clip of their own.
    int baseline = box.above;
    for (const QString &line : lines) {
        const int advance = metrics.horizontalAdvance(line);
        int x = 0;
        if (m_alignment & Qt::AlignHCenter)
            x = (width() - advance) / 2;
        else if (m_alignment & Qt::AlignRight)
            x = width() - advance;
        painter.drawText(QPoint(std::max(0, x), baseline), line);
        baseline += box.spacing;
    }
}

void MNLineClampLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
