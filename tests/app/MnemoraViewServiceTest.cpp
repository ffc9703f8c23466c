#include "app/MNNavigationTab.h"
#include "app/MNSharedFlag.h"
#include "app/MNWindowTestSupport.h"
#include "app/MnemoraTopBar.h"
#include "app/MnemoraView.h"
#include "attachments/MNAssetThumbnail.h"
#include "attachments/MNAttachmentGalleryModel.h"
#include "attachments/MNGalleryHeader.h"
#include "attachments/MNRealAttachmentsView.h"
#include "attachments/MNTileGrid.h"
#include "catalog/MNCatalogDetailPane.h"
#include "catalog/MNCatalogListColumn.h"
#include "catalog/MNCatalogListModel.h"
#include "catalog/MNCatalogRowDelegate.h"
#include "catalog/MNRealConversationWorkspace.h"
#include "catalog/MnemoraRealCatalogView.h"
#include "support/MNAttachmentService.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListView>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using Page = MnemoraWindowState::Page;

namespace {

// A main window over the real local service: the archive and the attachment
// store hold one conversation with a photo and a PDF. The window's engine is
// driven by hand, so the service becomes known to the window when the test says.
class MnemoraViewServiceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_service = std::make_unique<MNAttachmentService>(R"({
            "conversations": [{"id": "c1", "title": "Holiday"}],
            "entries": [{"name": "photo.png", "kind": "png", "links": ["c1"]},
                        {"name": "scan.pdf", "kind": "pdf", "links": ["c1"]}]})");
    }
    static void TearDownTestSuite()
    {
        s_service.reset();
        MNAttachmentService::clearDataFolder();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_service->isReady());
        mnResetWindowSettings();
        MNSettings::shared().setFlag(MNSettings::Key::FirstRunWelcomeSeen, true);
        view = std::make_unique<MnemoraView>(engine, infoFlag);
        view->resize(1280, 820);
        view->state().setLang(MnemoraLanguage::en);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        mnDrainEvents();
    }
    void TearDown() override
    {
        view.reset();
        mnResetWindowSettings();
    }

    MnemoraRealCatalogView *catalog() const { return view->currentPage()->findChild<MnemoraRealCatalogView *>(); }

    // Clicks the conversation's row, then the workspace's Attachments tab.
    MNRealAttachmentsView *openAttachments()
    {
        MnemoraRealCatalogView *shown = catalog();
        EXPECT_TRUE(shown);
        if (!shown)
            return nullptr;
        QListView *list = shown->listColumn()->listView();
        const QRect row = list->visualRect(shown->listColumn()->listModel()->index(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          shown->listColumn()->rowDelegate()->cardRect(row).center());
        mnDrainEvents();
        MNRealConversationWorkspace *workspace = shown->detailPane()->workspace();
        EXPECT_TRUE(workspace);
        if (!workspace)
            return nullptr;
        const QList<QAbstractButton *> tabs =
            workspace->findChild<QWidget *>(u"mn-workspace-tabs"_s)->findChildren<QAbstractButton *>();
        EXPECT_EQ(tabs.size(), 2);
        QTest::mouseClick(tabs.value(1), Qt::LeftButton);
        mnDrainEvents();
        return workspace->attachments();
    }

    // What the gallery shows: its red caption, or its header title once the
    // list is there with every tile's thumbnail settled.
    static QString shown(MNRealAttachmentsView *gallery)
    {
        const auto *error = gallery->findChild<QLabel *>(u"mn-attachments-error"_s);
        if (error->isVisible())
            return error->text();
        const auto *header = gallery->findChild<MNGalleryHeader *>();
        if (!header->isVisible() || !gallery->grid())
            return QString();
        for (MNAssetThumbnail *tile : gallery->grid()->findChildren<MNAssetThumbnail *>()) {
            if (!tile->hasSettled() || !tile->hasThumbnail())
                return QString();
        }
        return header->title();
    }

    void becomeKnown(const MNOptionalServiceConnection &connection)
    {
        engine.becomeReady(connection->port, connection->token);
        view->engineChanged();
    }

    static std::unique_ptr<MNAttachmentService> s_service;
    MNFakeEngine engine;
    MNSharedFlag infoFlag;
    std::unique_ptr<MnemoraView> view;
};

std::unique_ptr<MNAttachmentService> MnemoraViewServiceTest::s_service;

} // namespace

// The Attachments tab opened while the engine is still starting says the
// service is unavailable; once the service is known the same gallery shows the
// conversation's attachments, on both catalogue pages.
TEST_F(MnemoraViewServiceTest, AGalleryOpenedBeforeTheServiceWasKnownLoadsWhenItBecomesKnown)
{
    for (const Page page : {Page::Conversations, Page::Cleanup}) {
        SCOPED_TRACE(page == Page::Conversations ? "conversations" : "cleanup");
        engine.stop();
        view->engineChanged();
        QTest::mouseClick(view->topBar()->tab(page), Qt::LeftButton);
        mnDrainEvents();
        MNRealAttachmentsView *gallery = openAttachments();
        ASSERT_TRUE(gallery);
        EXPECT_EQ(shown(gallery).toStdString(), "Attachment service unavailable.");

        becomeKnown(s_service->connection());
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(gallery) == u"Attachments (2)"_s; }, 20000))
            << shown(gallery).toStdString();
        EXPECT_EQ(catalog()->detailPane()->workspace()->attachments(), gallery) << "the same gallery, not a new one";
        EXPECT_EQ(gallery->connection(), s_service->connection());
    }
}

// A service that went away and came back under a new port: a gallery whose list
// the old one could not give asks the new one.
TEST_F(MnemoraViewServiceTest, AGalleryFollowsTheServiceToItsNewPort)
{
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
    const MNServiceConnection old{gone.serverPort(), u"old-token"_s};
    gone.close();
    becomeKnown(old);
    mnDrainEvents();
    MNRealAttachmentsView *gallery = openAttachments();
    ASSERT_TRUE(gallery);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gallery->model()->loaded() && !gallery->model()->loading(); }, 20000));
    EXPECT_EQ(shown(gallery).toStdString(), "Cannot load attachment list.");

    becomeKnown(s_service->connection());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(gallery) == u"Attachments (2)"_s; }, 20000))
        << shown(gallery).toStdString();

    // Once the list is there a later change of service keeps it on screen.
    engine.stop();
    view->engineChanged();
    mnDrainEvents();
    EXPECT_EQ(shown(gallery).toStdString(), "Attachments (2)");
    EXPECT_FALSE(gallery->connection().has_value());
}
