/*
 * Builds the Conversations page: a read-only catalogue filling the page, with the footer below it.
 * The catalogue's two callbacks go to the window state, one to choose and import a file and the
 * other to set the first-run welcome flag. updateInputs pushes the current language, connection
 * and import revision into the catalogue and footer.
 */
#include "app/MnemoraConversationsPage.h"

#include "app/MNCatalogFooter.h"
#include "app/MnemoraWindowState.h"
#include "catalog/MnemoraRealCatalogView.h"
#include "import/ExportInspection.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MnemoraConversationsPage::MnemoraConversationsPage(MnemoraWindowState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(u"mn-conversations-page"_s);
    // window() is looked up at click time, so the file chooser belongs to whichever window holds
    // the page at that moment.
    m_catalog = new MnemoraRealCatalogView(
        state.lang(), state.connection(), false, state.exportInspection().importRevision(),
        [this] { m_state.chooseAndImport(window()); }, [this] { m_state.setShowFirstRunWelcome(true); },
        this);
    // A zero minimum lets the window shrink below the catalogue's natural size.
    m_catalog->setMinimumSize(0, 0);
    m_catalog->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_footer = new MNCatalogFooter(MNCatalogFooter::Kind::conversations, state.lang(), this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);
    // Spacing is 0 apart from 10 px above the catalogue and 7 px above the footer, inside the 12
    // px margins.
    layout->addSpacing(10);
    layout->addWidget(m_catalog, 1);
    layout->addSpacing(7);
    layout->addWidget(m_footer);
}

void MnemoraConversationsPage::updateInputs()
{
    m_catalog->setLanguage(m_state.lang());
    m_catalog->setAttachmentConnection(m_state.connection());
    m_catalog->setReloadToken(m_state.exportInspection().importRevision());
    m_footer->setLanguage(m_state.lang());
}
