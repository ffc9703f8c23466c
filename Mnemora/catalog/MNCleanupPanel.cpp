/*
 * Builds the Cleanup panel's labels and buttons and connects them to MnemoraRealCatalogState,
 * which holds the mode, counts, selection, feedback and store error. Buttons call the state's
 * actions. The state's cleanupChanged, selectionChanged, catalogChanged and languageChanged
 * signals all lead to scheduleRefresh, which merges a burst of them into one deferred refresh.
 * refresh rewrites every text, enabled flag and colour from the state in the current language, so
 * nothing else has to track a mode or language change. Permanent deletion is not done here; it is
 * only requested through permanentDeleteRequested.
 */
#include "catalog/MNCleanupPanel.h"

#include "archive/MNCleanupStore.h"
#include "catalog/MnemoraRealCatalogState.h"
#include "core/MNText.h"
#include "platform/MNBackground.h"
#include "platform/MNPlatformServices.h"
#include "ui/MNExactSegmented.h"
#include "ui/MNFonts.h"
#include "ui/MNSurfaceModifier.h"
#include "ui/MNTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Plain-text format keeps the label from reading markup in texts such as the store's error
// message.
QLabel *caption(QWidget *parent, const QString &name, QFont::Weight weight = QFont::Normal)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    QFont font = MNFonts::style(MNFonts::Style::caption);
    font.setWeight(weight);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Buttons get their text in refresh, in the current language.
QPushButton *button(QWidget *parent, const QString &name)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    return b;
}

// Shared by the store error line and the Delete permanently text.
const QColor destructiveRed(0xd7, 0x3a, 0x3a);

} // namespace

