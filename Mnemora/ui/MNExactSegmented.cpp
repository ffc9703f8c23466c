/*
 * Lays out one MNExactSegmentButton per option in equal shares of a padded track, and keeps each
 * segment's checked state matching the control's selection. setOptions rebuilds the segments and
 * wires every click to setSelection and then activated. setSelection and refreshSelected mark the
 * segments whose value equals the selection. The size hints and layoutSegments take the segment
 * height from the first segment, and each resize re-runs the layout. The track is painted here;
 * the segments paint themselves over it as child widgets.
 */
#include "ui/MNExactSegmented.h"

#include "ui/MNExactSegmentButton.h"
#include "ui/MNShapes.h"
#include "ui/MNTheme.h"

#include <QPainter>

MNExactSegmented::MNExactSegmented(QWidget *parent) : QWidget(parent)
{
    // The height follows sizeHint (segment height plus padding); the width is left to the caller.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

MNExactSegmented::MNExactSegmented(const QList<Option> &options, const QVariant &selection,
                                   QWidget *parent)
    : MNExactSegmented(parent)
{
    // Stored directly, before setOptions, so the refreshSelected inside it already marks the
    // matching segment and no selectionChanged is emitted during construction.
    m_selection = selection;
    setOptions(options);
}

void MNExactSegmented::setOptions(const QList<Option> &options)
{
    // The old segments and their click connections go at once. The selection is kept, so a value
    // that is also among the new options stays selected.
    qDeleteAll(m_segments);
    m_segments.clear();
    m_options = options;
    for (const Option &option : options) {
        auto *segment = new MNExactSegmentButton(option.value, option.title, this);
        // The value is captured by copy, so a click selects this option's value. setSelection runs
        // first and may emit selectionChanged; activated follows on every click, including one on
        // the already selected segment.
        connect(segment, &QAbstractButton::clicked, this, [this, value = option.value] {
            setSelection(value);
            emit activated(value);
        });
        // Needed because a child created after its parent is shown stays hidden otherwise.
        segment->show();
        m_segments.append(segment);
    }
    refreshSelected();
    layoutSegments();
    // The size hint depends on the new titles, so layouts must ask again.
    updateGeometry();
    update();
}

void MNExactSegmented::setSelection(const QVariant &selection)
{
    // An equal selection changes nothing: no refresh and no signal, so selectionChanged marks only
    // real changes.
    if (selection == m_selection)
        return;
    m_selection = selection;
    refreshSelected();
    emit selectionChanged(m_selection);
}

void MNExactSegmented::refreshSelected()
{
    // An invalid selection selects no segment, even an option whose value is itself an invalid
    // QVariant.
    for (MNExactSegmentButton *segment : std::as_const(m_segments))
        segment->setSelected(m_selection.isValid() && segment->value() == m_selection);
}

int MNExactSegmented::segmentHeight() const
{
    // Every segment gets the first segment's height; with no options the height is 0.
    return m_segments.isEmpty() ? 0 : m_segments.first()->sizeHint().height();
}

QSize MNExactSegmented::sizeHint() const
{
    // Equal shares: every segment as wide as the widest title needs.
    int widest = 0;
    for (const MNExactSegmentButton *segment : m_segments)
        widest = qMax(widest, segment->sizeHint().width());
    const int count = int(m_segments.size());
    // Example: 2 segments whose widest needs 40 gives 2*40 + 1*3 + 2*3 = 89. With no segments the
    // width is 6.
    const int width = count * widest + qMax(0, count - 1) * spacing + 2 * padding;
    return {width, segmentHeight() + 2 * padding};
}

QSize MNExactSegmented::minimumSizeHint() const
{
    const int count = int(m_segments.size());
    // The minimum adds each segment's own minimum instead of equal shares, so it can be narrower
    // than the preferred width.
    int width = qMax(0, count - 1) * spacing + 2 * padding;
    for (const MNExactSegmentButton *segment : m_segments)
        width += segment->minimumSizeHint().width();
    return {width, segmentHeight() + 2 * padding};
}

void MNExactSegmented::paintEvent(QPaintEvent *)
{
    const MNTheme::Appearance appearance = MNTheme::appearanceOf(this);
    QPainter painter(this);
    MNShapes::fillRounded(painter, rect(), radius, MNTheme::canvas(appearance));
    MNShapes::strokeRoundedInside(painter, rect(), radius, MNTheme::line(appearance));
}

void MNExactSegmented::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Laid out after the base handling, when rect() already has the new size.
    layoutSegments();
}

void MNExactSegmented::layoutSegments()
{
    const int count = int(m_segments.size());
    if (count == 0)
        return;
    const QRect inner = rect().adjusted(padding, padding, -padding, -padding);
    // Clamped to 0 when the track is narrower than the gaps between segments.
    const int available = qMax(0, inner.width() - (count - 1) * spacing);
    const int height = segmentHeight();
    // Centres the segments vertically in the inner rectangle.
    const int top = inner.top() + (inner.height() - height) / 2;
    int x = inner.left();
    for (int i = 0; i < count; ++i) {
        // Spread the remainder so the segments fill the track exactly.
        const int width = available * (i + 1) / count - available * i / count;
        m_segments[i]->setGeometry(x, top, width, height);
        x += width + spacing;
    }
}
