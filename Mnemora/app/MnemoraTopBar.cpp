/*
 * Lays out the top bar: the title on the left, then a flexible gap, then one trailing group
 * holding the page tabs, the import action, the language switch, the appearance switch, the
 * information button, a divider and the brand mark. Clicks, hovers and the language choice are
 * written into MnemoraWindowState, whose navigationChanged and languageChanged signals come back
 * to refresh() and refreshTexts(). On every resize and language change, chooseForm() measures
 * whether the full form of the trailing group fits and switches all tabs between full and compact
 * form. In compact form, a hovered tab's title appears as a floating tooltip on the overlay host.
 */
#include "app/MnemoraTopBar.h"

#include "app/MNNavigationTab.h"
#include "app/TELVIKBrandMark.h"
#include "core/MNText.h"
#include "platform/MNSettings.h"
#include "ui/MNAppearanceSwitcher.h"
#include "ui/MNCompactNavTooltip.h"
#include "ui/MNExactSegmented.h"
#include "ui/MNFonts.h"
#include "ui/MNSymbolView.h"
#include "ui/MNTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

using namespace Qt::StringLiterals;
using Page = MnemoraWindowState::Page;

namespace {

// Layout margins and spacings. chooseForm() and sizeHint() repeat the same sums, so changing one
// of these changes both.
constexpr int kMarginH = 12;
constexpr int kMarginV = 10;
constexpr int kBarSpacing = 8;
constexpr int kMinimumGap = 8;

struct TabInfo
{
    Page page;
    const char *symbol;
    const char *name;
};

// The order must match the Page enumeration: tab(), refreshTexts() and refresh() turn a list index
// into a Page with Page(i).
constexpr TabInfo kTabs[] = {
    {Page::Conversations, "bubble.left.and.bubble.right", "mn-tab-conversations"},
    {Page::Library, "paperclip", "mn-tab-attachments"},
    {Page::Notes, "books.vertical", "mn-tab-knowledge"},
    {Page::Cleanup, "archivebox", "mn-tab-cleanup"},
    {Page::Connections, "point.3.connected.trianglepath.dotted", "mn-tab-connections"},
    {Page::Tools, "wrench.and.screwdriver", "mn-tab-tools"},
};

// "Mnemora" in ink and "." in accent, on one baseline; never compressed.
class TitleView : public QWidget
{
public:
    explicit TitleView(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"mn-top-bar-title"_s);
        setAccessibleName(u"Mnemora"_s);
        setFont(MNFonts::system(24, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Sized to the full advance of "Mnemora." plus one point; minimumSizeHint() returns the same
    // size.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(u"Mnemora."_s) + 1, metrics.height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        const QFontMetrics metrics(font());
        // Centres the text box vertically. For example, height 32, ascent 24 and descent 6 give a
        // baseline of (32 + 24 − 6) / 2 = 25.
        const int baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
        painter.setPen(MNTheme::ink(MNTheme::appearanceOf(this)));
        painter.drawText(0, baseline, u"Mnemora"_s);
        painter.setPen(MNTheme::accent());
        // The dot starts where the word's advance ends, so both parts share the baseline and touch
        // without a gap.
        painter.drawText(metrics.horizontalAdvance(u"Mnemora"_s), baseline, u"."_s);
    }
};

// The 1 × 24 rule before the brand mark.
class DividerView : public QWidget
{
public:
    explicit DividerView(QWidget *parent) : QWidget(parent) { setFixedSize(1, 24); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The ink colour at 18% opacity, for the current appearance.
        painter.fillRect(rect(),
                         MNTheme::withOpacity(MNTheme::ink(MNTheme::appearanceOf(this)), 0.18));
    }
};

} // namespace

MnemoraTopBar::MnemoraTopBar(MnemoraWindowState &state, QWidget *overlayHost, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_overlayHost(overlayHost)
    , m_layout(new QHBoxLayout(this))
    , m_trailing(new QHBoxLayout)
    , m_actions(new QHBoxLayout)
{
    setObjectName(u"mn-top-bar"_s);
    // The bar takes the width it is given and asks for none: the window's minimum
    // comes from its content, never from the bar.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_layout->setContentsMargins(kMarginH, kMarginV, kMarginH, kMarginV);
    m_layout->setSpacing(kBarSpacing);

    m_title = new TitleView(this);
    m_layout->addWidget(m_title, 0, Qt::AlignVCenter);
    // At least 8 points of flexible space between the title and the group.
    m_layout->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_layout->addLayout(m_trailing);

    for (const auto &info : kTabs) {
        auto *tab = new MNNavigationTab(MNNavigationTab::Kind::page,
                                        QString::fromLatin1(info.symbol), this);
        tab->setObjectName(QString::fromLatin1(info.name));
        const Page page = info.page;
        connect(tab, &MNNavigationTab::clicked, this, [this, page] { m_state.selectTab(page); });
        // On leave, the hover is cleared only if the stored title is still this tab's. This way a
        // late leave from one tab cannot erase the hover already set by the next.
        connect(tab, &MNNavigationTab::hoverChanged, this, [this, tab](bool on) {
            if (on)
                m_state.setHoveredNavigationTab(tab->title());
            else if (m_state.hoveredNavigationTab() == tab->title())
                m_state.setHoveredNavigationTab(std::nullopt);
        });
        m_tabs.append(tab);
        m_actions->addWidget(tab);
    }
    // The import action is kept out of m_tabs: it is sized, hovered and given a tooltip
    // separately, and its click calls chooseAndImport() with the top-level window.
    m_import = new MNNavigationTab(MNNavigationTab::Kind::import, u"square.and.arrow.down"_s, this);
    m_import->setObjectName(u"mn-top-bar-import"_s);
    m_import->setTitle(u"Import"_s);
    connect(m_import, &MNNavigationTab::clicked, this, [this] { m_state.chooseAndImport(window()); });
    connect(m_import, &MNNavigationTab::hoverChanged, this,
            [this](bool on) { m_state.setImportHovered(on); });
    m_actions->addWidget(m_import);
    m_trailing->addLayout(m_actions);

    // The two segments carry the raw language values, and the initial selection is the state's
    // current language.
    m_language = new MNExactSegmented(
        {{QVariant::fromValue(u"pl"_s), u"PL"_s}, {QVariant::fromValue(u"en"_s), u"EN"_s}},
        QVariant::fromValue(m_state.lang().rawValue()), this);
    m_language->setObjectName(u"mn-language-switch"_s);
    m_language->setFixedWidth(96);
    connect(m_language, &MNExactSegmented::selectionChanged, this, [this](const QVariant &value) {
        // A value that fromRawValue() cannot read is ignored, and the language stays as it was.
        if (const auto lang = MnemoraLanguage::fromRawValue(value.toString()))
            m_state.setLang(*lang);
    });
    m_trailing->addWidget(m_language, 0, Qt::AlignVCenter);

    m_appearance = new MNAppearanceSwitcher(this);
    m_appearance->setObjectName(u"mn-appearance-switch"_s);
    // The appearance choice is bound to the shared settings, not to the window state.
    m_appearance->bindToSettings(MNSettings::shared());
    m_trailing->addWidget(m_appearance, 0, Qt::AlignVCenter);

    m_info = new QToolButton(this);
    m_info->setObjectName(u"mn-app-info-button"_s);
    m_info->setAutoRaise(true);
    m_info->setFixedSize(30, 30);
    m_info->setCursor(Qt::PointingHandCursor);
    m_info->setStyleSheet(u"QToolButton { border: none; background: transparent; }"_s);
    // The symbol is an 18-point child covering the whole 30 × 30 button; the button's style sheet
    // removes its border and background.
    auto *infoSymbol = new MNSymbolView(u"info.circle"_s, 18, &MNTheme::ink, 0.83, m_info);
    infoSymbol->setGeometry(0, 0, 30, 30);
    connect(m_info, &QToolButton::clicked, this, [this] { m_state.setShowAppInformation(true); });
    m_trailing->addWidget(m_info, 0, Qt::AlignVCenter);

    m_divider = new DividerView(this);
    m_trailing->addWidget(m_divider, 0, Qt::AlignVCenter);

    auto *brand = new TELVIKBrandMark(this);
    brand->setFixedSize(76, 19);
    brand->setAccessibleName(u"TELVIK"_s);
    m_brand = brand;
    m_trailing->addWidget(m_brand, 0, Qt::AlignVCenter);

    connect(&m_state, &MnemoraWindowState::navigationChanged, this, &MnemoraTopBar::refresh);
    // A new language changes the tab titles and so their widths, so the form is chosen again after
    // the texts are set.
    connect(&m_state, &MnemoraWindowState::languageChanged, this, [this] {
        refreshTexts();
        chooseForm();
    });
    refreshTexts();
    // The first applyForm() always applies because m_formApplied is still false; later calls
    // return early when the form is unchanged.
    applyForm(false);
    refresh();
}

MNNavigationTab *MnemoraTopBar::tab(Page page) const
{
    // QList::value() yields nullptr for an index outside the list.
    return m_tabs.value(int(page));
}

QString MnemoraTopBar::tabTitle(Page page, bool pl)
{
    switch (page) {
    case Page::Conversations: return MNText{u"Rozmowy", u"Conversations"}.in(pl);
    case Page::Library: return MNText{u"Załączniki", u"Attachments"}.in(pl);
    case Page::Notes: return MNText{u"Wiedza", u"Knowledge"}.in(pl);
    case Page::Cleanup: return MNText{u"Porządki", u"Cleanup"}.in(pl);
    case Page::Connections: return MNText{u"Połączenia AI", u"AI connections"}.in(pl);
    case Page::Tools: return MNText{u"Narzędzia", u"Tools"}.in(pl);
    }
    // Reached only for a value outside the enumeration.
    return {};
}

void MnemoraTopBar::refreshTexts()
{
    const bool pl = m_state.isPL();
    for (int i = 0; i < m_tabs.size(); ++i) {
        m_tabs[i]->setTitle(tabTitle(Page(i), pl));
        // Accessible names follow the titles, and hover tracking and the compact tooltip match
        // tabs by this title.
        m_tabs[i]->setAccessibleName(m_tabs[i]->title());
    }
    m_import->setAccessibleName(MNText{u"Import historii", u"Import history"}.in(pl));
    // Setting the selection keeps the switch in step when the language changes elsewhere.
    m_language->setSelection(QVariant::fromValue(m_state.lang().rawValue()));
    m_appearance->setPolish(pl);
    const QString infoHelp = MNText{u"O aplikacji i prywatność", u"About & Privacy"}.in(pl);
    m_info->setToolTip(infoHelp);
    m_info->setAccessibleName(infoHelp);
}

void MnemoraTopBar::refresh()
{
    const auto hovered = m_state.hoveredNavigationTab();
    for (int i = 0; i < m_tabs.size(); ++i) {
        auto *tab = m_tabs[i];
        tab->setSelected(m_state.isTabSelected(Page(i)));
        // A tab is shown hovered when its title equals the stored hover title.
        tab->setHovered(hovered == tab->title());
    }
    m_import->setHovered(m_state.importHovered());
    placeTooltip();
}

// The width of the trailing group in the given form, summed from its parts: the six tab widths,
// the import width and one action spacing per tab for the six gaps between seven actions. It then
// adds the current widths of the other controls and five group spacings between the group's six
// items. The spacings mirror applyForm() (compact 6 and 6, full 10 and 8); for example, the full
// form's gaps add 6×10 + 5×8 = 100 points.
int MnemoraTopBar::trailingWidth(bool compact) const
{
    const int actionSpacing = compact ? 6 : 10;
    const int groupSpacing = compact ? 6 : 8;
    int actions = 0;
    for (auto *tab : m_tabs)
        actions += tab->sizeFor(compact).width();
    actions += m_import->sizeFor(compact).width() + actionSpacing * m_tabs.size();
    return actions + m_language->width() + m_appearance->sizeHint().width() + m_info->width()
           + m_divider->width() + m_brand->width() + 5 * groupSpacing;
}

void MnemoraTopBar::chooseForm()
{
    // The space left after the margins, the title, the two layout spacings around the spacer and
    // its 8-point minimum: width − title − 48. For example, width 900 and a title of 120 leave
    // 732, and a full-form trailing width of 760 then selects compact. The full form is always the
    // one measured.
    const int available =
        width() - 2 * kMarginH - m_title->sizeHint().width() - 2 * kBarSpacing - kMinimumGap;
    applyForm(trailingWidth(false) > available);
}

void MnemoraTopBar::applyForm(bool compact)
{
    if (m_formApplied && compact == m_compact)
        return;
    m_formApplied = true;
    m_compact = compact;
    // These spacings must stay equal to the ones trailingWidth() assumes.
    m_actions->setSpacing(compact ? 6 : 10);
    m_trailing->setSpacing(compact ? 6 : 8);
    for (auto *tab : m_tabs)
        tab->setCompact(compact);
    m_import->setCompact(compact);
    // Tab positions move with the form, so the tooltip is placed again.
    placeTooltip();
}

void MnemoraTopBar::placeTooltip()
{
    MNNavigationTab *target = nullptr;
    QString title;
    // Only the compact form shows a tooltip, and a hovered import action wins over a hovered tab.
    if (m_compact && m_state.importHovered()) {
        target = m_import;
        title = m_import->accessibleName();
    } else if (m_compact && m_state.hoveredNavigationTab()) {
        // The tab is found by title; if two tabs shared a title, the last one would be used.
        for (auto *tab : m_tabs)
            if (tab->title() == *m_state.hoveredNavigationTab())
                target = tab;
        title = m_state.hoveredNavigationTab().value_or(QString());
    }
    // With no target or no host, any tooltip already shown is hidden but kept for reuse.
    if (!target || !m_overlayHost) {
        if (m_tooltip)
            m_tooltip->hide();
        return;
    }
    if (!m_tooltip) {
        // Created on first need as a child of the overlay host, so it is positioned in the host's
        // coordinates.
        m_tooltip = new MNCompactNavTooltip(QString(), m_overlayHost);
        m_tooltip->setObjectName(u"mn-compact-nav-tooltip"_s);
    }
    m_tooltip->setTitle(title);
    // Aligned to the tab's bottom edge, then moved 40 points down.
    const QPoint bottomCentre =
        target->mapTo(m_overlayHost, QPoint(target->width() / 2, target->height()));
    const QSize size = m_tooltip->sizeHint();
    int x = bottomCentre.x() - size.width() / 2;
    // Centred under the tab and clamped into the host. qMax keeps the upper bound at 0 when the
    // tooltip is wider than the host, pinning it to the left edge.
    x = qBound(0, x, qMax(0, m_overlayHost->width() - size.width()));
    // Puts the tooltip's bottom edge 40 points below the tab's bottom. For example, a tab bottom
    // at y 50 and a tooltip height of 24 put its top at 66.
    m_tooltip->move(x, bottomCentre.y() + 40 - size.height());
    m_tooltip->show();
    // raise() lifts it above the host's other children each time it is shown.
    m_tooltip->raise();
}

QSize MnemoraTopBar::sizeHint() const
{
    // The preferred width is the full form with its minimum gap, the same sum that chooseForm()
    // tests against.
    return {m_title->sizeHint().width() + 2 * kMarginH + kBarSpacing * 2 + kMinimumGap
                + trailingWidth(false),
            m_layout->sizeHint().height()};
}

QSize MnemoraTopBar::minimumSizeHint() const
{
    // Zero width lets the window shrink below the bar's content; only the height is asked for.
    return {0, m_layout->minimumSize().height()};
}

void MnemoraTopBar::paintEvent(QPaintEvent *)
{
    const MNTheme::Appearance appearance = MNTheme::appearanceOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), MNTheme::navigation(appearance));
    // A one-point divider line across the bottom row.
    painter.fillRect(QRect(0, height() - 1, width(), 1), MNTheme::navigationDivider(appearance));
}

void MnemoraTopBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Each resize chooses the form again for the new width.
    chooseForm();
}
