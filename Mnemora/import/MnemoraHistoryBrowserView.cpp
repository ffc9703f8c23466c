/*
 * Draws the demonstration history held by a MnemoraHistoryBrowser. A fixed header, caption and
 * search row are built once; below them sits a layout that rebuild() empties and refills from the
 * browser's lists, selection, error and loading flag. Rebuild runs at construction, on each queued
 * changed() signal, on a language switch and after a variant step. Besides the language, the
 * view's own state is m_branchChoice, which maps a parent node's id to the child id to follow.
 * visibleBranch() walks the selected conversation along those choices, and messageCard() adds
 * stepping buttons that rewrite the map.
 */
#include "import/MnemoraHistoryBrowserView.h"

#include "core/MNText.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"
#include "ui/MNPlainButtonHover.h"
#include "ui/MNSurfaceModifier.h"
#include "ui/MNTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Bounds the walk in visibleBranch(), so a very long chain of nodes cannot produce an unbounded
// list of cards.
constexpr qsizetype maxBranchNodes = 5000;

QLabel *historyLabel(const QString &text, MNFonts::Style style, bool secondary, QWidget *parent)
{
    QLabel *l = MNLabel::make(parent, QString(), style, secondary);
    l->setText(text);
    return l;
}

// Only the two known roles are translated; any other role string, such as "system", is shown
// exactly as the service sent it.
QString roleLabel(const QString &role, bool pl)
{
    if (role == u"user")
        return MNText{u"Użytkownik", u"User"}.in(pl);
    if (role == u"assistant")
        return MNText{u"Asystent", u"Assistant"}.in(pl);
    return role;
}

} // namespace

