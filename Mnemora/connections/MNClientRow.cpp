/*
 * Builds one client row of the connections page from a client record and the language flag. Static
 * helpers turn the client's id and state into the title, description and status texts, and the
 * constructor lays these out beside a state symbol. The state picks at most one action name, which
 * sets the button text and is passed with the client id to the Request callback on each click. A
 * Gemini CLI that is not installed gets an installation link instead of a button. setEnabledStates
 * later gates that button, and paintEvent fills a faint rounded background before the frame paints
 * itself.
 */
#include "connections/MNClientRow.h"

#include "connections/MNConnectionLinks.h"
#include "connections/MNConnectionsStyle.h"
#include "core/MNText.h"
#include "platform/MNPlatformServices.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"
#include "ui/MNShapes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;


// Any id other than codex, claude or gemini falls through to "Cursor", so an unrecognised id is
// shown with that title.
QString MNClientRow::title(const QString &clientId)
{
    if (clientId == u"codex")
        return u"OpenAI Codex"_s;
    if (clientId == u"claude")
        return u"Claude"_s;
    if (clientId == u"gemini")
        return u"Gemini (Gemini CLI)"_s;
    return u"Cursor"_s;
}

// Same fallthrough as title(): an unrecognised id gets the Cursor description.
QString MNClientRow::description(const QString &clientId, bool isPL)
{
    if (clientId == u"codex")
        return MNText{u"Połączenie z Codex — nie jest to połączenie z czatem ChatGPT.",
                      u"Connect Codex — this is not a ChatGPT chat connection."}.in(isPL);
    if (clientId == u"claude")
        // "on this computer" where the original named the Mac.
        return MNText{u"Połączenie z aplikacją Claude na tym komputerze (Claude Desktop).",
                      u"Connect the Claude app on this computer (Claude Desktop)."}.in(isPL);
    if (clientId == u"gemini")
        return MNText{u"Połączenie z lokalnym Gemini CLI; nie z aplikacją Gemini w przeglądarce.",
                      u"Connect local Gemini CLI, not the Gemini web app."}.in(isPL);
    return MNText{u"Połączenie z edytorem Cursor.", u"Connect the Cursor editor."}.in(isPL);
}

QString MNClientRow::statusCopy(const MNClientInfo &client, bool isPL)
{
    const QString &state = client.state;
    if (state == u"connected")
        return MNText{u"Połączono", u"Connected"}.in(isPL);
    if (state == u"available")
        return MNText{u"Gotowe do połączenia", u"Ready to connect"}.in(isPL);
    // not_installed is split by client id so that Gemini's status names the CLI rather than an
    // app.
    if (state == u"not_installed") {
        if (client.id == u"gemini")
            return MNText{u"Nie wykryto Gemini CLI", u"Gemini CLI not found"}.in(isPL);
        return MNText{u"Nie znaleziono aplikacji", u"App not installed"}.in(isPL);
    }
    if (state == u"needs_repair")
        return MNText{u"Wymaga naprawy połączenia", u"Connection needs repair"}.in(isPL);
    if (state == u"conflict")
        return MNText{u"Konflikt istniejącej konfiguracji", u"Existing configuration conflict"}.in(isPL);
    // An unrecognised state is shown verbatim after the prefix; for example, state "stale" in
    // English gives "Needs attention: stale".
    return MNText{u"Wymaga sprawdzenia: ", u"Needs attention: "}.in(isPL) + state;
}

