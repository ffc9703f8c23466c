/*
 * Builds the catalogue's list column: a flat header button that toggles the expanded state, and a
 * body holding the description, Refresh, an error panel, an import-running note and the loaded
 * part with counts, an optional cleanup panel, the provider filter, search, progress and error
 * lines and the list. User actions go straight into MnemoraRealCatalogState. The state's signals
 * return through scheduleRefresh, which folds them into one deferred refresh that rewrites every
 * text and visibility from the state. The list shows an MNCatalogListModel drawn by an
 * MNCatalogRowDelegate; the model's extra last row carries a More button set as an index widget.
 * preferredWidth measures texts and rows so a container can size the column, and
 * preferredWidthChanged tells it when to ask again.
 */
#include "catalog/MNCatalogListColumn.h"

#include "catalog/MNCatalogListModel.h"
#include "catalog/MNCatalogRowDelegate.h"
#include "catalog/MNCleanupPanel.h"
#include "catalog/MnemoraRealCatalogState.h"
#include "core/MNText.h"
#include "platform/MNBackground.h"
#include "ui/MNExactSegmented.h"
#include "ui/MNFonts.h"
#include "ui/MNInnerButtonStyle.h"
#include "ui/MNLabel.h"
#include "ui/MNSurfaceModifier.h"
#include "ui/MNSymbolView.h"
#include "ui/MNTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Shared by the archive error line and the search error line.
const QColor errorRed(0xd7, 0x3a, 0x3a);

QLabel *label(QWidget *parent, const QString &name, MNFonts::Style style, bool secondary = false)
{
    return MNLabel::make(parent, name, style, secondary);
}

// QLabel draws its text in the WindowText role, so changing only that role turns the text red.
void makeRed(QLabel *l)
{
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, errorRed);
    l->setPalette(palette);
}

} // namespace

