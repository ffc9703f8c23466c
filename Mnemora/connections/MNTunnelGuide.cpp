/*
 * Builds the ChatGPT tunnel guide as one vertical column: an intro, six step blocks and a privacy
 * note. It then keeps the guide in step with the connections model. The constructor creates every
 * widget once; buildTexts writes all wording for the current language, and refresh decides what is
 * visible and whether the connect button is enabled. Steps 3 and 4 each hold a pair of alternative
 * widgets, and refresh shows one of each pair based on the model's tunnel state. Edits to the two
 * fields and the model's tunnel, busy and location signals all lead back to refresh, and the
 * connect action passes the fields to the model's perform call.
 */
#include "connections/MNTunnelGuide.h"

#include "connections/MNConnectionLinks.h"
#include "connections/MNConnectionsModel.h"
#include "connections/MNConnectionsStyle.h"
#include "core/MNText.h"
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


// Adds an empty nested column to the guide and returns it. The guide's layout takes ownership, and
// the zero margins keep the step contents aligned with the intro.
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
    // The row is parented to parent, and the label is handed back through text so buildTexts can
    // set its wording later. The symbol is sized to the subheadline font and top-aligned so it
    // stays beside the first line when the text wraps; the label takes the stretch.
    auto *row = new QWidget(parent);
    row->setObjectName(objectName);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new MNTintedSymbol(symbol, MNFonts::pixelSize(MNFonts::Style::subheadline),
                                         colour, row),
                      0, Qt::AlignTop);
    // The last argument is true only when no colour is given; when a colour is given, the label is
    // tinted to match the symbol instead.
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
    // Only the icon is set here; buildTexts writes the button text.
    QPushButton *link = MNConnectionsStyle::button(parent, objectName, u"arrow.up.right.square"_s);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    // The URL is converted once and captured by value. Because the button is the connection's
    // context, the lambda is dropped together with the button.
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

    // The intro uses medium weight, while step titles get bold through title().
    m_intro = MNLabel::make(this, u"mn-tunnel-guide-intro"_s, MNFonts::Style::subheadline, false);
    QFont medium = m_intro->font();
    medium.setWeight(QFont::Medium);
    m_intro->setFont(medium);
    m_layout->addWidget(m_intro);

    // Steps use 5 pixels between their rows, except step 4, which uses 7.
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
    // Step 3 holds two alternatives: the green installed row, and the choose block with the
    // download link, file button and chosen-file label. refresh shows only one of them.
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
    // A caption that stays hidden until a file has been chosen.
    m_chosenFile = MNLabel::make(m_step3Choose, u"mn-tunnel-chosen-client"_s, MNFonts::Style::caption, true);
    choose->addWidget(m_step3Text);
    choose->addWidget(m_step3Link, 0, Qt::AlignLeft);
    choose->addWidget(m_chooseButton, 0, Qt::AlignLeft);
    choose->addWidget(m_chosenFile);
    three->addWidget(m_step3Choose);

    QVBoxLayout *four = step(m_layout, 7);
    m_step4Title = title(u"mn-tunnel-step4-title"_s);
    four->addWidget(m_step4Title);
    // Step 4 likewise pairs the existing-setup notice with the entry form, and refresh shows one
    // of the two.
    m_step4Existing = new QWidget(this);
    auto *existing = new QVBoxLayout(m_step4Existing);
    existing->setContentsMargins(0, 0, 0, 0);
    existing->setSpacing(7);
    // With no colour given, the shield and its text use the secondary colour.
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
    // Neither field has a visible label; buildTexts copies each placeholder into the field's
    // accessible name.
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
    // A caption that refresh never hides, shown under the step 5 link.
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
    // Every keystroke re-evaluates canConnect, so the connect button follows what is in the
    // fields.
    connect(m_tunnelId, &QLineEdit::textChanged, this, &MNTunnelGuide::refresh);
    connect(m_apiKey, &QLineEdit::textChanged, this, &MNTunnelGuide::refresh);
    // The model signals are queued, so refresh runs from the event loop after the emitting model
    // code has returned, not in the middle of it.
    for (auto signal : {&MNConnectionsModel::tunnelChanged, &MNConnectionsModel::busyChanged,
                        &MNConnectionsModel::appLocationOKChanged})
        connect(&m_model, signal, this, &MNTunnelGuide::refresh, Qt::QueuedConnection);

    // Texts come first, then refresh, which sets visibility, the chosen-file text and the button's
    // enabled state.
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