MNClientRow::MNClientRow(const MNClientInfo &client, bool isPL, Request request, QWidget *parent)
    : QFrame(parent)
    , m_client(client)
{
    // Each row gets an object name carrying its client id, e.g. "mn-connections-client-codex".
    setObjectName(u"mn-connections-client-"_s + client.id);
    const bool connected = client.state == u"connected";

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(13, 13, 13, 13);
    layout->setSpacing(12);
    // A connected client gets a filled checkmark tinted green; every other state gets a dotted
    // circle with no tint (nullopt).
    auto *symbol = new MNTintedSymbol(connected ? u"checkmark.circle.fill"_s : u"circle.dotted"_s,
                                      MNFonts::pixelSize(MNFonts::Style::title3),
                                      connected ? std::optional(MNConnectionsStyle::green()) : std::nullopt,
                                      this);
    symbol->setObjectName(u"mn-connections-client-symbol"_s);
    layout->addWidget(symbol, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    QLabel *name = MNLabel::make(this, u"mn-connections-client-title"_s, MNFonts::Style::headline, false);
    name->setText(title(client.id));
    QLabel *about = MNLabel::make(this, u"mn-connections-client-description"_s, MNFonts::Style::caption, true);
    about->setText(description(client.id, isPL));
    QLabel *status = MNLabel::make(this, u"mn-connections-client-status"_s, MNFonts::Style::caption2, !connected);
    status->setText(statusCopy(client, isPL));
    if (connected)
        MNConnectionsStyle::tint(status, MNConnectionsStyle::green());
    texts->addWidget(name);
    texts->addWidget(about);
    texts->addWidget(status);
    layout->addLayout(texts, 1);
    layout->addSpacing(8);

    // Only these three states set an action. not_installed, conflict and unrecognised states leave
    // m_actionName empty, so no button is made and actionButton() stays null.
    if (client.state == u"available")
        m_actionName = u"connect"_s;
    else if (client.state == u"needs_repair")
        m_actionName = u"repair"_s;
    else if (client.state == u"connected")
        m_actionName = u"disconnect"_s;

    if (!m_actionName.isEmpty()) {
        m_action = new QPushButton(this);
        m_action->setObjectName(u"mn-connections-client-action"_s);
        // Only the three names set above can reach this point, so anything that is neither connect
        // nor repair is disconnect.
        m_action->setText(m_actionName == u"connect"      ? MNText{u"Połącz", u"Connect"}.in(isPL)
                          : m_actionName == u"repair" ? MNText{u"Napraw", u"Repair"}.in(isPL)
                                                      : MNText{u"Rozłącz", u"Disconnect"}.in(isPL));
        // The lambda reads the row's stored copy of the client and the action name, so a click on
        // a needs_repair Claude row calls request("claude", "repair").
        connect(m_action, &QPushButton::clicked, this,
                [this, request] { request(m_client.id, m_actionName); });
        layout->addWidget(m_action, 0, Qt::AlignVCenter);
    } else if (client.id == u"gemini" && client.state == u"not_installed") {
        QPushButton *link = MNConnectionsStyle::button(this, u"mn-connections-gemini-install"_s,
                                                       u"arrow.up.right.square"_s);
        link->setText(MNText{u"Zainstaluj Gemini CLI", u"Get Gemini CLI"}.in(isPL));
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setAccessibleDescription(MNText{u"Otwiera oficjalną instrukcję instalacji Google.",
                                              u"Opens Google's official installation instructions."}.in(isPL));
        connect(link, &QPushButton::clicked, this, [] {
            MNPlatformServices::links().open(QUrl(QString(MNConnectionLinks::geminiCliInstall)));
        });
        layout->addWidget(link, 0, Qt::AlignVCenter);
    }
}

// For example, with busy false and appLocationOK false, a Disconnect button stays enabled while
// Connect and Repair are disabled; busy true disables all three.
void MNClientRow::setEnabledStates(bool busy, bool appLocationOK)
{
    // Rows without an action button, including link rows and rows whose state offers nothing, have
    // nothing to gate.
    if (!m_action)
        return;
    // Disconnect only waits for a running action; adding or repairing a
    // registration also needs a location where it stays valid.
    m_action->setEnabled(!busy && (m_actionName == u"disconnect" || appLocationOK));
}

void MNClientRow::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::WindowText);
    // The fill reuses the palette's text colour at alpha 10 of 255 with an 11-pixel corner radius,
    // so the faint tint follows whichever palette is active.
    MNShapes::fillRounded(painter, QRectF(rect()), 11, QColor(primary.red(), primary.green(), primary.blue(), 10));
    // The base frame paints after the fill, so its own drawing lands on top of the background.
    QFrame::paintEvent(event);
}
