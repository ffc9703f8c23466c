/*
 * Lays out a header, a failure block with a retry button, an empty-conversation notice, a node
 * count and a lazy card column. Nothing is read until the sheet is first shown. The model's
 * loadFinished drives showLoaded, which picks the block to show. Its choiceChanged drives
 * showChoice, which keeps the cards above the first changed node. The column asks for cards by
 * index through buildCard, and findDrawn maps that index to a model position. These three share
 * m_visible, m_drawn and m_searched, which must stay in step. drawnBound gives the column an upper
 * count without judging the whole branch.
 */
#include "catalog/MNRealMessageSheet.h"

#include "catalog/MNLazyCardColumn.h"
#include "catalog/MNRealMessageCard.h"
#include "catalog/MNRealMessageSheetModel.h"
#include "core/MNText.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"
#include "ui/MNLongTextView.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MNRealMessageSheet::MNRealMessageSheet(const MNRealEntry &entry, bool isPL, QWidget *parent)
    : QWidget(parent), m_isPL(isPL), m_model(new MNRealMessageSheetModel(entry, {}, this))
{
    setObjectName(u"mn-message-sheet"_s);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);

    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    // A title of any length stays a few lines high and scrolls inside itself.
    m_title = new MNLongTextView(this);
    m_title->setObjectName(u"mn-message-sheet-title"_s);
    m_title->setFont(MNFonts::system(MNFonts::pixelSize(MNFonts::Style::title3), QFont::DemiBold));
    m_title->setMaximumLines(titleLines);
    m_title->setText(entry.title);
    m_caption = MNLabel::make(this, u"mn-message-sheet-caption"_s, MNFonts::Style::caption, true);
    header->addWidget(m_title);
    header->addWidget(m_caption);
    column->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    m_failureBlock = new QWidget(this);
    m_failureBlock->setObjectName(u"mn-message-failure"_s);
    auto *failure = new QVBoxLayout(m_failureBlock);
    failure->setContentsMargins(0, 0, 0, 0);
    failure->setSpacing(8);
    m_failureText = MNLabel::makeBody(m_failureBlock, u"mn-message-failure-text"_s, false);
    MNLabel::markAsError(m_failureText);
    m_retry = new QPushButton(m_failureBlock);
    m_retry->setObjectName(u"mn-message-retry"_s);
    // The model reads again and emits loadFinished, which brings the sheet back through
    // showLoaded.
    connect(m_retry, &QPushButton::clicked, m_model, &MNRealMessageSheetModel::retry);
    failure->addWidget(m_failureText);
    failure->addWidget(m_retry, 0, Qt::AlignLeft);
    column->addWidget(m_failureBlock);

    m_empty = MNLabel::makeBody(this, u"mn-message-empty"_s, true);
    column->addWidget(m_empty);

    m_count = MNLabel::make(this, u"mn-message-count"_s, MNFonts::Style::caption, true);
    column->addWidget(m_count);

    m_column = new MNLazyCardColumn(this);
    m_column->setObjectName(u"mn-message-list"_s);
    // The factory returns nullptr once the branch has no further card to draw.
    m_column->setFactory([this](qsizetype index) { return buildCard(index); });
    column->addWidget(m_column, 1);

    // Until the first read ends, only the header and the filler are visible.
    m_failureBlock->hide();
    m_empty->hide();
    m_count->hide();
    m_column->hide();
    // Holds the texts above at the top while there is no list to take the height.
    m_filler = new QWidget(this);
    m_filler->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    column->addWidget(m_filler, 1);

    connect(m_model, &MNRealMessageSheetModel::loadFinished, this, &MNRealMessageSheet::showLoaded);
    connect(m_model, &MNRealMessageSheetModel::choiceChanged, this, &MNRealMessageSheet::showChoice);
    refreshTexts();
}

QString MNRealMessageSheet::countLine(qsizetype nodeCount, bool isPL)
{
    return MNText{u"Węzły w eksporcie: %1. Widoczna jest jedna gałąź rozmowy.",
                  u"Export nodes: %1. One conversation branch is shown."}
        .in(isPL)
        .arg(nodeCount);
}

void MNRealMessageSheet::setIsPL(bool isPL)
{
    if (m_isPL == isPL)
        return;
    m_isPL = isPL;
    refreshTexts();
    // Cards carry role and variant texts: rebuild them in the new language.
    if (m_column->isVisibleTo(this))
        m_column->replaceFrom(0, drawnBound());
}

void MNRealMessageSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // load returns at once after the first read, so showing the sheet again does not read again;
    // only retry does.
    m_model->load();
}

