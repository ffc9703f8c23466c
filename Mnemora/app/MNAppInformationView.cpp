/*
 * Builds the app information sheet: a header with icon, name and version line, a three-way page
 * control, a scrolling page area and a footer with a close button. The constructor lays out the
 * fixed parts once and then calls showPage, which empties the page layout and refills it with the
 * texts of m_page. setPage is the only path that changes m_page, whether called from code or from
 * the page control's selectionChanged. The version line comes from buildInformation through
 * publicVersion and build. Outbound link buttons pass their address to the static open, which
 * hands only https and mailto links to the platform's link service.
 */
#include "app/MNAppInformationView.h"

#include "app/MNOutboundLinks.h"
#include "app/TELVIKBrandMark.h"
#include "core/MNText.h"
#include "platform/MNPlatformServices.h"
#include "ui/MNExactSegmented.h"
#include "ui/MNFonts.h"
#include "ui/MNInnerButtonStyle.h"
#include "ui/MNLabel.h"
#include "ui/MNSymbol.h"
#include "ui/MNSymbolView.h"
#include "ui/MNTheme.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Creates the label through MNLabel with empty text and sets the text afterwards. Wrapping is on
// by default; callers pass false for the single-line header and footer lines.
QLabel *textLabel(const QString &text, MNFonts::Style style, bool secondary, QWidget *parent,
                  bool wrap = true)
{
    QLabel *label = MNLabel::make(parent, QString(), style, secondary);
    label->setText(text);
    label->setWordWrap(wrap);
    return label;
}

// The application's icon from the desktop, or the accent square with the
// program's initial when there is none.
class AppIconView : public QWidget
{
public:
    // The 58×58 size is fixed, so the header row keeps its height whichever branch paintEvent
    // takes.
    explicit AppIconView(QWidget *parent) : QWidget(parent) { setFixedSize(58, 58); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Whenever the application has a window icon, it fills the whole widget and the fallback
        // drawing below is skipped.
        const QIcon icon = QApplication::windowIcon();
        if (!icon.isNull()) {
            icon.paint(&painter, rect());
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(MNTheme::accent());
        // The fallback square is inset by 3 px on each side, so it measures 52×52 with 12 px
        // corner radii.
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 12, 12);
        painter.setPen(Qt::white);
        painter.setFont(MNFonts::system(30, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, u"M"_s);
    }
};

} // namespace

