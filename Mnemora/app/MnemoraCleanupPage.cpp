/*
 * Builds the Cleanup page as one scroll area over a column that holds the window's import panel, a
 * catalogue with cleanup enabled, and the footer. The page keeps no inputs of its own.
 * updateInputs pushes the language, the service connection and the import revision from the window
 * state into all three children. resizeEvent keeps the catalogue's minimum height tied to the page
 * height, so the page scrolls once that minimum exceeds the viewport.
 */
#include "app/MnemoraCleanupPage.h"

#include "app/MNCatalogFooter.h"
#include "app/MnemoraWindowState.h"
#include "catalog/MnemoraRealCatalogView.h"
#include "import/ExportInspection.h"
#include "import/MnemoraImportPanel.h"
#include "ui/MNSurfaceModifier.h"
#include "ui/MNTheme.h"

#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MnemoraCleanupPage::MnemoraCleanupPage(MnemoraWindowState &state, MnemoraImportPanel *importPanel,
                                       QWidget *parent)
    : QWidget(parent), m_state(state), m_scroll(new QScrollArea(this)), m_importPanel(importPanel)
{
    setObjectName(u"mn-cleanup-page"_s);
    m_scroll->setObjectName(u"mn-cleanup-whole-page-scroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // The vertical bar is always shown, so the content width stays the same whether or not the
    // column overflows.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);

    auto *content = new QWidget;
    // The panel is moved into the scrolled content and is deleted with it from now on.
    m_importPanel->setParent(content);
    telvikSurface(m_importPanel, &MNTheme::panel, 10);
    // Passing true enables cleanup. The two empty callbacks leave the catalogue without import or
    // guide actions.
    m_catalog = new MnemoraRealCatalogView(state.lang(), state.connection(), true,
                                           state.exportInspection().importRevision(), {}, {},
                                           content);
    // Before the first resize, height 0 gives the floor of 620.
    m_catalog->setMinimumHeight(catalogMinimumHeight(0));
    m_footer = new MNCatalogFooter(MNCatalogFooter::Kind::cleanup, state.lang(), content);

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    column->addWidget(m_importPanel);
    // Stretch 1 gives any spare height to the catalogue, not to the panel or the footer.
    column->addWidget(m_catalog, 1);
    column->addWidget(m_footer);
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    setMinimumSize(0, 0);
}

void MnemoraCleanupPage::updateInputs()
{
    m_importPanel->setLanguage(m_state.lang());
    m_catalog->setLanguage(m_state.lang());
    m_catalog->setAttachmentConnection(m_state.connection());
    m_catalog->setReloadToken(m_state.exportInspection().importRevision());
    m_footer->setLanguage(m_state.lang());
}

void MnemoraCleanupPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Example: a page 900 tall makes the catalogue at least 770. A page 600 tall gives 620, and
    // the column then overflows and scrolls.
    m_catalog->setMinimumHeight(catalogMinimumHeight(event->size().height()));
}
