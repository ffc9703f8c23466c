#include "connections/MNTunnelGuide.h"

#include "connections/MNConnectionLinks.h"
#include "connections/MNConnectionsModel.h"
#include "connections/MNConnectionsStyle.h"
#include "platform/MNPlatformServices.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

using MNConnectionsText::pick;

QVBoxLayout *step(QVBoxLayout *guide, int spacing)
{
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    guide->addLayout(layout);
    return layout;
}

// A symbol beside a label, both in one colour (none: the secondary colour).
QWidget *symbolRow(QWidget *parent, const QString &objectName, const QString &symbol,
                   std::optional<QColor> colour, QLabel *&text)
{
    auto *row = new QWidget(parent);
    row->setObjectName(objectName);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new MNTintedSymbol(symbol, MNFonts::pixelSize(MNFonts::Style::subheadline),
                                         colour, row),
                      0, Qt::AlignTop);
    text = MNLabel::make(row, objectName + u"-text"_s, MNFonts::Style::subheadline, !colour);
    if (colour)
        MNConnectionsStyle::tint(text, *colour);
    layout->addWidget(text, 1);
    return row;
}

} // namespace

QPushButton *MNTunnelGuide::linkButton(QWidget *parent, const QString &objectName,
                                       QLatin1StringView url)
{
    QPushButton *link = MNConnectionsStyle::button(parent, objectName, u"arrow.up.right.square"_s);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    const QUrl address{QString(url)};
    QObject::connect(link, &QPushButton::clicked, link,
                     [address] { MNPlatformServices::links().open(address); });
    return link;
}

