/*
 * Lays out the catalogue screen as a horizontal splitter, with the list column on the left and the
 * detail pane on the right. Both read the MnemoraRealCatalogState that this widget owns as a
 * child. Language and reload token pass straight through to that state. The first read waits until
 * the window has drawn its first frame; when that read holds only the first rows, a queued step
 * draws them and then reads the whole list. A hide also completes any partial read. Permanent
 * deletion goes through an alert, and the state's dialog flag is held for as long as the alert is
 * open.
 */
#include "catalog/MnemoraRealCatalogView.h"

#include "catalog/MNCatalogDetailPane.h"
#include "catalog/MNCatalogListColumn.h"
#include "catalog/MNCleanupPanel.h"
#include "catalog/MnemoraRealCatalogState.h"
#include "core/MNText.h"
#include "platform/MNBackground.h"
#include "platform/MNPlatformServices.h"
#include "ui/MNFirstFrame.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QSplitter>

using namespace Qt::StringLiterals;

// The column and the pane are built in the body, once m_state and m_splitter exist: both take the
// state by reference and the splitter as parent.
MnemoraRealCatalogView::MnemoraRealCatalogView(
    MnemoraLanguage language, const MNOptionalServiceConnection &attachmentConnection,
    bool cleanupEnabled, int reloadToken, std::function<void()> onImport,
    std::function<void()> onOpenGuide, QWidget *parent)
    : QWidget(parent)
    , m_state(new MnemoraRealCatalogState(language, cleanupEnabled, reloadToken, this))
    , m_connection(attachmentConnection)
    , m_splitter(new QSplitter(Qt::Horizontal, this))
    , m_firstFrame(new MNFirstFrame(this))
{
    setObjectName(u"mn-catalog"_s);
    m_column = new MNCatalogListColumn(*m_state, m_splitter);
    m_column->setMinimumWidth(275);
    // 450 is also the upper bound in fitColumn, so a fitted width never asks more than the column
    // accepts.
    m_column->setMaximumWidth(450);
    m_detail = new MNCatalogDetailPane(*m_state, attachmentConnection, std::move(onImport),
                                       std::move(onOpenGuide), m_splitter);
    // 310 is the room fitColumn keeps for the pane before it gives the pane the exact remainder.
    m_detail->setMinimumWidth(310);
    m_splitter->setObjectName(u"mn-catalog-split"_s);
    // Non-collapsible panes keep both minimums under any drag of the divider.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_column);
    m_splitter->addWidget(m_detail);
    // Stretch 0 and 1: on a window resize the whole change in width goes to the detail pane, and
    // the column keeps its fitted width.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // Ideally 320, wider when the column's texts need it (up to the maximum),
    // following language and rows until the user moves the divider.
    fitColumn();
    connect(m_column, &MNCatalogListColumn::preferredWidthChanged, this, &MnemoraRealCatalogView::fitColumn);
    // Any drag of the divider ends automatic fitting for the life of this widget: fitColumn
    // returns at once from then on.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { m_columnSizedByUser = true; });

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    // The permanent-delete request is connected only when the column has a cleanup panel.
    if (MNCleanupPanel *panel = m_column->cleanupPanel())
        connect(panel, &MNCleanupPanel::permanentDeleteRequested, this, &MnemoraRealCatalogView::askPermanentDelete);
}

MnemoraRealCatalogView::~MnemoraRealCatalogView() = default;

MnemoraLanguage MnemoraRealCatalogView::language() const
{
    return m_state->language();
}

void MnemoraRealCatalogView::setLanguage(MnemoraLanguage language)
{
    m_state->setLanguage(language);
}

void MnemoraRealCatalogView::setAttachmentConnection(const MNOptionalServiceConnection &connection)
{
    // An equal connection returns early, so the detail pane is told only of real changes.
    if (m_connection == connection)
        return;
    m_connection = connection;
    m_detail->setAttachmentConnection(connection);
}

bool MnemoraRealCatalogView::cleanupEnabled() const
{
    return m_state->cleanupEnabled();
}

int MnemoraRealCatalogView::reloadToken() const
{
    return m_state->reloadToken();
}

