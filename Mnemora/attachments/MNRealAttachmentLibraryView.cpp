/*
 * The Attachments page widget builds a header, section tabs, a search bar, a selection toolbar, a
 * stacked content area and a pager, then redraws all of them from MNRealAttachmentLibraryModel,
 * which it owns and to which it hands every user action. The model's changed signal, and edits in
 * the search field, go through scheduleUpdate, which folds a burst of signals into one deferred
 * updateFromModel. The grid's cards are rebuilt by showPage only when the model's reply serial
 * differs from the one last drawn, and cards whose entry is still listed are kept. Trash changes
 * and undo ask through platform alerts first, while preview and chooser open one sheet at a time,
 * tracked by m_sheet. The first load waits for the page's first non-spontaneous show.
 */
#include "attachments/MNRealAttachmentLibraryView.h"

#include "attachments/MNAttachmentConstants.h"
#include "attachments/MNLibraryAssetCard.h"
#include "attachments/MNLibraryConfirmations.h"
#include "attachments/MNLibraryConversationChooser.h"
#include "attachments/MNLibraryGrid.h"
#include "attachments/MNLibraryPreview.h"
#include "attachments/MNLibrarySectionTab.h"
#include "attachments/MNRealAttachmentLibraryModel.h"
#include "core/MNText.h"
#include "platform/MNBackground.h"
#include "platform/MNPlatformServices.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"
#include "ui/MNPlainButtonHover.h"
#include "ui/MNSheet.h"
#include "ui/MNSurfaceModifier.h"
#include "ui/MNSymbol.h"
#include "ui/MNSymbolView.h"
#include "ui/MNTheme.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
namespace Constants = MNAttachmentConstants;

namespace {

// The same red colours the text of the destructive buttons in makeDestructive and their trash
// icons in updateIcons, so label and symbol match.
const QColor libraryDestructiveRed(0xd7, 0x3a, 0x3a);

// Creates a named push button with no text yet; updateTexts sets its label. The body style keeps
// the inherited font, and any other style sets the font explicitly.
QPushButton *libraryButton(QWidget *parent, const QString &name, MNFonts::Style style = MNFonts::Style::body)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    if (style != MNFonts::Style::body)
        b->setFont(MNFonts::style(style));
    return b;
}

// Buttons of the destructive role: red label and symbol.
void makeDestructive(QPushButton *b)
{
    QPalette palette = b->palette();
    palette.setColor(QPalette::ButtonText, libraryDestructiveRed);
    b->setPalette(palette);
    // The dynamic property lets style sheets match these buttons by selector; the palette above
    // only recolours the text.
    b->setProperty("destructive", true);
}

// Every section except "linked" shares its tab label with the pager, which calls the model's
// sectionLabel directly.
QString sectionTabLabel(const QString &section, bool isPL)
{
    // The tab of "linked" is named apart from the pager's name of the section.
    if (section == Constants::sectionLinked)
        return MNText{u"W rozmowach", u"Linked"}.in(isPL);
    return MNRealAttachmentLibraryModel::sectionLabel(section, isPL);
}

} // namespace

