/*
 * Builds the AI connections page: a scrolling column, centred and at most 700 wide, holding a
 * header, a warning banner about the install location, the clients list, a local MCP test, a
 * history import, diagnostics, a tunnel section and a result line. A child MNConnectionsModel does
 * the work: the buttons call perform with a command list and the language flag, and the model's
 * change signals arrive queued in refresh methods that rebuild the rows or show and hide parts.
 * Changes to a client or to the tunnel go through confirm, which asks a warning alert and calls
 * performConfirmed only for the second button. A language change rewrites every text and rebuilds
 * the rows.
 */
#include "connections/AIConnectionsView.h"

#include "connections/MNClientRow.h"
#include "connections/MNConnectionsModel.h"
#include "connections/MNConnectionsStyle.h"
#include "connections/MNDiagnosticsSection.h"
#include "connections/MNTunnelSection.h"
#include "core/MNText.h"
#include "platform/MNPlatformServices.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"
#include "ui/MNShapes.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// This is the column's maximum width: narrower viewports shrink the column, and wider ones centre
// it between two equal stretches.
constexpr int columnWidth = 700;


// The app-location banner: orange text on an orange wash, rounded.
class Banner : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    // Children paint after their parent, so the labels and the symbol sit on top of this wash; an
    // alpha of 0.10 keeps the orange to a light tint.
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor wash = MNConnectionsStyle::orange();
        wash.setAlphaF(0.10);
        MNShapes::fillRounded(painter, QRectF(rect()), 10, wash);
        QFrame::paintEvent(event);
    }
};

// Each group gets its own nested layout with its own spacing. The outer column then separates the
// groups by 20, and the nested layout's spacing sets the gap between items inside a group.
QVBoxLayout *section(QVBoxLayout *column, int spacing)
{
    auto *layout = new QVBoxLayout;
    layout->setSpacing(spacing);
    column->addLayout(layout);
    return layout;
}

} // namespace

