/*
 * Shows the diagnostics part of the connections page. A button runs "diagnose" through the shared
 * model, and refresh() rebuilds one row per check from the model's report, along with the archive
 * line. The copy and save buttons turn the same report into text through MNDiagnosticsText. All
 * buttons are disabled while the model is busy. Saving reports its outcome through the model's
 * result line, so it appears where an action's result would.
 */
#include "connections/MNDiagnosticsSection.h"

#include "connections/MNConnectionsModel.h"
#include "connections/MNConnectionsStyle.h"
#include "connections/MNDiagnosticsText.h"
#include "core/MNText.h"
#include "platform/MNPlatformServices.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MNDiagnosticsSection::MNDiagnosticsSection(MNConnectionsModel &model, bool isPL, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_isPL(isPL)
    , m_heading(MNConnectionsStyle::heading(this, u"mn-diagnostics-heading"_s))
    , m_about(MNLabel::makeBody(this, u"mn-diagnostics-about"_s, true))
    , m_run(MNConnectionsStyle::button(this, u"mn-diagnostics-run"_s, u"stethoscope"_s))
    , m_results(new QWidget(this))
    , m_checks(new QVBoxLayout)
    , m_archive(MNLabel::make(m_results, u"mn-diagnostics-archive"_s, MNFonts::Style::caption, true))
    , m_copy(MNConnectionsStyle::button(m_results, u"mn-diagnostics-copy"_s, u"doc.on.doc"_s))
    , m_save(MNConnectionsStyle::button(m_results, u"mn-diagnostics-save"_s, u"square.and.arrow.down"_s))
{
    setObjectName(u"mn-diagnostics"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);
    layout->addWidget(m_heading);
    layout->addWidget(m_about);
    layout->addWidget(m_run, 0, Qt::AlignLeft);
    layout->addWidget(m_results);

    auto *results = new QVBoxLayout(m_results);
    results->setContentsMargins(0, 0, 0, 0);
    results->setSpacing(9);
    m_checks->setSpacing(9);
    // m_checks is created without a parent and becomes owned by the results layout here.
    results->addLayout(m_checks);
    results->addWidget(m_archive);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_save);
    buttons->addStretch(1);
    results->addLayout(buttons);

    connect(m_run, &QPushButton::clicked, this,
            [this] { m_model.perform({u"diagnose"_s}, m_isPL); });
    connect(m_copy, &QPushButton::clicked, this, &MNDiagnosticsSection::copyReport);
    connect(m_save, &QPushButton::clicked, this, &MNDiagnosticsSection::saveDiagnostics);
    // Queued, so the rows are rebuilt on a later pass of the event loop, after the model's
    // publish() has returned.
    connect(&m_model, &MNConnectionsModel::diagnosticsChanged, this, &MNDiagnosticsSection::refresh,
            Qt::QueuedConnection);
    connect(&m_model, &MNConnectionsModel::busyChanged, this, &MNDiagnosticsSection::refreshEnabled,
            Qt::QueuedConnection);
    // Fills the texts and the enabled state at once, without waiting for a model signal.
    refresh();
}

void MNDiagnosticsSection::setIsPL(bool isPL)
{
    // A repeated language leaves the rows as they are instead of rebuilding them.
    if (m_isPL == isPL)
        return;
    m_isPL = isPL;
    refresh();
}

std::optional<QString> MNDiagnosticsSection::diagnosticsText() const
{
    // Nothing to copy or save until a diagnose run has left a report in the model.
    if (!m_model.diagnostics())
        return std::nullopt;
    return MNDiagnosticsText::report(*m_model.diagnostics(), m_isPL);
}

void MNDiagnosticsSection::copyReport()
{
    if (const std::optional<QString> text = diagnosticsText())
        MNPlatformServices::pasteboard().setText(*text);
}

void MNDiagnosticsSection::saveDiagnostics()
{
    const std::optional<QString> text = diagnosticsText();
    if (!text)
        return;
    MNSavePanelOptions options;
    options.title = MNText{u"Zapisz raport diagnostyczny", u"Save diagnostic report"}.in(m_isPL);
    options.suggestedName = u"Mnemora-diagnostyka.txt"_s;
    options.nameFilters = {MNText{u"Tekst (*.txt)", u"Plain text (*.txt)"}.in(m_isPL)};
    const QString path = MNPlatformServices::panels().chooseSaveFile(window(), options);
    // An empty path means the panel was cancelled; nothing is written and no result is shown.
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    const QByteArray bytes = text->toUtf8();
    // Short-circuits at the first failed step. A partial write is caught by the byte count, and
    // commit() moves the file into place only after everything before it succeeded.
    const bool saved = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (saved)
        m_model.showResult(MNText{u"Raport zapisany w wybranym miejscu.",
                                  u"Report saved to selected location."}.in(m_isPL),
                           false);
    else
        m_model.showResult(MNText{u"Nie udało się zapisać raportu.", u"Could not save report."}.in(m_isPL),
                           true);
}

