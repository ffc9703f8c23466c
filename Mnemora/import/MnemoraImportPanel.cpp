#include "import/MnemoraImportPanel.h"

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
    QPalette palette = label->parentWidget() ? label->parentWidget()->palette() : label->palette();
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
        if (m_onOpenGuide)
            m_onOpenGuide();
    });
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
    auto t = [pl](const QString &polish, const QString &english) { return pl ? polish : english; };
    m_title->setText(t(u"Rozmowy i pamięć AI"_s, u"AI conversations and memory"_s));
    m_subtitle->setText(
        t(u"Importuj rozmowy ChatGPT/Claude/Gemini lub notatki pamięci Claude (.md w ZIP)."_s,
          u"Import ChatGPT/Claude/Gemini conversations or Claude memory notes (Markdown ZIP)."_s));
    m_guideButton->setText(t(u"Jak pobrać eksport?"_s, u"How to get an export?"_s));
    m_guideButton->setAccessibleDescription(t(u"Otwiera przewodnik importu z ChatGPT, Claude i Gemini"_s,
                                              u"Opens the ChatGPT, Claude and Gemini import guide"_s));
    m_importButton->setText(t(u"Importuj dane AI"_s, u"Import AI data"_s));
    m_importButton->setEnabled(!m_model.importRunning());
    m_progress->setVisible(m_model.importRunning());

    for (QLabel *label : m_rows)
        label->setVisible(false);

    if (const auto &error = m_model.importError()) {
        setTone(row(Row::error), Tone::red);
        showRow(Row::error, *error);
    }
    if (m_model.notesImported() >= 1) {
        setTone(row(Row::notes), Tone::accent);
        showRow(Row::notes, t(u"Pamięć Claude: dodano %1, zaktualizowano %2. Otwórz zakładkę Wiedza."_s,
                           u"Claude memory: added %1, updated %2. Open Knowledge."_s)
                             .arg(m_model.notesAdded())
                             .arg(m_model.notesUpdated()));
    }
    const ExportInspection::Counts &report = m_model.importReport();
    if (report.isEmpty() || m_model.notesImported() != 0)
        return;

    const ExportInspection::Counts &providers = m_model.providerSummary();
    const ExportInspection::Counts &media = m_model.mediaSummary();
    const qint64 chatgpt = count(providers, u"chatgpt"_s);
    setTone(row(Row::sources), Tone::normal);
    showRow(Row::sources, t(u"Źródła: ChatGPT %1 · Claude %2 · Gemini %3"_s,
                         u"Sources: ChatGPT %1 · Claude %2 · Gemini %3"_s)
                           .arg(chatgpt)
                           .arg(count(providers, u"claude"_s))
                           .arg(count(providers, u"gemini"_s)));
    setTone(row(Row::totals), Tone::normal);
    showRow(Row::totals,
         t(u"Dodano: %1 · Zaktualizowano: %2 · Przywrócono: %3 · Pominięto usunięte: %4"_s,
           u"Added: %1 · Updated: %2 · Restored: %3 · Skipped deleted: %4"_s)
             .arg(count(report, u"added"_s))
             .arg(count(report, u"updated"_s))
             .arg(count(report, u"restored_deleted"_s))
             .arg(count(report, u"skipped_deleted"_s)));

    const qint64 attachments = count(media, u"attachments"_s);
    if (chatgpt == 0) {
        setTone(row(Row::attachmentStatus), Tone::secondary);
        showRow(Row::attachmentStatus,
             t(u"Import Claude/Gemini: tylko dostępny tekst. Załączniki i brakujące odpowiedzi nie są odtwarzane."_s,
               u"Claude/Gemini import: available text only. Attachments and missing replies are not reconstructed."_s));
    } else if (m_model.mediaStatus() == u"partial"_s) {
        setTone(row(Row::attachmentStatus), Tone::orange);
        showRow(Row::attachmentStatus, t(u"Uwaga: część załączników nie została zindeksowana."_s,
                                      u"Some attachments could not be indexed."_s));
    } else if (attachments >= 1) {
        setTone(row(Row::attachmentStatus), Tone::normal);
        showRow(Row::attachmentStatus, t(u"Załączniki: %1 powiązań z rozmowami"_s,
                                      u"Attachments: %1 conversation links"_s)
                                        .arg(attachments));
    } else {
        setTone(row(Row::attachmentStatus), Tone::secondary);
        showRow(Row::attachmentStatus,
             t(u"Nie udało się powiązać załączników z rozmowami. Szczegóły poniżej."_s,
               u"No attachments could be linked to conversations. See counts below."_s));
    }

    if (chatgpt < 1)
        return;
    setTone(row(Row::mediaCounts), Tone::secondary);
    showRow(Row::mediaCounts,
         t(u"Kandydaci w ZIP: %1 · Pliki DAT: %2 · Dopasowane DAT: %3 · Zapisane pliki: %4 · Pominięte: %5"_s,
           u"ZIP candidates: %1 · DAT files: %2 · Matched DAT: %3 · Stored files: %4 · Skipped: %5"_s)
             .arg(count(media, u"media_candidates"_s))
             .arg(count(media, u"media_dat_members"_s))
             .arg(count(media, u"media_dat_matched"_s))
             .arg(count(media, u"media_files"_s))
             .arg(count(media, u"media_limited"_s)));
    if (attachments != 0)
        return;
    setTone(row(Row::explanation), Tone::secondary);
    if (count(media, u"media_candidates"_s) == 0) {
        showRow(Row::explanation,
             t(u"ZIP nie zawiera osobnych plików w obsługiwanych formatach. Nie da się ich odtworzyć z samych znaczników w rozmowach."_s,
               u"The ZIP contains no separate supported files; message markers cannot reconstruct them."_s));
    } else if (count(media, u"media_references"_s) != 0) {
        showRow(Row::explanation,
             t(u"ZIP zawiera pliki i identyfikatory, lecz nie znaleziono jednoznacznych dopasowań. Nie przypisujemy plików do niewłaściwych rozmów."_s,
               u"The ZIP contains files and IDs, but no unambiguous matches. Files are not assigned to unrelated conversations."_s));
    } else {
        showRow(Row::explanation,
             t(u"ZIP zawiera pliki, ale nie wykryto identyfikatorów przypisujących je do rozmów."_s,
               u"ZIP contains files but no recognized conversation media identifiers."_s));
    }
}
