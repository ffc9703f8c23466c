/*
 * Builds the first-run welcome sheet: a scrolling column with a source picker, the steps and
 * instructions link for the chosen source, an import action, and connect and later actions. The
 * three actions only call the callbacks passed to the constructor, each skipped when empty. Source
 * state lives in m_selectedSource: selectSource sets it, refreshSource redraws the picker, the
 * steps text and the Gemini note from it, and instructionsLink reads it when the link is clicked.
 * The constructor runs refreshSource before measuring the content, because the sheet's height is
 * fixed once from that measurement.
 */
#include "app/MNFirstRunWelcome.h"

#include "core/MNText.h"
#include "platform/MNPlatformServices.h"
#include "ui/MNFonts.h"
#include "ui/MNInnerButtonStyle.h"
#include "ui/MNLabel.h"
#include "ui/MNSymbol.h"
#include "ui/MNSymbolView.h"
#include "ui/MNTheme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Makes a label with the given style and secondary flag through MNLabel, setting the text after
// creation.
QLabel *wrapped(const QString &text, MNFonts::Style style, bool secondary, QWidget *parent)
{
    QLabel *label = MNLabel::make(parent, QString(), style, secondary);
    label->setText(text);
    return label;
}

// A horizontal line in the palette's Mid role separates the three numbered sections.
QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

MNFirstRunWelcome::MNFirstRunWelcome(bool isPL, std::function<void()> onImport,
                                     std::function<void()> onConnect,
                                     std::function<void()> onLater, QWidget *parent)
    : QWidget(parent)
    , m_isPL(isPL)
    , m_onImport(std::move(onImport))
    , m_onConnect(std::move(onConnect))
    , m_onLater(std::move(onLater))
{
    setObjectName(u"mn-first-run-welcome"_s);
    // The width is fixed at 650. The height is capped at 690 here and set exactly at the end of
    // the constructor from the content's size hint.
    setFixedWidth(650);
    setMaximumHeight(690);
    const bool pl = isPL;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    // content has no parent yet; scroll->setWidget at the end of the constructor gives it to the
    // scroll area.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(17);

    // 1. Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new MNSymbolView(u"tray.and.arrow.down.fill"_s, 28, &MNTheme::accent, 1.0,
                                       content),
                      0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    QFont titleFont = MNFonts::style(MNFonts::Style::title2);
    titleFont.setBold(true);
    auto *title = new QLabel(MNText{u"Witaj w Mnemora", u"Welcome to Mnemora"}.in(pl), content);
    title->setFont(titleFont);
    titles->addWidget(title);
    titles->addWidget(wrapped(MNText{u"Najpierw wczytaj swoją historię. Połączenie z asystentem AI możesz ustawić później.",
                                     u"Start by importing your history. You can connect an AI assistant later."}.in(pl),
                              MNFonts::Style::body, true, content));
    header->addLayout(titles, 1);
    column->addLayout(header);

    // 2.–6. Source, steps, note, link.
    column->addWidget(wrapped(MNText{u"1. Skąd chcesz pobrać rozmowy?",
                                     u"1. Where are your conversations?"}.in(pl),
                              MNFonts::Style::headline, false, content));
    auto *picker = new QHBoxLayout;
    picker->setSpacing(9);
    // Buttons are appended to m_sourceButtons in allCases order, which refreshSource relies on
    // when it pairs the i-th button with the i-th source.
    for (const auto source : MNFirstRunSources::allCases()) {
        auto *button = new QPushButton(MNFirstRunSources::label(source), content);
        button->setObjectName(u"mn-first-run-source-"_s + MNFirstRunSources::rawValue(source));
        button->setMinimumSize(114, 38);
        // A checkable button toggles on every click, but the handler runs refreshSource, which
        // resets every checked state from m_selectedSource. Clicking the already chosen source
        // therefore leaves it checked.
        button->setCheckable(true);
        connect(button, &QPushButton::clicked, this, [this, source] { selectSource(source); });
        m_sourceButtons.append(button);
        picker->addWidget(button);
    }
    picker->addStretch(1);
    column->addLayout(picker);
    m_steps = wrapped(QString(), MNFonts::Style::body, true, content);
    m_steps->setObjectName(u"mn-first-run-steps"_s);
    column->addWidget(m_steps);
    m_geminiNote = wrapped(MNText{u"To wybór źródła importu, a nie przycisk łączenia z Gemini. Połączenie MCP z Gemini CLI znajdziesz w zakładce Połączenia AI.",
                                  u"This selects an import source, not a Gemini connection. Connect Gemini CLI in AI connections."}.in(pl),
                           MNFonts::Style::caption, true, content);
    m_geminiNote->setObjectName(u"mn-first-run-gemini-note"_s);
    // The note starts visible; refreshSource at the end of the constructor hides it unless Gemini
    // is selected.
    column->addWidget(m_geminiNote);
    auto *link = new QPushButton(MNText{u"Otwórz oficjalną instrukcję eksportu",
                                        u"Open official export instructions"}.in(pl),
                                 content);
    link->setObjectName(u"mn-first-run-instructions"_s);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setIcon(MNSymbol::icon(u"arrow.up.right.square"_s, MNTheme::accent(), 14));
    link->setAccessibleDescription(MNText{u"Otwiera stronę dostawcy w przeglądarce",
                                          u"Opens the provider's website in your browser"}.in(pl));
    QPalette linkPalette = link->palette();
    linkPalette.setColor(QPalette::ButtonText, MNTheme::accent());
    link->setPalette(linkPalette);
    // The address is read at click time, so the link always follows the most recently selected
    // source.
    connect(link, &QPushButton::clicked, this, [this] {
        MNPlatformServices::links().open(QUrl(instructionsLink()));
    });
    column->addWidget(link, 0, Qt::AlignLeft);

    // 7.–10. Import.
    column->addWidget(divider(content));
    column->addWidget(wrapped(MNText{u"2. Masz już pobrany eksport?", u"2. Already have your export?"}.in(pl),
                              MNFonts::Style::headline, false, content));
    column->addWidget(wrapped(MNText{u"Wskaż oryginalny ZIP lub JSON. Nie rozpakowuj go. Przed zapisaniem rozmów aplikacja poprosi o potwierdzenie; plik źródłowy zostanie bez zmian.",
                                     u"Choose the original ZIP or JSON; don't extract it. The app will request confirmation before importing and will not alter the source file."}.in(pl),
                              MNFonts::Style::body, true, content));
    auto *importButton = new QPushButton(MNText{u"Wybierz pobrane pliki i importuj",
                                                u"Choose downloaded files and import"}.in(pl),
                                         content);
    importButton->setObjectName(u"mn-first-run-import"_s);
    importButton->setIcon(MNSymbol::icon(u"square.and.arrow.down"_s,
                                         MNTheme::ink(MNTheme::appearanceOf(parent)), 14));
    MNInnerButtonStyle::setPrimary(importButton, true);
    // Each callback is checked before it is called, so a sheet built with an empty callback
    // ignores that button's clicks.
    connect(importButton, &QPushButton::clicked, this, [this] {
        if (m_onImport)
            m_onImport();
    });
    column->addWidget(importButton, 0, Qt::AlignLeft);

    // 11.–14. Connections.
    column->addWidget(divider(content));
    column->addWidget(wrapped(MNText{u"3. Opcjonalnie: pozwól asystentom odczytywać lokalne archiwum",
                                     u"3. Optional: let AI assistants read the local archive"}.in(pl),
                              MNFonts::Style::headline, false, content));
    column->addWidget(wrapped(MNText{u"MCP udostępnia historię wybranemu asystentowi tylko do odczytu. Nie pobiera automatycznie nowych rozmów z kont. Tunel ChatGPT wymaga osobnej autoryzacji.",
                                     u"MCP gives an authorized assistant read-only access to your archive. It does not automatically sync online chats. ChatGPT Tunnel requires separate authorization."}.in(pl),
                              MNFonts::Style::caption, true, content));
    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    auto *connectButton = new QPushButton(MNText{u"Połącz asystenta", u"Connect an assistant"}.in(pl), content);
    connectButton->setObjectName(u"mn-first-run-connect"_s);
    auto *laterButton = new QPushButton(MNText{u"Później", u"Later"}.in(pl), content);
    laterButton->setObjectName(u"mn-first-run-later"_s);
    connect(connectButton, &QPushButton::clicked, this, [this] {
        if (m_onConnect)
            m_onConnect();
    });
    connect(laterButton, &QPushButton::clicked, this, [this] {
        if (m_onLater)
            m_onLater();
    });
    actions->addWidget(connectButton);
    actions->addStretch(1);
    actions->addWidget(laterButton);
    column->addLayout(actions);

    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    // Filling the steps text and setting the note's visibility before measuring makes sizeHint
    // match the initial source. For example, a content hint of 800 px gives a 690 px sheet that
    // scrolls, and 600 px gives a 600 px sheet with no scrolling.
    refreshSource();
    // The sheet is as tall as its content, up to 690; the rest scrolls.
    setFixedHeight(qMin(690, content->sizeHint().height()));
}

