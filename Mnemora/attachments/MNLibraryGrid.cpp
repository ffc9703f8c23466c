#include "attachments/MNLibraryGrid.h"

#include <QHash>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <utility>

MNLibraryGrid::MNLibraryGrid(QWidget *parent) : QScrollArea(parent), m_content(new QWidget)
{
    setObjectName(QStringLiteral("mn-library-grid"));
    setFrameShape(QFrame::NoFrame);
    // The content is sized here, from the built rows, so that each fill decision
    // sees the rows just added.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, so the columns never change as the content grows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWidget(m_content);
    // The page's canvas shows through (setWidget turns the fill on).
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        fill();
        announceVisible();
    });
}

QWidget *MNLibraryGrid::cardAt(qsizetype index) const
{
    return index >= 0 && index < m_cards.size() ? m_cards.at(index) : nullptr;
}

MNLibraryGrid::Columns MNLibraryGrid::columnsFor(int width)
{
    const int count = std::max(1, (width + spacing) / (minimumColumnWidth + spacing));
    const int each = (width - (count - 1) * spacing) / count;
    return {count, std::clamp(each, minimumColumnWidth, maximumColumnWidth)};
}

MNLibraryGrid::Columns MNLibraryGrid::columns() const
{
    return columnsFor(viewport()->width() - 2 * inset);
}

void MNLibraryGrid::reset(qsizetype count)
{
    rearrange(count, nullptr, true);
}

void MNLibraryGrid::rearrange(qsizetype count, const Place &placeOf, bool fromTop)
{
    count = std::max<qsizetype>(0, count);
    QHash<qsizetype, std::pair<QWidget *, bool>> kept;
    QList<QWidget *> dropped;
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        QWidget *card = m_cards.at(i);
        const qsizetype place = placeOf ? placeOf(card) : -1;
        if (place >= 0 && place < count && !kept.contains(place))
            kept.insert(place, {card, m_announced.at(i)});
        else
            dropped.append(card);
    }
    // Hiding a card that holds the focus scrolls the view, which would fill the
    // grid again: the old cards are taken out of it before they are hidden.
    m_cards.clear();
    m_announced.clear();
    m_rowBottoms.clear();
    m_count = 0;
    m_filling = true;
    for (QWidget *card : std::as_const(dropped)) {
        card->hide();
        // Later: the change may come from a click inside a card being dropped.
        card->deleteLater();
    }
    // The built cards stay one unbroken run from the first: the places before
    // the last kept card that have no card get a new one.
    qsizetype end = 0;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        end = std::max(end, it.key() + 1);
    for (qsizetype i = 0; i < end; ++i) {
        const auto found = kept.constFind(i);
        m_cards.append(found != kept.cend() ? found->first : build(i));
        m_announced.append(found != kept.cend() && found->second);
    }
    m_filling = false;
    m_count = count;
    if (fromTop)
        verticalScrollBar()->setValue(0);
    layoutCards();
    fill();
    announceVisible();
}

QWidget *MNLibraryGrid::build(qsizetype index)
{
    QWidget *card = m_factory(index);
    card->setParent(m_content);
    if (m_content->isVisible())
        card->show();
    return card;
}

void MNLibraryGrid::fill()
{
    if (m_filling || !m_factory)
        return;
    m_filling = true;
    const int wanted = verticalScrollBar()->value() + 2 * std::max(1, viewport()->height());
    const Columns columns = this->columns();
    while (m_cards.size() < m_count && (m_rowBottoms.isEmpty() || m_rowBottoms.constLast() < wanted)) {
        const qsizetype end = std::min<qsizetype>(m_count, m_cards.size() + columns.count);
        while (m_cards.size() < end) {
            m_cards.append(build(m_cards.size()));
            m_announced.append(false);
        }
        layoutCards();
    }
    m_filling = false;
}

void MNLibraryGrid::layoutCards()
{
    const Columns columns = this->columns();
    const int gridWidth = columns.count * columns.width + (columns.count - 1) * spacing;
    // Columns that reach their widest leave the grid centred in the view.
    const int left = std::max(inset, (viewport()->width() - gridWidth) / 2);
    m_rowBottoms.clear();
    int top = inset;
    int lastRowHeight = 0;
    for (qsizetype start = 0; start < m_cards.size(); start += columns.count) {
        const qsizetype end = std::min<qsizetype>(m_cards.size(), start + columns.count);
        int rowHeight = 0;
        for (qsizetype i = start; i < end; ++i) {
            QWidget *card = m_cards.at(i);
            const int height = card->hasHeightForWidth() ? card->heightForWidth(columns.width)
                                                         : card->sizeHint().height();
            rowHeight = std::max(rowHeight, height);
        }
        for (qsizetype i = start; i < end; ++i) {
            const int column = int(i - start);
            m_cards.at(i)->setGeometry(left + column * (columns.width + spacing), top, columns.width, rowHeight);
        }
        m_rowBottoms.append(top + rowHeight);
        top += rowHeight + spacing;
        lastRowHeight = rowHeight;
    }
    const qsizetype rows = (m_count + columns.count - 1) / columns.count;
    const qsizetype unbuiltRows = rows - m_rowBottoms.size();
    int height = m_rowBottoms.isEmpty() ? 0 : m_rowBottoms.constLast() + inset;
    if (unbuiltRows > 0)
        height += int(unbuiltRows) * (std::max(lastRowHeight, minimumColumnWidth) + spacing);
    m_content->resize(viewport()->width(), height);
}

void MNLibraryGrid::announceVisible()
{
    if (!m_shown || !isVisible())
        return;
    const QRect visible(0, verticalScrollBar()->value(), viewport()->width(), viewport()->height());
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        if (!m_announced.at(i) && m_cards.at(i)->geometry().intersects(visible)) {
            m_announced[i] = true;
            m_shown(m_cards.at(i));
        }
    }
}

void MNLibraryGrid::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    layoutCards();
    fill();
    announceVisible();
}

void MNLibraryGrid::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    layoutCards();
    fill();
    announceVisible();
}