// The model is made in the initialiser, before any section: diagnostics and the tunnel section
// take it by reference.
AIConnectionsView::AIConnectionsView(bool isPL, std::function<void()> onImport, QWidget *parent)
    : QWidget(parent)
    , m_isPL(isPL)
    , m_onImport(std::move(onImport))
    , m_model(new MNConnectionsModel(this))
{
    setObjectName(u"mn-ai-connections"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"mn-connections-scroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // With an always-on bar, the content width does not change when the page grows past the
    // viewport.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    // content has no parent yet; setWidget below places it in the scroll area.
    auto *content = new QWidget;
    content->setObjectName(u"mn-connections-content"_s);
    auto *centring = new QHBoxLayout(content);
    centring->setContentsMargins(22, 22, 22, 22);
    auto *columnWidget = new QWidget(content);
    columnWidget->setObjectName(u"mn-connections-column"_s);
    columnWidget->setMaximumWidth(columnWidth);
    centring->addStretch(1);
    // The column's stretch of 1000 against 1 and 1 gives it nearly all the width up to 700, and
    // the rest is split evenly. For example, 956 of usable width leaves 256, which gives 128 on
    // each side.
    centring->addWidget(columnWidget, 1000);
    centring->addStretch(1);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    m_scroll->setWidget(content);

    // Header.
    QVBoxLayout *header = section(column, 7);
    m_title = MNLabel::make(columnWidget, u"mn-connections-title"_s, MNFonts::Style::title2, false);
    // This is a copy of the font MNLabel chose, with only the weight changed.
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_subtitle = MNLabel::makeBody(columnWidget, u"mn-connections-subtitle"_s, true);
    header->addWidget(m_title);
    header->addWidget(m_subtitle);

    // App-location banner.
    m_banner = new Banner(columnWidget);
    m_banner->setObjectName(u"mn-connections-location-banner"_s);
    auto *banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(12, 12, 12, 12);
    banner->setSpacing(8);
    banner->addWidget(new MNTintedSymbol(u"exclamationmark.triangle.fill"_s, 14,
                                         MNConnectionsStyle::orange(), m_banner),
                      0, Qt::AlignTop);
    m_bannerText = MNLabel::makeBody(m_banner, u"mn-connections-location-text"_s, false);
    MNConnectionsStyle::tint(m_bannerText, MNConnectionsStyle::orange());
    banner->addWidget(m_bannerText, 1);
    column->addWidget(m_banner);

    // 1. Clients.
    QVBoxLayout *clients = section(column, 10);
    m_clientsHeading = MNConnectionsStyle::heading(columnWidget, u"mn-connections-clients-heading"_s);
    m_clientsAbout = MNLabel::make(columnWidget, u"mn-connections-clients-about"_s, MNFonts::Style::caption, true);
    clients->addWidget(m_clientsHeading);
    clients->addWidget(m_clientsAbout);
    // m_rows starts empty and only rebuildRows fills it, so it can be cleared and filled again
    // without touching the rest of the group.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(10);
    clients->addLayout(m_rows);
    // This row stands for the list while there are no clients; refreshState shows and hides it.
    m_checking = new QWidget(columnWidget);
    m_checking->setObjectName(u"mn-connections-checking"_s);
    auto *checking = new QHBoxLayout(m_checking);
    checking->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new QProgressBar(m_checking);
    // A range of 0..0 turns the QProgressBar into an indeterminate busy indicator with no value.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(80);
    m_checkingText = MNLabel::makeBody(m_checking, u"mn-connections-checking-text"_s, true);
    checking->addWidget(spinner);
    checking->addWidget(m_checkingText, 1);
    clients->addWidget(m_checking);
    m_rescan = MNConnectionsStyle::button(columnWidget, u"mn-connections-rescan"_s, u"arrow.clockwise"_s);
    clients->addWidget(m_rescan, 0, Qt::AlignLeft);

    // 2. Local MCP test.
    QVBoxLayout *test = section(column, 8);
    m_testHeading = MNConnectionsStyle::heading(columnWidget, u"mn-connections-test-heading"_s);
    m_testAbout = MNLabel::makeBody(columnWidget, u"mn-connections-test-about"_s, true);
    m_test = MNConnectionsStyle::button(columnWidget, u"mn-connections-test"_s, u"checkmark.shield"_s);
    m_bridgeResult = MNLabel::makeBody(columnWidget, u"mn-connections-bridge-result"_s, false);
    MNConnectionsStyle::tint(m_bridgeResult, MNConnectionsStyle::green());
    test->addWidget(m_testHeading);
    test->addWidget(m_testAbout);
    test->addWidget(m_test, 0, Qt::AlignLeft);
    test->addWidget(m_bridgeResult);

    // 3. History import.
    QVBoxLayout *import = section(column, 8);
    m_importHeading = MNConnectionsStyle::heading(columnWidget, u"mn-connections-import-heading"_s);
    m_importAbout = MNLabel::makeBody(columnWidget, u"mn-connections-import-about"_s, true);
    m_importButton = MNConnectionsStyle::button(columnWidget, u"mn-connections-import"_s,
                                                u"square.and.arrow.down"_s);
    import->addWidget(m_importHeading);
    import->addWidget(m_importAbout);
    import->addWidget(m_importButton, 0, Qt::AlignLeft);

    // 4. Diagnostics, then the tunnel's place and the result line.
    m_diagnostics = new MNDiagnosticsSection(*m_model, m_isPL, columnWidget);
    column->addWidget(m_diagnostics);
    m_tunnelSlot = new QVBoxLayout;
    m_tunnelSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_tunnelSlot);
    // A tunnel request asks for confirmation with client "chatgpt_tunnel" and action
    // "tunnel_upgrade"; confirm later sends only the action.
    m_tunnel = new MNTunnelSection(*m_model, m_isPL, [this] {
        confirm({u"chatgpt_tunnel"_s, u"tunnel_upgrade"_s});
    }, columnWidget);
    m_tunnelSlot->addWidget(m_tunnel);

    m_result = new QWidget(columnWidget);
    m_result->setObjectName(u"mn-connections-result"_s);
    auto *result = new QHBoxLayout(m_result);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(6);
    m_resultSymbol = new MNTintedSymbol(u"checkmark.circle"_s, 14, MNConnectionsStyle::green(), m_result);
    m_resultText = MNLabel::makeBody(m_result, u"mn-connections-result-text"_s, false);
    // The result text can be selected, so a reported message can be copied.
    m_resultText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    result->addWidget(m_resultSymbol, 0, Qt::AlignTop);
    result->addWidget(m_resultText, 1);
    column->addWidget(m_result);
    column->addStretch(1);

    // Rescan and Test are disabled by refreshState while the model is busy, so these clicks start
    // no second run.
    connect(m_rescan, &QPushButton::clicked, this, [this] { m_model->perform({u"scan"_s}, m_isPL); });
    connect(m_test, &QPushButton::clicked, this, [this] { m_model->perform({u"test"_s}, m_isPL); });
    connect(m_importButton, &QPushButton::clicked, this, [this] {
        // An empty onImport leaves the button in place, but a click then does nothing.
        if (m_onImport)
            m_onImport();
    });
    // Each connection is queued, so its handler runs on a later turn of the event loop, after the
    // model's emitting call has returned. busyChanged and appLocationOKChanged both end in
    // refreshState, which rebuildRows also calls.
    connect(m_model, &MNConnectionsModel::clientsChanged, this, &AIConnectionsView::rebuildRows,
            Qt::QueuedConnection);
    connect(m_model, &MNConnectionsModel::busyChanged, this, &AIConnectionsView::refreshState,
            Qt::QueuedConnection);
    connect(m_model, &MNConnectionsModel::appLocationOKChanged, this, &AIConnectionsView::refreshState,
            Qt::QueuedConnection);
    connect(m_model, &MNConnectionsModel::messageChanged, this, &AIConnectionsView::refreshMessage,
            Qt::QueuedConnection);
    connect(m_model, &MNConnectionsModel::bridgeResultChanged, this,
            &AIConnectionsView::refreshBridgeResult, Qt::QueuedConnection);

    // This fills the page from the model as it is now, before any signal arrives; rebuildRows also
    // runs refreshState.
    buildTexts();
    rebuildRows();
    refreshMessage();
    refreshBridgeResult();
    // Every showing of the page starts with a scan of the clients, and the
    // tunnel's status poll right after it.
    QMetaObject::invokeMethod(this, [this] {
        // The invocation is queued, so it runs after the constructor has returned. The scan is
        // requested first and the tunnel poll is started after it.
        m_model->perform({u"scan"_s}, m_isPL);
        m_tunnel->startStatusPoll();
    }, Qt::QueuedConnection);
}