// A repeated language is ignored. refresh has to follow buildTexts because refresh, not
// buildTexts, writes the "Selected: " prefix of the chosen file.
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
    m_intro->setText(MNText{u"Wystarczy przejść przez poniższe kroki. Nie trzeba wpisywać komend w terminalu.",
                            u"Follow the steps below. No terminal commands are needed."}.in(pl));
    m_step1Title->setText(MNText{u"1. Przygotuj konto OpenAI", u"1. Prepare your OpenAI account"}.in(pl));
    m_step1Text->setText(MNText{u"Otwórz panel OpenAI, zaloguj się, utwórz prywatny tunel i przypisz do niego swój obszar roboczy ChatGPT. Skopiuj jego identyfikator zaczynający się od tunnel_.",
                                u"Open OpenAI Platform, sign in, create a private tunnel, and associate your ChatGPT workspace. Copy its ID beginning with tunnel_."}.in(pl));
    m_step1Link->setText(MNText{u"Otwórz panel tuneli OpenAI", u"Open OpenAI tunnel settings"}.in(pl));
    m_step2Title->setText(MNText{u"2. Utwórz klucz do połączenia", u"2. Create a connection key"}.in(pl));
    m_step2Text->setText(MNText{u"W OpenAI Platform otwórz API Keys, wybierz nowy klucz z ograniczeniami (Restricted) i nadaj wyłącznie uprawnienia Tunnels: Read oraz Use. Skopiuj klucz. NIE wybieraj klucza administratora.",
                                u"In OpenAI Platform, open API Keys, create a Restricted key with only Tunnels Read and Use. Copy the key. Do NOT use an admin key."}.in(pl));
    m_step2Link->setText(MNText{u"Otwórz klucze API", u"Open API keys"}.in(pl));
    m_step3Title->setText(MNText{u"3. Pobierz klienta tunelu dla Linuksa", u"3. Get the tunnel client for Linux"}.in(pl));
    m_step3InstalledText->setText(MNText{u"Klient tunelu jest już zainstalowany.",
                                         u"The tunnel client is already installed."}.in(pl));
    m_step3Text->setText(MNText{u"Na stronie OpenAI pobierz wersję dla Linuksa, rozpakuj archiwum, a następnie wskaż plik o nazwie tunnel-client. Mnemora skopiuje go do prywatnego folderu i przygotuje połączenie.",
                                u"Download the Linux release from OpenAI, extract the archive, and choose the tunnel-client file. Mnemora will copy it to a private folder and prepare the connection."}.in(pl));
    m_step3Link->setText(MNText{u"Pobierz oficjalny tunnel-client", u"Get official tunnel-client"}.in(pl));
    m_chooseButton->setText(MNText{u"Wybierz pobrany plik…", u"Choose downloaded file…"}.in(pl));
    m_step4Title->setText(MNText{u"4. Połącz tunel z Mnemora", u"4. Connect the tunnel to Mnemora"}.in(pl));
    m_existingText->setText(MNText{u"Konfiguracja tunelu na tym komputerze już istnieje — niczego nie nadpisujemy.",
                                   u"This computer already has a tunnel configuration; it will not be overwritten."}.in(pl));
    m_savedHint->setText(MNText{u"Konfiguracja zapisana. Włącz automatyczne uruchamianie tunelu przyciskiem powyżej, aby działał po ponownym włączeniu komputera.",
                                u"Configuration saved. Enable automatic tunnel startup using the button above."}.in(pl));
    m_pasteNote->setText(MNText{u"Wklej tutaj dwie skopiowane wartości. Klucz API zostanie zapisany tylko na tym komputerze w pliku dostępnym wyłącznie dla Twojego konta. Nie trafia do raportu ani do parametrów procesu.",
                                u"Paste the two values. The API key stays in a private file on this computer, never in reports or process arguments."}.in(pl));
    m_tunnelId->setPlaceholderText(MNText{u"ID tunelu: tunnel_…", u"Tunnel ID: tunnel_…"}.in(pl));
    // The accessible name is copied from the placeholder, so it must be set after
    // setPlaceholderText.
    m_tunnelId->setAccessibleName(m_tunnelId->placeholderText());
    m_apiKey->setPlaceholderText(MNText{u"Ograniczony klucz API: sk-…", u"Restricted API key: sk-…"}.in(pl));
    m_apiKey->setAccessibleName(m_apiKey->placeholderText());
    m_connect->setText(MNText{u"Przygotuj połączenie na tym komputerze",
                              u"Set up connection on this computer"}.in(pl));
    m_step5Title->setText(MNText{u"5. Dodaj połączenie w ChatGPT", u"5. Add the connection in ChatGPT"}.in(pl));
    m_step5Text->setText(MNText{u"Gdy tunel jest zielony, otwórz ChatGPT w przeglądarce: Plugins → + → Add custom MCP server. Nadaj nazwę, wybierz Connection: Tunnel, wskaż utworzony tunel, zaakceptuj ostrzeżenie bezpieczeństwa i zapisz.",
                                u"When the tunnel is green, open ChatGPT in the browser: Plugins → + → Add custom MCP server. Give it a name, select Connection: Tunnel, choose your tunnel, review the security warning and save."}.in(pl));
    m_step5Link->setText(MNText{u"Otwórz połączenia ChatGPT", u"Open ChatGPT Plugins"}.in(pl));
    m_missingTunnelHint->setText(MNText{u"Jeżeli tunel jest niewidoczny, sprawdź, czy został przypisany do właściwego obszaru roboczego ChatGPT i czy konto ma wymagane uprawnienia.",
                                        u"If the tunnel is missing, check its ChatGPT workspace association and permissions."}.in(pl));
    m_step6Title->setText(MNText{u"6. Sprawdź, czy naprawdę działa", u"6. Verify it really works"}.in(pl));
    m_step6Text->setText(MNText{u"W nowej rozmowie ChatGPT wybierz dodany plugin i poproś: „Wywołaj get_sync_status w Mnemora. Podaj tylko liczby rozmów i węzłów”.",
                                u"In a new ChatGPT conversation, select the plugin and ask: Call get_sync_status in Mnemora and give only conversation and node counts."}.in(pl));
    m_copy->setText(MNText{u"Kopiuj tekst testu", u"Copy test message"}.in(pl));
    m_privacy->setText(MNText{u"Prywatność: nigdy nie przesyłaj klucza API na czat. Mnemora przechowuje archiwum lokalnie, ale fragmenty historii odczytane przez asystenta w chmurze mogą zostać wysłane do jego dostawcy.",
                              u"Privacy: never share API keys in chat. The archive stays local, but excerpts requested by a cloud AI assistant may be sent to its provider."}.in(pl));
}