MnemoraHistoryBrowserView::MnemoraHistoryBrowserView(MnemoraHistoryBrowser &browser,
                                                     MnemoraLanguage language, QWidget *parent)
    : QWidget(parent)
    , m_browser(browser)
    , m_language(language)
    , m_search(new QLineEdit(this))
{
    // m_search is created in the initializer list and the other four text widgets are assigned
    // before applyLanguageTexts() runs below, because that call sets texts on all five. m_dynamic
    // is created after it, because only rebuild() uses it.
    setObjectName(u"mn-history"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    m_title = historyLabel(QString(), MNFonts::Style::headline, false, this);
    m_title->setWordWrap(false);
    header->addWidget(m_title);
    header->addStretch(1);
    auto *spinner = new QProgressBar(this);
    // A range of 0..0 turns the QProgressBar into a busy indicator with no value; rebuild() shows
    // it only while the browser is loading.
    spinner->setRange(0, 0);
    spinner->setFixedSize(48, 6);
    spinner->setTextVisible(false);
    m_spinner = spinner;
    header->addWidget(spinner);
    layout->addLayout(header);
    m_caption = historyLabel(QString(), MNFonts::Style::caption, true, this);
    layout->addWidget(m_caption);

    auto *searchRow = new QHBoxLayout;
    auto *field = new QWidget(this);
    auto *fieldLayout = new QHBoxLayout(field);
    fieldLayout->setContentsMargins(9, 7, 9, 7);
    m_search->setObjectName(u"mn-history-search"_s);
    m_search->setFrame(false);
    fieldLayout->addWidget(m_search);
    telvikSurface(field, &MNTheme::field, 8);
    searchRow->addWidget(field, 1);
    auto *searchButton = new QPushButton(this);
    searchButton->setObjectName(u"mn-history-search-button"_s);
    auto *clearButton = new QPushButton(this);
    clearButton->setObjectName(u"mn-history-clear"_s);
    m_searchButton = searchButton;
    m_clearButton = clearButton;
    searchRow->addWidget(searchButton);
    searchRow->addWidget(clearButton);
    layout->addLayout(searchRow);
    applyLanguageTexts();

    m_dynamic = new QVBoxLayout;
    m_dynamic->setSpacing(12);
    layout->addLayout(m_dynamic);
    layout->addStretch(1);

    // Return in the field and the Search button send the same raw field text; the browser itself
    // decides whether the text is acceptable.
    const auto search = [this] { m_browser.refresh(m_search->text()); };
    QObject::connect(m_search, &QLineEdit::returnPressed, this, search);
    QObject::connect(searchButton, &QPushButton::clicked, this, search);
    // Clearing empties the field and asks for the list with an empty query, so the full list comes
    // back, not just a blanked field.
    QObject::connect(clearButton, &QPushButton::clicked, this, [this] {
        m_search->clear();
        m_browser.refresh(QString());
    });
    // Queued: the view redraws after the whole change of the browser is made.
    QObject::connect(&m_browser, &MnemoraHistoryBrowser::changed, this, &MnemoraHistoryBrowserView::rebuild,
                     Qt::QueuedConnection);
    // Called directly because the queued connection only reacts to later changes; without this
    // call the dynamic area would stay empty until the browser next emits.
    rebuild();
}

void MnemoraHistoryBrowserView::setLanguage(MnemoraLanguage language)
{
    // Returning on an unchanged language skips a full rebuild of every card.
    if (language == m_language)
        return;
    // The search text and the chosen variants stay: only the texts change.
    m_language = language;
    applyLanguageTexts();
    // The cards and rows hold texts chosen at build time, so they must be rebuilt as well as the
    // fixed texts.
    rebuild();
}

void MnemoraHistoryBrowserView::applyLanguageTexts()
{
    const bool pl = m_language.isPL();
    m_title->setText(MNText{u"Rozmowy demonstracyjne (3)", u"Demo conversations (3)"}.in(pl));
    m_caption->setText(MNText{u"To tylko przykładowe rozmowy. Twoja historia nie jest podłączona.",
                              u"Only sample conversations are shown. Your history is not connected."}.in(pl));
    m_search->setPlaceholderText(MNText{u"Szukaj tylko w 3 rozmowach demo", u"Search only 3 demo conversations"}.in(pl));
    m_searchButton->setText(MNText{u"Szukaj", u"Search"}.in(pl));
    m_clearButton->setText(MNText{u"Wyczyść", u"Clear"}.in(pl));
}

QString MnemoraHistoryBrowserView::localizedDemoTitle(const MnemoraHistoryConversation &conversation,
                                                      MnemoraLanguage language)
{
    // Polish returns the stored title untouched. For other languages the table below is used only
    // when both the id and the stored Polish title match an entry. For example, "demo-002" with
    // the planning title becomes the English planning title, while "demo-002" with any other title
    // is returned as stored.
    if (language.isPL())
        return conversation.title;
    // The service stores the Polish titles.
    static const struct { QStringView id; MNText title; } titles[] = {
        {u"demo-001", {u"Przykładowa rozmowa o projektach", u"Sample conversation about projects"}},
        {u"demo-002", {u"Przykładowa rozmowa o planowaniu", u"Sample conversation about planning"}},
        {u"demo-003", {u"Przykładowa rozmowa o technologii", u"Sample conversation about technology"}},
    };
    for (const auto &t : titles)
        if (conversation.id == t.id && conversation.title == t.title.pl)
            return t.title.in(language);
    return conversation.title;
}

QList<MnemoraHistoryNode> MnemoraHistoryBrowserView::visibleBranch(const QList<MnemoraHistoryNode> &nodes,
                                                                   const QHash<QString, QString> &branchChoice)
{
    // Node ids are collected first so that a node whose parent id points outside this list is also
    // treated as a root candidate.
    QSet<QString> ids;
    for (const auto &node : nodes)
        ids.insert(node.id);
    const MnemoraHistoryNode *current = nullptr;
    // The root is the first such node in list order; later root candidates are never shown. An
    // empty list leaves current null, so the result is empty.
    for (const auto &node : nodes) {
        if (!node.parent || !ids.contains(*node.parent)) {
            current = &node;
            break;
        }
    }
    // Children are grouped by parent id in list order, and roots go under an empty key. Because
    // the first child in this order is the default step, the service's node order decides which
    // variant shows when no choice is recorded.
    QHash<QString, QList<const MnemoraHistoryNode *>> children;
    for (const auto &node : nodes)
        children[node.parent.value_or(QString())].append(&node);

    QList<MnemoraHistoryNode> branch;
    QSet<QString> visited;
    // visited stops a parent cycle from looping forever. The pointers stay valid because nodes is
    // not modified here.
    while (current && !visited.contains(current->id) && branch.size() < maxBranchNodes) {
        visited.insert(current->id);
        branch.append(*current);
        const auto kids = children.value(current->id);
        const MnemoraHistoryNode *next = kids.isEmpty() ? nullptr : kids.first();
        // A recorded choice is followed only when it names a current child of this node. A stale
        // choice, for example one left from an earlier node list, falls back to the first child.
        // Example: root r with children a and b and the choice {r: b} gives r, b, then b's first
        // child.
        const auto choice = branchChoice.constFind(current->id);
        if (choice != branchChoice.cend())
            for (const auto *kid : kids)
                if (kid->id == *choice) {
                    next = kid;
                    break;
                }
        current = next;
    }
    return branch;
}

QList<MnemoraHistoryNode> MnemoraHistoryBrowserView::variants(const QList<MnemoraHistoryNode> &nodes,
                                                              const MnemoraHistoryNode &node)
{
    // A root has no siblings to switch between, so it never gets a switcher.
    if (!node.parent)
        return {};
    QList<MnemoraHistoryNode> siblings;
    bool among = false;
    for (const auto &candidate : nodes)
        if (candidate.parent == node.parent) {
            siblings.append(candidate);
            // The optional parents are compared whole, so only nodes with the same parent id
            // count. among guarantees callers that looking up node.id in a non-empty result always
            // succeeds.
            among = among || candidate.id == node.id;
        }
    return siblings.size() >= 2 && among ? siblings : QList<MnemoraHistoryNode>{};
}

void MnemoraHistoryBrowserView::chooseVariant(const MnemoraHistoryNode &node, int step)
{
    const auto siblings = variants(m_browser.nodes(), node);
    // A non-empty result contains node, so the index search below always ends inside the list.
    if (siblings.isEmpty())
        return;
    const qsizetype n = siblings.size();
    qsizetype i = 0;
    while (siblings.at(i).id != node.id)
        ++i;
    // Adding n before the modulo keeps the index non-negative when stepping back. With three
    // siblings, -1 from index 0 gives (0 - 1 + 3) % 3 = 2, the last one, and +1 from index 2 gives
    // 0. The choice is stored under the parent's id, which is the key visibleBranch() looks up.
    m_branchChoice.insert(*node.parent, siblings.at((i + step + n) % n).id);
    rebuild();
}

QWidget *MnemoraHistoryBrowserView::messageCard(const MnemoraHistoryNode &node)
{
    const bool pl = m_language.isPL();
    auto *card = new QWidget(this);
    card->setObjectName(u"mn-history-message"_s);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    auto *role = historyLabel(roleLabel(node.role, pl), MNFonts::Style::caption, true, card);
    QFont bold = role->font();
    bold.setWeight(QFont::DemiBold);
    role->setFont(bold);
    layout->addWidget(role);
    auto *text = historyLabel(node.text, MNFonts::Style::body, false, card);
    // Message text can be selected and copied but not edited.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);
    const auto siblings = variants(m_browser.nodes(), node);
    if (!siblings.isEmpty()) {
        // The position in sibling order gives the caption; for y among [x, y, z] it reads 2/3.
        qsizetype i = 0;
        while (siblings.at(i).id != node.id)
            ++i;
        auto *switcher = new QWidget(card);
        switcher->setObjectName(u"mn-history-variant"_s);
        switcher->setAccessibleName(MNText{u"Przełącz wariant odpowiedzi", u"Switch response variant"}.in(pl));
        auto *row = new QHBoxLayout(switcher);
        row->setContentsMargins(0, 0, 0, 0);
        const auto chevron = [&](const QString &name, const QString &arrow, int step) {
            auto *button = new QToolButton(switcher);
            button->setObjectName(name);
            button->setText(arrow);
            button->setAutoRaise(true);
            telvikHoverOutline(button);
            // node is captured by value because the reference passed in points into a branch list
            // that only lives during rebuild().
            QObject::connect(button, &QToolButton::clicked, this, [this, node, step] { chooseVariant(node, step); });
            return button;
        };
        row->addWidget(chevron(u"mn-history-variant-previous"_s, u"‹"_s, -1));
        auto *caption = historyLabel(MNText{u"Wariant ", u"Variant "}.in(pl) + QString::number(i + 1) + u'/'
                                         + QString::number(siblings.size()),
                                     MNFonts::Style::caption, false, switcher);
        caption->setObjectName(u"mn-history-variant-text"_s);
        row->addWidget(caption);
        row->addWidget(chevron(u"mn-history-variant-next"_s, u"›"_s, 1));
        row->addStretch(1);
        layout->addWidget(switcher);
    }
    telvikSurface(card, &MNTheme::card, 9);
    return card;
}

void MnemoraHistoryBrowserView::rebuild()
{
    const bool pl = m_language.isPL();
    // Each layout item and its widget are deleted, so the connections made on the old rows and
    // cards go away with them.
    while (QLayoutItem *item = m_dynamic->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_spinner->setVisible(m_browser.loading());
    if (m_browser.error()) {
        auto *error = historyLabel(*m_browser.error(), MNFonts::Style::caption, false, this);
        error->setObjectName(u"mn-history-error"_s);
        QPalette palette = error->palette();
        palette.setColor(QPalette::WindowText, Qt::red);
        error->setPalette(palette);
        m_dynamic->addWidget(error);
    }
    // The empty message is held back while a request is under way, so it does not flash before the
    // list arrives.
    if (m_browser.conversations().isEmpty() && !m_browser.loading())
        m_dynamic->addWidget(historyLabel(MNText{u"Brak pasujących rozmów.", u"No matching conversations."}.in(pl),
                                          MNFonts::Style::body, true, this));
    for (const auto &conversation : m_browser.conversations()) {
        auto *row = new QPushButton(this);
        row->setObjectName(u"mn-history-row-"_s + conversation.id);
        row->setFlat(true);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(9, 9, 9, 9);
        auto *title = historyLabel(localizedDemoTitle(conversation, m_language), MNFonts::Style::body, false, row);
        title->setWordWrap(false);
        rowLayout->addWidget(title);
        rowLayout->addStretch(1);
        rowLayout->addWidget(historyLabel(QString::number(conversation.messageCount), MNFonts::Style::body, true, row));
        // The row is a button that holds a layout of labels, so its minimum height is raised to
        // the layout's own hint to keep the labels from being squeezed.
        row->setMinimumHeight(rowLayout->sizeHint().height());
        const bool selected = m_browser.selectedID() == conversation.id;
        telvikSurface(row, selected ? &MNTheme::selected : &MNTheme::card, 8);
        telvikHoverOutline(row);
        // The id is copied for the click handler because the browser's list, and the conversation
        // referenced here, can change before the click.
        const QString id = conversation.id;
        QObject::connect(row, &QPushButton::clicked, this, [this, id] {
            // Choices are keyed by node id and belong to the conversation they were made in, so
            // they are dropped before another conversation is selected.
            m_branchChoice.clear();
            m_browser.select(id);
        });
        m_dynamic->addWidget(row);
    }
    // The message section appears as soon as an id is selected, even while its nodes are still
    // loading.
    if (m_browser.selectedID()) {
        auto *divider = new QFrame(this);
        divider->setFrameShape(QFrame::HLine);
        m_dynamic->addWidget(divider);
        m_dynamic->addWidget(historyLabel(MNText{u"Wiadomości i warianty odpowiedzi", u"Messages and answer variants"}.in(pl),
                                          MNFonts::Style::headline, false, this));
        if (m_browser.nodes().isEmpty() && !m_browser.loading())
            m_dynamic->addWidget(historyLabel(MNText{u"Ta rozmowa nie zawiera wiadomości.", u"No messages in this conversation."}.in(pl),
                                              MNFonts::Style::caption, true, this));
        for (const auto &node : visibleBranch(m_browser.nodes(), m_branchChoice))
            m_dynamic->addWidget(messageCard(node));
    }
}