void MnemoraRealCatalogView::setReloadToken(int token)
{
    m_state->setReloadToken(token);
}

void MnemoraRealCatalogView::fitColumn()
{
    if (m_columnSizedByUser)
        return;
    // The preferred width is clamped to 320..450: for example, 280 gives 320, 380 stays 380 and
    // 500 gives 450.
    const int wanted = qBound(320, m_column->preferredWidth(), 450);
    // An unchanged target returns early, so repeated preferredWidthChanged signals don't keep
    // resetting the sizes.
    if (wanted == m_fittedWidth)
        return;
    m_fittedWidth = wanted;
    const int total = m_splitter->width() - m_splitter->handleWidth();
    // The width is measured without the handle. With a total of 1000 and a target of 320, 1000 >
    // 630, so the sizes are {320, 680}. Before layout the width is small, so the pane's 10000
    // makes the splitter share the real space by weight, and the column's minimum still holds.
    m_splitter->setSizes({wanted, total > wanted + 310 ? total - wanted : 10000});
}

void MnemoraRealCatalogView::askPermanentDelete()
{
    const bool pl = m_state->language().isPL();
    // The count is read before the alert, so the message shows the selection as it is at that
    // moment.
    const qsizetype selected = m_state->selectedForCleanup().size();
    MNAlert alert;
    alert.style = MNAlert::Style::Warning;
    alert.title = MNText{u"Usunąć trwale zaznaczone rozmowy?", u"Permanently delete selected conversations?"}.in(pl);
    alert.message =
        MNText{u"Zaznaczono %1 pozycji. Usuwanie dotyczy tylko zarządzanej bazy. Oryginalne archiwum i kopie zapasowe pozostaną.",
                u"%1 entries selected. Only managed database data will be removed. Original archive and backups remain."}.in(pl)
            .arg(selected);
    // Cancel first: it is the default answer of a question that cannot be undone.
    alert.buttons = {MNText{u"Anuluj", u"Cancel"}.in(pl), MNText{u"Usuń trwale", u"Delete permanently"}.in(pl)};
    alert.cancelIndex = 0;
    alert.destructiveIndex = 1;
    // The flag is set before the blocking ask and cleared after it, whatever the answer, so the
    // state reports the dialog only while it is open.
    m_state->setConfirmPermanentDelete(true);
    // Only button 1, the destructive one, deletes; Cancel and any other answer leave everything as
    // it was.
    const bool confirmed = MNPlatformServices::alerts().ask(this, alert).button == 1;
    m_state->setConfirmPermanentDelete(false);
    if (confirmed)
        m_state->permanentlyDeleteSelected();
}

void MnemoraRealCatalogView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, not from setVisible, and never start a
    // read.
    if (event->spontaneous())
        return;
    // A window shown for the first time draws its first frame before the
    // catalogue is read: the read starts once that frame is on screen.
    if (m_state->loaded()) {
        openCatalogue();
        return;
    }
    m_firstFrame->whenDrawn(this, [this] {
        // The widget may have been hidden again before the frame was drawn; then the read is
        // skipped.
        if (isVisible())
            openCatalogue();
    });
}

void MnemoraRealCatalogView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving a partial read behind would keep the state's counts and first page standing in for a
    // list that was never read.
    if (!event->spontaneous())
        m_state->completeRead();
}

void MnemoraRealCatalogView::openCatalogue()
{
    m_state->appearWithFirstRows();
    // partial() is true only when appearWithFirstRows stopped after the first rows of a large
    // catalogue.
    if (m_state->partial())
        completeAfterFirstRows();
}

void MnemoraRealCatalogView::completeAfterFirstRows()
{
    // The list and the column take the first rows in their own queued updates,
    // posted before this call: the window is laid out and drawn with them at
    // once, and the whole list is read right after, in the same turn.
    MNBackground::later(this, [this] {
        // A reload, an operation or a hide may already have completed the read; then nothing is
        // left to do.
        if (!m_state->partial())
            return;
        // Pending layout requests are flushed so that the geometry is final, and repaint draws at
        // once, so the first rows are on screen before the blocking whole-list read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (isVisible())
            window()->repaint();
        m_state->completeRead();
    });
}

