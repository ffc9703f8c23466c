/*
 * Builds the notes page: a list column with a heading, a Refresh button, a search field and a list
 * drawn by a custom row delegate, next to a stacked detail pane that shows either the selected
 * note or a prompt. MNMemoryNotesModel holds the notes, the search and the selection. The view
 * pushes typed search text and list picks into the model, and it redraws when the model emits
 * reloaded, searchChanged or selectionChanged. showList rebuilds the rows from the model's
 * filtered notes, showSelection marks the row with the model's selected id, and showDetail fills
 * the pane from the model's selected note.
 */
#include "catalog/MnemoraNotesView.h"

#include "catalog/MNMemoryNotesModel.h"
#include "core/MNText.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"
#include "ui/MNLongTextView.h"
#include "ui/MNShapes.h"
#include "ui/MNTextPieces.h"
#include "ui/MNTheme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Item data roles shared by showList, the row delegate and the selection handler: the description
// drawn under the title, and the note id handed back to the model when a row becomes current. Both
// sit above Qt::UserRole, so they cannot clash with Qt's own roles.
constexpr int descriptionRole = Qt::UserRole + 1;
constexpr int idRole = Qt::UserRole + 2;
// Lines of the detail's title and description before they scroll inside themselves.
constexpr int headerLines = 4;
// Row texts are cut before they are measured or elided, which walk the whole string.
constexpr qsizetype rowCharacters = MNTextPieces::oneLineCharacters;

