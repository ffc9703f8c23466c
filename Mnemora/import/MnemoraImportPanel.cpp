/*
 * Shows the import card's fixed texts, the guide and import buttons, and seven report labels whose
 * text and visibility refresh() works out from the ExportInspection model. The constructor builds
 * the labels once in Row order and calls refresh(). After that, refresh() runs on each changed()
 * signal from the model and on each language switch. Every refresh first hides all rows, then
 * shows only those whose conditions hold, each with a tone from setTone(), so text from an earlier
 * report never stays visible. Clicking import hands the work to the model, whose changes come back
 * through the same signal.
 */
#include "import/MnemoraImportPanel.h"

#include "core/MNText.h"
#include "import/ExportInspection.h"
#include "ui/MNFonts.h"
#include "ui/MNInnerButtonStyle.h"
#include "ui/MNTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

enum class Tone { normal, secondary, accent, red, orange };

void setTone(QLabel *label, Tone tone)
{
    // The palette starts from the parent's palette rather than the label's own. Otherwise a red or
    // accent color set by an earlier refresh would remain on a label that is now normal or
    // secondary.
    QPalette palette = label->parentWidget() ? label->parentWidget()->palette() : label->palette();
    // Secondary labels use the placeholder role. Every other tone draws the window-text role,
    // which the switch below recolors for accent, red and orange.
    label->setForegroundRole(tone == Tone::secondary ? QPalette::PlaceholderText
                                                     : QPalette::WindowText);
    switch (tone) {
    case Tone::accent: palette.setColor(QPalette::WindowText, MNTheme::accent()); break;
    case Tone::red: palette.setColor(QPalette::WindowText, QColor(0xFF, 0x3B, 0x30)); break;
    case Tone::orange: palette.setColor(QPalette::WindowText, QColor(0xFF, 0x95, 0x00)); break;
    case Tone::normal:
    case Tone::secondary: break;
    }
    label->setPalette(palette);
}

qint64 count(const ExportInspection::Counts &map, const QString &key)
{
    // A key missing from the report counts as 0, so absent counters print as 0 instead of failing.
    return map.value(key, 0);
}

} // namespace