MNCatalogListColumn::MNCatalogListColumn(MnemoraRealCatalogState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(u"mn-catalog-column"_s);
    telvikSurface(this, &MNTheme::panel, 10);

    // The header is a flat button with its own row layout inside, so the whole row, chevron and
    // title included, is one click target.
    m_header = new QPushButton(this);
    m_header->setObjectName(u"mn-catalog-header"_s);
    m_header->setFlat(true);
    m_header->setCursor(Qt::PointingHandCursor);
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(0, 2, 0, 2);
    headerRow->setSpacing(7);
    m_chevron = new MNSymbolView(u"chevron.down"_s, 10, &MNTheme::ink, 1.0, m_header);
    m_title = label(m_header, u"mn-catalog-title"_s, MNFonts::Style::headline);
    m_title->setWordWrap(false);
    // Without this, the child widgets would take clicks over the chevron and title, and the button
    // would not toggle.
    for (QWidget *w : {static_cast<QWidget *>(m_chevron), static_cast<QWidget *>(m_title)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    headerRow->addWidget(m_chevron);
    headerRow->addWidget(m_title);
    headerRow->addStretch(1);
    // The 4 matches the 2 + 2 vertical margins of the row; for a title hint of 17 pixels the
    // header is at least 21 pixels high.
    m_header->setMinimumHeight(m_title->sizeHint().height() + 4);

    m_body = new QWidget(this);
    m_description = label(m_body, u"mn-catalog-description"_s, MNFonts::Style::caption, true);
    m_refresh = new QPushButton(m_body);
    m_refresh->setObjectName(u"mn-catalog-refresh"_s);
    MNInnerButtonStyle::setPrimary(m_refresh, true);

    m_errorPanel = new QWidget(m_body);
    m_errorPanel->setObjectName(u"mn-catalog-error"_s);
    m_errorLine = label(m_errorPanel, u"mn-catalog-error-text"_s, MNFonts::Style::caption);
    makeRed(m_errorLine);
    m_errorHint = label(m_errorPanel, u"mn-catalog-error-hint"_s, MNFonts::Style::caption, true);
    auto *errorLayout = new QVBoxLayout(m_errorPanel);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    errorLayout->addWidget(m_errorLine);
    errorLayout->addWidget(m_errorHint);

    // Not an error: the catalogue stays as it was and reloads after the import.
    m_importRunning = label(m_body, u"mn-catalog-import-running"_s, MNFonts::Style::caption, true);

    m_loadedPart = new QWidget(m_body);
    m_counts = label(m_loadedPart, u"mn-catalog-counts"_s, MNFonts::Style::caption);
    QFont countsFont = m_counts->font();
    countsFont.setWeight(QFont::DemiBold);
    m_counts->setFont(countsFont);
    // Cleanup is read once here: the panel exists only if cleanup was enabled at construction, and
    // later code checks it for null. The delegate below also gets the flag once.
    if (m_state.cleanupEnabled()) {
        m_cleanupPanel = new MNCleanupPanel(m_state, m_loadedPart);
    }
    m_providerCaption = label(m_loadedPart, u"mn-catalog-provider-caption"_s, MNFonts::Style::caption);
    m_providerCaption->setWordWrap(false);
    m_provider = new MNExactSegmented(m_loadedPart);
    m_provider->setObjectName(u"mn-catalog-provider"_s);
    // The row has no parent; addLayout on the loaded layout takes ownership of it.
    auto *providerRow = new QHBoxLayout;
    providerRow->setSpacing(8);
    providerRow->addWidget(m_providerCaption);
    providerRow->addWidget(m_provider, 1);

    auto *fieldSurface = new QWidget(m_loadedPart);
    // The field sits on its own surface. With the frame, the macOS focus ring and the Base colour
    // removed, only the surface fill shows around the text.
    telvikSurface(fieldSurface, &MNTheme::field, 8);
    m_searchField = new QLineEdit(fieldSurface);
    m_searchField->setObjectName(u"mn-catalog-search"_s);
    m_searchField->setFrame(false);
    m_searchField->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette fieldPalette = m_searchField->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_searchField->setPalette(fieldPalette);
    auto *fieldLayout = new QHBoxLayout(fieldSurface);
    fieldLayout->setContentsMargins(9, 7, 9, 7);
    fieldLayout->addWidget(m_searchField);
    m_searchButton = new QPushButton(m_loadedPart);
    m_searchButton->setObjectName(u"mn-catalog-search-button"_s);
    m_clearButton = new QPushButton(m_loadedPart);
    m_clearButton->setObjectName(u"mn-catalog-clear-button"_s);
    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    searchRow->addWidget(fieldSurface, 1);
    searchRow->addWidget(m_searchButton);
    searchRow->addWidget(m_clearButton);

    m_progressRow = new QWidget(m_loadedPart);
    m_progressRow->setObjectName(u"mn-catalog-searching"_s);
    auto *progress = new QProgressBar(m_progressRow);
    // A range of 0 to 0 turns QProgressBar into an indefinite busy indicator, which suits a
    // message search of unknown length.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(40, 6);
    m_progressText = label(m_progressRow, u"mn-catalog-searching-text"_s, MNFonts::Style::caption);
    auto *progressLayout = new QHBoxLayout(m_progressRow);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->addWidget(progress);
    progressLayout->addWidget(m_progressText, 1);
    m_searchError = label(m_loadedPart, u"mn-catalog-search-error"_s, MNFonts::Style::caption);
    makeRed(m_searchError);

    m_model = new MNCatalogListModel(m_state, this);
    m_delegate = new MNCatalogRowDelegate(m_state.cleanupEnabled(), this);
    m_list = new QListView(m_loadedPart);
    m_list->setObjectName(u"mn-catalog-list"_s);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setUniformItemSizes(true);
    // The view keeps no selection of its own: the selected conversation lives in the state, and
    // clicks arrive through the delegate's rowClicked.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    // The scroll bar is always shown, so the list's width does not jump when the row count crosses
    // a screenful; preferredWidth counts its width for the same reason.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->verticalScrollBar()->setSingleStep(20);
    m_list->viewport()->setAutoFillBackground(false);
    // A minimum height of 0, together with stretch 1 below, lets the list take whatever height is
    // left, down to none.
    m_list->setMinimumHeight(0);

    auto *loadedLayout = new QVBoxLayout(m_loadedPart);
    loadedLayout->setContentsMargins(0, 0, 0, 0);
    loadedLayout->setSpacing(10);
    loadedLayout->addWidget(m_counts);
    if (m_cleanupPanel)
        loadedLayout->addWidget(m_cleanupPanel);
    loadedLayout->addLayout(providerRow);
    loadedLayout->addLayout(searchRow);
    loadedLayout->addWidget(m_progressRow);
    loadedLayout->addWidget(m_searchError);
    loadedLayout->addWidget(m_list, 1);

    auto *bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 8, 0, 0);
    bodyLayout->setSpacing(10);
    bodyLayout->addWidget(m_description);
    bodyLayout->addWidget(m_refresh, 0, Qt::AlignLeft);
    bodyLayout->addWidget(m_errorPanel);
    bodyLayout->addWidget(m_importRunning);
    bodyLayout->addWidget(m_loadedPart, 1);
    bodyLayout->addStretch(0);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(m_header);
    layout->addWidget(m_body, 1);
    layout->addStretch(0);

    // Toggling only the state; the body is hidden or shown and the chevron swapped when refresh
    // reacts to expandedChanged.
    connect(m_header, &QPushButton::clicked, this, [this] { m_state.setExpanded(!m_state.expanded()); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_state.reload(); });
    // Choosing the provider that is already active does nothing, so the list keeps its scroll
    // position.
    connect(m_provider, &MNExactSegmented::activated, this, [this](const QVariant &value) {
        if (value.toString() == m_state.providerFilter())
            return;
        m_state.setProviderFilter(value.toString());
        // A new filter result starts at its top: posted after the list's own update.
        MNBackground::later(this, [this] { m_list->scrollToTop(); });
    });
    // Every keystroke updates the state's search text; the message search runs only on Return or
    // the Search button.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) { m_state.setSearch(text); });
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] { m_state.runRealSearch(); });
    connect(m_searchButton, &QPushButton::clicked, this, [this] { m_state.runRealSearch(); });
    connect(m_clearButton, &QPushButton::clicked, this, [this] { m_state.clearRealSearch(); });
    // The model's ids can lag behind the state until its queued sync, so a click counts only on a
    // conversation row (not the More row) whose state entry still has the id the row shows. On a
    // mismatch the click is dropped instead of selecting another conversation.
    connect(m_delegate, &MNCatalogRowDelegate::rowClicked, this, [this](int row) {
        if (row < m_model->conversationRows() && row < m_state.filteredCount()
            && m_state.filteredEntry(row).id == m_model->idAt(row))
            m_state.selectConversation(m_state.filteredEntry(row));
    });
    // A model reset or a removed More row takes the index widget with it, so the button is placed
    // again whenever that row changes.
    connect(m_model, &MNCatalogListModel::moreRowChanged, this, &MNCatalogListColumn::placeMoreButton);
    // New or replaced rows can have wider information lines, so the preferred width may change.
    connect(m_model, &QAbstractItemModel::modelReset, this, &MNCatalogListColumn::preferredWidthChanged);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &MNCatalogListColumn::preferredWidthChanged);

    for (auto signal : {&MnemoraRealCatalogState::catalogChanged, &MnemoraRealCatalogState::listChanged,
                        &MnemoraRealCatalogState::searchChanged, &MnemoraRealCatalogState::languageChanged,
                        &MnemoraRealCatalogState::expandedChanged, &MnemoraRealCatalogState::cleanupChanged})
        connect(&m_state, signal, this, &MNCatalogListColumn::scheduleRefresh);
    // Both run synchronously once so the column is complete before its first deferred refresh.
    refresh();
    placeMoreButton();
}