// The model is parented to the page, so it goes with it. The builders assign the member widget
// pointers that updateTexts, updateIcons and updateFromModel dereference, so those three calls
// must follow every build step. Nothing is loaded here: showEvent starts the first refresh.
MNRealAttachmentLibraryView::MNRealAttachmentLibraryView(bool isPL, const MNOptionalServiceConnection &connection,
                                                         QWidget *parent)
    : QWidget(parent), m_model(new MNRealAttachmentLibraryModel(isPL, connection, this))
{
    setObjectName(u"mn-attachment-library"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(14);
    layout->addWidget(buildHeader());
    layout->addWidget(buildTabs());
    layout->addWidget(buildSearchBar());
    layout->addWidget(buildToolbar());

    m_notice = MNLabel::make(this, u"mn-library-notice"_s, MNFonts::Style::caption, true);
    m_error = MNLabel::makeBody(this, u"mn-library-error"_s, false);
    MNLabel::markAsError(m_error);
    m_spinner = new QProgressBar(this);
    m_spinner->setObjectName(u"mn-library-spinner"_s);
    // A range of 0 to 0 turns the progress bar into an indeterminate busy indicator.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(40, 6);
    layout->addWidget(m_notice);
    layout->addWidget(m_error);
    layout->addWidget(m_spinner);
    // Stretch 1 gives the content stack all the height the other rows leave.
    layout->addWidget(buildContent(), 1);
    layout->addWidget(buildPager());

    connect(m_model, &MNRealAttachmentLibraryModel::changed, this, &MNRealAttachmentLibraryView::scheduleUpdate);
    updateTexts();
    updateIcons();
    // One synchronous draw fills the widgets at once; updateTexts has already queued another pass
    // through scheduleUpdate, which runs later.
    updateFromModel();
}

MNRealAttachmentLibraryView::~MNRealAttachmentLibraryView()
{
    // A sheet still open goes with the page, and must not report back to it.
    if (m_sheet) {
        m_sheet->disconnect(this);
        // presentSheet parents the sheet to the window, not to the page, so without this delete it
        // would outlive the page.
        delete m_sheet;
    }
}

bool MNRealAttachmentLibraryView::isPL() const
{
    return m_model->isPL();
}

void MNRealAttachmentLibraryView::setIsPL(bool isPL)
{
    // An unchanged language returns early, so no texts are rebuilt.
    if (m_model->isPL() == isPL)
        return;
    m_model->setIsPL(isPL);
    // updateTexts also queues a model redraw, which rewrites the composed texts (selected count,
    // pager lines, empty message) in the new language.
    updateTexts();
}

const MNOptionalServiceConnection &MNRealAttachmentLibraryView::connection() const
{
    return m_model->connection();
}

void MNRealAttachmentLibraryView::setConnection(const MNOptionalServiceConnection &connection)
{
    // A page not shown yet loads when it is first shown.
    m_model->setConnection(connection, m_loadedOnce);
}

// -- building ----------------------------------------------------------------------

QWidget *MNRealAttachmentLibraryView::buildHeader()
{
    auto *header = new QWidget(this);
    m_title = MNLabel::make(header, u"mn-library-title"_s, MNFonts::Style::title2, false);
    QFont titleFont = m_title->font();
    // The title keeps the title2 style's family and size and only takes a DemiBold weight.
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_subtitle = MNLabel::make(header, u"mn-library-subtitle"_s, MNFonts::Style::caption, true);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    m_refresh = libraryButton(header, u"mn-library-refresh"_s);
    // updateFromModel disables this button while the model is loading, so a refresh cannot be
    // started twice.
    connect(m_refresh, &QPushButton::clicked, m_model, &MNRealAttachmentLibraryModel::refresh);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addLayout(titles, 1);
    row->addWidget(m_refresh, 0, Qt::AlignTop);
    return header;
}

QWidget *MNRealAttachmentLibraryView::buildTabs()
{
    auto *tabs = new QWidget(this);
    auto *row = new QHBoxLayout(tabs);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // One tab per entry of Constants::sections, in that order; m_tabs keeps the same order for
    // updateTexts and updateFromModel.
    for (const QString &section : Constants::sections) {
        auto *tab = new MNLibrarySectionTab(section, tabs);
        // The section is captured by value, and m_model is the context object, so the connection
        // ends with the model.
        connect(tab, &QAbstractButton::clicked, m_model, [this, section] { m_model->selectSection(section); });
        row->addWidget(tab, 1);
        m_tabs.append(tab);
    }
    return tabs;
}

QWidget *MNRealAttachmentLibraryView::buildSearchBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(u"mn-library-search-bar"_s);
    telvikSurface(bar, &MNTheme::card, 9);
    m_searchSymbol = new MNSymbolView(u"magnifyingglass"_s, 14, &MNTheme::ink, 0.55, bar);
    m_search = new QLineEdit(bar);
    m_search->setObjectName(u"mn-library-search"_s);
    m_search->setFrame(false);
    QPalette palette = m_search->palette();
    // A transparent base lets the frameless field show the card surface painted behind it.
    palette.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(palette);
    // Typing alone starts no search; Return does.
    connect(m_search, &QLineEdit::textEdited, m_model, &MNRealAttachmentLibraryModel::setQuery);
    // The redraw queued here also shows or hides the clear button as the text changes, since its
    // visibility is read from the field's text.
    connect(m_search, &QLineEdit::textEdited, this, &MNRealAttachmentLibraryView::scheduleUpdate);
    connect(m_search, &QLineEdit::returnPressed, m_model, &MNRealAttachmentLibraryModel::submitSearch);
    m_clearSearch = new QToolButton(bar);
    m_clearSearch->setObjectName(u"mn-library-search-clear"_s);
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->setCursor(Qt::PointingHandCursor);
    m_clearSearch->setStyleSheet(u"QToolButton { border: none; background: transparent; }"_s);
    telvikHoverOutline(m_clearSearch);
    connect(m_clearSearch, &QToolButton::clicked, m_model, [this] {
        // QLineEdit::clear emits textChanged, not textEdited, so clearing the field does not call
        // setQuery; the model is cleared separately on the next line.
        m_search->clear();
        m_model->clearSearch();
    });
    m_searchButton = libraryButton(bar, u"mn-library-search-button"_s);
    connect(m_searchButton, &QPushButton::clicked, m_model, &MNRealAttachmentLibraryModel::submitSearch);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    row->addWidget(m_searchSymbol);
    row->addWidget(m_search, 1);
    row->addWidget(m_clearSearch);
    row->addWidget(m_searchButton);
    return bar;
}