// The model is a child: a script run that ends after the page is gone finds
// no receiver and changes nothing, while the script itself runs to its end.
AIConnectionsView::~AIConnectionsView() = default;

void AIConnectionsView::setIsPL(bool isPL)
{
    // An unchanged language returns early. The result line is not rewritten here, because its text
    // is the model's message as given.
    if (m_isPL == isPL)
        return;
    m_isPL = isPL;
    buildTexts();
    rebuildRows();
    refreshBridgeResult();
    // The sections keep their own language flag, so they must be told separately from this view's
    // texts.
    m_diagnostics->setIsPL(isPL);
    m_tunnel->setIsPL(isPL);
}

void AIConnectionsView::buildTexts()
{
    const bool pl = m_isPL;
    m_title->setText(MNText{u"Połączenia AI", u"AI connections"}.in(pl));
    m_subtitle->setText(MNText{u"Połącz zainstalowanego asystenta. Mnemora udostępni mu lokalną historię przez MCP, tylko do odczytu.",
                               u"Connect an installed assistant. Mnemora shares your local history with it over read-only MCP."}.in(pl));
    // A permanent install location, where the original named the
    // Applications folder and a disk image.
    m_bannerText->setText(MNText{u"Najpierw zainstaluj aplikację w stałym miejscu i uruchom ją ponownie. Połączenie z folderu tymczasowego lub zamontowanego obrazu przestałoby działać.",
                                 u"First install this app in a permanent location and reopen it. Connections created from a temporary folder or a mounted image would stop working."}.in(pl));
    m_clientsHeading->setText(MNText{u"1. Podłącz aplikację AI", u"1. Connect an AI app"}.in(pl));
    m_clientsAbout->setText(MNText{u"ChatGPT łączy się osobno przez tunel opisany niżej. Gemini wymaga zainstalowanego Gemini CLI; samo konto Google lub aplikacja internetowa nie wystarczą.",
                                   u"ChatGPT uses the separate tunnel below. Gemini requires Gemini CLI; a Google account or the Gemini website alone is not enough."}.in(pl));
    m_checkingText->setText(MNText{u"Sprawdzam zainstalowane aplikacje…", u"Checking installed apps…"}.in(pl));
    m_rescan->setText(MNText{u"Odśwież wykrywanie", u"Rescan apps"}.in(pl));
    m_testHeading->setText(MNText{u"2. Sprawdź dostęp do wiedzy", u"2. Check knowledge access"}.in(pl));
    m_testAbout->setText(MNText{u"Test uruchamia tylko lokalny serwer i odczytuje liczniki. Nie wysyła treści rozmów do raportu.",
                                u"The test runs only the local server and reads counts. Conversation contents are not copied to its report."}.in(pl));
    m_test->setText(MNText{u"Sprawdź lokalny MCP", u"Test local MCP"}.in(pl));
    m_importHeading->setText(MNText{u"3. Wczytaj historię rozmów", u"3. Import conversation history"}.in(pl));
    m_importAbout->setText(MNText{u"MCP udostępnia wiedzę już zapisaną w Mnemora. Nowe rozmowy z kont internetowych wymagają eksportu lub osobnej, wspieranej synchronizacji.",
                                  u"MCP shares knowledge already stored in Mnemora. New online chats require export or a separately supported sync mechanism."}.in(pl));
    m_importButton->setText(MNText{u"Wybierz plik historii…", u"Choose a history file…"}.in(pl));
    // The accessible name is copied after the text, so it follows every change of language.
    m_importButton->setAccessibleName(m_importButton->text());
}