// Takes the widest of the provider row, the search row, the cleanup panel and the widest row
// information line, then adds the 2 × 12 column margins. Example: a placeholder advance of 180
// gives a field of 180 + 1 + 0 text margins + 4 + 18 = 203; with an 80-pixel Search button and a
// 60-pixel Clear button the row is 203 + 8 + 80 + 8 + 60 = 359, and the result is 383 if nothing
// is wider.
int MNCatalogListColumn::preferredWidth() const
{
    constexpr int margins = 2 * 12;
    constexpr int spacing = 8;
    int widest = m_providerCaption->sizeHint().width() + spacing + m_provider->sizeHint().width();

    // The field shows its placeholder whole: the text, the line edit's own inner
    // margins (2 on each side) and the surface's padding of 9.
    const QFontMetricsF field(m_searchField->font());
    const QMargins text = m_searchField->textMargins();
    const int fieldWidth = int(std::ceil(field.horizontalAdvance(m_searchField->placeholderText()))) + 1
                           + text.left() + text.right() + 2 * 2 + 2 * 9;
    widest = qMax(widest, fieldWidth + spacing + m_searchButton->sizeHint().width() + spacing
                              + m_clearButton->sizeHint().width());
    if (m_cleanupPanel)
        widest = qMax(widest, m_cleanupPanel->sizeHint().width());

    int rows = 0;
    // Only conversation rows are measured, never the More row; the cost grows with the number of
    // listed rows.
    for (int row = 0; row < m_model->conversationRows(); ++row)
        rows = qMax(rows, m_delegate->infoLineRowWidth(m_model->index(row)));
    // With no rows listed, the scroll bar and frame are not added either.
    if (rows > 0)
        widest = qMax(widest, rows + m_list->verticalScrollBar()->sizeHint().width() + 2 * m_list->frameWidth());
    return widest + margins;
}