MNCleanupPanel::MNCleanupPanel(MnemoraRealCatalogState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_explanation(caption(this, u"mn-cleanup-explanation"_s))
    , m_pickerLabel(caption(this, u"mn-cleanup-view-label"_s))
    , m_picker(new MNExactSegmented(this))
    , m_counts(caption(this, u"mn-cleanup-counts"_s, QFont::Medium))
    , m_selectResults(button(this, u"mn-cleanup-select-results"_s))
    , m_deselect(button(this, u"mn-cleanup-deselect"_s))
    , m_selectedCount(caption(this, u"mn-cleanup-selected-count"_s))
    , m_first(button(this, u"mn-cleanup-action-primary"_s))
    , m_second(button(this, u"mn-cleanup-action-secondary"_s))
    , m_feedback(caption(this, u"mn-cleanup-feedback"_s))
    , m_storeError(caption(this, u"mn-cleanup-store-error"_s))
{
    setObjectName(u"mn-cleanup-panel"_s);
    telvikSurface(this, &MNTheme::panel, 9);
    m_picker->setObjectName(u"mn-cleanup-mode"_s);
    m_picker->setMaximumWidth(360);
    m_explanation->setForegroundRole(QPalette::PlaceholderText);
    m_explanation->setWordWrap(true);
    m_feedback->setWordWrap(true);
    m_storeError->setWordWrap(true);
    // The error line keeps this red in every mode.
    QPalette red = m_storeError->palette();
    red.setColor(QPalette::WindowText, destructiveRed);
    m_storeError->setPalette(red);

    auto *pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(8);
    pickerRow->addWidget(m_pickerLabel);
    pickerRow->addWidget(m_picker, 1);
    auto *selectionRow = new QHBoxLayout;
    selectionRow->setSpacing(10);
    selectionRow->addWidget(m_selectResults);
    selectionRow->addWidget(m_deselect);
    selectionRow->addStretch(1);
    selectionRow->addWidget(m_selectedCount);
    auto *actionRow = new QHBoxLayout;
    actionRow->addWidget(m_first);
    actionRow->addWidget(m_second);
    actionRow->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(m_explanation);
    layout->addLayout(pickerRow);
    layout->addWidget(m_counts);
    layout->addLayout(selectionRow);
    layout->addLayout(actionRow);
    layout->addWidget(m_feedback);
    layout->addWidget(m_storeError);

    // The value is the int given for each option in refresh's setOptions, cast back to
    // MNCleanupMode.
    connect(m_picker, &MNExactSegmented::activated, this, [this](const QVariant &value) {
        m_state.setCleanupMode(static_cast<MNCleanupMode>(value.toInt()));
    });
    connect(m_selectResults, &QPushButton::clicked, this, [this] { m_state.selectResults(); });
    connect(m_deselect, &QPushButton::clicked, this, [this] { m_state.deselect(); });
    // In active mode this button hides the selection; in hidden or trash mode it restores the
    // selection to active.
    connect(m_first, &QPushButton::clicked, this, [this] {
        m_state.applyCleanup(m_state.cleanupMode() == MNCleanupMode::active ? MNCleanupMode::hidden
                                                                             : MNCleanupMode::active);
    });
    // In trash mode the panel only emits the request and leaves the confirmation to its receiver.
    // In the other modes, moving to trash happens only after confirmTrash says yes.
    connect(m_second, &QPushButton::clicked, this, [this] {
        if (m_state.cleanupMode() == MNCleanupMode::trash) {
            emit permanentDeleteRequested();
        } else if (confirmTrash()) {
            m_state.applyCleanup(MNCleanupMode::trash);
        }
    });
    for (auto signal : {&MnemoraRealCatalogState::cleanupChanged, &MnemoraRealCatalogState::selectionChanged,
                        &MnemoraRealCatalogState::catalogChanged, &MnemoraRealCatalogState::languageChanged})
        connect(&m_state, signal, this, &MNCleanupPanel::scheduleRefresh);
    // The first fill runs at once so the panel has its texts before it is first shown.
    refresh();
}

bool MNCleanupPanel::confirmTrash()
{
    const bool pl = m_state.language().isPL();
    MNAlert alert;
    alert.style = MNAlert::Style::Warning;
    alert.title = MNText{u"Przenieść zaznaczone rozmowy do kosza?", u"Move selected conversations to trash?"}.in(pl);
    alert.buttons = {MNText{u"Anuluj", u"Cancel"}.in(pl), MNText{u"Przenieś do kosza", u"Move to trash"}.in(pl)};
    alert.cancelIndex = 0;
    alert.destructiveIndex = 1;
    // The state is told a confirmation is open for as long as the modal ask lasts, then told it
    // has closed.
    m_state.setConfirmTrash(true);
    // Only the destructive button, index 1, accepts; Cancel or any other answer returns false.
    const bool accepted = MNPlatformServices::alerts().ask(this, alert).button == 1;
    m_state.setConfirmTrash(false);
    return accepted;
}

void MNCleanupPanel::scheduleRefresh()
{
    // While a refresh is already queued, further signals add nothing.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    MNBackground::later(this, [this] { refresh(); });
}

void MNCleanupPanel::refresh()
{
    // Cleared first, so a signal raised during this refresh queues another one.
    m_refreshPending = false;
    const bool pl = m_state.language().isPL();
    const MNCleanupMode mode = m_state.cleanupMode();
    m_explanation->setText(MNText{u"Ukrywanie i kosz są odwracalne. Oryginalne archiwum pozostaje nietknięte.",
                                  u"Hiding and trash are reversible. Original archive remains unchanged."}.in(pl));
    m_pickerLabel->setText(MNText{u"Widok", u"View"}.in(pl));
    // The options are set again on each refresh so a language change relabels the picker;
    // setSelection then marks the current mode.
    m_picker->setOptions({
        {int(MNCleanupMode::active), MNText{u"Aktywne", u"Active"}.in(pl)},
        {int(MNCleanupMode::hidden), MNText{u"Ukryte", u"Hidden"}.in(pl)},
        {int(MNCleanupMode::trash), MNText{u"Kosz", u"Trash"}.in(pl)},
    });
    m_picker->setSelection(int(mode));

    const auto counts = m_state.counts();
    m_counts->setText(MNText{u"Aktywne: %1 · Ukryte: %2 · Kosz: %3", u"Active: %1 · Hidden: %2 · Trash: %3"}.in(pl)
                          .arg(counts.active)
                          .arg(counts.hidden)
                          .arg(counts.trash));

    const qsizetype selected = m_state.selectedForCleanup().size();
    m_selectResults->setText(MNText{u"Zaznacz wyniki", u"Select results"}.in(pl));
    m_deselect->setText(MNText{u"Odznacz", u"Deselect"}.in(pl));
    // Deselect, Hide/Restore and the trash or delete button are enabled only while at least one
    // conversation is selected.
    m_deselect->setEnabled(selected > 0);
    m_selectedCount->setText(MNText{u"Zaznaczono: %1", u"Selected: %1"}.in(pl).arg(selected));

    m_first->setText(mode == MNCleanupMode::active ? MNText{u"Ukryj", u"Hide"}.in(pl)
                                                   : MNText{u"Przywróć", u"Restore"}.in(pl));
    const bool deletes = mode == MNCleanupMode::trash;
    m_second->setText(deletes ? MNText{u"Usuń trwale", u"Delete permanently"}.in(pl)
                              : MNText{u"Do kosza", u"Move to trash"}.in(pl));
    m_second->setProperty("destructive", deletes);
    // The palette is taken from the first button, which is never recoloured. When the mode leaves
    // trash, the second button therefore returns to the normal text colour.
    QPalette palette = m_first->palette();
    if (deletes)
        palette.setColor(QPalette::ButtonText, destructiveRed);
    m_second->setPalette(palette);
    m_first->setEnabled(selected > 0);
    m_second->setEnabled(selected > 0);

    const QString feedback = m_state.permanentDeleteFeedbackText();
    m_feedback->setText(feedback);
    // The feedback line is hidden when empty so it leaves no blank gap.
    m_feedback->setVisible(!feedback.isEmpty());
    const auto &error = m_state.cleanup().error();
    m_storeError->setText(error.value_or(QString()));
    // The error line shows only while the store reports an error.
    m_storeError->setVisible(error.has_value());
}