MNTunnelGuide::MNTunnelGuide(MNConnectionsModel &model, bool isPL, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_isPL(isPL)
{
    setObjectName(u"mn-tunnel-guide"_s);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(8, 0, 0, 0);
    m_layout->setSpacing(15);

    m_intro = MNLabel::make(this, u"mn-tunnel-guide-intro"_s, MNFonts::Style::subheadline, false);
    QFont medium = m_intro->font();
    medium.setWeight(QFont::Medium);
    m_intro->setFont(medium);
    m_layout->addWidget(m_intro);

    QVBoxLayout *one = step(m_layout, 5);
    m_step1Title = title(u"mn-tunnel-step1-title"_s);
    m_step1Text = stepText(u"mn-tunnel-step1-text"_s);
    m_step1Link = linkButton(this, u"mn-tunnel-step1-link"_s, MNConnectionLinks::openAITunnels);
    one->addWidget(m_step1Title);
    one->addWidget(m_step1Text);
    one->addWidget(m_step1Link, 0, Qt::AlignLeft);

    QVBoxLayout *two = step(m_layout, 5);
    m_step2Title = title(u"mn-tunnel-step2-title"_s);
    m_step2Text = stepText(u"mn-tunnel-step2-text"_s);
    m_step2Link = linkButton(this, u"mn-tunnel-step2-link"_s, MNConnectionLinks::openAIApiKeys);
    two->addWidget(m_step2Title);
    two->addWidget(m_step2Text);
    two->addWidget(m_step2Link, 0, Qt::AlignLeft);

    QVBoxLayout *three = step(m_layout, 5);
    m_step3Title = title(u"mn-tunnel-step3-title"_s);
    three->addWidget(m_step3Title);
    m_step3Installed = symbolRow(this, u"mn-tunnel-client-installed"_s, u"checkmark.circle.fill"_s,
                                 MNConnectionsStyle::green(), m_step3InstalledText);
    three->addWidget(m_step3Installed);
    m_step3Choose = new QWidget(this);
    auto *choose = new QVBoxLayout(m_step3Choose);
    choose->setContentsMargins(0, 0, 0, 0);
    choose->setSpacing(5);
    m_step3Text = MNLabel::make(m_step3Choose, u"mn-tunnel-step3-text"_s, MNFonts::Style::subheadline, false);
    m_step3Link = linkButton(m_step3Choose, u"mn-tunnel-step3-link"_s, MNConnectionLinks::openAITunnels);
    m_chooseButton = MNConnectionsStyle::button(m_step3Choose, u"mn-tunnel-choose-client"_s, u"folder"_s);
    m_chosenFile = MNLabel::make(m_step3Choose, u"mn-tunnel-chosen-client"_s, MNFonts::Style::caption, true);
    choose->addWidget(m_step3Text);
    choose->addWidget(m_step3Link, 0, Qt::AlignLeft);
    choose->addWidget(m_chooseButton, 0, Qt::AlignLeft);
    choose->addWidget(m_chosenFile);
    three->addWidget(m_step3Choose);

    QVBoxLayout *four = step(m_layout, 7);
    m_step4Title = title(u"mn-tunnel-step4-title"_s);
    four->addWidget(m_step4Title);
    m_step4Existing = new QWidget(this);
    auto *existing = new QVBoxLayout(m_step4Existing);
    existing->setContentsMargins(0, 0, 0, 0);
    existing->setSpacing(7);
    existing->addWidget(symbolRow(m_step4Existing, u"mn-tunnel-existing-setup"_s,
                                  u"checkmark.shield"_s, std::nullopt, m_existingText));
    m_savedHint = MNLabel::make(m_step4Existing, u"mn-tunnel-saved-hint"_s, MNFonts::Style::caption, false);
    existing->addWidget(m_savedHint);
    four->addWidget(m_step4Existing);
    m_step4Form = new QWidget(this);
    auto *form = new QVBoxLayout(m_step4Form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(7);
    m_pasteNote = MNLabel::make(m_step4Form, u"mn-tunnel-paste-note"_s, MNFonts::Style::caption, false);
    m_tunnelId = new QLineEdit(m_step4Form);
    m_tunnelId->setObjectName(u"tunnel-new-id"_s);
    m_apiKey = new QLineEdit(m_step4Form);
    m_apiKey->setObjectName(u"tunnel-new-secret"_s);
    m_apiKey->setEchoMode(QLineEdit::Password);
    // The key is typed or pasted, never offered back by input methods.
    m_apiKey->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_connect = MNConnectionsStyle::button(m_step4Form, u"mn-tunnel-connect"_s, u"lock.shield"_s);
    form->addWidget(m_pasteNote);
    form->addWidget(m_tunnelId);
    form->addWidget(m_apiKey);
    form->addWidget(m_connect, 0, Qt::AlignLeft);
    four->addWidget(m_step4Form);

    QVBoxLayout *five = step(m_layout, 5);
    m_step5Title = title(u"mn-tunnel-step5-title"_s);
    m_step5Text = stepText(u"mn-tunnel-step5-text"_s);
    m_step5Link = linkButton(this, u"mn-tunnel-step5-link"_s, MNConnectionLinks::chatGPTConnectors);
    m_missingTunnelHint = MNLabel::make(this, u"mn-tunnel-missing-hint"_s, MNFonts::Style::caption, true);
    five->addWidget(m_step5Title);
    five->addWidget(m_step5Text);
    five->addWidget(m_step5Link, 0, Qt::AlignLeft);
    five->addWidget(m_missingTunnelHint);

    QVBoxLayout *six = step(m_layout, 5);
    m_step6Title = title(u"mn-tunnel-step6-title"_s);
    m_step6Text = stepText(u"mn-tunnel-step6-text"_s);
    m_copy = MNConnectionsStyle::button(this, u"mn-tunnel-copy-prompt"_s, u"doc.on.doc"_s);
    six->addWidget(m_step6Title);
    six->addWidget(m_step6Text);
    six->addWidget(m_copy, 0, Qt::AlignLeft);

    m_privacy = MNLabel::make(this, u"mn-tunnel-privacy"_s, MNFonts::Style::caption, true);
    m_layout->addWidget(m_privacy);

    connect(m_chooseButton, &QPushButton::clicked, this, &MNTunnelGuide::selectTunnelClientExecutable);
    connect(m_connect, &QPushButton::clicked, this, &MNTunnelGuide::connectTunnel);
    connect(m_copy, &QPushButton::clicked, this, &MNTunnelGuide::copyTestPrompt);
    connect(m_tunnelId, &QLineEdit::textChanged, this, &MNTunnelGuide::refresh);
    connect(m_apiKey, &QLineEdit::textChanged, this, &MNTunnelGuide::refresh);
    for (auto signal : {&MNConnectionsModel::tunnelChanged, &MNConnectionsModel::busyChanged,
                        &MNConnectionsModel::appLocationOKChanged})
        connect(&m_model, signal, this, &MNTunnelGuide::refresh, Qt::QueuedConnection);

    buildTexts();
    refresh();
}

QLabel *MNTunnelGuide::title(const QString &objectName)
{
    QLabel *label = MNLabel::make(this, objectName, MNFonts::Style::subheadline, false);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

QLabel *MNTunnelGuide::stepText(const QString &objectName)
{
    return MNLabel::make(this, objectName, MNFonts::Style::subheadline, false);
}

void MNTunnelGuide::setIsPL(bool isPL)
{
    if (m_isPL == isPL)
        return;
    m_isPL = isPL;
    buildTexts();
    refresh();
}

// Texts that named the Mac or macOS name this computer or Linux instead.
void MNTunnelGuide::buildTexts()
{
    const bool pl = m_isPL;
    m_intro->setText(pick(pl, u"Wystarczy przejść przez poniższe kroki. Nie trzeba wpisywać komend w terminalu."_s,
                          u"Follow the steps below. No terminal commands are needed."_s));
    m_step1Title->setText(pick(pl, u"1. Przygotuj konto OpenAI"_s, u"1. Prepare your OpenAI account"_s));
    m_step1Text->setText(pick(pl, u"Otwórz panel OpenAI, zaloguj się, utwórz prywatny tunel i przypisz do niego swój obszar roboczy ChatGPT. Skopiuj jego identyfikator zaczynający się od tunnel_."_s,
                              u"Open OpenAI Platform, sign in, create a private tunnel, and associate your ChatGPT workspace. Copy its ID beginning with tunnel_."_s));
    m_step1Link->setText(pick(pl, u"Otwórz panel tuneli OpenAI"_s, u"Open OpenAI tunnel settings"_s));
    m_step2Title->setText(pick(pl, u"2. Utwórz klucz do połączenia"_s, u"2. Create a connection key"_s));
    m_step2Text->setText(pick(pl, u"W OpenAI Platform otwórz API Keys, wybierz nowy klucz z ograniczeniami (Restricted) i nadaj wyłącznie uprawnienia Tunnels: Read oraz Use. Skopiuj klucz. NIE wybieraj klucza administratora."_s,
                              u"In OpenAI Platform, open API Keys, create a Restricted key with only Tunnels Read and Use. Copy the key. Do NOT use an admin key."_s));
    m_step2Link->setText(pick(pl, u"Otwórz klucze API"_s, u"Open API keys"_s));
    m_step3Title->setText(pick(pl, u"3. Pobierz klienta tunelu dla Linuksa"_s, u"3. Get the tunnel client for Linux"_s));
    m_step3InstalledText->setText(pick(pl, u"Klient tunelu jest już zainstalowany."_s,
                                       u"The tunnel client is already installed."_s));
    m_step3Text->setText(pick(pl, u"Na stronie OpenAI pobierz wersję dla Linuksa, rozpakuj archiwum, a następnie wskaż plik o nazwie tunnel-client. Mnemora skopiuje go do prywatnego folderu i przygotuje połączenie."_s,
                              u"Download the Linux release from OpenAI, extract the archive, and choose the tunnel-client file. Mnemora will copy it to a private folder and prepare the connection."_s));
    m_step3Link->setText(pick(pl, u"Pobierz oficjalny tunnel-client"_s, u"Get official tunnel-client"_s));
    m_chooseButton->setText(pick(pl, u"Wybierz pobrany plik…"_s, u"Choose downloaded file…"_s));
    m_step4Title->setText(pick(pl, u"4. Połącz tunel z Mnemora"_s, u"4. Connect the tunnel to Mnemora"_s));
    m_existingText->setText(pick(pl, u"Konfiguracja tunelu na tym komputerze już istnieje — niczego nie nadpisujemy."_s,
                                 u"This computer already has a tunnel configuration; it will not be overwritten."_s));
    m_savedHint->setText(pick(pl, u"Konfiguracja zapisana. Włącz automatyczne uruchamianie tunelu przyciskiem powyżej, aby działał po ponownym włączeniu komputera."_s,
                              u"Configuration saved. Enable automatic tunnel startup using the button above."_s));
    m_pasteNote->setText(pick(pl, u"Wklej tutaj dwie skopiowane wartości. Klucz API zostanie zapisany tylko na tym komputerze w pliku dostępnym wyłącznie dla Twojego konta. Nie trafia do raportu ani do parametrów procesu."_s,
                              u"Paste the two values. The API key stays in a private file on this computer, never in reports or process arguments."_s));
    m_tunnelId->setPlaceholderText(pick(pl, u"ID tunelu: tunnel_…"_s, u"Tunnel ID: tunnel_…"_s));
    m_tunnelId->setAccessibleName(m_tunnelId->placeholderText());
    m_apiKey->setPlaceholderText(pick(pl, u"Ograniczony klucz API: sk-…"_s, u"Restricted API key: sk-…"_s));
    m_apiKey->setAccessibleName(m_apiKey->placeholderText());
    m_connect->setText(pick(pl, u"Przygotuj połączenie na tym komputerze"_s,
                            u"Set up connection on this computer"_s));
    m_step5Title->setText(pick(pl, u"5. Dodaj połączenie w ChatGPT"_s, u"5. Add the connection in ChatGPT"_s));
    m_step5Text->setText(pick(pl, u"Gdy tunel jest zielony, otwórz ChatGPT w przeglądarce: Plugins → + → Add custom MCP server. Nadaj nazwę, wybierz Connection: Tunnel, wskaż utworzony tunel, zaakceptuj ostrzeżenie bezpieczeństwa i zapisz."_s,
                              u"When the tunnel is green, open ChatGPT in the browser: Plugins → + → Add custom MCP server. Give it a name, select Connection: Tunnel, choose your tunnel, review the security warning and save."_s));
    m_step5Link->setText(pick(pl, u"Otwórz połączenia ChatGPT"_s, u"Open ChatGPT Plugins"_s));
    m_missingTunnelHint->setText(pick(pl, u"Jeżeli tunel jest niewidoczny, sprawdź, czy został przypisany do właściwego obszaru roboczego ChatGPT i czy konto ma wymagane uprawnienia."_s,
                                      u"If the tunnel is missing, check its ChatGPT workspace association and permissions."_s));
    m_step6Title->setText(pick(pl, u"6. Sprawdź, czy naprawdę działa"_s, u"6. Verify it really works"_s));
    m_step6Text->setText(pick(pl, u"W nowej rozmowie ChatGPT wybierz dodany plugin i poproś: „Wywołaj get_sync_status w Mnemora. Podaj tylko liczby rozmów i węzłów”."_s,
                              u"In a new ChatGPT conversation, select the plugin and ask: Call get_sync_status in Mnemora and give only conversation and node counts."_s));
    m_copy->setText(pick(pl, u"Kopiuj tekst testu"_s, u"Copy test message"_s));
    m_privacy->setText(pick(pl, u"Prywatność: nigdy nie przesyłaj klucza API na czat. Mnemora przechowuje archiwum lokalnie, ale fragmenty historii odczytane przez asystenta w chmurze mogą zostać wysłane do jego dostawcy."_s,
                            u"Privacy: never share API keys in chat. The archive stays local, but excerpts requested by a cloud AI assistant may be sent to its provider."_s));
}

QString MNTunnelGuide::testPrompt(bool isPL)
{
    return pick(isPL, u"Wywołaj get_sync_status w Mnemora. Podaj tylko liczby rozmów i węzłów — bez odczytywania treści rozmów."_s,
                u"Call get_sync_status in Mnemora. Return only conversation and node counts, without reading chat content."_s);
}

bool MNTunnelGuide::canConnect(bool isBusy, bool appLocationOK, const QString &tunnelId,
                               const QString &apiKey, const std::optional<MNTunnelInfo> &tunnel,
                               bool clientChosen)
{
    return !isBusy && appLocationOK && !tunnelId.isEmpty() && !apiKey.isEmpty()
        && ((tunnel && tunnel->client_installed) || clientChosen);
}

void MNTunnelGuide::refresh()
{
    const std::optional<MNTunnelInfo> &tunnel = m_model.tunnel();
    const bool installed = tunnel && tunnel->client_installed;
    const bool configured = tunnel && tunnel->configured;
    m_step3Installed->setVisible(installed);
    m_step3Choose->setVisible(!installed);
    m_chosenFile->setVisible(m_selectedClient.has_value());
    if (m_selectedClient)
        m_chosenFile->setText(pick(m_isPL, u"Wybrano: "_s, u"Selected: "_s)
                              + QFileInfo(*m_selectedClient).fileName());
    m_step4Existing->setVisible(configured);
    m_savedHint->setVisible(configured && !tunnel->autostart_active);
    m_step4Form->setVisible(!configured);
    m_connect->setEnabled(canConnect(m_model.isBusy(), m_model.appLocationOK(), m_tunnelId->text(),
                                     m_apiKey->text(), tunnel, m_selectedClient.has_value()));
}

void MNTunnelGuide::selectTunnelClientExecutable()
{
    MNOpenPanelOptions options;
    options.title = pick(m_isPL, u"Wybierz rozpakowany plik tunnel-client"_s,
                         u"Choose extracted tunnel-client"_s);
    const QStringList chosen = MNPlatformServices::panels().chooseFiles(window(), options);
    if (chosen.isEmpty())
        return;
    m_selectedClient = chosen.first();
    refresh();
}

void MNTunnelGuide::connectTunnel()
{
    if (!m_connect->isEnabled())
        return;
    const QByteArray input = MNConnectionsModel::tunnelPrepareInput(
        m_tunnelId->text(), m_apiKey->text(), m_selectedClient.value_or(QString()));
    // The key leaves the page with the request and is held nowhere else.
    m_apiKey->clear();
    m_model.perform({u"tunnel_prepare"_s}, m_isPL, input);
}

void MNTunnelGuide::copyTestPrompt()
{
    MNPlatformServices::pasteboard().setText(testPrompt(m_isPL));
}