void MNDiagnosticsSection::refresh()
{
    m_heading->setText(MNText{u"4. Diagnostyka", u"4. Diagnostics"}.in(m_isPL));
    m_about->setText(MNText{u"Jednym kliknięciem sprawdź aplikację, dostęp do lokalnej bazy i połączenia AI. Raport zawiera tylko stany i liczniki, bez treści rozmów, ścieżek prywatnych i tokenów.",
                            u"Check the app, local archive access, and AI clients in one click. The report contains only states and counts, not chat contents, private paths, or credentials."}.in(m_isPL));
    m_run->setText(MNText{u"Uruchom diagnostykę", u"Run diagnostics"}.in(m_isPL));
    m_copy->setText(MNText{u"Kopiuj raport", u"Copy report"}.in(m_isPL));
    m_save->setText(MNText{u"Zapisz raport…", u"Save report…"}.in(m_isPL));

    // Each item is a row layout. Its widgets (symbol, label, detail) and its spacer are deleted
    // before the row itself, so no widget of an old report stays behind.
    while (QLayoutItem *item = m_checks->takeAt(0)) {
        if (QLayout *row = item->layout()) {
            while (QLayoutItem *child = row->takeAt(0)) {
                delete child->widget();
                delete child;
            }
        }
        delete item;
    }
    const std::optional<MNDiagnosticReport> &report = m_model.diagnostics();
    // With no report the whole results block is hidden, including the archive line and the copy
    // and save buttons, whatever text they last held.
    m_results->setVisible(report.has_value());
    if (report) {
        for (const MNDiagnosticCheck &check : report->checks) {
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            const MNDiagnosticsText::Tone tone = MNDiagnosticsText::stateTone(check.state);
            // Only the green and red tones get a fixed colour. Every other tone passes no colour,
            // so the symbol uses the palette's secondary text colour.
            const std::optional<QColor> colour = tone == MNDiagnosticsText::Tone::green
                ? std::optional(MNConnectionsStyle::green())
                : tone == MNDiagnosticsText::Tone::red ? std::optional(MNConnectionsStyle::red())
                                                       : std::nullopt;
            auto *symbol = new MNTintedSymbol(MNDiagnosticsText::stateSymbol(check.state),
                                              MNFonts::pixelSize(MNFonts::Style::subheadline), colour,
                                              m_results);
            symbol->setObjectName(u"mn-diagnostics-check-symbol"_s);
            QLabel *label = MNLabel::make(m_results, u"mn-diagnostics-check-label"_s,
                                          MNFonts::Style::subheadline, false);
            label->setText(MNDiagnosticsText::checkLabel(check.id, m_isPL));
            label->setWordWrap(false);
            QLabel *detail = MNLabel::make(m_results, u"mn-diagnostics-check-detail"_s,
                                           MNFonts::Style::caption, true);
            // The detail shows the state word first, then the description of the detail code,
            // aligned to the right edge.
            detail->setText(MNDiagnosticsText::stateWord(check.state) + u" — "_s
                            + MNDiagnosticsText::checkDescription(check.detail, m_isPL));
            detail->setAlignment(Qt::AlignRight | Qt::AlignTop);
            row->addWidget(symbol, 0, Qt::AlignTop);
            row->addWidget(label, 0, Qt::AlignTop);
            row->addSpacing(8);
            row->addWidget(detail, 1, Qt::AlignTop);
            m_checks->addLayout(row);
        }
        const QString archive = MNDiagnosticsText::archiveLine(*report, m_isPL);
        m_archive->setText(archive);
        // An empty archive line is hidden rather than left as a blank row.
        m_archive->setVisible(!archive.isEmpty());
    }
    // The rebuild ends by reapplying the busy state, because the buttons' state depends on the
    // model, not on the report.
    refreshEnabled();
}

void MNDiagnosticsSection::refreshEnabled()
{
    // Copy and save are disabled along with run while any action runs, including a scan or a
    // background check.
    const bool busy = m_model.isBusy();
    m_run->setEnabled(!busy);
    m_copy->setEnabled(!busy);
    m_save->setEnabled(!busy);
}