void AIConnectionsView::rebuildRows()
{
    // takeAt(0) until it returns null empties the layout. Each row widget is deleted, then its
    // layout item; for a non-widget item widget() is null and the delete does nothing.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const MNClientInfo &client : m_model->clients()) {
        // Each row's callback passes its client id and the chosen action to confirm, so every row
        // change needs the alert first.
        auto *row = new MNClientRow(client, m_isPL,
                                    [this](const QString &id, const QString &action) {
                                        confirm({id, action});
                                    },
                                    m_rows->parentWidget());
        m_rows->addWidget(row);
    }
    // New rows start without the busy and location states; refreshState applies them to the rows
    // at once.
    refreshState();
}

void AIConnectionsView::refreshState()
{
    const bool busy = m_model->isBusy();
    const bool locationOK = m_model->appLocationOK();
    // The banner is shown only while the model reports a bad app location.
    m_banner->setVisible(!locationOK);
    // Until a reply has brought clients, also after a failed scan.
    m_checking->setVisible(m_model->clients().isEmpty());
    m_rescan->setEnabled(!busy);
    m_test->setEnabled(!busy);
    for (int i = 0; i < m_rows->count(); ++i) {
        // qobject_cast skips any item that is not a client row. Each row gets both flags and
        // decides for itself what to disable.
        if (auto *row = qobject_cast<MNClientRow *>(m_rows->itemAt(i)->widget()))
            row->setEnabledStates(busy, locationOK);
    }
}

void AIConnectionsView::refreshMessage()
{
    const std::optional<QString> &message = m_model->message();
    // With no message, the whole result line is hidden and the old symbol and text stay as they
    // were.
    m_result->setVisible(message.has_value());
    if (!message)
        return;
    const bool error = m_model->messageIsError();
    // An error gives red with an xmark, and anything else gives green with a checkmark; the symbol
    // and the text take the same colour.
    const QColor colour = error ? MNConnectionsStyle::red() : MNConnectionsStyle::green();
    m_resultSymbol->set(error ? u"xmark.circle"_s : u"checkmark.circle"_s, colour);
    m_resultText->setText(*message);
    MNConnectionsStyle::tint(m_resultText, colour);
}

