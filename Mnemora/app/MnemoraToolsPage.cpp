/*
 * Builds every widget of the Tools page once, in the constructor, and leaves all text, enabled
 * state and visibility to updateInputs(), which reads them afresh from the models in
 * MnemoraToolsInput. Buttons only forward to those models: the import selection, the export
 * inspection, the preview selection and the shared switch. Each model's changed signal, connected
 * in the constructor, calls updateInputs() again, so a result shows up by that round trip and not
 * from the click handler. The engine is only read and never connected here: its phase and
 * readiness appear whenever something calls updateInputs().
 */
#include "app/MnemoraToolsPage.h"

#include "app/MNEngineControl.h"
#include "app/MNSharedFlag.h"
#include "core/MNText.h"
#include "import/ExportInspection.h"
#include "import/ImportSelection.h"
#include "import/MnemoraHistoryBrowserView.h"
#include "import/SQLitePreviewSelection.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"
#include "ui/MNTheme.h"
#include "ui/MnemoraText.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Counter keys in display order. Both the demonstration report and the trial import summary are
// listed with these five.
const QStringList demoKeys{u"source_conversations"_s, u"conversations"_s, u"messages"_s,
                           u"duplicates_skipped"_s, u"rejected_records"_s};
// Keys read from the export inspection's result, in display order. Its "notes" entry is shown
// apart, above these lines.
const QStringList inspectionKeys{u"conversations"_s, u"nodes"_s, u"messages"_s, u"branch_points"_s,
                                 u"nontext_messages"_s};
// Text keys for the counters whose label key differs from the counter key. Any key missing here is
// looked up under its own name by counterLines().
const QMap<QString, QString> inspectionLabels{{u"nodes"_s, u"inspectNodes"_s},
                                              {u"branch_points"_s, u"inspectBranches"_s},
                                              {u"nontext_messages"_s, u"inspectNontext"_s}};
// The same mapping for the demonstration and import counters; for example, "duplicates_skipped" is
// labelled by the text under "duplicates".
const QMap<QString, QString> demoLabels{{u"source_conversations"_s, u"source"_s},
                                        {u"duplicates_skipped"_s, u"duplicates"_s},
                                        {u"rejected_records"_s, u"rejected"_s}};

// Every label starts empty, and updateInputs() supplies the text.
QLabel *toolsLabel(MNFonts::Style style, bool secondary, QWidget *parent)
{
    return MNLabel::make(parent, QString(), style, secondary);
}

// An error caption: the red WindowText entry in the label's own palette colours its text.
QLabel *redLabel(QWidget *parent)
{
    QLabel *l = toolsLabel(MNFonts::Style::caption, false, parent);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    l->setPalette(palette);
    return l;
}

QWidget *spinner(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    // A range of 0 to 0 turns the bar into a busy indicator with no progress value, which serves
    // as the spinner.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(40, 6);
    return bar;
}

// A block with a headline over counter lines, padded 12.
QWidget *countsBlock(QWidget *parent, QLabel *&headline, QLabel *&lines, int spacing)
{
    auto *block = new QWidget(parent);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(spacing);
    headline = toolsLabel(MNFonts::Style::headline, false, block);
    // updateInputs() finds this label again by this object name through findChild(). Without the
    // name the lookup yields null, and the later setText() would dereference it.
    headline->setObjectName(u"headline"_s);
    lines = toolsLabel(MNFonts::Style::body, false, block);
    layout->addWidget(headline);
    layout->addWidget(lines);
    return block;
}

// The engine status strip on the window's canvas.
class StatusStrip : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Fills with the theme's canvas colour for the appearance read at this paint.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), MNTheme::canvas(MNTheme::appearanceOf(this)));
    }
};

// A fixed 8 × 8 grey circle at the start of the status strip; it does not change with the phase.
class GreyDot : public QWidget
{
public:
    explicit GreyDot(QWidget *parent) : QWidget(parent) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::gray);
        painter.drawEllipse(rect());
    }
};

} // namespace