// Takes the font by value and returns the changed copy, so a label's font can be reweighted in one
// expression.
QFont withWeight(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

// One note row: the title, the description in at most two lines when there is
// one, and the badge, on the selected-row surface when selected.
class NoteRowDelegate : public QStyledItemDelegate
{
public:
    // Pixel padding around a row's content and spacing between its title, description and badge
    // blocks. sizeHint and paint both add up these same values, so a row's height matches what is
    // drawn in it.
    static constexpr int padding = 7;
    static constexpr int spacing = 4;

    explicit NoteRowDelegate(QListWidget *list) : QStyledItemDelegate(list), m_list(list) {}

    static QString badge() { return u"Claude · pamięć"_s; }
    static QFont titleFont() { return MNFonts::system(MNFonts::systemPixelSize, QFont::Medium); }
    static QFont descriptionFont() { return MNFonts::style(MNFonts::Style::caption); }
    static QFont badgeFont() { return MNFonts::style(MNFonts::Style::caption2); }

    // Height is padding + title line + spacing + badge line + padding. A non-empty description
    // adds its wrapped line count (one or two) times the caption line height, plus one more
    // spacing. The style option is ignored: the width comes from the list's viewport through
    // textWidth.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const int width = textWidth();
        int height = padding + QFontMetrics(titleFont()).height() + spacing
                     + QFontMetrics(badgeFont()).height() + padding;
        const QString description = index.data(descriptionRole).toString();
        if (!description.isEmpty())
            height += descriptionLines(description, width).size() * QFontMetrics(descriptionFont()).height()
                      + spacing;
        return {width, height};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The appearance is read from the list widget, so the selected surface and the ink follow
        // the theme the list is shown in.
        const MNTheme::Appearance appearance = MNTheme::appearanceOf(m_list);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The selected surface is inset 2 px at the sides and 1 px at the top and bottom, with a 6
        // px corner radius, leaving a gap to the row's edges.
        if (option.state & QStyle::State_Selected)
            MNShapes::fillRounded(*painter, QRectF(option.rect).adjusted(2, 1, -2, -1), 6,
                                  MNTheme::selected(appearance));
        const QColor ink = MNTheme::ink(appearance);
        const QColor secondary = m_list->palette().color(QPalette::PlaceholderText);
        // Text starts 2 px inside the padding, and 4 px in total comes off the width, the same
        // deduction textWidth makes. For example, a 300 px row gives 300 − 14 − 4 = 282 px of text
        // width.
        const int left = option.rect.left() + padding + 2;
        const int width = option.rect.width() - 2 * padding - 4;
        int top = option.rect.top() + padding;

        const QFontMetrics titleMetrics(titleFont());
        painter->setFont(titleFont());
        painter->setPen(ink);
        // The title is cut to rowCharacters before elision because elidedText measures the whole
        // string. A pasted document used as a title would otherwise be measured in full on every
        // paint.
        painter->drawText(QRect(left, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(MNTextPieces::prefix(index.data(Qt::DisplayRole).toString(), rowCharacters),
                                                  Qt::ElideRight, width));
        top += titleMetrics.height() + spacing;

        const QString description = index.data(descriptionRole).toString();
        if (!description.isEmpty()) {
            const QFontMetrics metrics(descriptionFont());
            painter->setFont(descriptionFont());
            painter->setPen(secondary);
            // Uses the same wrapping as sizeHint, drawing each returned line in a band one caption
            // line high.
            for (const QString &line : descriptionLines(description, width)) {
                painter->drawText(QRect(left, top, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
                top += metrics.height();
            }
            top += spacing;
        }

        painter->setFont(badgeFont());
        // The badge uses a fixed colour instead of a theme colour, so it looks the same in every
        // appearance.
        painter->setPen(QColor(0xFF, 0x95, 0x00));
        painter->drawText(QRect(left, top, width, QFontMetrics(badgeFont()).height()),
                          Qt::AlignLeft | Qt::AlignVCenter, badge());
        painter->restore();
    }

private:
    // Width left for text. It never drops below 40 px, so a viewport that is not laid out yet
    // still gives a positive wrap width.
    int textWidth() const { return qMax(40, m_list->viewport()->width() - 2 * padding - 4); }

    // The description wrapped to the width, at most two lines, the second elided.
    static QStringList descriptionLines(const QString &text, int width)
    {
        const QFontMetrics metrics(descriptionFont());
        // Only the cut prefix is laid out. WrapAtWordBoundaryOrAnywhere lets a word wider than the
        // line break mid-word instead of overflowing.
        QTextLayout layout(MNTextPieces::prefix(text, rowCharacters), descriptionFont());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList lines;
        layout.beginLayout();
        // Creates at most two lines. The first keeps exactly the text the layout put on it. The
        // second takes everything from its start to the end of the prefix and elides that to the
        // width, so a longer description ends in an ellipsis on line two. Newlines become spaces
        // because each entry is drawn as a single line.
        for (int n = 0; n < 2; ++n) {
            QTextLine line = layout.createLine();
            // Stops early when the text ran out on the first line, which gives a one-line
            // description.
            if (!line.isValid())
                break;
            // The width has to be set before textLength is read, because it decides where the line
            // breaks.
            line.setLineWidth(width);
            QString shown = layout.text().mid(line.textStart(), n == 0 ? line.textLength() : -1);
            shown.replace(u'\n', u' ');
            lines.append(n == 0 ? shown.trimmed() : metrics.elidedText(shown.trimmed(), Qt::ElideRight, width));
        }
        layout.endLayout();
        return lines;
    }

    QListWidget *m_list;
};

} // namespace

// Creates the whole widget tree once. All signal connections are made before the closing
// refreshTexts, showList and showDetail calls, so the first frame already reflects the model. The
// model is created as a child of this view.
MnemoraNotesView::MnemoraNotesView(bool isPL, int reloadToken, QWidget *parent)
    : QWidget(parent), m_isPL(isPL), m_reloadToken(reloadToken), m_model(new MNMemoryNotesModel({}, this))
{
    setObjectName(u"mn-notes"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(0, 0);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(16, 16, 16, 16);
    page->setSpacing(12);

    m_title = MNLabel::make(this, u"mn-notes-title"_s, MNFonts::Style::title2, false);
    m_title->setFont(withWeight(m_title->font(), QFont::Bold));
    m_subtitle = MNLabel::make(this, u"mn-notes-subtitle"_s, MNFonts::Style::caption, true);
    m_error = MNLabel::makeBody(this, u"mn-notes-error"_s, false);
    MNLabel::markAsError(m_error);
    // The error label stays hidden until the reloaded handler sees a read error in the model.
    m_error->hide();
    page->addWidget(m_title);
    page->addWidget(m_subtitle);
    page->addWidget(m_error);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(u"mn-notes-split"_s);
    // Neither column can be dragged down to zero. Together with the list column's 230–520 px range
    // and the detail's 300 px minimum, this keeps both columns visible.
    split->setChildrenCollapsible(false);
    page->addWidget(split, 1);

    // List column.
    auto *listColumn = new QWidget(split);
    listColumn->setMinimumWidth(230);
    listColumn->setMaximumWidth(520);
    auto *list = new QVBoxLayout(listColumn);
    list->setContentsMargins(10, 10, 10, 10);
    list->setSpacing(8);
    auto *headingRow = new QHBoxLayout;
    m_heading = MNLabel::make(listColumn, u"mn-notes-heading"_s, MNFonts::Style::headline, false);
    // The heading, which includes the note count, stays on one line beside the Refresh button.
    m_heading->setWordWrap(false);
    m_refresh = new QPushButton(listColumn);
    m_refresh->setObjectName(u"mn-notes-refresh"_s);
    connect(m_refresh, &QPushButton::clicked, this, &MnemoraNotesView::reload);
    headingRow->addWidget(m_heading);
    headingRow->addStretch(1);
    headingRow->addWidget(m_refresh);
    list->addLayout(headingRow);
    m_search = new QLineEdit(listColumn);
    m_search->setObjectName(u"mn-notes-search"_s);
    m_search->setClearButtonEnabled(true);
    // Every keystroke goes straight to the model. The model answers with searchChanged, which
    // rebuilds the list through showList.
    connect(m_search, &QLineEdit::textChanged, m_model, &MNMemoryNotesModel::setSearch);
    list->addWidget(m_search);
    m_list = new QListWidget(listColumn);
    m_list->setObjectName(u"mn-notes-list"_s);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // There is no horizontal scroll bar: rows elide to the viewport width instead.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    // The delegate is parented to the list and reads the list's viewport width and palette.
    m_list->setItemDelegate(new NoteRowDelegate(m_list));
    // A null current item is ignored, so emptying the list never clears the model's selection.
    // showList and showSelection block this signal while they change the current row, so only the
    // user's picks reach setSelectedID.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        if (item)
            m_model->setSelectedID(item->data(idRole).toString());
    });
    list->addWidget(m_list, 1);
    m_empty = MNLabel::make(listColumn, u"mn-notes-empty"_s, MNFonts::Style::caption, true);
    list->addWidget(m_empty);

    // Detail column.
    m_detail = new QStackedWidget(split);
    m_detail->setObjectName(u"mn-notes-detail"_s);
    m_detail->setMinimumWidth(300);
    // The note pane becomes stack index 0 and the prompt pane index 1; showDetail switches between
    // them by these numbers.
    auto *notePane = new QWidget(m_detail);
    auto *note = new QVBoxLayout(notePane);
    note->setContentsMargins(14, 14, 14, 14);
    note->setSpacing(8);
    // Notes hold pasted documents of any length: the texts are laid out only
    // where drawn. Title and description stay a few lines high.
    m_noteTitle = new MNLongTextView(notePane);
    m_noteTitle->setObjectName(u"mn-notes-detail-title"_s);
    m_noteTitle->setFont(withWeight(MNFonts::style(MNFonts::Style::title3), QFont::DemiBold));
    m_noteTitle->setMaximumLines(headerLines);
    m_noteDescription = new MNLongTextView(notePane);
    m_noteDescription->setObjectName(u"mn-notes-detail-description"_s);
    m_noteDescription->setFont(MNFonts::style(MNFonts::Style::caption));
    m_noteDescription->setForegroundRole(QPalette::PlaceholderText);
    m_noteDescription->setMaximumLines(headerLines);
    auto *divider = new QFrame(notePane);
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    m_noteContent = new MNLongTextView(notePane);
    m_noteContent->setObjectName(u"mn-notes-detail-content"_s);
    m_noteContent->setFont(MNFonts::system());
    // The content view takes all the height the title and description leave, through its stretch
    // of 1 in the layout.
    m_noteContent->setFillsHeight(true);
    m_noteContent->setVerticalInset(8);
    note->addWidget(m_noteTitle);
    note->addWidget(m_noteDescription);
    note->addWidget(divider);
    note->addWidget(m_noteContent, 1);
    m_detail->addWidget(notePane);

    auto *nothingPane = new QWidget(m_detail);
    auto *nothing = new QVBoxLayout(nothingPane);
    nothing->setContentsMargins(14, 14, 14, 14);
    m_nothingSelected = MNLabel::makeBody(nothingPane, u"mn-notes-nothing-selected"_s, true);
    m_nothingSelected->setAlignment(Qt::AlignCenter);
    nothing->addStretch(1);
    nothing->addWidget(m_nothingSelected);
    nothing->addStretch(1);
    m_detail->addWidget(nothingPane);

    split->addWidget(listColumn);
    split->addWidget(m_detail);
    // Only the detail column takes extra width when the page grows. The starting 340/600 sizes are
    // then held to the column limits.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({340, 600});

    // After every reload, the error visibility, all texts (including the note count and the error
    // wording), the rows and the detail pane are redone in that order.
    connect(m_model, &MNMemoryNotesModel::reloaded, this, [this] {
        m_error->setVisible(m_model->hasReadError());
        refreshTexts();
        showList();
        showDetail();
    });
    // A search change only rebuilds the rows. The detail keeps showing the selected note even when
    // the search hides its row.
    connect(m_model, &MNMemoryNotesModel::searchChanged, this, &MnemoraNotesView::showList);
    connect(m_model, &MNMemoryNotesModel::selectionChanged, this, [this] {
        showSelection();
        showDetail();
    });

    refreshTexts();
    showList();
    showDetail();
}

void MnemoraNotesView::setIsPL(bool isPL)
{
    if (m_isPL == isPL)
        return;
    m_isPL = isPL;
    refreshTexts();
}

// A new token while the page is hidden is only recorded. The next non-spontaneous show reloads
// anyway.
void MnemoraNotesView::setReloadToken(int token)
{
    if (token == m_reloadToken)
        return;
    m_reloadToken = token;
    if (isVisible())
        reload();
}

void MnemoraNotesView::reload()
{
    m_model->reload();
}

void MnemoraNotesView::showEvent(QShowEvent *event)
{
    // The base handler runs first, so the widget is fully shown before the model is asked to
    // re-read.
    QWidget::showEvent(event);
    // A window coming back from the taskbar is not the page being shown.
    if (!event->spontaneous())
        reload();
}

// Sets every translatable text for the current language; MNText::in picks the Polish or the
// English string by m_isPL. The heading is rebuilt from the model's total note count, not the
// filtered one, so the number does not change while searching.
void MnemoraNotesView::refreshTexts()
{
    m_title->setText(MNText{u"Wiedza i pamięć AI", u"AI knowledge and memory"}.in(m_isPL));
    m_subtitle->setText(MNText{u"Notatki pamięci Claude są przechowywane oddzielnie od rozmów. Oryginalny "
                               u"eksport pozostaje nietknięty.",
                               u"Claude memory notes are stored separately from conversations. Your original "
                               u"export is unchanged."}.in(m_isPL));
    // The error label's wording depends on whether the model is waiting for an import. Whether the
    // label is shown at all is decided separately, in the reloaded handler.
    if (m_model->waitsForImport()) {
        m_error->setText(MNText{u"Trwa import. Notatki odświeżą się same, gdy import się zakończy.",
                                u"An import is running. The notes will reload by themselves when it finishes."}.in(m_isPL));
    } else {
        m_error->setText(MNText{u"Nie udało się odczytać lokalnej biblioteki notatek.",
                                u"Could not read local notes."}.in(m_isPL));
    }
    const QString count = QString::number(m_model->notes().size());
    m_heading->setText(MNText{u"Notatki (", u"Notes ("}.in(m_isPL) + count + u')');
    m_refresh->setText(MNText{u"Odśwież", u"Refresh"}.in(m_isPL));
    m_search->setPlaceholderText(MNText{u"Szukaj w notatkach", u"Search notes"}.in(m_isPL));
    m_empty->setText(MNText{u"Nie zaimportowano jeszcze notatek pamięci Claude.",
                            u"No Claude memory notes imported yet."}.in(m_isPL));
    m_nothingSelected->setText(MNText{u"Wybierz notatkę", u"Select a note"}.in(m_isPL));
}

// Rebuilds every row from the model's filtered notes with the list's signals blocked, so clearing
// and refilling never sends a null or unrelated item back to the model. The rows are owned by the
// list once added.
void MnemoraNotesView::showList()
{
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const MNMemoryNote &note : m_model->filtered()) {
        auto *item = new QListWidgetItem(note.title);
        item->setData(descriptionRole, note.description);
        item->setData(idRole, note.id);
        item->setToolTip(MNTextPieces::prefix(note.title, rowCharacters));
        m_list->addItem(item);
    }
    // The empty message follows the total number of notes, not the search result. A search with no
    // hits therefore shows an empty list without the never-imported message.
    m_empty->setVisible(m_model->notes().isEmpty());
    showSelection();
}

// Finds the row whose id equals the model's selected id with a linear scan. Signals are blocked,
// so making that row current does not call setSelectedID again.
void MnemoraNotesView::showSelection()
{
    const QSignalBlocker blocker(m_list);
    const std::optional<QString> &id = m_model->selectedID();
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        if (id && item->data(idRole).toString() == *id) {
            m_list->setCurrentItem(item);
            return;
        }
    }
    // The selected note is hidden by the search (or there is none): no row is marked.
    m_list->setCurrentItem(nullptr);
    m_list->clearSelection();
}

// Shows the note pane with the selected note's texts, or the prompt pane when the model has no
// selected note. An empty description is hidden, so the divider sits right under the title.
void MnemoraNotesView::showDetail()
{
    const std::optional<MNMemoryNote> note = m_model->selected();
    if (!note) {
        m_detail->setCurrentIndex(1);
        return;
    }
    m_noteTitle->setText(note->title);
    m_noteDescription->setText(note->description);
    m_noteDescription->setVisible(!note->description.isEmpty());
    m_noteContent->setText(note->content);
    m_detail->setCurrentIndex(0);
}