QWidget *MNRealAttachmentLibraryView::buildToolbar()
{
    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(u"mn-library-toolbar"_s);
    const auto caption = MNFonts::Style::caption;
    m_selectVisible = libraryButton(m_toolbar, u"mn-library-select-visible"_s, caption);
    connect(m_selectVisible, &QPushButton::clicked, m_model, &MNRealAttachmentLibraryModel::selectVisible);
    m_clearSelection = libraryButton(m_toolbar, u"mn-library-clear-selection"_s, caption);
    connect(m_clearSelection, &QPushButton::clicked, m_model, &MNRealAttachmentLibraryModel::clearSelection);
    m_selectedCount = MNLabel::make(m_toolbar, u"mn-library-selected-count"_s, caption, true);
    m_selectedCount->setWordWrap(false);
    m_restoreSelected = libraryButton(m_toolbar, u"mn-library-restore-selected"_s, caption);
    // The action string is passed to confirmTrash, which picks the matching alert and hands the
    // same string to changeTrash on confirmation; "purge" falls through to the permanent-delete
    // alert.
    connect(m_restoreSelected, &QPushButton::clicked, this, [this] { confirmTrash(u"restore"_s); });
    m_deleteSelected = libraryButton(m_toolbar, u"mn-library-delete-selected"_s, caption);
    makeDestructive(m_deleteSelected);
    connect(m_deleteSelected, &QPushButton::clicked, this, [this] { confirmTrash(u"purge"_s); });
    m_removeSelected = libraryButton(m_toolbar, u"mn-library-remove-selected"_s, caption);
    makeDestructive(m_removeSelected);
    connect(m_removeSelected, &QPushButton::clicked, this, [this] { confirmTrash(u"trash"_s); });
    auto *row = new QHBoxLayout(m_toolbar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(m_selectVisible);
    row->addWidget(m_clearSelection);
    row->addWidget(m_selectedCount);
    // The stretch pushes the three action buttons to the right end of the row.
    row->addStretch(1);
    row->addWidget(m_restoreSelected);
    row->addWidget(m_deleteSelected);
    row->addWidget(m_removeSelected);
    return m_toolbar;
}

QWidget *MNRealAttachmentLibraryView::buildContent()
{
    m_content = new QStackedWidget(this);
    m_content->setObjectName(u"mn-library-content"_s);
    // Stack order matters: index 0 is this blank page, shown by number when there is no reply; 1
    // is the empty message and 2 the grid, both chosen by widget.
    auto *nothing = new QWidget(m_content);

    m_empty = new QWidget(m_content);
    m_empty->setObjectName(u"mn-library-empty"_s);
    m_emptySymbol = new MNSymbolView(u"tray"_s, 30, &MNTheme::ink, 0.55, m_empty);
    m_emptySymbol->setObjectName(u"mn-library-empty-symbol"_s);
    m_emptyText = MNLabel::makeBody(m_empty, u"mn-library-empty-text"_s, true);
    m_emptyText->setAlignment(Qt::AlignCenter);
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setSpacing(12);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(m_emptySymbol, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(m_emptyText);
    emptyLayout->addStretch(1);

    m_grid = new MNLibraryGrid(m_content);
    // With the scrollbar always present, the viewport width stays the same whether or not the
    // cards overflow.
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The cast holds because the grid's only factory, set in showPage, builds MNLibraryAssetCard
    // widgets; each card loads when the grid reports it shown, not when it is made.
    m_grid->setShown([](QWidget *card) { static_cast<MNLibraryAssetCard *>(card)->load(); });

    m_content->addWidget(nothing);
    m_content->addWidget(m_empty);
    m_content->addWidget(m_grid);
    return m_content;
}

QWidget *MNRealAttachmentLibraryView::buildPager()
{
    m_pager = new QWidget(this);
    m_pager->setObjectName(u"mn-library-pager"_s);
    const auto caption = MNFonts::Style::caption;
    m_pagerSection = MNLabel::make(m_pager, u"mn-library-pager-section"_s, caption, true);
    m_pagerSection->setWordWrap(false);
    m_previous = libraryButton(m_pager, u"mn-library-previous"_s);
    connect(m_previous, &QPushButton::clicked, m_model, &MNRealAttachmentLibraryModel::previousPage);
    m_pageLine = MNLabel::make(m_pager, u"mn-library-page-line"_s, caption, false);
    m_pageLine->setWordWrap(false);
    m_pageField = new QLineEdit(m_pager);
    m_pageField->setObjectName(u"mn-library-page-field"_s);
    m_pageField->setFixedWidth(55);
    m_pageField->setAlignment(Qt::AlignCenter);
    // Typing only stores the requested page in the model; Return or the Go button performs the
    // jump.
    connect(m_pageField, &QLineEdit::textEdited, m_model, &MNRealAttachmentLibraryModel::setRequestedPage);
    connect(m_pageField, &QLineEdit::returnPressed, m_model, &MNRealAttachmentLibraryModel::goToRequestedPage);
    m_go = libraryButton(m_pager, u"mn-library-go"_s);
    connect(m_go, &QPushButton::clicked, m_model, &MNRealAttachmentLibraryModel::goToRequestedPage);
    m_rangeLine = MNLabel::make(m_pager, u"mn-library-range-line"_s, caption, false);
    m_rangeLine->setWordWrap(false);
    m_next = libraryButton(m_pager, u"mn-library-next"_s);
    connect(m_next, &QPushButton::clicked, m_model, &MNRealAttachmentLibraryModel::nextPage);
    auto *row = new QHBoxLayout(m_pager);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The row keeps this order: section total, Previous, page line, page field, Go, range line,
    // Next.
    for (QWidget *item : std::initializer_list<QWidget *>{m_pagerSection, m_previous, m_pageLine, m_pageField, m_go,
                                                          m_rangeLine, m_next})
        row->addWidget(item, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return m_pager;
}

// -- drawing the model ----------------------------------------------------------------

void MNRealAttachmentLibraryView::scheduleUpdate()
{
    // Any number of requests before the deferred call runs produce a single updateFromModel. The
    // flag is cleared before drawing, so a change emitted during the draw queues another pass.
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    MNBackground::later(this, [this] {
        m_updateQueued = false;
        updateFromModel();
    });
}

void MNRealAttachmentLibraryView::updateTexts()
{
    const bool pl = m_model->isPL();
    m_title->setText(MNText{u"Biblioteka załączników", u"Attachment library"}.in(pl));
    m_subtitle->setText(MNText{u"Załączniki przechowywane lokalnie. Nieprzypisanych plików nie łączymy automatycznie z rozmowami.",
                               u"Locally stored attachments. Unassigned files are never linked automatically."}.in(pl));
    m_refresh->setText(MNText{u"Odśwież", u"Refresh"}.in(pl));
    // Each tab gets the label of its own section in the current language.
    for (MNLibrarySectionTab *tab : std::as_const(m_tabs))
        tab->setLabel(sectionTabLabel(tab->section(), pl));
    m_search->setPlaceholderText(MNText{u"Wyszukaj plik po nazwie", u"Search file names"}.in(pl));
    m_clearSearch->setAccessibleName(MNText{u"Wyczyść wyszukiwanie", u"Clear search"}.in(pl));
    m_searchButton->setText(MNText{u"Szukaj", u"Search"}.in(pl));
    m_selectVisible->setText(MNText{u"Zaznacz widoczne", u"Select visible"}.in(pl));
    m_clearSelection->setText(MNText{u"Odznacz", u"Clear selection"}.in(pl));
    m_restoreSelected->setText(MNText{u"Przywróć zaznaczone", u"Restore selected"}.in(pl));
    m_deleteSelected->setText(MNText{u"Usuń trwale zaznaczone", u"Permanently delete selected"}.in(pl));
    m_removeSelected->setText(MNText{u"Usuń zaznaczone", u"Remove selected"}.in(pl));
    m_previous->setText(MNText{u"Poprzednie", u"Previous"}.in(pl));
    m_pageField->setPlaceholderText(MNText{u"Nr", u"No."}.in(pl));
    m_pageField->setAccessibleName(MNText{u"Numer strony załączników", u"Attachment page number"}.in(pl));
    m_go->setText(MNText{u"Przejdź", u"Go"}.in(pl));
    m_next->setText(MNText{u"Następne", u"Next"}.in(pl));
    // The selected count, pager lines and empty message are composed in updateFromModel, so they
    // are redrawn in the new language too.
    scheduleUpdate();
}

void MNRealAttachmentLibraryView::updateIcons()
{
    // The icons are pixmaps tinted with the current ink colour, so changeEvent rebuilds them when
    // the palette changes; the destructive ones keep the fixed red.
    const QColor ink = MNTheme::ink(MNTheme::appearanceOf(this));
    m_refresh->setIcon(MNSymbol::icon(u"arrow.clockwise"_s, ink, 14));
    m_clearSearch->setIcon(MNSymbol::icon(u"xmark.circle.fill"_s, MNTheme::withOpacity(ink, 0.55), 14));
    m_deleteSelected->setIcon(MNSymbol::icon(u"trash.slash"_s, libraryDestructiveRed, 12));
    m_removeSelected->setIcon(MNSymbol::icon(u"trash"_s, libraryDestructiveRed, 12));
}

void MNRealAttachmentLibraryView::updateFromModel()
{
    const MNRealAttachmentLibraryModel &model = *m_model;
    const bool pl = model.isPL();
    const auto &response = model.response();
    const QString &section = model.section();

    // Disabled while loading, so a refresh cannot be requested over one already running.
    m_refresh->setEnabled(!model.loading());
    for (MNLibrarySectionTab *tab : std::as_const(m_tabs)) {
        tab->setCount(model.count(tab->section()));
        tab->setSelected(tab->section() == section);
    }
    // Writing only when the texts differ (for example after clearSearch) leaves the cursor alone
    // while the user types.
    if (m_search->text() != model.query())
        m_search->setText(model.query());
    m_clearSearch->setVisible(!m_search->text().isEmpty());

    // The toolbar acts only on the current reply, and never while it loads.
    m_toolbar->setVisible(model.hasToolbar());
    // Actions need the model's permission and no save in progress; the selection buttons further
    // need at least one selected asset.
    const bool canAct = model.canAct() && !model.saving();
    const bool anySelected = !model.selectedAssets().isEmpty();
    const bool inTrash = section == Constants::sectionTrash;
    m_selectVisible->setEnabled(canAct);
    m_clearSelection->setEnabled(canAct && anySelected);
    // With three assets selected this reads "Selected: 3".
    m_selectedCount->setText(MNText{u"Zaznaczono: %1", u"Selected: %1"}.in(pl).arg(model.selectedAssets().size()));
    // The trash section offers restore and permanent delete; every other section offers only
    // removal to the trash.
    m_restoreSelected->setVisible(inTrash);
    m_deleteSelected->setVisible(inTrash);
    m_removeSelected->setVisible(!inTrash);
    for (QPushButton *b : {m_restoreSelected, m_deleteSelected, m_removeSelected})
        b->setEnabled(canAct && anySelected);

    // A nullopt notice or error hides its label and clears the text.
    const std::optional<QString> notice = model.notice();
    m_notice->setVisible(notice.has_value());
    m_notice->setText(notice.value_or(QString()));
    const std::optional<QString> error = model.error();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    m_spinner->setVisible(model.loading());

    // showPage runs only for a new reply; changes to selection or saving state only refresh the
    // existing cards in the loop below.
    if (model.responseSerial() != m_shownSerial)
        showPage();
    if (!response) {
        m_content->setCurrentIndex(0);
    } else if (response->attachments.isEmpty() && !model.loading()) {
        // The unassigned section gets its own symbol and a hint to reimport the ZIP, since those
        // files are only listed once indexed.
        const bool unassigned = section == Constants::sectionUnassigned;
        m_emptySymbol->setSymbol(unassigned ? u"doc.text.magnifyingglass"_s : u"tray"_s);
        m_emptyText->setText(unassigned ? MNText{u"Brak nieprzypisanych plików w obecnej bazie. Zaimportuj ponownie ZIP, aby je zindeksować.",
                                                  u"No unassigned files indexed. Reimport the ZIP to index them."}.in(pl)
                                        : MNText{u"Brak pozycji", u"No items"}.in(pl));
        m_content->setCurrentWidget(m_empty);
    } else {
        m_content->setCurrentWidget(m_grid);
    }
    // Every built card reads its selection and action state back from the model.
    for (QWidget *card : m_grid->cards())
        static_cast<MNLibraryAssetCard *>(card)->updateState();

    // The pager exists only while there is a reply to page through.
    m_pager->setVisible(response.has_value());
    if (response) {
        // The line names the section of the page on screen, which a failed change of
        // tab leaves in place.
        m_pagerSection->setText(MNRealAttachmentLibraryModel::sectionLabel(response->section, pl) + u": "_s
                                + QString::number(model.shownTotal()));
        m_previous->setEnabled(model.canGoBack());
        m_pageLine->setText(MNText{u"Strona %1 z %2", u"Page %1 of %2"}.in(pl)
                                .arg(model.shownPage())
                                .arg(model.numberOfPages()));
        // The same guard as the search field keeps the cursor in place while a page number is
        // being typed.
        if (m_pageField->text() != model.requestedPage())
            m_pageField->setText(model.requestedPage());
        m_pageField->setEnabled(model.canJump());
        m_go->setEnabled(model.canJump());
        // With a first item of 49, a last of 96 and a total of 130, this reads "49–96 / 130".
        m_rangeLine->setText(u"%1\u2013%2 / %3"_s.arg(model.shownFirst()).arg(model.shownLast()).arg(model.shownTotal()));
        m_next->setEnabled(model.canGoForward());
    }
}

void MNRealAttachmentLibraryView::showPage()
{
    // Recording the serial first stops updateFromModel from calling showPage again for this reply.
    m_shownSerial = m_model->responseSerial();
    const auto &response = m_model->response();
    if (!response) {
        m_grid->reset(0);
        // Resetting the record makes the next reply count as a different page.
        m_shownPage = {};
        return;
    }
    // The cards are those of the page's own section, whatever tab is chosen meanwhile.
    const QList<MNLibraryAsset> entries = response->attachments;
    const QString section = response->section;
    const qint64 first = response->offset;
    const auto &connection = m_model->connection();
    const ShownPage page{section, first, m_model->responseQuery(),
                         connection ? std::optional<int>(connection->port) : std::nullopt};
    m_grid->setFactory([this, entries, section, first](qsizetype index) -> QWidget * {
        // Each card's number is its one-based position across pages: with offset 48, index 0
        // becomes 49.
        auto *card = new MNLibraryAssetCard(entries.at(index), section, first + index + 1, *m_model);
        connect(card, &MNLibraryAssetCard::previewRequested, this, &MNRealAttachmentLibraryView::openPreview);
        connect(card, &MNLibraryAssetCard::assignRequested, this, &MNRealAttachmentLibraryView::openChooser);
        connect(card, &MNLibraryAssetCard::undoRequested, this, &MNRealAttachmentLibraryView::askUndo);
        return card;
    });
    // A card whose entry is still listed stays, with the thumbnail it loaded:
    // a refresh, or the reply after a change, redraws only what changed. Cards
    // of another service start again, as they would fetch from it.
    const bool samePage = page == m_shownPage;
    // Only the port is compared, so cards survive a change of page or search on the same service
    // but not a change of service.
    const bool sameService = page.port == m_shownPage.port;
    m_shownPage = page;
    // Maps each entry id to its index on the new page; if an id is listed twice, the later index
    // replaces the earlier one.
    QHash<QString, qsizetype> places;
    for (qsizetype i = 0; i < entries.size(); ++i)
        places.insert(entries.at(i).id, i);
    // For each existing card, the callback returns the index it moves to, or -1 to drop it: the
    // service changed, its id is no longer listed, or the card reports it cannot show the new
    // entry in this section. A kept card takes the new entry and number. The last argument is true
    // when section, offset, query or port differ.
    m_grid->rearrange(entries.size(), [&](QWidget *widget) -> qsizetype {
        auto *card = static_cast<MNLibraryAssetCard *>(widget);
        const qsizetype place = places.value(card->entry().id, -1);
        if (!sameService || place < 0 || !card->canShow(entries.at(place), section))
            return -1;
        card->setEntry(entries.at(place), first + place + 1);
        return place;
    }, !samePage);
}

// -- actions that ask first -------------------------------------------------------------

void MNRealAttachmentLibraryView::confirmTrash(const QString &action)
{
    const bool pl = m_model->isPL();
    // The count is taken from the selection at the moment of the click and appears in the
    // confirmation text.
    const qint64 count = m_model->selectedAssets().size();
    const MNAlert alert = action == u"trash"_s     ? MNLibraryConfirmations::trash(count, pl)
                          : action == u"restore"_s ? MNLibraryConfirmations::restore(count, pl)
                                                   : MNLibraryConfirmations::permanentDelete(count, pl);
    // ask returns the answer directly, and only a confirmed answer reaches the model.
    if (MNLibraryConfirmations::confirmed(MNPlatformServices::alerts().ask(window(), alert)))
        m_model->changeTrash(action);
}

void MNRealAttachmentLibraryView::askUndo(const MNLibraryAsset &entry)
{
    // When the model refuses to begin the undo, no question is asked.
    if (!m_model->beginUndo(entry))
        return;
    if (MNLibraryConfirmations::confirmed(
            MNPlatformServices::alerts().ask(window(), MNLibraryConfirmations::undo(m_model->isPL()))))
        m_model->confirmUndo();
}

void MNRealAttachmentLibraryView::openPreview(const MNLibraryAsset &entry)
{
    // One sheet at a time: a preview request while a sheet is open is ignored.
    if (m_sheet)
        return;
    // The model learns which asset is previewed before the sheet opens; sheetFinished clears it.
    m_model->setPreviewAsset(entry);
    auto *preview = new MNLibraryPreview(entry, m_model->isPL(), m_model->connection(), m_model->transport());
    // Rejecting the sheet emits finished, which runs sheetFinished, so closing from the content
    // takes the same path as any other close.
    connect(preview, &MNLibraryPreview::closeRequested, this, [this] {
        if (m_sheet)
            m_sheet->done(QDialog::Rejected);
    });
    presentSheet(preview);
}

void MNRealAttachmentLibraryView::openChooser(const MNLibraryAsset &entry)
{
    // The sheet check comes first, so no assignment is begun in the model while another sheet is
    // open.
    if (m_sheet || !m_model->beginAssignment(entry))
        return;
    auto *chooser = new MNLibraryConversationChooser(entry, *m_model);
    connect(chooser, &MNLibraryConversationChooser::closeRequested, this, [this] {
        if (m_sheet)
            m_sheet->done(QDialog::Rejected);
    });
    presentSheet(chooser);
}

void MNRealAttachmentLibraryView::presentSheet(QWidget *content)
{
    // The sheet is parented to the window; QDialog::open makes it window-modal and returns at
    // once, so the result arrives through finished.
    m_sheet = new MNSheet(content, window());
    connect(m_sheet, &QDialog::finished, this, &MNRealAttachmentLibraryView::sheetFinished);
    m_sheet->open();
}

void MNRealAttachmentLibraryView::sheetFinished()
{
    if (m_sheet) {
        // deleteLater, because this runs inside the sheet's own finished signal; nulling the
        // pointer lets the next sheet open.
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
    // Whichever sheet closed, and however: neither stays open in the model.
    m_model->setPreviewAsset(std::nullopt);
    m_model->cancelAssignment();
}

// -- events ----------------------------------------------------------------------------------

void MNRealAttachmentLibraryView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows, such as the window being restored, are ignored, and m_loadedOnce limits
    // this refresh to the first show.
    if (!event->spontaneous() && !m_loadedOnce) {
        m_loadedOnce = true;
        m_model->refresh();
    }
}

void MNRealAttachmentLibraryView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A palette change, such as a switch of appearance, recolours the tinted icons.
    if (event->type() == QEvent::PaletteChange)
        updateIcons();
}

void MNRealAttachmentLibraryView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The whole page is filled with the theme's canvas colour before the child widgets paint over
    // it.
    painter.fillRect(rect(), MNTheme::canvas(MNTheme::appearanceOf(this)));
}