void AIConnectionsView::refreshBridgeResult()
{
    const auto &result = m_model->bridgeResult();
    // The line is visible only while the model holds a bridge result. %1 takes the conversations
    // and %2 the nodes, in that order.
    m_bridgeResult->setVisible(result.has_value());
    if (!result)
        return;
    m_bridgeResult->setText(MNText{u"Serwer odpowiada: %1 rozmów, %2 elementów.",
                                   u"Server is responding: %1 conversations, %2 items."}
                                .in(m_isPL)
                                .arg(result->conversations)
                                .arg(result->nodes));
}

QString AIConnectionsView::alertTitle(const std::optional<PendingAction> &pending, bool isPL)
{
    // Only "tunnel_upgrade" has its own title. Every other action, and an empty pending value,
    // gets the generic one.
    if (pending && pending->action == u"tunnel_upgrade")
        return MNText{u"Przepiąć tunel ChatGPT?", u"Move ChatGPT tunnel?"}.in(isPL);
    return MNText{u"Potwierdź zmianę", u"Confirm change"}.in(isPL);
}

QString AIConnectionsView::alertMessage(const std::optional<PendingAction> &pending, bool isPL)
{
    // An empty pending value gives an empty action, which falls through to the last branch.
    const QString action = pending ? pending->action : QString();
    if (action == u"tunnel_upgrade")
        // "this copy of Mnemora", where the original named the app bundle.
        return MNText{u"Przełączymy wyłącznie prywatny tunel Mnemora na tę instalację Mnemora. Połączenie zostanie na chwilę przerwane. Najpierw sprawdzimy nowy mostek, utworzymy kopię profilu i w razie błędu spróbujemy przywrócić poprzednią konfigurację. Po operacji przetestuj get_sync_status w ChatGPT.",
                      u"Only the private Mnemora tunnel will be moved to this copy of Mnemora. The connection will briefly restart. The new bridge is checked first, a profile backup is made, and rollback is attempted on failure. Afterwards, verify get_sync_status in ChatGPT."}.in(isPL);
    if (action == u"disconnect")
        return MNText{u"Usuniemy wyłącznie połączenie Mnemora z tym asystentem. Twoje rozmowy i pozostałe połączenia nie zostaną zmienione.",
                      u"Only this assistant’s Mnemora connection will be removed. Your chats and other connections are not changed."}.in(isPL);
    // Any action other than "tunnel_upgrade" and "disconnect" gets the consent warning about read
    // access to the history.
    return MNText{u"Wybrany asystent otrzyma możliwość odczytu całej lokalnej historii Mnemora. Fragmenty rozmów mogą zostać przekazane do chmurowego dostawcy modelu. Inne serwery MCP nie zostaną zmienione. Kontynuować?",
                  u"This assistant may read your entire local Mnemora history. Retrieved excerpts may be sent to its cloud model provider. Other MCP servers will not change. Continue?"}.in(isPL);
}

void AIConnectionsView::confirm(const PendingAction &pending)
{
    // The pending action is stored only for the length of the modal alert.
    m_confirmAction = pending;
    MNAlert alert;
    alert.style = MNAlert::Style::Warning;
    alert.title = alertTitle(m_confirmAction, m_isPL);
    alert.message = alertMessage(m_confirmAction, m_isPL);
    alert.buttons = {MNText{u"Anuluj", u"Cancel"}.in(m_isPL), MNText{u"Potwierdzam", u"Confirm"}.in(m_isPL)};
    alert.cancelIndex = 0;
    const MNAlertAnswer answer = MNPlatformServices::alerts().ask(window(), alert);
    // The exchange clears the stored action whatever the answer, so a later alert never sees one
    // left over.
    const std::optional<PendingAction> chosen = std::exchange(m_confirmAction, std::nullopt);
    // Only button 1, "Confirm", goes on; Cancel and any other answer change nothing.
    if (answer.button != 1 || !chosen)
        return;
    // A status check the poll started while the alert was open must not swallow
    // the change the user has just confirmed.
    if (chosen->action == u"tunnel_upgrade")
        m_model->performConfirmed({u"tunnel_upgrade"_s}, m_isPL);
    else
        m_model->performConfirmed({chosen->action, chosen->client}, m_isPL);
}