// Copied by step 6's button in the current language. It asks for more than the request quoted in
// step 6's text: it also says not to read chat content.
QString MNTunnelGuide::testPrompt(bool isPL)
{
    return MNText{u"Wywołaj get_sync_status w Mnemora. Podaj tylko liczby rozmów i węzłów — bez odczytywania treści rozmów.",
                  u"Call get_sync_status in Mnemora. Return only conversation and node counts, without reading chat content."}.in(isPL);
}

// Example: idle, location OK, id "tunnel_a", key "sk-b", a tunnel reported without
// client_installed and no file chosen give false; choosing a file makes it true. A missing tunnel
// report together with a chosen file also passes.
bool MNTunnelGuide::canConnect(bool isBusy, bool appLocationOK, const QString &tunnelId,
                               const QString &apiKey, const std::optional<MNTunnelInfo> &tunnel,
                               bool clientChosen)
{
    return !isBusy && appLocationOK && !tunnelId.isEmpty() && !apiKey.isEmpty()
        && ((tunnel && tunnel->client_installed) || clientChosen);
}

void MNTunnelGuide::refresh()
{
    // With no tunnel report, both installed and configured are false, so the choose block and the
    // entry form are shown.
    const std::optional<MNTunnelInfo> &tunnel = m_model.tunnel();
    const bool installed = tunnel && tunnel->client_installed;
    const bool configured = tunnel && tunnel->configured;
    m_step3Installed->setVisible(installed);
    m_step3Choose->setVisible(!installed);
    // The label sits inside the choose block, so it is hidden anyway whenever the client is
    // installed.
    m_chosenFile->setVisible(m_selectedClient.has_value());
    if (m_selectedClient)
        m_chosenFile->setText(MNText{u"Wybrano: ", u"Selected: "}.in(m_isPL)
                              + QFileInfo(*m_selectedClient).fileName());
    m_step4Existing->setVisible(configured);
    // configured is only true when a tunnel is present, so this dereference always has a value.
    // The hint shows while autostart is not active.
    m_savedHint->setVisible(configured && !tunnel->autostart_active);
    m_step4Form->setVisible(!configured);
    // This is computed even while the form is hidden.
    m_connect->setEnabled(canConnect(m_model.isBusy(), m_model.appLocationOK(), m_tunnelId->text(),
                                     m_apiKey->text(), tunnel, m_selectedClient.has_value()));
}

void MNTunnelGuide::selectTunnelClientExecutable()
{
    MNOpenPanelOptions options;
    options.title = MNText{u"Wybierz rozpakowany plik tunnel-client",
                           u"Choose extracted tunnel-client"}.in(m_isPL);
    // Only the first path is used, and it replaces any earlier choice; the options set only a
    // title here.
    const QStringList chosen = MNPlatformServices::panels().chooseFiles(window(), options);
    if (chosen.isEmpty())
        return;
    m_selectedClient = chosen.first();
    refresh();
}

void MNTunnelGuide::connectTunnel()
{
    // The button state stands in for canConnect here, because this public method can be called
    // without a click.
    if (!m_connect->isEnabled())
        return;
    // When no file has been chosen, an empty path is passed.
    const QByteArray input = MNConnectionsModel::tunnelPrepareInput(
        m_tunnelId->text(), m_apiKey->text(), m_selectedClient.value_or(QString()));
    // The key leaves the page with the request and is held nowhere else.
    m_apiKey->clear();
    // By now, clearing the key has fired textChanged, and refresh has disabled the button until a
    // key is typed again. The tunnel id stays in its field.
    m_model.perform({u"tunnel_prepare"_s}, m_isPL, input);
}

void MNTunnelGuide::copyTestPrompt()
{
    // Puts the test prompt on the clipboard in the current language.
    MNPlatformServices::pasteboard().setText(testPrompt(m_isPL));
}