// m_isPL fixes the language for the sheet's lifetime. Every text below and every page built later
// by showPage reads it, and the class offers no way to change it afterwards.
MNAppInformationView::MNAppInformationView(bool isPL, QWidget *parent)
    : QWidget(parent), m_isPL(isPL)
{
    setObjectName(u"mn-app-information"_s);
    setFixedSize(600, 605);
    setAutoFillBackground(false);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    // Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(new AppIconView(this), 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(2);
    QFont titleFont = MNFonts::style(MNFonts::Style::title2);
    titleFont.setBold(true);
    // The name and the dot are separate labels, so that only the dot can take the accent colour
    // through its WindowText palette role.
    auto *name = new QLabel(u"Mnemora"_s, this);
    name->setFont(titleFont);
    auto *dot = new QLabel(u"."_s, this);
    dot->setFont(titleFont);
    QPalette dotPalette = dot->palette();
    dotPalette.setColor(QPalette::WindowText, MNTheme::accent());
    dot->setPalette(dotPalette);
    titleRow->addWidget(name);
    titleRow->addWidget(dot);
    titleRow->addStretch(1);
    titles->addLayout(titleRow);
    // The version label does not wrap, so the whole version line stays on one row.
    auto *version = textLabel(versionLine(isPL, buildInformation()), MNFonts::Style::subheadline,
                              true, this, false);
    version->setObjectName(u"mn-app-information-version"_s);
    titles->addWidget(version);
    titles->addWidget(textLabel(u"TELVIK · Linux"_s, MNFonts::Style::caption, true, this, false));
    header->addLayout(titles, 1);
    auto *closeHeader = new QToolButton(this);
    closeHeader->setObjectName(u"mn-app-information-close-header"_s);
    closeHeader->setAutoRaise(true);
    closeHeader->setFixedSize(30, 30);
    closeHeader->setToolTip(MNText{u"Zamknij informacje", u"Close information"}.in(isPL));
    closeHeader->setAccessibleName(MNText{u"Zamknij informacje o aplikacji",
                                          u"Close app information"}.in(isPL));
    closeHeader->setCursor(Qt::PointingHandCursor);
    // The symbol view is a child of the button and covers its full 30×30 area, so the button
    // itself shows no text.
    auto *closeSymbol = new MNSymbolView(u"xmark"_s, 11, &MNTheme::ink, 0.55, closeHeader);
    closeSymbol->setGeometry(0, 0, 30, 30);
    closeHeader->setStyleSheet(u"QToolButton { border: none; border-radius: 15px; "
                               "background: rgba(127,127,127,0.12); }"_s);
    // Both close buttons only emit closeRequested; the view never hides or deletes itself.
    connect(closeHeader, &QToolButton::clicked, this, &MNAppInformationView::closeRequested);
    header->addWidget(closeHeader, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // Page control.
    m_sections = new MNExactSegmented(
        {{QVariant::fromValue(int(Page::about)), MNText{u"O aplikacji", u"About"}.in(isPL)},
         {QVariant::fromValue(int(Page::privacy)), MNText{u"Prywatność", u"Privacy"}.in(isPL)},
         {QVariant::fromValue(int(Page::beta)), MNText{u"Wersja beta", u"Beta terms"}.in(isPL)}},
        QVariant::fromValue(int(Page::about)), this);
    m_sections->setObjectName(u"mn-app-information-sections"_s);
    connect(m_sections, &MNExactSegmented::selectionChanged, this,
            [this](const QVariant &value) { setPage(Page(value.toInt())); });
    column->addWidget(m_sections);

    // Page area.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(250);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The vertical scrollbar is always shown, so the viewport width stays the same for short and
    // long pages.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    // m_pageContent is created without a parent; scroll->setWidget below gives it to the scroll
    // area as owner.
    m_pageContent = new QWidget;
    m_pageLayout = new QVBoxLayout(m_pageContent);
    m_pageLayout->setContentsMargins(0, 8, 0, 8);
    m_pageLayout->setSpacing(12);
    scroll->setWidget(m_pageContent);
    m_pageContent->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    // Footer.
    auto *footer = new QHBoxLayout;
    footer->addWidget(textLabel(MNText{u"TELVIK · wersja beta do testów",
                                       u"TELVIK · beta release for testing"}.in(isPL),
                                MNFonts::Style::caption2, true, this, false));
    footer->addStretch(1);
    auto *mark = new TELVIKBrandMark(this);
    mark->setFixedSize(72, 20);
    footer->addWidget(mark);
    auto *closeFooter = new QPushButton(MNText{u"Zamknij", u"Close"}.in(isPL), this);
    closeFooter->setObjectName(u"mn-app-information-close-footer"_s);
    MNInnerButtonStyle::setPrimary(closeFooter, true);
    closeFooter->setDefault(true);
    connect(closeFooter, &QPushButton::clicked, this, &MNAppInformationView::closeRequested);
    footer->addWidget(closeFooter);
    column->addLayout(footer);

    // Builds the first page (about) now; later pages are built only when setPage changes m_page.
    showPage();
}

void MNAppInformationView::setPage(Page page)
{
    // Returning on an equal page avoids a needless rebuild and also ends re-entry. m_page is
    // assigned before the control is updated, so if setSelection reports the change back through
    // selectionChanged, the nested call stops here.
    if (m_page == page)
        return;
    m_page = page;
    // Keeps the segmented control in step when the page is set from code rather than by a click.
    m_sections->setSelection(QVariant::fromValue(int(page)));
    showPage();
}

QVariantMap MNAppInformationView::buildInformation()
{
    // Both version keys carry the same public version, so publicVersion gets it whichever key it
    // reads. Values are decoded as UTF-8 from build-time macros.
    return {
        {u"MNPublicVersion"_s, QString::fromUtf8(MNEMORA_PUBLIC_VERSION)},
        {u"CFBundleShortVersionString"_s, QString::fromUtf8(MNEMORA_PUBLIC_VERSION)},
        {u"CFBundleVersion"_s, QString::fromUtf8(MNEMORA_BUILD_NUMBER)},
    };
}

namespace {
std::optional<QString> textValue(const QVariantMap &info, const QString &key)
{
    const auto it = info.constFind(key);
    // Only a value whose type is exactly QString counts. A missing key, or a QVariant holding a
    // number or a QByteArray, gives nullopt; for example, "CFBundleVersion" stored as the int 27
    // makes build return "—".
    if (it == info.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}
} // namespace

QString MNAppInformationView::publicVersion(const QVariantMap &info)
{
    // MNPublicVersion wins. CFBundleShortVersionString is read only when the first key is missing
    // or not text, and "—" is returned when neither qualifies.
    if (auto v = textValue(info, u"MNPublicVersion"_s))
        return *v;
    if (auto v = textValue(info, u"CFBundleShortVersionString"_s))
        return *v;
    return u"—"_s;
}

QString MNAppInformationView::build(const QVariantMap &info)
{
    return textValue(info, u"CFBundleVersion"_s).value_or(u"—"_s);
}

QString MNAppInformationView::versionLine(bool isPL, const QVariantMap &info)
{
    // MNText::in picks each word separately by isPL. With an empty map and isPL false, the result
    // is "Public beta — · build —".
    return MNText{u"Wersja testowa", u"Public beta"}.in(isPL) + u' ' + publicVersion(info)
           + u" · "_s + MNText{u"kompilacja", u"build"}.in(isPL) + u' ' + build(info);
}

void MNAppInformationView::open(const QString &link)
{
    // StrictMode makes QUrl reject malformed input, and an invalid URL returns before any scheme
    // test.
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return;
    // The scheme as written: QUrl lower-cases what it parses, the rule is exact.
    const QString scheme = link.section(u':', 0, 0);
    // A link starting "HTTPS:" parses with scheme "https", but its written prefix is "HTTPS", so
    // it is refused. A link with no colon at all has an empty parsed scheme and is refused by the
    // first test.
    if (url.scheme().isEmpty() || (scheme != "https"_L1 && scheme != "mailto"_L1))
        return;
    // Only links that passed both checks reach the platform's link service.
    MNPlatformServices::links().open(url);
}

QWidget *MNAppInformationView::note(const QString &title, const QString &body,
                                    const QString &symbol)
{
    // The row is parented to m_pageContent, so the next showPage, which deletes every widget in
    // the page layout, removes it as well.
    auto *row = new QWidget(m_pageContent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(11);
    auto *icon = new MNSymbolView(symbol, 16, &MNTheme::accent, 1.0, row);
    icon->setFixedWidth(22);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    QFont titleFont = MNFonts::style(MNFonts::Style::subheadline);
    titleFont.setWeight(QFont::DemiBold);
    // textLabel gives the title the subheadline style, and the next line replaces it with a
    // DemiBold copy of that font. The title therefore differs from the body below only by weight
    // and colour role.
    auto *titleLabel = textLabel(title, MNFonts::Style::subheadline, false, row);
    titleLabel->setFont(titleFont);
    texts->addWidget(titleLabel);
    texts->addWidget(textLabel(body, MNFonts::Style::subheadline, true, row));
    layout->addLayout(texts, 1);
    return row;
}

QWidget *MNAppInformationView::outbound(const QString &title, const QString &icon,
                                        const QString &url)
{
    // The button is parented to m_pageContent like the note rows, so each page rebuild deletes it.
    auto *button = new QPushButton(title, m_pageContent);
    // The icon colour is taken from the view's appearance when the page is built and stays fixed
    // until showPage rebuilds the page.
    button->setIcon(MNSymbol::icon(icon, MNTheme::ink(MNTheme::appearanceOf(this)), 14));
    button->setObjectName(u"mn-app-information-link"_s);
    // The address is also stored as the mnLink property, so it can be read from the button without
    // clicking it.
    button->setProperty("mnLink", url);
    // The lambda captures url by value, so the button keeps its own copy of the address. Every
    // click goes through open's scheme rules.
    connect(button, &QPushButton::clicked, this, [url] { open(url); });
    return button;
}

void MNAppInformationView::showPage()
{
    // Empties the page layout, including the stretch added at the end of the previous build.
    // takeAt(0) removes items until it returns null; each item's widget is deleted (null for the
    // stretch), and then the item itself.
    while (QLayoutItem *item = m_pageLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // pl is copied once, so the helper lambdas below, which capture by reference, all read the
    // same language.
    const bool pl = m_isPL;
    // add puts a widget into the page layout with stretch 0 and an optional alignment. Outbound
    // buttons pass AlignLeft so they keep their natural width instead of spanning the column.
    const auto add = [this](QWidget *w, Qt::Alignment a = {}) { m_pageLayout->addWidget(w, 0, a); };
    const auto headline = [&](const MNText &text) {
        add(textLabel(text.in(pl), MNFonts::Style::headline, false, m_pageContent));
    };
    const auto caption = [&](const MNText &text) {
        add(textLabel(text.in(pl), MNFonts::Style::caption, true, m_pageContent));
    };
    const auto noteRow = [&](const QString &symbol, const MNText &title, const MNText &body) {
        add(note(title.in(pl), body.in(pl), symbol));
    };

    // Each case adds a headline, fixed texts and note rows, and exactly one outbound button whose
    // address comes from MNOutboundLinks.
    switch (m_page) {
    case Page::about:
        headline({u"Twoja wiedza pod Twoją kontrolą.", u"Your knowledge, under your control."});
        add(textLabel(MNText{u"Mnemora pozwala lokalnie porządkować, przeglądać i importować archiwum rozmów oraz świadomie łączyć je z obsługiwanymi asystentami AI.",
                             u"Mnemora helps you organize, browse and import conversation archives locally and explicitly connect supported AI assistants."}.in(pl),
                      MNFonts::Style::body, false, m_pageContent));
        noteRow(u"sparkles"_s, {u"Co nowego", u"What's new"},
                {u"Obsługa Gemini CLI, ulepszony kreator połączeń, diagnostyka i poprawione bezpieczne przepinanie tunelu ChatGPT.",
                 u"Gemini CLI support, improved connections wizard, diagnostics and safer ChatGPT tunnel migration."});
        noteRow(u"arrow.down.circle"_s, {u"Aktualizacje", u"Updates"},
                {u"Nowe wersje testowe i informacje o zmianach publikujemy na stronie aplikacji. Aktualizacja nie odbywa się automatycznie.",
                 u"Beta releases and changes are published on the application page. Updates are not installed automatically."});
        add(outbound(MNText{u"Strona aplikacji", u"App website"}.in(pl), u"globe"_s,
                     QString(MNOutboundLinks::appWebsite)),
            Qt::AlignLeft);
        break;
    case Page::privacy:
        headline({u"Jak Mnemora obchodzi się z danymi", u"How Mnemora handles data"});
        noteRow(u"internaldrive"_s, {u"Archiwum lokalne", u"Local archive"},
                {u"Importowane dane i indeks rozmów są przechowywane lokalnie na komputerze, w obszarze danych użytkownika. Nie udostępniamy tu automatycznej synchronizacji z kontami AI.",
                 u"Imported data and the conversation index are stored locally in your Linux user data. Automatic synchronization with AI accounts is not provided here."});
        noteRow(u"arrow.up.right.square"_s, {u"Asystenci zewnętrzni", u"External AI assistants"},
                {u"Po świadomym skonfigurowaniu połączenia MCP asystent może otrzymać informacje zwrócone przez wywołane narzędzia. Treści przekazane asystentowi mogą być przetwarzane przez jego dostawcę zgodnie z zasadami tej usługi.",
                 u"After you explicitly configure an MCP connection, an assistant may receive data returned by requested tools. That content may be processed by the assistant provider under its own policies."});
        noteRow(u"trash"_s, {u"Kontrola i usuwanie", u"Control and deletion"},
                {u"Połączenia można rozłączać w aplikacji. Dane i załączniki można usuwać w Porządkach; osobne kopie, eksporty i kopie zapasowe trzeba zarządzać niezależnie.",
                 u"Connections can be disconnected in the app. Data and attachments can be deleted in Cleanup; separately stored exports and backups need independent management."});
        caption({u"Poniższy dokument dotyczy TELVIK jako serwisu. Powyższe informacje opisują zachowanie aplikacji beta.",
                 u"The document below covers the TELVIK website. The information above describes how this beta application works."});
        add(outbound(MNText{u"Polityka prywatności TELVIK", u"TELVIK Privacy Policy"}.in(pl),
                     u"lock.shield"_s, QString(MNOutboundLinks::privacyPolicy)),
            Qt::AlignLeft);
        break;
    case Page::beta:
        headline({u"Zasady testowania wersji beta", u"Beta testing information"});
        noteRow(u"exclamationmark.triangle"_s, {u"Oprogramowanie testowe", u"Pre-release software"},
                {u"Funkcje mogą zawierać błędy. Przed importem lub usuwaniem danych wykonaj własną kopię zapasową i sprawdź wyniki operacji.",
                 u"Features may contain bugs. Back up your data before importing or deleting content, and verify the results."});
        noteRow(u"checkmark.shield"_s, {u"Dystrybucja dla Linuksa", u"Linux distribution"},
                {u"Ta beta nie pochodzi z repozytorium Twojej dystrybucji i nie jest przez nią sprawdzana. Nie uruchamiaj jej z uprawnieniami administratora i nie wyłączaj zabezpieczeń systemu. Jeśli instalacja się nie powiedzie, zapoznaj się z instrukcją na stronie TELVIK.",
                 u"This beta is not packaged or reviewed by your distribution. Do not run it as root or disable system security protections. Consult TELVIK installation instructions if installation fails."});
        noteRow(u"envelope"_s, {u"Zgłaszanie problemów", u"Reporting issues"},
                {u"Zgłaszaj błędy i uwagi bez dołączania kluczy API, prywatnych baz danych ani treści rozmów, chyba że świadomie zdecydujesz inaczej.",
                 u"Report bugs without API keys, private databases or conversation contents unless you explicitly choose otherwise."});
        caption({u"To informacja dla testerów, a nie odrębny regulamin prawny.",
                 u"This is guidance for testers, not a separate legal agreement."});
        add(outbound(MNText{u"Zgłoś błąd do TELVIK", u"Contact TELVIK support"}.in(pl), u"envelope"_s,
                     QString(MNOutboundLinks::supportMail)),
            Qt::AlignLeft);
        break;
    }
    // The trailing stretch keeps short pages at the top of the scroll area; the clearing loop at
    // the top removes it on the next rebuild.
    m_pageLayout->addStretch(1);
}