// Returns null when no More row is offered or its widget is not placed yet; the button is found by
// object name inside the holder.
QPushButton *MNCatalogListColumn::moreButton() const
{
    if (!m_model->hasMoreRow())
        return nullptr;
    QWidget *holder = m_list->indexWidget(m_model->index(m_model->conversationRows()));
    return holder ? holder->findChild<QPushButton *>(u"mn-catalog-more"_s) : nullptr;
}

// The More row is model row conversationRows(), one past the last conversation. The holder is
// built only when that index has no widget, but the label is set on every call so it follows the
// language.
void MNCatalogListColumn::placeMoreButton()
{
    if (!m_model->hasMoreRow())
        return;
    const QModelIndex last = m_model->index(m_model->conversationRows());
    if (!m_list->indexWidget(last)) {
        // Created without a parent: setIndexWidget moves the holder into the view's viewport, and
        // the view then owns it.
        auto *more = new QPushButton;
        more->setObjectName(u"mn-catalog-more"_s);
        // showMore makes the state list more entries; the model's sync then inserts rows instead
        // of resetting, so the rows already shown stay in place.
        connect(more, &QPushButton::clicked, this, [this] { m_state.showMore(); });
        auto *holder = new QWidget;
        auto *row = new QHBoxLayout(holder);
        // The extra bottom margin adds the delegate's row spacing below the button, as for a
        // conversation row.
        row->setContentsMargins(0, 4, 0, MNCatalogRowDelegate::rowSpacing + 4);
        row->addWidget(more);
        row->addStretch(1);
        m_list->setIndexWidget(last, holder);
        // The holder is the index widget; the button is what the user presses.
        holder->setObjectName(u"mn-catalog-more-row"_s);
    }
    const bool pl = m_state.language().isPL();
    if (QPushButton *button = moreButton())
        button->setText(MNText{u"Pokaż kolejne 60", u"Show 60 more"}.in(pl));
}