MnemoraImportPanel::MnemoraImportPanel(ExportInspection &model, MnemoraLanguage language,
                                       std::function<void()> onOpenGuide, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_language(language)
    , m_onOpenGuide(std::move(onOpenGuide))
    , m_title(new QLabel(this))
    , m_subtitle(new QLabel(this))
    , m_guideButton(new QPushButton(this))
    , m_importButton(new QPushButton(this))
    , m_progress(new QProgressBar(this))
{
    m_guideButton->setObjectName(u"mn-import-panel-guide"_s);
    m_importButton->setObjectName(u"mn-import-panel-import"_s);
    // The import button is marked as the card's primary action.
    MNInnerButtonStyle::setPrimary(m_importButton, true);
    m_title->setFont(MNFonts::style(MNFonts::Style::headline));
    m_subtitle->setFont(MNFonts::style(MNFonts::Style::caption));
    m_subtitle->setWordWrap(true);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    // Indeterminate and small.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(16, 16);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    actions->addWidget(m_guideButton, 0, Qt::AlignVCenter);
    actions->addWidget(m_importButton, 0, Qt::AlignVCenter);
    actions->addWidget(m_progress, 0, Qt::AlignVCenter);
    actions->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(9);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
    layout->addLayout(actions);
    // Labels are appended in Row order from error through explanation, so each label's index in
    // m_rows equals int(Row); row() depends on this. Plain text keeps error and report strings
    // from being read as rich text.
    for (int i = 0; i <= int(Row::explanation); ++i) {
        auto *label = new QLabel(this);
        label->setFont(MNFonts::style(MNFonts::Style::caption));
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        m_rows << label;
        layout->addWidget(label);
    }
    // Extra height stays below the rows instead of spreading them apart.
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    connect(m_guideButton, &QPushButton::clicked, this, [this] {
        // An empty callback is allowed; the guide button then does nothing.
        if (m_onOpenGuide)
            m_onOpenGuide();
    });
    // The top-level window is passed to the model with the request.
    connect(m_importButton, &QPushButton::clicked, this, [this] { m_model.chooseAndImport(window()); });
    connect(&m_model, &ExportInspection::changed, this, [this] { refresh(); });
    refresh();
}

void MnemoraImportPanel::setLanguage(MnemoraLanguage language)
{
    if (m_language == language)
        return;
    m_language = language;
    refresh();
}

QLabel *MnemoraImportPanel::row(Row which) const
{
    return m_rows.at(int(which));
}

void MnemoraImportPanel::showRow(Row which, const QString &text)
{
    row(which)->setText(text);
    row(which)->setVisible(true);
}

void MnemoraImportPanel::refresh()
{
    const bool pl = m_language.isPL();
    m_title->setText(MNText{u"Rozmowy i pamięć AI", u"AI conversations and memory"}.in(pl));
    m_subtitle->setText(
        MNText{u"Importuj rozmowy ChatGPT/Claude/Gemini lub notatki pamięci Claude (.md w ZIP).",
               u"Import ChatGPT/Claude/Gemini conversations or Claude memory notes (Markdown ZIP)."}.in(pl));
    m_guideButton->setText(MNText{u"Jak pobrać eksport?", u"How to get an export?"}.in(pl));
    m_guideButton->setAccessibleDescription(MNText{u"Otwiera przewodnik importu z ChatGPT, Claude i Gemini",
                                                   u"Opens the ChatGPT, Claude and Gemini import guide"}.in(pl));
    m_importButton->setText(MNText{u"Importuj dane AI", u"Import AI data"}.in(pl));
    // The button is disabled while an import runs, so a second import cannot be started from this
    // card.
    m_importButton->setEnabled(!m_model.importRunning());
    m_progress->setVisible(m_model.importRunning());

    // All rows start hidden on each refresh; only the checks below make a row visible again.
    for (QLabel *label : m_rows)
        label->setVisible(false);

    // The error row does not depend on the other rows and can appear alongside any of them.
    if (const auto &error = m_model.importError()) {
        setTone(row(Row::error), Tone::red);
        showRow(Row::error, *error);
    }
    if (m_model.notesImported() >= 1) {
        setTone(row(Row::notes), Tone::accent);
        showRow(Row::notes, MNText{u"Pamięć Claude: dodano %1, zaktualizowano %2. Otwórz zakładkę Wiedza.",
                                   u"Claude memory: added %1, updated %2. Open Knowledge."}.in(pl)
                             .arg(m_model.notesAdded())
                             .arg(m_model.notesUpdated()));
    }
    const ExportInspection::Counts &report = m_model.importReport();
    // A notes import or an empty report ends the refresh here. The conversation rows appear only
    // for a report with no notes imported, so a notes import never shows source counts.
    if (report.isEmpty() || m_model.notesImported() != 0)
        return;

    const ExportInspection::Counts &providers = m_model.providerSummary();
    const ExportInspection::Counts &media = m_model.mediaSummary();
    const qint64 chatgpt = count(providers, u"chatgpt"_s);
    setTone(row(Row::sources), Tone::normal);
    showRow(Row::sources, MNText{u"Źródła: ChatGPT %1 · Claude %2 · Gemini %3",
                                 u"Sources: ChatGPT %1 · Claude %2 · Gemini %3"}.in(pl)
                           .arg(chatgpt)
                           .arg(count(providers, u"claude"_s))
                           .arg(count(providers, u"gemini"_s)));
    setTone(row(Row::totals), Tone::normal);
    showRow(Row::totals,
         MNText{u"Dodano: %1 · Zaktualizowano: %2 · Przywrócono: %3 · Pominięto usunięte: %4",
                u"Added: %1 · Updated: %2 · Restored: %3 · Skipped deleted: %4"}.in(pl)
             .arg(count(report, u"added"_s))
             .arg(count(report, u"updated"_s))
             .arg(count(report, u"restored_deleted"_s))
             .arg(count(report, u"skipped_deleted"_s)));

    const qint64 attachments = count(media, u"attachments"_s);
    // The checks run in order and the first match wins. A zero chatgpt count shows the text-only
    // note even when the media status is partial. Otherwise a partial status shows the orange
    // warning, then a positive attachment count is reported, and the last case is the failure
    // note.
    if (chatgpt == 0) {
        setTone(row(Row::attachmentStatus), Tone::secondary);
        showRow(Row::attachmentStatus,
             MNText{u"Import Claude/Gemini: tylko dostępny tekst. Załączniki i brakujące odpowiedzi nie są odtwarzane.",
                    u"Claude/Gemini import: available text only. Attachments and missing replies are not reconstructed."}.in(pl));
    } else if (m_model.mediaStatus() == u"partial"_s) {
        setTone(row(Row::attachmentStatus), Tone::orange);
        showRow(Row::attachmentStatus, MNText{u"Uwaga: część załączników nie została zindeksowana.",
                                              u"Some attachments could not be indexed."}.in(pl));
    } else if (attachments >= 1) {
        setTone(row(Row::attachmentStatus), Tone::normal);
        showRow(Row::attachmentStatus, MNText{u"Załączniki: %1 powiązań z rozmowami",
                                              u"Attachments: %1 conversation links"}.in(pl)
                                        .arg(attachments));
    } else {
        setTone(row(Row::attachmentStatus), Tone::secondary);
        showRow(Row::attachmentStatus,
             MNText{u"Nie udało się powiązać załączników z rozmowami. Szczegóły poniżej.",
                    u"No attachments could be linked to conversations. See counts below."}.in(pl));
    }

    // The media counts and the explanation concern only the chatgpt archive, so a report without
    // it stops here.
    if (chatgpt < 1)
        return;
    setTone(row(Row::mediaCounts), Tone::secondary);
    showRow(Row::mediaCounts,
         MNText{u"Kandydaci w ZIP: %1 · Pliki DAT: %2 · Dopasowane DAT: %3 · Zapisane pliki: %4 · Pominięte: %5",
                u"ZIP candidates: %1 · DAT files: %2 · Matched DAT: %3 · Stored files: %4 · Skipped: %5"}.in(pl)
             .arg(count(media, u"media_candidates"_s))
             .arg(count(media, u"media_dat_members"_s))
             .arg(count(media, u"media_dat_matched"_s))
             .arg(count(media, u"media_files"_s))
             .arg(count(media, u"media_limited"_s)));
    // The explanation is shown only when no attachment was linked, to say why.
    if (attachments != 0)
        return;
    setTone(row(Row::explanation), Tone::secondary);
    // The cause is chosen in order: no candidates, then references present, then files without
    // identifiers. Example: 12 candidates and 0 references give the third message.
    if (count(media, u"media_candidates"_s) == 0) {
        showRow(Row::explanation,
             MNText{u"ZIP nie zawiera osobnych plików w obsługiwanych formatach. Nie da się ich odtworzyć z samych znaczników w rozmowach.",
                    u"The ZIP contains no separate supported files; message markers cannot reconstruct them."}.in(pl));
    } else if (count(media, u"media_references"_s) != 0) {
        showRow(Row::explanation,
             MNText{u"ZIP zawiera pliki i identyfikatory, lecz nie znaleziono jednoznacznych dopasowań. Nie przypisujemy plików do niewłaściwych rozmów.",
                    u"The ZIP contains files and IDs, but no unambiguous matches. Files are not assigned to unrelated conversations."}.in(pl));
    } else {
        showRow(Row::explanation,
             MNText{u"ZIP zawiera pliki, ale nie wykryto identyfikatorów przypisujących je do rozmów.",
                    u"ZIP contains files but no recognized conversation media identifiers."}.in(pl));
    }
}