MnemoraToolsPage::MnemoraToolsPage(MnemoraToolsInput input, QWidget *parent)
    : QWidget(parent)
    , m_input(std::move(input))
{
    setObjectName(u"mn-tools"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The content scrolls vertically inside the page. widgetResizable makes the content follow the
    // viewport's width, and with the horizontal bar off nothing scrolls sideways.
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    // Neither the content widget nor the viewport paints its own background.
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(16, 12, 16, 12);
    m_content->setSpacing(12);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // 1. Header.
    auto *header = new QWidget(content);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(12, 12, 12, 12);
    headerLayout->setSpacing(6);
    m_title = toolsLabel(MNFonts::Style::title2, false, header);
    m_title->setObjectName(u"mn-tools-title"_s);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_subtitle = toolsLabel(MNFonts::Style::caption, true, header);
    headerLayout->addWidget(m_title);
    headerLayout->addWidget(m_subtitle);
    m_content->addWidget(header);

    // 2. Demonstration-data check box.
    m_showTestData = new QCheckBox(content);
    m_showTestData->setObjectName(u"mn-tools-show-test-data"_s);
    auto *checkRow = new QHBoxLayout;
    checkRow->setContentsMargins(12, 0, 12, 0);
    checkRow->addWidget(m_showTestData);
    checkRow->addStretch(1);
    m_content->addLayout(checkRow);
    // The box writes the shared flag, and the flag's changed signal then calls updateInputs().
    // There, setChecked() with the same value emits no further toggled signal, so the round trip
    // ends.
    connect(m_showTestData, &QCheckBox::toggled, this, [this](bool on) { m_input.showTestData.setValue(on); });
    connect(&m_input.showTestData, &MNSharedFlag::changed, this, &MnemoraToolsPage::updateInputs);

    // 3. Demonstration history: built once, so its search and variant choices live as long as the page.
    m_history = new MnemoraHistoryBrowserView(m_input.history, m_input.language(), content);
    // The view is created with the language at construction time; later languages reach it through
    // setLanguage() in updateInputs().
    m_content->addWidget(m_history);

    // 4. Demonstration report.
    QLabel *reportHeadline = nullptr;
    // The headline pointer is only needed to satisfy countsBlock's signature; updateInputs()
    // reaches the label by its object name instead.
    m_report = countsBlock(content, reportHeadline, m_reportLines, 6);
    m_report->setObjectName(u"mn-tools-demo-report"_s);
    m_content->addWidget(m_report);

    // 5-7. Synthetic import.
    auto *importRow = new QHBoxLayout;
    importRow->setContentsMargins(12, 0, 12, 0);
    m_importButton = new QPushButton(content);
    m_importButton->setObjectName(u"mn-tools-import-synthetic"_s);
    m_importSpinner = spinner(content);
    importRow->addWidget(m_importButton);
    importRow->addWidget(m_importSpinner);
    importRow->addStretch(1);
    m_content->addLayout(importRow);
    // Clears any preview error, then calls chooseSyntheticJSON() with the top-level window. Its
    // outcome returns through ImportSelection::changed.
    connect(m_importButton, &QPushButton::clicked, this, [this] {
        m_input.preview.setError(std::nullopt);
        m_input.import.chooseSyntheticJSON(window());
    });
    m_importError = redLabel(content);
    m_importError->setObjectName(u"mn-tools-import-error"_s);
    m_importError->setContentsMargins(12, 0, 12, 0);
    m_content->addWidget(m_importError);
    QLabel *importHeadline = nullptr;
    // Tighter spacing (4) than the report block's 6; otherwise the same headline-over-lines block.
    m_importResult = countsBlock(content, importHeadline, m_importLines, 4);
    m_importResult->setObjectName(u"mn-tools-import-result"_s);
    m_content->addWidget(m_importResult);

    // 8. Export check.
    auto *inspection = new QWidget(content);
    auto *inspectionLayout = new QVBoxLayout(inspection);
    inspectionLayout->setContentsMargins(12, 12, 12, 12);
    inspectionLayout->setSpacing(7);
    m_inspectButton = new QPushButton(inspection);
    m_inspectButton->setObjectName(u"mn-tools-inspect"_s);
    connect(m_inspectButton, &QPushButton::clicked, this,
            [this] { m_input.inspection.chooseAndInspect(window()); });
    m_inspectSpinner = spinner(inspection);
    auto *inspectRow = new QHBoxLayout;
    inspectRow->addWidget(m_inspectButton);
    inspectRow->addWidget(m_inspectSpinner);
    inspectRow->addStretch(1);
    inspectionLayout->addLayout(inspectRow);
    m_inspectHint = toolsLabel(MNFonts::Style::caption, true, inspection);
    inspectionLayout->addWidget(m_inspectHint);
    m_inspectError = redLabel(inspection);
    m_inspectError->setObjectName(u"mn-tools-inspect-error"_s);
    inspectionLayout->addWidget(m_inspectError);
    m_inspectTitle = toolsLabel(MNFonts::Style::headline, false, inspection);
    inspectionLayout->addWidget(m_inspectTitle);
    m_inspectNotes = toolsLabel(MNFonts::Style::body, false, inspection);
    m_inspectNotes->setObjectName(u"mn-tools-inspect-notes"_s);
    // The notes line takes the theme accent colour, which is set once here in the label's palette.
    QPalette accent = m_inspectNotes->palette();
    accent.setColor(QPalette::WindowText, MNTheme::accent());
    m_inspectNotes->setPalette(accent);
    inspectionLayout->addWidget(m_inspectNotes);
    m_inspectLines = toolsLabel(MNFonts::Style::body, false, inspection);
    m_inspectLines->setObjectName(u"mn-tools-inspect-lines"_s);
    inspectionLayout->addWidget(m_inspectLines);
    // A new inspection state (running, error or result) redraws the whole page.
    connect(&m_input.inspection, &ExportInspection::changed, this, &MnemoraToolsPage::updateInputs);
    m_content->addWidget(inspection);

    // 9-11. Database-copy preview.
    auto *previewRow = new QHBoxLayout;
    previewRow->setContentsMargins(12, 0, 12, 0);
    m_previewButton = new QPushButton(content);
    m_previewButton->setObjectName(u"mn-tools-preview"_s);
    m_previewSource = toolsLabel(MNFonts::Style::caption, true, content);
    m_previewSource->setObjectName(u"mn-tools-preview-source"_s);
    m_previewSource->setWordWrap(false);
    previewRow->addWidget(m_previewButton);
    previewRow->addWidget(m_previewSource);
    previewRow->addStretch(1);
    m_content->addLayout(previewRow);
    connect(m_previewButton, &QPushButton::clicked, this,
            [this] { m_input.preview.chooseFile(m_input.language(), window()); });
    m_previewError = redLabel(content);
    m_previewError->setObjectName(u"mn-tools-preview-error"_s);
    m_previewError->setContentsMargins(12, 0, 12, 0);
    m_content->addWidget(m_previewError);
    QLabel *previewHeadline = nullptr;
    m_previewRows = countsBlock(content, previewHeadline, m_previewLines, 6);
    m_previewRows->setObjectName(u"mn-tools-preview-rows"_s);
    m_content->addWidget(m_previewRows);
    m_content->addStretch(1);

    // Engine status strip.
    auto *strip = new StatusStrip(this);
    strip->setObjectName(u"mn-tools-status"_s);
    // The strip sits in the outer layout below the scroll area, so it stays in view at a fixed 31
    // points however far the content scrolls.
    strip->setFixedHeight(31);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(12, 0, 12, 0);
    stripLayout->addWidget(new GreyDot(strip));
    m_phaseTitle = toolsLabel(MNFonts::Style::caption, false, strip);
    m_phaseTitle->setObjectName(u"mn-tools-engine-phase"_s);
    m_phaseTitle->setWordWrap(false);
    m_phaseDetail = toolsLabel(MNFonts::Style::caption, true, strip);
    m_phaseDetail->setWordWrap(false);
    stripLayout->addWidget(m_phaseTitle);
    stripLayout->addStretch(1);
    stripLayout->addWidget(m_phaseDetail);
    outer->addWidget(strip);

    connect(&m_input.import, &ImportSelection::changed, this, &MnemoraToolsPage::updateInputs);
    connect(&m_input.preview, &SQLitePreviewSelection::changed, this, &MnemoraToolsPage::updateInputs);
    // One redraw at the end of construction fills every label before the page is first shown.
    updateInputs();
}

// The label key is labelKeys[key], or the key itself when absent, translated through MnemoraText.
// For example, "nodes" with counts {nodes: 7} gives the text under "inspectNodes" followed by ":
// 7", and "messages" with no count gives the "messages" text followed by ": 0". Entries in counts
// whose key is not in keys are never listed.
QStringList MnemoraToolsPage::counterLines(const QStringList &keys, const QMap<QString, qint64> &counts,
                                           const QMap<QString, QString> &labelKeys, bool pl)
{
    const MnemoraLanguage language = pl ? MnemoraLanguage::pl : MnemoraLanguage::en;
    QStringList lines;
    for (const QString &key : keys)
        lines.append(MnemoraText::value(labelKeys.value(key, key), language) + u": "_s
                     + QString::number(counts.value(key, 0)));
    return lines;
}

// Sets every text, enabled state and visibility from the current models and keeps no state of its
// own, so repeated calls give the same page for the same models. The language is read once at the
// start.
void MnemoraToolsPage::updateInputs()
{
    const MnemoraLanguage language = m_input.language();
    const bool pl = language.isPL();
    // Looks up a translated text by key in the language read above.
    const auto text = [&](QStringView key) { return MnemoraText::value(key.toString(), language); };

    m_title->setText(MNText{u"Narzędzia Mnemora", u"Mnemora tools"}.in(pl));
    m_subtitle->setText(MNText{u"Import, diagnostyka i kontrola źródeł. Dane demonstracyjne są opcjonalne.",
                               u"Import, diagnostics and source checks. Demo data is optional."}.in(pl));
    m_showTestData->setText(MNText{u"Pokaż dane demonstracyjne (3)", u"Show demonstration data (3)"}.in(pl));
    m_showTestData->setChecked(m_input.showTestData.value());

    const MNEngineControl &engine = m_input.engine;
    m_history->setLanguage(language);
    // The history shows only when the engine reports ready and the switch is on. The report needs
    // the switch and a non-empty report, but not readiness.
    m_history->setVisible(engine.isReady() && m_input.showTestData.value());
    const auto report = engine.demoReport();
    m_report->setVisible(m_input.showTestData.value() && !report.isEmpty());
    // This relies on countsBlock naming its headline label "headline".
    m_report->findChild<QLabel *>(u"headline"_s)->setText(text(u"demo"));
    m_reportLines->setText(counterLines(demoKeys, report, demoLabels, pl).join(u'\n'));

    const ImportSelection &import = m_input.import;
    m_importButton->setText(text(u"importSynthetic"));
    // While an import runs, the button is disabled and the spinner shown, so no second import can
    // be started from this page.
    m_importButton->setEnabled(!import.running());
    m_importSpinner->setVisible(import.running());
    // The error label shows only when an error is present; otherwise its text falls back to empty.
    m_importError->setVisible(import.error().has_value());
    m_importError->setText(import.error().value_or(QString()));
    // The result block appears once the summary holds any counter. Its lines use the same keys and
    // labels as the demonstration report.
    m_importResult->setVisible(!import.summary().isEmpty());
    m_importResult->findChild<QLabel *>(u"headline"_s)->setText(text(u"selectedImport"));
    m_importLines->setText(counterLines(demoKeys, import.summary(), demoLabels, pl).join(u'\n'));

    m_inspectButton->setText(text(u"inspectExport"));
    m_inspectHint->setText(text(u"inspectHint"));
    const ExportInspection &inspection = m_input.inspection;
    m_inspectButton->setEnabled(!inspection.running());
    m_inspectSpinner->setVisible(inspection.running());
    m_inspectError->setVisible(inspection.error().has_value());
    m_inspectError->setText(inspection.error().value_or(QString()));
    // An empty inspection result hides the title, notes and lines together. The notes count reads
    // "notes", defaulting to 0, and the notes line shows only from 1 up; for example, a result
    // {conversations: 4} shows the lines but no notes sentence.
    const bool hasResult = !inspection.result().isEmpty();
    const qint64 notes = inspection.result().value(u"notes"_s, 0);
    m_inspectTitle->setVisible(hasResult);
    m_inspectTitle->setText(text(u"inspectionTitle"));
    m_inspectNotes->setVisible(hasResult && notes >= 1);
    m_inspectNotes->setText(MNText{u"Rozpoznano %1 notatki pamięci Claude (bez rozmów).",
                                   u"Found %1 Claude memory notes (no conversations)."}
                                .in(pl)
                                .arg(notes));
    m_inspectLines->setVisible(hasResult);
    m_inspectLines->setText(counterLines(inspectionKeys, inspection.result(), inspectionLabels, pl).join(u'\n'));

    const SQLitePreviewSelection &preview = m_input.preview;
    m_previewButton->setText(text(u"choose"));
    // With no chosen source, the caption shows the "no file selected" text in the current
    // language.
    m_previewSource->setText(preview.source().value_or(MNText{u"Nie wybrano pliku", u"No file selected"}.in(pl)));
    m_previewError->setVisible(preview.error().has_value());
    m_previewError->setText(preview.error().value_or(QString()));
    m_previewRows->setVisible(!preview.rows().isEmpty());
    m_previewRows->findChild<QLabel *>(u"headline"_s)->setText(text(u"preview"));
    QStringList rows;
    // Each preview row becomes one bullet line holding only its title.
    for (const auto &row : preview.rows())
        rows.append(u"• "_s + row.title);
    m_previewLines->setText(rows.join(u'\n'));

    // The phase text comes from the engine's phase value: its title sits on the left, and its
    // detail is pushed to the right edge by the stretch.
    const auto copy = engine.phase().copy(language);
    m_phaseTitle->setText(copy.title);
    m_phaseDetail->setText(copy.detail);
}