// Coalesces bursts of state signals into one deferred refresh, for example listChanged and
// searchChanged from a single filter change.
void MNCatalogListColumn::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    MNBackground::later(this, [this] { refresh(); });
}

void MNCatalogListColumn::refresh()
{
    // Cleared first, so a signal raised after this point schedules a fresh refresh.
    m_refreshPending = false;
    const bool pl = m_state.language().isPL();
    const bool expanded = m_state.expanded();
    m_chevron->setSymbol(expanded ? u"chevron.down"_s : u"chevron.right"_s);
    m_title->setText(MNText{u"Rozmowy", u"Real Mnemora catalogue"}.in(pl));
    m_body->setVisible(expanded);

    m_description->setText(MNText{u"Lokalny katalog rozmów zaimportowanych do Mnemora.",
                                  u"Local catalogue of conversations imported into Mnemora."}.in(pl));
    m_refresh->setText(MNText{u"Odśwież katalog", u"Refresh catalogue"}.in(pl));
    // The error panel shows only while the state holds a failure, and the loaded part below only
    // once the catalogue has loaded.
    m_errorPanel->setVisible(m_state.failure().has_value());
    m_errorLine->setText(MNText{u"Nie można otworzyć lokalnego archiwum. Nie usuwaj ani nie zastępuj plików bazy.",
                                u"The local archive could not be opened. Do not delete or replace database files."}.in(pl));
    m_errorHint->setText(MNText{u"Otwórz Połączenia AI → Diagnostyka. Możesz też ponowić odczyt katalogu.",
                                u"Open AI Connections → Diagnostics. You can also retry reading the catalogue."}.in(pl));
    m_importRunning->setVisible(m_state.importRunning());
    m_importRunning->setText(m_state.importRunningText());

    m_loadedPart->setVisible(m_state.loaded());
    // Example with 240 loaded entries and 12 matches: "Loaded: 240 | Matches: 12".
    m_counts->setText(MNText{u"Wczytano: ", u"Loaded: "}.in(pl) + QString::number(m_state.loadedCount())
                      + MNText{u" | Wyniki: ", u" | Matches: "}.in(pl) + QString::number(m_state.filteredCount()));
    m_providerCaption->setText(MNText{u"Źródło", u"Source"}.in(pl));
    // The options are set on every refresh so the "All" label follows the language; the provider
    // names are the same in both languages.
    m_provider->setOptions({{u"all"_s, MNText{u"Wszystkie", u"All"}.in(pl)},
                            {u"chatgpt"_s, u"ChatGPT"_s},
                            {u"claude"_s, u"Claude"_s},
                            {u"gemini"_s, u"Gemini"_s}});
    m_provider->setSelection(m_state.providerFilter());
    m_searchField->setPlaceholderText(MNText{u"Szukaj w tytułach i wiadomościach", u"Search titles and messages"}.in(pl));
    // setText would emit textChanged, which feeds setSearch again; the check skips that when the
    // field itself was the source of the change.
    if (m_searchField->text() != m_state.search())
        m_searchField->setText(m_state.search());
    m_searchButton->setText(MNText{u"Szukaj", u"Search"}.in(pl));
    // While a message search runs, Search is disabled and the progress row shows, so a second
    // search cannot start on top of it.
    m_searchButton->setEnabled(!m_state.searchingMessages());
    m_clearButton->setText(MNText{u"Wyczyść", u"Clear"}.in(pl));
    m_progressRow->setVisible(m_state.searchingMessages());
    m_progressText->setText(MNText{u"Przeszukiwanie wiadomości...", u"Searching messages..."}.in(pl));
    m_searchError->setText(m_state.searchErrorText());
    m_searchError->setVisible(m_state.searchError().has_value());
    // Re-labels the More button in the current language and lets the container measure again,
    // since any text may have changed width.
    placeMoreButton();
    emit preferredWidthChanged();
}