void MNRealMessageSheet::refreshTexts()
{
    m_caption->setText(MNText{u"Lokalna historia · tylko odczyt", u"Local history · read-only"}.in(m_isPL));
    // The failure text depends on the kind of failure, which is why showLoaded calls refreshTexts
    // after every read.
    if (m_model->waitsForImport()) {
        m_failureText->setText(MNText{u"Trwa import rozmów. Ta rozmowa wczyta się sama, gdy import się "
                                      u"zakończy.",
                                      u"An import is running. This conversation will load by itself when it "
                                      u"finishes."}.in(m_isPL));
    } else {
        m_failureText->setText(MNText{u"Nie udało się odczytać tej rozmowy z lokalnej bazy. Pozostałe "
                                      u"rozmowy nie zostały zmienione.",
                                      u"This conversation could not be read from the local database. Other "
                                      u"conversations were not changed."}.in(m_isPL));
    }
    m_retry->setText(MNText{u"Spróbuj odczytać ponownie", u"Retry reading"}.in(m_isPL));
    m_empty->setText(MNText{u"Brak treści tej rozmowy w obecnym eksporcie. Wpis katalogu pozostaje "
                            u"zachowany.",
                            u"No content for this conversation in the current export. The catalogue "
                            u"entry is preserved."}.in(m_isPL));
    m_count->setText(countLine(m_model->nodes().size(), m_isPL));
}

bool MNRealMessageSheet::findDrawn(qsizetype count)
{
    // Continues from m_searched, so each position is judged at most once per branch. For example,
    // with m_visible [0,2,5,7] and node 2 without text, asking for 2 checks 0, 2 and 5, leaving
    // m_drawn [0,5] and m_searched 3.
    while (m_drawn.size() < count && m_searched < m_visible.size()) {
        const qsizetype position = m_visible.at(m_searched++);
        if (m_model->drawsCard(position))
            m_drawn.append(position);
    }
    // False once the branch is exhausted with fewer drawn nodes than asked for.
    return m_drawn.size() >= count;
}

void MNRealMessageSheet::showLoaded()
{
    const bool failed = m_model->failure().has_value();
    // Failure wins over emptiness. Empty means a finished read that produced no nodes.
    const bool empty = !failed && m_model->isLoaded() && m_model->nodes().isEmpty();
    m_failureBlock->setVisible(failed);
    refreshTexts();
    m_empty->setVisible(empty);
    m_count->setVisible(!failed && !empty);
    m_column->setVisible(!failed && !empty);
    m_filler->setVisible(failed || empty);
    m_count->setText(countLine(m_model->nodes().size(), m_isPL));
    // A failed or empty read leaves no branch, so drawnBound is 0 and the column builds nothing.
    m_visible = failed || empty ? QList<qsizetype>{} : m_model->visiblePositions();
    m_drawn.clear();
    m_searched = 0;
    // The column just shown gets its place now, so the first cards are built
    // and measured at the width they are drawn at.
    layout()->activate();
    m_column->reset(drawnBound());
}

void MNRealMessageSheet::showChoice()
{
    QList<qsizetype> visible = m_model->visiblePositions();
    // The branch up to the first node that changed keeps its cards.
    qsizetype same = 0;
    // Only positions already searched are compared, since nothing beyond m_searched has been
    // drawn. For example, with old m_visible [0,1,4,6], m_searched 4, m_drawn [0,4,6] and new
    // [0,1,5,8], `same` becomes 2.
    while (same < visible.size() && same < m_searched && visible.at(same) == m_visible.at(same))
        ++same;
    qsizetype kept = 0;
    // m_drawn is an ordered subsequence of m_visible, so walking both in step counts the drawn
    // nodes inside the unchanged prefix. In the example only 0 matches, so kept is 1, m_searched
    // becomes 2, and replaceFrom(1, 1 + 4 − 2 = 3) follows.
    for (qsizetype i = 0; i < same && kept < m_drawn.size(); ++i) {
        if (m_visible.at(i) == m_drawn.at(kept))
            ++kept;
    }
    m_visible = std::move(visible);
    m_drawn.resize(kept);
    m_searched = same;
    m_column->replaceFrom(kept, drawnBound());
}

QWidget *MNRealMessageSheet::buildCard(qsizetype index)
{
    // Card indexes start at 0, so card `index` needs index + 1 drawn nodes.
    if (!findDrawn(index + 1))
        return nullptr;
    const MNRealMessageNode node = m_model->shownNode(m_drawn.at(index));
    auto *card = new MNRealMessageCard(node, m_model->branch().variant(node), m_isPL);
    // The chevrons go straight to the model, whose choiceChanged comes back here as showChoice.
    connect(card, &MNRealMessageCard::variantChosen, m_model, &MNRealMessageSheetModel::choose);
    return card;
}
