/*
 * Builds the ChatGPT tunnel panel and keeps it current: a status block, a migration result line,
 * check and link buttons, and a collapsible first-connection guide. The constructor creates every
 * widget, wires the buttons to model actions, and subscribes refresh to four model change signals.
 * buildTexts fills every caption for the current language. refresh then shows, hides, colours and
 * enables widgets from the model's tunnel info, busy flag, app-location flag and migration
 * message. The static helpers choose the status wording and the actions on offer, so they can be
 * checked without a widget.
 */
#include "connections/MNTunnelSection.h"

#include "connections/MNConnectionLinks.h"
#include "connections/MNConnectionsModel.h"
#include "connections/MNConnectionsStyle.h"
#include "connections/MNTunnelGuide.h"
#include "connections/MNTunnelStatusPoll.h"
#include "core/MNText.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {


// Process-wide override for programFileName. It starts empty, and an empty value means the running
// executable's real file name is used.
QString &programNameOverride()
{
    static QString name;
    return name;
}

// The installed program's file name, where the original looked for its
// application bundle's name.
constexpr QLatin1StringView installedProgramName{"mnemora"};

// Length in milliseconds of the guide's unfold animation in setGuideExpanded.
constexpr int guideAnimationMs = 180;

} // namespace

MNTunnelSection::MNTunnelSection(MNConnectionsModel &model, bool isPL,
                                 std::function<void()> onMigrate, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_isPL(isPL)
    , m_onMigrate(std::move(onMigrate))
    , m_poll(new MNTunnelStatusPoll(model, isPL, this))
{
    setObjectName(u"mn-chatgpt-tunnel"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_title = MNConnectionsStyle::heading(this, u"mn-tunnel-title"_s);
    m_description = MNLabel::makeBody(this, u"mn-tunnel-description"_s, true);
    layout->addWidget(m_title);
    layout->addWidget(m_description);

    m_status = new QWidget(this);
    m_status->setObjectName(u"mn-tunnel-status"_s);
    auto *status = new QVBoxLayout(m_status);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(10);
    auto *row = new QHBoxLayout;
    row->setSpacing(7);
    // The initial symbol and colour are placeholders. refresh replaces them from the tunnel state
    // on its first run at the end of this constructor.
    m_statusSymbol = new MNTintedSymbol(u"info.circle"_s, 14, MNConnectionsStyle::orange(), m_status);
    m_statusSymbol->setObjectName(u"mn-tunnel-status-symbol"_s);
    m_statusText = MNLabel::makeBody(m_status, u"mn-tunnel-status-text"_s, true);
    row->addWidget(m_statusSymbol, 0, Qt::AlignVCenter);
    row->addWidget(m_statusText, 1, Qt::AlignVCenter);
    status->addLayout(row);
    // refresh decides what shows here: each note appears only for its matching state, and the
    // migrate button and its explanation appear only when offersMigration holds.
    m_startingNote = MNLabel::make(m_status, u"mn-tunnel-starting-note"_s, MNFonts::Style::caption, true);
    m_setupNote = MNLabel::make(m_status, u"mn-tunnel-setup-note"_s, MNFonts::Style::caption, true);
    m_disclaimer = MNLabel::make(m_status, u"mn-tunnel-disclaimer"_s, MNFonts::Style::caption, true);
    m_migrate = MNConnectionsStyle::button(m_status, u"mn-tunnel-migrate"_s,
                                           u"arrow.triangle.2.circlepath"_s);
    m_migrationExplanation = MNLabel::make(m_status, u"mn-tunnel-migration-explanation"_s,
                                           MNFonts::Style::caption, true);
    m_autostart = MNConnectionsStyle::button(m_status, u"mn-tunnel-autostart"_s, u"power"_s);
    status->addWidget(m_startingNote);
    status->addWidget(m_setupNote);
    status->addWidget(m_disclaimer);
    status->addWidget(m_migrate, 0, Qt::AlignLeft);
    status->addWidget(m_migrationExplanation);
    status->addWidget(m_autostart, 0, Qt::AlignLeft);
    layout->addWidget(m_status);

    // The migration result row sits outside m_status, so a migration message stays visible even
    // when no tunnel status is known.
    m_migrationResult = new QWidget(this);
    auto *result = new QHBoxLayout(m_migrationResult);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(6);
    m_migrationSymbol = new MNTintedSymbol(u"checkmark.circle"_s,
                                           MNFonts::pixelSize(MNFonts::Style::subheadline),
                                           MNConnectionsStyle::green(), m_migrationResult);
    m_migrationText = MNLabel::make(m_migrationResult, u"chatgpt-tunnel-migration-result"_s,
                                    MNFonts::Style::subheadline, false);
    // The migration message can be selected with the mouse or keyboard, for example to copy an
    // error text.
    m_migrationText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    result->addWidget(m_migrationSymbol, 0, Qt::AlignTop);
    result->addWidget(m_migrationText, 1);
    layout->addWidget(m_migrationResult);

    auto *checkRow = new QHBoxLayout;
    checkRow->setSpacing(12);
    m_check = MNConnectionsStyle::button(this, u"mn-tunnel-check"_s, u"arrow.clockwise"_s);
    m_setupLink = MNTunnelGuide::linkButton(this, u"mn-tunnel-setup-link"_s, MNConnectionLinks::openAITunnels);
    checkRow->addWidget(m_check, 0, Qt::AlignVCenter);
    checkRow->addWidget(m_setupLink, 0, Qt::AlignVCenter);
    checkRow->addStretch(1);
    layout->addLayout(checkRow);
    m_connectorsLink = MNTunnelGuide::linkButton(this, u"mn-tunnel-connectors-link"_s,
                                                 MNConnectionLinks::chatGPTConnectors);
    layout->addWidget(m_connectorsLink, 0, Qt::AlignLeft);

    m_toggle = MNConnectionsStyle::button(this, u"chatgpt-first-connection-toggle"_s, u"chevron.right"_s);
    m_toggle->setFlat(true);
    m_toggle->setMinimumHeight(40);
    m_toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_toggle->setStyleSheet(u"text-align: left;"_s);
    QFont medium = m_toggle->font();
    medium.setWeight(QFont::Medium);
    m_toggle->setFont(medium);
    layout->addWidget(m_toggle);

    // The guide starts hidden to match m_guideExpanded being false. setGuideExpanded changes both
    // together.
    m_guide = new MNTunnelGuide(model, isPL, this);
    m_guide->setVisible(false);
    layout->addWidget(m_guide);

    // The section only forwards the request. An empty callback makes the button do nothing.
    connect(m_migrate, &QPushButton::clicked, this, [this] {
        if (m_onMigrate)
            m_onMigrate();
    });
    // Both actions go through the model with the current language, and their results come back
    // through the model signals connected below.
    connect(m_autostart, &QPushButton::clicked, this,
            [this] { m_model.perform({u"tunnel_install"_s}, m_isPL); });
    connect(m_check, &QPushButton::clicked, this,
            [this] { m_model.perform({u"tunnel_status"_s}, m_isPL); });
    connect(m_toggle, &QPushButton::clicked, this, [this] { setGuideExpanded(!m_guideExpanded); });
    // Any of these four model changes reruns refresh. The queued connection runs it later from the
    // event loop, not inside the emitting call, and each change in a row queues its own refresh.
    for (auto signal : {&MNConnectionsModel::tunnelChanged, &MNConnectionsModel::busyChanged,
                        &MNConnectionsModel::appLocationOKChanged,
                        &MNConnectionsModel::tunnelMigrationMessageChanged})
        connect(&m_model, signal, this, &MNTunnelSection::refresh, Qt::QueuedConnection);

    // buildTexts must run after every widget above exists, because it writes to all of them and
    // calls refreshToggle. refresh then sets the initial visibility and enabled states.
    buildTexts();
    refresh();
}

QString MNTunnelSection::programFileName()
{
    // A name set through setProgramFileNameForTests wins. Otherwise the name comes from the
    // executable path, so a path ending in /bin/mnemora gives "mnemora".
    if (!programNameOverride().isEmpty())
        return programNameOverride();
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

void MNTunnelSection::setProgramFileNameForTests(const QString &name)
{
    programNameOverride() = name;
}

QString MNTunnelSection::statusText(const MNTunnelInfo &tunnel, bool isPL)
{
    // States are compared in order. Anything unmatched, including "tunnel_setup_needed" or an
    // unknown value, gets the account-setup wording.
    const QString &state = tunnel.state;
    if (state == u"tunnel_ready")
        return MNText{u"Tunel aktywny i gotowy na tym komputerze",
                      u"Tunnel active and ready on this computer"}.in(isPL);
    if (state == u"tunnel_ready_other_install")
        return MNText{u"Tunel działa, lecz korzysta z innej wersji Mnemora — nie zmieniono go",
                      u"Tunnel works but points to a different Mnemora version — unchanged"}.in(isPL);
    if (state == u"tunnel_starting_or_unavailable")
        return MNText{u"Usługa uruchomiona, ale tunel nie jest jeszcze gotowy",
                      u"Service running, but tunnel not ready"}.in(isPL);
    if (state == u"tunnel_autostart_needed")
        return MNText{u"Tunel skonfigurowany — włącz autostart",
                      u"Tunnel configured — enable autostart"}.in(isPL);
    if (state == u"tunnel_autostart_stopped")
        return MNText{u"Autostart włączony, ale tunel nie działa",
                      u"Autostart is on, but the tunnel is not running"}.in(isPL);
    return MNText{u"Tunel wymaga konfiguracji na koncie OpenAI",
                  u"Tunnel requires OpenAI account setup"}.in(isPL);
}

bool MNTunnelSection::offersMigration(const MNTunnelInfo &tunnel, const QString &programFileName)
{
    // Both conditions must hold: a state of "tunnel_ready_other_install" with a program file named
    // "mnemora-copy" offers no migration.
    return tunnel.state == u"tunnel_ready_other_install" && programFileName == installedProgramName;
}

bool MNTunnelSection::offersAutostart(const MNTunnelInfo &tunnel)
{
    // Example: configured, client installed, autostart installed but not active (state
    // "tunnel_autostart_stopped") still offers the button, and autostartButtonText labels it as
    // starting the tunnel. An active autostart hides the button whatever the state.
    return tunnel.configured && tunnel.client_installed && !tunnel.autostart_active;
}

// With the start after login installed but nothing running, the same action
// starts the tunnel again; the button says so rather than offering to enable
// what is enabled.
QString MNTunnelSection::autostartButtonText(const MNTunnelInfo &tunnel, bool isPL)
{
    if (tunnel.state == u"tunnel_autostart_stopped")
        return MNText{u"Uruchom tunel", u"Start tunnel"}.in(isPL);
    return MNText{u"Włącz automatyczne uruchamianie", u"Enable automatic startup"}.in(isPL);
}

void MNTunnelSection::setIsPL(bool isPL)
{
    // A call with the language already in use returns at once, without rebuilding texts.
    if (m_isPL == isPL)
        return;
    m_isPL = isPL;
    // The poll and guide get the new language before the section's own texts and state are redone.
    m_poll->setIsPL(isPL);
    m_guide->setIsPL(isPL);
    buildTexts();
    refresh();
}

void MNTunnelSection::startStatusPoll()
{
    m_poll->start();
}

void MNTunnelSection::setGuideExpanded(bool expanded)
{
    // Equal values return early, so a repeated call neither reruns the animation nor touches the
    // toggle.
    if (m_guideExpanded == expanded)
        return;
    m_guideExpanded = expanded;
    refreshToggle();
    m_guide->setVisible(expanded);
    // Collapsing hides the guide at once with no animation; only expanding animates.
    if (!expanded)
        return;
    // The guide unfolds downwards; it is usable at once.
    auto *unfold = new QPropertyAnimation(m_guide, "maximumHeight", m_guide);
    unfold->setDuration(guideAnimationMs);
    unfold->setEasingCurve(QEasingCurve::InOutQuad);
    unfold->setStartValue(0);
    unfold->setEndValue(m_guide->sizeHint().height());
    // After the animation the height cap is lifted to QWIDGETSIZE_MAX, so the guide can later grow
    // beyond the height measured when it unfolded.
    connect(unfold, &QPropertyAnimation::finished, m_guide,
            [guide = m_guide] { guide->setMaximumHeight(QWIDGETSIZE_MAX); });
    unfold->start(QAbstractAnimation::DeleteWhenStopped);
}

// Texts that named the Mac say "this computer".
void MNTunnelSection::buildTexts()
{
    // Runs at construction and on each language change. It overwrites every caption, including the
    // toggle's accessible name, which copies the toggle's new text.
    const bool pl = m_isPL;
    m_title->setText(MNText{u"ChatGPT — połączenie przez tunel", u"ChatGPT — secure tunnel"}.in(pl));
    m_description->setText(MNText{u"ChatGPT łączy się z lokalnym archiwum przez prywatny tunel OpenAI. Każdy użytkownik potrzebuje własnego autoryzowanego tunelu i połączenia w ChatGPT.",
                                  u"ChatGPT reaches the local archive through a private OpenAI tunnel. Each user needs their own authorized tunnel and ChatGPT connector."}.in(pl));
    m_startingNote->setText(MNText{u"Tunel uruchamia się po zalogowaniu. Status odświeży się automatycznie przez maksymalnie 30 sekund.",
                                   u"The tunnel is starting after login. Status refreshes automatically for up to 30 seconds."}.in(pl));
    m_setupNote->setText(MNText{u"Nie wykryto kompletnej konfiguracji tunelu. Otwórz poniższą instrukcję pierwszego połączenia.",
                                u"No complete tunnel setup was detected. Open the first-time connection guide below."}.in(pl));
    m_disclaimer->setText(MNText{u"Stan lokalnego tunelu nie zastępuje rzeczywistego testu narzędzia w ChatGPT.",
                                 u"Local tunnel readiness does not prove a tool call in ChatGPT."}.in(pl));
    m_migrate->setText(MNText{u"Przepnij tunel na tę aplikację…", u"Move tunnel to this app…"}.in(pl));
    m_migrationExplanation->setText(MNText{u"Wymaga potwierdzenia. Zachowamy kopię profilu i spróbujemy przywrócić poprzednią wersję, jeśli test gotowości się nie powiedzie.",
                                           u"Requires confirmation. The previous profile is backed up, and a rollback is attempted if the new tunnel fails readiness."}.in(pl));
    m_check->setText(MNText{u"Sprawdź tunel", u"Check tunnel"}.in(pl));
    m_setupLink->setText(MNText{u"Konfiguracja OpenAI", u"OpenAI tunnel setup"}.in(pl));
    m_connectorsLink->setText(MNText{u"Połączenia w ChatGPT", u"ChatGPT connectors"}.in(pl));
    m_toggle->setText(MNText{u"Pierwsze połączenie — instrukcja krok po kroku",
                             u"First connection — step-by-step guide"}.in(pl));
    m_toggle->setAccessibleName(m_toggle->text());
    m_toggle->setAccessibleDescription(MNText{u"Otwiera lub zamyka instrukcję pierwszego połączenia.",
                                              u"Opens or closes the first connection guide."}.in(pl));
    // The toggle's accessible value also depends on the language, so it is refreshed together with
    // the texts.
    refreshToggle();
}

void MNTunnelSection::refreshToggle()
{
    // Expanded shows chevron.down and collapsed shows chevron.right. The same name is stored in
    // the mnSymbol property and applied to the button.
    const QString symbol = m_guideExpanded ? u"chevron.down"_s : u"chevron.right"_s;
    m_toggle->setProperty("mnSymbol", symbol);  // what it shows, for tests and tools
    MNConnectionsStyle::setSymbol(m_toggle, symbol);
    m_toggle->setProperty("mnAccessibleValue",
                          m_guideExpanded ? MNText{u"Rozwinięte", u"Expanded"}.in(m_isPL)
                                          : MNText{u"Zwinięte", u"Collapsed"}.in(m_isPL));
}

void MNTunnelSection::refresh()
{
    // The tunnel info is optional. With no known status the whole status block is hidden, and its
    // widgets keep their last values.
    const std::optional<MNTunnelInfo> &tunnel = m_model.tunnel();
    const bool busy = m_model.isBusy();
    const bool locationOK = m_model.appLocationOK();
    m_status->setVisible(tunnel.has_value());
    if (tunnel) {
        // local_ready alone picks green and the filled check mark. Any state without a local
        // answer gets the orange info symbol and placeholder-coloured text.
        const QColor colour = tunnel->local_ready ? MNConnectionsStyle::green()
                                                  : MNConnectionsStyle::orange();
        m_statusSymbol->set(tunnel->local_ready ? u"checkmark.circle.fill"_s : u"info.circle"_s, colour);
        m_statusText->setText(statusText(*tunnel, m_isPL));
        if (tunnel->local_ready)
            MNConnectionsStyle::tint(m_statusText, colour);
        else
            m_statusText->setForegroundRole(QPalette::PlaceholderText);
        // Each note is tied to one state string, so at most one of the two is visible.
        m_startingNote->setVisible(tunnel->state == u"tunnel_starting_or_unavailable");
        m_setupNote->setVisible(tunnel->state == u"tunnel_setup_needed");
        const bool migration = offersMigration(*tunnel, programFileName());
        m_migrate->setVisible(migration);
        m_migrationExplanation->setVisible(migration);
        m_autostart->setVisible(offersAutostart(*tunnel));
        m_autostart->setText(autostartButtonText(*tunnel, m_isPL));
    }
    // Enabled states are set even when the status block is hidden. Migrate and autostart also need
    // the app location to be acceptable, while the status check only needs the model to be idle.
    m_migrate->setEnabled(!busy && locationOK);
    m_autostart->setEnabled(!busy && locationOK);
    m_check->setEnabled(!busy);

    const std::optional<QString> &migration = m_model.tunnelMigrationMessage();
    m_migrationResult->setVisible(migration.has_value());
    if (migration) {
        // The error flag picks red with an x mark, otherwise green with a check mark. The message
        // itself is shown exactly as the model supplies it.
        const bool error = m_model.tunnelMigrationIsError();
        const QColor colour = error ? MNConnectionsStyle::red() : MNConnectionsStyle::green();
        m_migrationSymbol->set(error ? u"xmark.circle"_s : u"checkmark.circle"_s, colour);
        m_migrationText->setText(*migration);
        MNConnectionsStyle::tint(m_migrationText, colour);
    }
}
