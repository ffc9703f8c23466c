/*
 * Builds the guide sheet's widgets and layout once, in the constructor, and wires each button to
 * one step of the ExportInspection model. refresh rewrites every text, visibility and enabled
 * state from the model and the current language. It runs at construction, on every changed signal
 * of the model and on each language change. The sheet therefore always mirrors the model's guide
 * message, its remaining parts and its import error.
 */
#include "import/MnemoraClaudeGuideSheet.h"

#include "core/MNText.h"
#include "import/ExportInspection.h"
#include "ui/MNFonts.h"
#include "ui/MNInnerButtonStyle.h"
#include "ui/MNLabel.h"
#include "ui/MNSymbolView.h"
#include "ui/MNTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Each wrapped label starts empty; refresh fills in its text.
QLabel *wrappedLabel(MNFonts::Style style, bool secondary, QWidget *parent)
{
    return MNLabel::make(parent, QString(), style, secondary);
}

} // namespace

// m_model is held by reference, so the model must outlive the sheet.
MnemoraClaudeGuideSheet::MnemoraClaudeGuideSheet(ExportInspection &model,
                                                 MnemoraLanguage language, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_language(language)
    , m_title(new QLabel(this))
    , m_intro(wrappedLabel(MNFonts::Style::body, true, this))
    , m_message(wrappedLabel(MNFonts::Style::body, false, this))
    , m_download(new QPushButton(this))
    , m_check(new QPushButton(this))
    , m_select(new QPushButton(this))
    , m_hint(wrappedLabel(MNFonts::Style::caption, true, this))
    , m_error(wrappedLabel(MNFonts::Style::callout, false, this))
    , m_close(new QPushButton(this))
{
    // Fixed object names identify these controls independently of their translated texts.
    setObjectName(u"mn-claude-guide"_s);
    m_message->setObjectName(u"mn-claude-guide-message"_s);
    m_download->setObjectName(u"mn-claude-guide-download"_s);
    m_check->setObjectName(u"mn-claude-guide-check"_s);
    m_select->setObjectName(u"mn-claude-guide-select"_s);
    m_error->setObjectName(u"mn-claude-guide-error"_s);
    m_close->setObjectName(u"mn-claude-guide-close"_s);

    QFont titleFont = MNFonts::style(MNFonts::Style::title2);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    // The download step is styled as the primary action.
    MNInnerButtonStyle::setPrimary(m_download, true);
    QPalette red = m_error->palette();
    // The error label's own palette gets a fixed red for WindowText, which colours its text.
    red.setColor(QPalette::WindowText, QColor(0xFF, 0x3B, 0x30));
    m_error->setPalette(red);

    auto *titleRow = new QHBoxLayout;
    // The symbol uses the title style's pixel size so the icon matches the title's height,
    // coloured by the theme's accent.
    titleRow->addWidget(new MNSymbolView(u"arrow.down.doc"_s, MNFonts::pixelSize(MNFonts::Style::title2),
                                         &MNTheme::accent, 1.0, this));
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(m_download);
    buttons->addWidget(m_check);
    buttons->addWidget(m_select);
    buttons->addStretch(1);

    auto *closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(m_close);

    // No outer margins; a uniform 16-pixel spacing separates the rows.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addLayout(titleRow);
    layout->addWidget(m_intro);
    layout->addWidget(m_message);
    layout->addLayout(buttons);
    layout->addWidget(m_hint);
    layout->addWidget(m_error);
    layout->addLayout(closeRow);

    connect(m_download, &QPushButton::clicked, this, [this] { m_model.openNextClaudeDownload(); });
    connect(m_check, &QPushButton::clicked, this, [this] { m_model.resumeClaudeImport(); });
    // The sheet's top-level window is passed to the model along with the request to select the
    // downloaded parts.
    connect(m_select, &QPushButton::clicked, this, [this] { m_model.selectClaudeDownloadedParts(window()); });
    connect(m_close, &QPushButton::clicked, this, [this] { m_model.setClaudeGuidePending(false); });
    // Any model change redraws the whole sheet rather than only the affected control.
    connect(&m_model, &ExportInspection::changed, this, [this] { refresh(); });
    refresh();
}

void MnemoraClaudeGuideSheet::setLanguage(MnemoraLanguage language)
{
    m_language = language;
    refresh();
}

void MnemoraClaudeGuideSheet::refresh()
{
    const bool pl = m_language.isPL();
    m_title->setText(MNText{u"Pobierz rozmowy Claude", u"Download Claude conversations"}.in(pl));
    m_intro->setText(MNText{u"Claude udostępnił listę plików do pobrania. Nie musisz otwierać ani edytować JSON.",
                            u"Claude provided a list of files to download. You do not need to open or edit the JSON file."}.in(pl));
    // The message row is hidden when the model has no message, so no empty row takes up space.
    m_message->setText(m_model.claudeGuideMessage().value_or(QString()));
    m_message->setVisible(m_model.claudeGuideMessage().has_value());
    m_download->setText(MNText{u"1. Pobierz rozmowy", u"1. Download"}.in(pl));
    // Download is disabled once claudePartsRemainingToOpen reaches 0, that is, when no part link
    // is left to open.
    m_download->setEnabled(m_model.claudePartsRemainingToOpen() != 0);
    m_check->setText(MNText{u"2. Sprawdź i importuj", u"2. Check and import"}.in(pl));
    m_select->setText(MNText{u"Wybierz pobrane ZIP", u"Select downloaded ZIPs"}.in(pl));
    m_hint->setText(
        MNText{u"Link otworzy się w zalogowanej przeglądarce. Po pobraniu wróć tutaj. ZIP-ów nie trzeba rozpakowywać. Linki wygasają — wtedy zamów nowy eksport Claude.",
               u"Links open in your signed-in browser. Return here after downloading. Do not unzip the files. Expired links require a new Claude export."}.in(pl));
    // The import error follows the same pattern: empty text and hidden when the model holds none.
    m_error->setText(m_model.importError().value_or(QString()));
    m_error->setVisible(m_model.importError().has_value());
    m_close->setText(MNText{u"Zamknij", u"Close"}.in(pl));
    // The sheet's cancel action. Set after the text, which replaces a button's shortcut.
    m_close->setShortcut(QKeySequence(Qt::Key_Escape));
}
