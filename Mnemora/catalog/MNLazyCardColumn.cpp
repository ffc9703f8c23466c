#include "catalog/MNLazyCardColumn.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The scrolled content. Its hint is its layout's without the height-for-width
// pass Qt adds at the hint's width: the scroll area asks for it on every change,
// and the cards' texts would be laid out at a width never drawn.
class CardContent : public QWidget
{
public:
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QWidget::sizeHint(); }
};

} // namespace

MNLazyCardColumn::MNLazyCardColumn(QWidget *parent)
    : QScrollArea(parent), m_content(new CardContent), m_layout(new QVBoxLayout(m_content))
{
    setFrameShape(QFrame::NoFrame);
    // The content is sized here, from the built cards, so that a card added at the
    // end is measured at once and the next fill decision sees it.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, so the content width never changes as the column grows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    m_layout->setContentsMargins(0, verticalInset, 0, verticalInset);
    m_layout->setSpacing(spacing);
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    setWidget(m_content);
    // A card whose height changes (a long text measured as it is drawn) asks its
    // parent for a new layout: the content is resized to it here.
    m_content->installEventFilter(this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill(); });
}

QWidget *MNLazyCardColumn::cardAt(qsizetype index) const
{
    return index >= 0 && index < m_cards.size() ? m_cards.at(index) : nullptr;
}

void MNLazyCardColumn::reset(qsizetype count)
{
    replaceFrom(0, count);
    verticalScrollBar()->setValue(0);
}

void MNLazyCardColumn::replaceFrom(qsizetype index, qsizetype count)
{
    dropFrom(qBound<qsizetype>(0, index, m_cards.size()));
    m_readsAhead = false;
    m_count = qMax<qsizetype>(0, count);
    dropFrom(qMin(m_count, m_cards.size()));
    resizeContent();
    fill();
}

void MNLazyCardColumn::dropFrom(qsizetype index)
{
    while (m_cards.size() > index) {
        QWidget *card = m_cards.takeLast();
        m_layout->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
}

void MNLazyCardColumn::fill()
{
    if (m_filling || !m_factory)
        return;
    m_filling = true;
    const int wanted = verticalScrollBar()->value() + (m_readsAhead ? 2 : 1) * qMax(1, viewport()->height());
    while (m_cards.size() < m_count && m_content->height() < wanted) {
        const qsizetype end = qMin(m_count, m_cards.size() + batchSize);
        while (m_cards.size() < end) {
            QWidget *card = m_factory(m_cards.size());
            if (!card) {
                m_count = m_cards.size();
                break;
            }
            m_layout->addWidget(card);
            m_cards.append(card);
            // Its first paint is the column's: the cards ahead follow it.
            if (!m_readsAhead)
                card->installEventFilter(this);
            if (m_content->isVisible()) {
                // Shown at the column's width: its texts are laid out once, at
                // the width they are drawn at, not first at a new widget's.
                const QMargins margins = m_layout->contentsMargins();
                card->resize(qMax(1, m_content->width() - margins.left() - margins.right()), card->height());
                card->show();
            }
        }
        resizeContent();
    }
    m_filling = false;
}

void MNLazyCardColumn::resizeContent()
{
    const int width = viewport()->width();
    const int height = m_layout->hasHeightForWidth() ? m_layout->totalHeightForWidth(width)
                                                     : m_layout->totalSizeHint().height();
    m_content->resize(width, m_cards.isEmpty() ? 0 : height);
}

bool MNLazyCardColumn::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && watched != m_content) {
        if (!m_readsAhead && watched->parent() == m_content) {
            m_readsAhead = true;
            // Not while painting: the cards ahead are built once this paint is done.
            QMetaObject::invokeMethod(this, [this] { fill(); }, Qt::QueuedConnection);
        }
        return false;
    }
    const bool handled = QScrollArea::eventFilter(watched, event);
    if (watched == m_content && event->type() == QEvent::LayoutRequest && !m_filling) {
        resizeContent();
        fill();
    }
    return handled;
}

void MNLazyCardColumn::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    resizeContent();
    fill();
}

void MNLazyCardColumn::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    resizeContent();
    fill();
}