void MNFirstRunWelcome::selectSource(MNFirstRunSource source)
{
    // Runs on every picker click, including a click on the already selected source, and redraws
    // the whole picker each time.
    m_selectedSource = source;
    refreshSource();
}

QString MNFirstRunWelcome::instructionsLink() const
{
    return MNFirstRunSources::instructionsLink(m_selectedSource);
}

void MNFirstRunWelcome::refreshSource()
{
    const auto sources = MNFirstRunSources::allCases();
    for (int i = 0; i < m_sourceButtons.size(); ++i) {
        auto *button = m_sourceButtons[i];
        // Pairs buttons with sources by index, which holds because the constructor built one
        // button per allCases entry in the same order.
        const bool selected = sources[i] == m_selectedSource;
        button->setChecked(selected);
        // The selected button gets the primary style, a filled circle in the accent colour and a
        // "Selected" description. The others get a plain circle in the ink colour and an empty
        // description.
        MNInnerButtonStyle::setPrimary(button, selected);
        button->setIcon(MNSymbol::icon(selected ? u"largecircle.fill.circle"_s : u"circle"_s,
                                       selected ? MNTheme::accent()
                                                : MNTheme::ink(MNTheme::appearanceOf(this)),
                                       14));
        button->setAccessibleDescription(selected ? MNText{u"Wybrane", u"Selected"}.in(m_isPL)
                                                  : QString());
        button->update();
    }
    m_steps->setText(MNFirstRunSources::steps(m_selectedSource, m_isPL));
    // The height fixed in the constructor is not recomputed here, so a longer steps text or the
    // note appearing for Gemini is taken up by scrolling.
    m_geminiNote->setVisible(m_selectedSource == MNFirstRunSource::gemini);
}
