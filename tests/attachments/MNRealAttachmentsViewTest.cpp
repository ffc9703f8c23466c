/*
 * Exercises the attachment gallery's model, view, tile grid and preview sheets against scripted
 * loopback services and a shared real attachment service. Each test builds a GalleryWindow or a
 * bare MNAttachmentGalleryModel and points it at a service connection. It then spins the Qt event
 * loop with waitFor until a list, tile or preview has settled. Scripted services can hold replies
 * until release(), and drain() sends a request that answers only after earlier ones, so a test can
 * deliver a late or superseded reply on purpose and check that it is dropped. The checks cover
 * tile choice by size and type, lazy tile loading on scroll, both languages and appearances, the
 * header's collapse animation, and PDF loading limits.
 */
#include "attachments/MNAssetThumbnail.h"
#include "attachments/MNAttachmentGalleryModel.h"
#include "attachments/MNGalleryHeader.h"
#include "attachments/MNPDFAssetThumbnail.h"
#include "attachments/MNPDFInMemoryPreview.h"
#include "attachments/MNPDFRenderSession.h"
#include "attachments/MNPlainFileTile.h"
#include "attachments/MNRealAttachmentsView.h"
#include "attachments/MNTileGrid.h"
#include "platform/MNBackground.h"
#include "platform/MNLoopbackHttp.h"
#include "ui/MNSheet.h"
#include "ui/MNTheme.h"

#include "MNAttachmentFixtures.h"
#include "MNScriptedService.h"
#include "support/MNAttachmentService.h"
#include "support/MNPDFBombs.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace fx = MNAttachmentFixtures;
using Kind = MNAttachmentGalleryModel::TileKind;
using Failure = MNAttachmentGalleryModel::Failure;

namespace {

// Builds an image asset whose fourth field is the flag the tile-choice test calls previewable.
// With a size from 1 byte up to 12 MiB it becomes an image tile. The name stays empty unless
// given, which the list-size test uses to make the list body large.
MNAsset image(const QString &id, qint64 size = 1000, std::optional<QString> name = std::nullopt)
{
    return MNAsset{id, u"PNG"_s, size, true, std::move(name)};
}

// Builds a PDF asset that is not previewable and is always named doc.pdf, so its tile kind depends
// only on its size.
MNAsset pdfAsset(const QString &id, qint64 size = 5000)
{
    return MNAsset{id, u"PDF"_s, size, false, u"doc.pdf"_s};
}

// Spins the event loop until the condition holds, giving up after 20 seconds. Tests assert on the
// result, so a timeout shows up as a failed assertion rather than a hang.
bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 20000);
}

// A window holding one gallery, as the workspace's Attachments tab does.
struct GalleryWindow
{
    // The window owns the view through Qt parenting, so destroying the GalleryWindow destroys the
    // view, its model and any tiles with it. The test that destroys a gallery with requests in
    // flight relies on that.
    GalleryWindow(const QString &conversationID, const MNOptionalServiceConnection &connection,
                  bool fullPane = true, bool isPL = false, QSize size = QSize(900, 640))
        : window(std::make_unique<QWidget>())
    {
        // The default 900 by 640 leaves room for a full grid. The scrolling tests pass 700 by 480
        // so that not all forty tiles fit.
        window->resize(size);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(12, 12, 12, 12);
        // The view is built here but not shown; the first test expects nothing to be loaded until
        // the window is shown.
        view = new MNRealAttachmentsView(conversationID, isPL, connection, fullPane, window.get());
        layout->addWidget(view);
    }
    void show()
    {
        // Waiting for exposure makes geometry and visibility real before a test reads isVisible or
        // tile rectangles.
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    MNAttachmentGalleryModel &model() const { return *view->model(); }
    // Settled needs both flags: a list reply has been taken in, whether it succeeded or failed,
    // and no list request is still pending.
    bool listSettled() const { return view->model()->loaded() && !view->model()->loading(); }
    QLabel *label(const QString &name) const { return view->findChild<QLabel *>(name); }
    bool visible(const QString &name) const
    {
        const QWidget *widget = view->findChild<QWidget *>(name);
        // This is the effective visibility, so a child inside a hidden parent counts as hidden,
        // and a missing child also reads as not visible.
        return widget && widget->isVisible();
    }
    QList<MNAssetThumbnail *> imageTiles() const
    {
        // Without a grid, as in a collapsed embedded gallery, an empty list comes back instead of
        // dereferencing null.
        return view->grid() ? view->grid()->findChildren<MNAssetThumbnail *>() : QList<MNAssetThumbnail *>();
    }
    // Image tiles that have asked for their thumbnail.
    qsizetype requestedTiles() const
    {
        const QList<MNAssetThumbnail *> tiles = imageTiles();
        // Tests compare this with the service's request count to show that each tile that asked
        // sent exactly one request.
        return std::count_if(tiles.begin(), tiles.end(), [](MNAssetThumbnail *tile) { return tile->requested(); });
    }

    // The view pointer is not owned here; it stays valid only while window lives.
    std::unique_ptr<QWidget> window;
    MNRealAttachmentsView *view;
};

QPushButton *sheetButton(MNSheet *sheet, const QString &name)
{
    // Tolerates a null sheet, in which case the button is null too.
    return sheet ? sheet->findChild<QPushButton *>(name) : nullptr;
}

QString sheetText(MNSheet *sheet, const QString &name)
{
    const QLabel *label = sheet ? sheet->findChild<QLabel *>(name) : nullptr;
    // Returns empty for a hidden or missing label, so waiting for a non-empty text also waits for
    // the label to be shown.
    return label && label->isVisible() ? label->text() : QString();
}

// The header's toggle movement has ended.
bool toggled(const MNRealAttachmentsView &view)
{
    // Waits for the toggle animation to stop. Until then the grid may still exist or be
    // mid-height, so tests read the grid only after this returns true.
    return waitFor([&] { return view.toggleAnimation()->state() == QAbstractAnimation::Stopped; });
}

// A request that answers after everything sent before it to the same server.
void drain(MNScriptedService &service)
{
    // The context object scopes the reply callback to this function; the callback only sets a flag
    // captured by reference.
    QObject context;
    bool done = false;
    MNHttpRequest request;
    request.port = service.serverPort();
    request.path = u"/drain"_s;
    MNLoopbackHttp::send(request, &context, [&](const MNHttpReply &) { done = true; });
    EXPECT_TRUE(waitFor([&] { return done; }));
}

} // namespace

TEST(MNAttachmentGallery, TileChoiceAndGridHeight)
{
    // Each case pairs an asset with the tile kind the model must pick; why is printed when a case
    // fails.
    struct Case
    {
        const char *why;
        MNAsset asset;
        Kind kind;
    };
    // Limits traced by the cases: 12 MiB is 12 × 1,048,576 = 12,582,912 bytes, so an image of
    // exactly that size is still an image and one byte more falls back to a file tile. 13,000,000
    // bytes is over the same limit for PDFs. Zero bytes gives a file tile for both kinds, the PDF
    // type is matched regardless of case, and a previewable PDF is treated as an image.
    const Case cases[] = {
        {"an image of 1 MiB", image(u"a"_s, 1 << 20), Kind::image},
        {"an image of 12 MiB", image(u"a"_s, 12'582'912), Kind::image},
        {"an image of 12 MiB and one byte", image(u"a"_s, 12'582'913), Kind::file},
        {"an image of 0 bytes", image(u"a"_s, 0), Kind::file},
        {"a pdf in lower case", MNAsset{u"p"_s, u"pdf"_s, 5000, false, {}}, Kind::pdf},
        {"a PDF of 10 bytes", pdfAsset(u"p"_s, 10), Kind::pdf},
        {"a PDF of 0 bytes", pdfAsset(u"p"_s, 0), Kind::file},
        {"a PDF of 13,000,000 bytes", pdfAsset(u"p"_s, 13'000'000), Kind::file},
        {"a previewable PDF is an image", MNAsset{u"p"_s, u"PDF"_s, 10, true, {}}, Kind::image},
        {"any other file", MNAsset{u"t"_s, u"TXT"_s, 10, false, {}}, Kind::file},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(MNAttachmentGalleryModel::tileKind(c.asset), c.kind);
    }
    // The embedded grid height is 195 for one to three items and 340 from four items upward, with
    // no further growth even at 200 items.
    const std::pair<qsizetype, int> heights[] = {{1, 195}, {2, 195}, {3, 195}, {4, 340}, {7, 340}, {200, 340}};
    for (const auto &[count, height] : heights)
        EXPECT_EQ(MNAttachmentGalleryModel::embeddedGridHeight(count), height) << count;
}

TEST(MNAttachmentGallery, WithoutConnectionOnlyTheRedCaptionUntilAServiceIsKnown)
{
    // With no connection at all, the gallery must show only the unavailable caption, never the
    // progress, empty or header views.
    GalleryWindow gallery(u"c1"_s, std::nullopt);
    EXPECT_FALSE(gallery.model().loaded()) << "nothing is loaded before the gallery is shown";
    gallery.show();
    EXPECT_TRUE(gallery.visible(u"mn-attachments-error"_s));
    EXPECT_EQ(gallery.label(u"mn-attachments-error"_s)->text(), u"Attachment service unavailable."_s);
    EXPECT_FALSE(gallery.visible(u"mn-attachments-progress"_s));
    EXPECT_FALSE(gallery.visible(u"mn-attachments-empty"_s));
    EXPECT_FALSE(gallery.visible(u"mn-attachments-header"_s));
    // Switching isPL relabels the caption at once. It is switched back so later text checks read
    // the English caption.
    gallery.view->setIsPL(true);
    EXPECT_EQ(gallery.label(u"mn-attachments-error"_s)->text(), u"Usługa załączników jest niedostępna."_s);
    gallery.view->setIsPL(false);

    // Coming on screen again asks nothing; a service learnt later is asked once,
    // and only the progress shows while it answers.
    MNScriptedService service;
    // The list reply is held, so the progress view can be observed while the request is pending.
    service.answerList(u"c1"_s, {image(u"a"_s), image(u"b"_s)}, true);
    // Hiding and showing again must not send a request, since no service is known yet.
    gallery.view->hide();
    gallery.view->show();
    // Setting no connection again leaves the failure as unavailable.
    gallery.view->setConnection(std::nullopt);
    EXPECT_EQ(gallery.model().listFailure(), Failure::unavailable);
    gallery.view->setConnection(service.connection());
    // Exactly one held request proves that the new connection started a single list load.
    ASSERT_TRUE(waitFor([&] { return service.heldCount() == 1; }));
    EXPECT_TRUE(gallery.visible(u"mn-attachments-progress"_s));
    EXPECT_FALSE(gallery.visible(u"mn-attachments-error"_s));
    // Setting the same connection again while the request is pending must not start a second list
    // request; the count of one after drain checks this.
    gallery.view->setConnection(service.connection());
    service.release();
    ASSERT_TRUE(waitFor([&] { return gallery.listSettled(); }));
    EXPECT_EQ(gallery.model().items().size(), 2);
    EXPECT_FALSE(gallery.visible(u"mn-attachments-error"_s));
    EXPECT_TRUE(gallery.visible(u"mn-attachments-header"_s));
    // drain makes sure every request the gallery sent has reached the service before requests are
    // counted.
    drain(service);
    EXPECT_EQ(service.requestsFor(u"/api/attachments"_s), 1);

    // Once a list is there, a new service is not asked for it again.
    MNScriptedService another;
    // With a list already loaded, a new connection sends no list request and keeps the two items.
    gallery.view->setConnection(another.connection());
    drain(another);
    EXPECT_EQ(another.requestsFor(u"/api/attachments"_s), 0);
    EXPECT_EQ(gallery.model().items().size(), 2);
}

TEST(MNAttachmentGallery, AListAskedFromAServiceThatWentAwayIsAskedFromItsSuccessor)
{
    MNScriptedService old;
    // The old service holds its list reply so it can be released after the successor has answered.
    old.answerList(u"c1"_s, {image(u"old"_s)}, true);
    MNScriptedService successor;
    successor.answerList(u"c1"_s, {image(u"a"_s), pdfAsset(u"p"_s)});
    successor.answer(u"/api/attachment-image"_s, u"a"_s, {200, "image/png", fx::png(20, 10)});
    GalleryWindow gallery(u"c1"_s, old.connection());
    gallery.show();
    ASSERT_TRUE(waitFor([&] { return old.heldCount() == 1; }));

    // Switching connection while the first list is still pending makes the gallery ask the
    // successor for the list.
    gallery.view->setConnection(successor.connection());
    ASSERT_TRUE(waitFor([&] { return gallery.listSettled(); }));
    EXPECT_EQ(gallery.model().items().size(), 2);
    // Releasing and draining lets the stale reply arrive. The zero wait lets its queued delivery
    // run before the item count is checked again.
    old.release();
    drain(old);
    QTest::qWait(0);
    EXPECT_EQ(gallery.model().items().size(), 2) << "the earlier service's late answer is dropped";
    ASSERT_TRUE(gallery.view->grid());
    // The successor's list has one image and one PDF, so there is one image tile, and its 20 by 10
    // thumbnail can only have come from the successor.
    const QList<MNAssetThumbnail *> tiles = gallery.imageTiles();
    ASSERT_EQ(tiles.size(), 1);
    ASSERT_TRUE(waitFor([&] { return tiles[0]->hasSettled(); }));
    EXPECT_EQ(tiles[0]->thumbnailSize(), QSize(20, 10));
}

class GalleryOverRealService : public ::testing::Test
{
protected:
    // One real service serves the whole suite: c1 has a PDF and two images, c2 has nothing, and c3
    // has one text file.
    static void SetUpTestSuite()
    {
        s_service = std::make_unique<MNAttachmentService>(R"({
            "conversations": [{"id": "c1", "title": "Holiday"}, {"id": "c2", "title": "Nothing"},
                              {"id": "c3", "title": "Notes"}],
            "entries": [{"name": "scan.pdf", "kind": "pdf", "links": ["c1"]},
                        {"name": "photo.png", "kind": "png", "links": ["c1"]},
                        {"name": "picture.jpg", "kind": "jpeg", "links": ["c1"]},
                        {"name": "notes.txt", "kind": "text", "links": ["c3"]}]})");
    }
    // Released after the suite's last test, so every test in between can rely on isReady and
    // connection.
    static void TearDownTestSuite() { s_service.reset(); }

    static std::unique_ptr<MNAttachmentService> s_service;
};

std::unique_ptr<MNAttachmentService> GalleryOverRealService::s_service;

TEST_F(GalleryOverRealService, ImagesArePreviewedWithWrapAroundAndThePdfInItsSheet)
{
    ASSERT_TRUE(s_service->isReady());
    GalleryWindow gallery(u"c1"_s, s_service->connection());
    gallery.show();
    // Checked straight after show, before the list can have arrived.
    EXPECT_TRUE(gallery.visible(u"mn-attachments-progress"_s)) << "only the progress shows while the list comes";
    ASSERT_TRUE(waitFor([&] { return gallery.listSettled(); }));
    EXPECT_FALSE(gallery.visible(u"mn-attachments-progress"_s));
    EXPECT_EQ(gallery.model().listFailure(), Failure::none);
    ASSERT_EQ(gallery.model().items().size(), 3);
    EXPECT_EQ(gallery.view->findChild<MNGalleryHeader *>()->title(), u"Attachments (3)"_s);
    EXPECT_TRUE(gallery.view->expanded()) << "a full-pane gallery opens expanded";
    EXPECT_TRUE(gallery.visible(u"mn-attachments-caption"_s));

    // The PDF first, then the two images numbered by their place among all items.
    ASSERT_TRUE(gallery.view->grid());
    // Labels count position among all items, not among images only. The PDF comes first, so the
    // images are Image 2 and Image 3.
    const QList<MNAssetThumbnail *> images = gallery.imageTiles();
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0]->label(), u"Image 2"_s);
    EXPECT_EQ(images[1]->label(), u"Image 3"_s);
    auto *pdfTile = gallery.view->grid()->findChild<MNPDFAssetThumbnail *>();
    ASSERT_TRUE(pdfTile);
    ASSERT_TRUE(waitFor([&] { return images[0]->hasSettled() && images[1]->hasSettled() && pdfTile->hasSettled(); }));
    EXPECT_TRUE(images[0]->hasThumbnail());
    EXPECT_TRUE(images[1]->hasThumbnail());
    EXPECT_TRUE(pdfTile->hasPreview());

    // Clicking the first image opens the preview sheet with its counter at 1 of 2.
    QTest::mouseClick(images[0], Qt::LeftButton, {}, images[0]->rect().center());
    MNSheet *sheet = gallery.view->previewSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheetText(sheet, u"mn-attachment-preview-counter"_s), u"1 / 2"_s);
    ASSERT_TRUE(waitFor([&] { return gallery.model().preview().has_value(); }));
    // Next from 1 / 2 goes to 2 / 2 and then wraps back to 1 / 2.
    const QString steps[] = {u"2 / 2"_s, u"1 / 2"_s};
    for (const QString &expected : steps) {
        QTest::mouseClick(sheetButton(sheet, u"mn-attachment-preview-next"_s), Qt::LeftButton);
        EXPECT_EQ(sheetText(sheet, u"mn-attachment-preview-counter"_s), expected);
    }
    // Previous from 1 / 2 wraps around to 2 / 2.
    QTest::mouseClick(sheetButton(sheet, u"mn-attachment-preview-previous"_s), Qt::LeftButton);
    EXPECT_EQ(sheetText(sheet, u"mn-attachment-preview-counter"_s), u"2 / 2"_s);
    // After the steps, the last selected image must finish loading with no preview request left
    // pending.
    ASSERT_TRUE(waitFor([&] { return gallery.model().preview().has_value(); }));
    EXPECT_FALSE(gallery.model().previewLoading());
    // The sheet is removed asynchronously, hence the wait; the model's preview flag must be
    // cleared too.
    QTest::mouseClick(sheetButton(sheet, u"mn-attachment-preview-close"_s), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return !gallery.view->previewSheet(); }));
    EXPECT_FALSE(gallery.model().showPreview());

    // The PDF tile opens the separate PDF sheet, and the fixture PDF has one page.
    QTest::mouseClick(pdfTile, Qt::LeftButton, {}, pdfTile->rect().center());
    MNSheet *pdfSheet = gallery.view->pdfSheet();
    ASSERT_TRUE(pdfSheet);
    ASSERT_TRUE(waitFor([&] {
        const MNPDFInMemoryPreview *document = pdfSheet->findChild<MNPDFInMemoryPreview *>();
        return document && document->isVisible();
    }));
    EXPECT_EQ(pdfSheet->findChild<MNPDFInMemoryPreview *>()->pageCount(), 1);
    QTest::mouseClick(sheetButton(pdfSheet, u"mn-pdf-preview-close"_s), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return !gallery.view->pdfSheet(); }));
    // Closing the PDF sheet also drops the downloaded bytes from the model.
    EXPECT_FALSE(gallery.model().pdfBytes().has_value());
}

TEST_F(GalleryOverRealService, EmptyPlainAndRefusedLists)
{
    ASSERT_TRUE(s_service->isReady());
    // The c2 gallery is built with isPL true, so its empty caption is checked in that language.
    GalleryWindow empty(u"c2"_s, s_service->connection(), true, true);
    empty.show();
    ASSERT_TRUE(waitFor([&] { return empty.listSettled(); }));
    EXPECT_TRUE(empty.visible(u"mn-attachments-empty"_s));
    EXPECT_TRUE(empty.label(u"mn-attachments-empty"_s)->text().startsWith(u"Nie znaleziono załączników"_s));
    EXPECT_FALSE(empty.visible(u"mn-attachments-header"_s));
    EXPECT_FALSE(empty.visible(u"mn-attachments-error"_s));

    // c3 holds only a text file, which becomes a plain file tile carrying the entry's name.
    GalleryWindow plain(u"c3"_s, s_service->connection());
    plain.show();
    ASSERT_TRUE(waitFor([&] { return plain.listSettled(); }));
    ASSERT_TRUE(plain.view->grid());
    auto *file = plain.view->grid()->findChild<MNPlainFileTile *>();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->accessibleName(), u"notes.txt"_s);
    // A plain file has no preview, so clicking it opens neither sheet.
    QTest::mouseClick(file, Qt::LeftButton, {}, file->rect().center());
    EXPECT_FALSE(plain.view->previewSheet());
    EXPECT_FALSE(plain.view->pdfSheet());

    // The service refuses the library's reserved id as a conversation (status 400).
    GalleryWindow refused(u"__mn_local_library__"_s, s_service->connection());
    refused.show();
    ASSERT_TRUE(waitFor([&] { return refused.listSettled(); }));
    // A refused list shows the load error rather than the unavailable caption, and hides the
    // header and empty views.
    EXPECT_EQ(refused.label(u"mn-attachments-error"_s)->text(), u"Cannot load attachment list."_s);
    EXPECT_FALSE(refused.visible(u"mn-attachments-header"_s));
    EXPECT_FALSE(refused.visible(u"mn-attachments-empty"_s));
}

TEST(MNAttachmentGallery, AListLongerThanTwelveMebibytesIsCutOffUnread)
{
    MNScriptedService service;
    // The first round uses a 1000-character name and must load. The second uses a
    // 13,000,000-character name, so the list body is over 12,582,912 bytes and the list must fail
    // as unreadable with no items.
    for (const auto &[nameLength, readable] : {std::pair{1000, true}, std::pair{13'000'000, false}}) {
        SCOPED_TRACE(nameLength);
        // The same service gets a fresh list answer each round, and each round uses a new gallery.
        service.answerList(u"c1"_s, {image(u"a"_s, 1000, QString(nameLength, u'n'))});
        GalleryWindow gallery(u"c1"_s, service.connection());
        gallery.show();
        ASSERT_TRUE(waitFor([&] { return gallery.listSettled(); }));
        EXPECT_EQ(gallery.model().items().size(), readable ? 1 : 0);
        EXPECT_EQ(gallery.model().listFailure(), readable ? Failure::none : Failure::unreadable);
    }
}

TEST(MNAttachmentGallery, StepsByPositionThroughImagesThatShareAnId)
{
    MNScriptedService service;
    // Two images share the id same, so selection must follow position, not id.
    service.answerList(u"c1"_s, {image(u"same"_s), image(u"same"_s), image(u"other"_s)});
    MNAttachmentGalleryModel model(u"c1"_s, service.connection());
    model.load();
    ASSERT_TRUE(waitFor([&] { return !model.loading(); }));
    ASSERT_EQ(model.images().size(), 3);

    // Opening the second item selects index 0, the first image with that id.
    model.show(model.items().at(1));
    EXPECT_EQ(model.selectedIndex(), 0) << "opening either selects the first of them";
    // Expected indices traced from 0: +1 gives 1, +1 gives 2, +1 wraps to 0, and -1 wraps back to
    // 2.
    const qsizetype expected[] = {1, 2, 0, 2};
    const int directions[] = {1, 1, 1, -1};
    for (int i = 0; i < 4; ++i) {
        model.step(directions[i]);
        EXPECT_EQ(model.selectedIndex(), expected[i]) << "step " << i;
    }
}

TEST(MNAttachmentGallery, OnlyTheNewestPreviewReplyCounts)
{
    MNScriptedService service;
    service.answerList(u"c1"_s, {image(u"a"_s), image(u"b"_s)});
    // The reply for image a is held, while image b answers at once with its content type in
    // capitals.
    service.answer(u"/api/attachment-image"_s, u"a"_s, {200, "image/png", fx::png(60, 40), true});
    service.answer(u"/api/attachment-image"_s, u"b"_s, {200, "IMAGE/PNG", fx::png(30, 20)});
    MNAttachmentGalleryModel model(u"c1"_s, service.connection());
    model.load();
    ASSERT_TRUE(waitFor([&] { return !model.loading(); }));

    // Opening a sends its held request. Stepping to b before that reply arrives makes b's reply
    // the newest one.
    model.show(model.items().at(0));
    ASSERT_TRUE(waitFor([&] { return service.heldCount() == 1; }));
    model.step(1);
    ASSERT_TRUE(waitFor([&] { return model.preview().has_value(); }));
    EXPECT_EQ(model.preview()->size(), QSize(30, 20)) << "a Content-Type in capitals is accepted";
    // The late reply for a is then released and delivered. It must neither replace b's preview nor
    // move the selection.
    service.release();
    drain(service);
    QTest::qWait(0);
    EXPECT_EQ(model.preview()->size(), QSize(30, 20)) << "the reply left behind is dropped";
    EXPECT_EQ(model.selectedIndex(), 1);

    // A type with a parameter is refused.
    service.answer(u"/api/attachment-image"_s, u"a"_s, {200, "image/jpeg; charset=binary", fx::jpeg(8, 8)});
    model.step(1);
    ASSERT_TRUE(waitFor([&] { return !model.previewLoading(); }));
    EXPECT_FALSE(model.preview().has_value());
    EXPECT_EQ(model.previewFailure(), Failure::unreadable);
}

TEST(MNAttachmentGallery, PdfSheetClosedBeforeItsReplyDropsIt)
{
    MNScriptedService service;
    const QByteArray document = fx::pdf(2);
    // The first PDF reply is held so the sheet can be closed while the request is still pending.
    service.answer(u"/api/attachment-pdf"_s, u"p"_s, {200, "application/pdf", document, true});
    // This reply is 5 + 26 = 31 bytes; it starts with the PDF header, yet the model must refuse it
    // as unreadable.
    service.answer(u"/api/attachment-pdf"_s, u"short"_s, {200, "application/pdf", "%PDF-" + QByteArray(26, 'x')});
    MNAttachmentGalleryModel model(u"c1"_s, service.connection());

    // showPDF sets the sheet flag and the loading state at once, before any reply comes.
    model.showPDF(pdfAsset(u"p"_s));
    EXPECT_TRUE(model.showPDFPreview());
    EXPECT_TRUE(model.pdfLoading());
    ASSERT_TRUE(waitFor([&] { return service.heldCount() == 1; }));
    // Closed before the reply arrives; after release the bytes must not be stored and loading must
    // end.
    model.closePDF();
    service.release();
    drain(service);
    QTest::qWait(0);
    EXPECT_FALSE(model.pdfBytes().has_value());
    EXPECT_FALSE(model.pdfLoading());

    // The same held answer applies again, so this new request is also held and loading stays true
    // until release.
    model.showPDF(pdfAsset(u"p"_s));
    ASSERT_TRUE(waitFor([&] { return service.heldCount() == 1; }));
    EXPECT_TRUE(model.pdfLoading()) << "the sheet shows the loading indicator until the new reply";
    service.release();
    ASSERT_TRUE(waitFor([&] { return !model.pdfLoading(); }));
    EXPECT_EQ(model.pdfBytes(), document);

    model.showPDF(pdfAsset(u"short"_s));  // 31 bytes
    ASSERT_TRUE(waitFor([&] { return !model.pdfLoading(); }));
    EXPECT_FALSE(model.pdfBytes().has_value());
    EXPECT_EQ(model.pdfFailure(), Failure::unreadable);
}

TEST(MNAttachmentGallery, AGalleryDestroyedWithRequestsInFlightReceivesNothing)
{
    MNScriptedService service;
    service.answerList(u"c1"_s, {image(u"a"_s), pdfAsset(u"p"_s)});
    service.answer(u"/api/attachment-image"_s, u"a"_s, {200, "image/png", fx::png(20, 20), true});
    service.answer(u"/api/attachment-pdf"_s, u"p"_s, {200, "application/pdf", fx::pdf(1), true});
    // droppedResults is a process-wide counter, so the test compares differences rather than its
    // absolute value.
    quint64 droppedBefore = 0;
    {
        GalleryWindow gallery(u"c1"_s, service.connection());
        gallery.show();
        ASSERT_TRUE(waitFor([&] { return gallery.listSettled(); }));
        QList<MNAssetThumbnail *> tiles = gallery.imageTiles();
        ASSERT_EQ(tiles.size(), 1);
        // Clicking the single image tile opens its preview, and showPDF adds a PDF request on top
        // of the two tile requests.
        QTest::mouseClick(tiles[0], Qt::LeftButton, {}, tiles[0]->rect().center());
        gallery.model().showPDF(pdfAsset(u"p"_s));
        // Tile image, tile PDF, preview image, preview PDF.
        ASSERT_TRUE(waitFor([&] { return service.heldCount() == 4; }));
        // Sampled once all four requests are held, so only the drops caused by destroying the
        // gallery are counted.
        droppedBefore = MNBackground::droppedResults();
    }
    // By this point the gallery has been destroyed at the end of the block above.
    service.release();
    drain(service);
    // Each of the four replies came back and found its receiver gone.
    EXPECT_TRUE(waitFor([&] { return MNBackground::droppedResults() - droppedBefore >= 4; }));
    // A last pass of the event loop makes sure no fifth result is dropped late, so the difference
    // is exactly four.
    QCoreApplication::processEvents();
    EXPECT_EQ(MNBackground::droppedResults() - droppedBefore, 4);
}

namespace {

// Forty small images, each answered; the list itself only when `withList`.
void answerFortyImages(MNScriptedService &service, bool withList)
{
    QList<MNAsset> items;
    for (int i = 0; i < 40; ++i) {
        const QString id = u"img-%1"_s.arg(i);
        items.append(image(id));
        // Every image id answers with a 16 by 12 PNG, so a tile can be served by either service.
        service.answer(u"/api/attachment-image"_s, id, {200, "image/png", fx::png(16, 12)});
    }
    if (withList)
        service.answerList(u"c1"_s, items);
}

} // namespace

TEST(MNAttachmentGallery, TilesLoadWhenTheyFirstComeIntoView)
{
    MNScriptedService service;
    answerFortyImages(service, true);
    // A 700 by 480 window is smaller than forty tiles need, so the grid has to scroll.
    GalleryWindow gallery(u"c1"_s, service.connection(), true, false, QSize(700, 480));
    gallery.show();
    ASSERT_TRUE(waitFor([&] { return gallery.listSettled(); }));
    MNTileGrid *grid = gallery.view->grid();
    ASSERT_TRUE(grid);
    EXPECT_LT(grid->builtCount(), 40) << "tiles far below the view are not built";

    auto requestedTiles = [&] { return gallery.requestedTiles(); };
    // Waits until the service has seen one request per tile that asked, since requests travel over
    // loopback.
    ASSERT_TRUE(waitFor([&] { return service.requestsFor(u"/api/attachment-image"_s) == requestedTiles(); }));
    const qsizetype first = requestedTiles();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, grid->builtCount()) << "tiles built ahead of the view wait until they are seen";
    // Each built tile must be revealed exactly when its geometry meets the viewport rectangle at
    // the current scroll offset.
    for (qsizetype i = 0; i < grid->builtCount(); ++i) {
        const QRect visible(0, grid->verticalScrollBar()->value(), grid->viewport()->width(), grid->viewport()->height());
        EXPECT_EQ(grid->isRevealed(i), grid->tileAt(i)->geometry().intersects(visible)) << i;
    }

    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    // Scrolling to the maximum builds more tiles, which can raise the maximum. The scroll is
    // therefore repeated on each poll until the last tile is built and revealed.
    ASSERT_TRUE(waitFor([&] {
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        return grid->builtCount() == 40 && grid->isRevealed(39);
    }));
    ASSERT_TRUE(waitFor([&] { return service.requestsFor(u"/api/attachment-image"_s) == requestedTiles(); }));
    EXPECT_GT(requestedTiles(), first);
    // Scrolling back to the top must not re-request tiles that have already asked. drain then
    // makes sure every request has arrived before counting.
    grid->verticalScrollBar()->setValue(0);
    drain(service);
    EXPECT_EQ(service.requestsFor(u"/api/attachment-image"_s), requestedTiles()) << "once per tile";
}

// The service moves to a new port after the list came: tiles that asked keep
// their answer, tiles built but not yet seen and tiles built later ask the new one.
TEST(MNAttachmentGallery, TilesNotYetSeenAskTheServiceKnownLast)
{
    MNScriptedService first, second;
    answerFortyImages(first, true);
    // The second service answers images but has no list; the test expects it never to be asked for
    // one.
    answerFortyImages(second, false);
    GalleryWindow gallery(u"c1"_s, first.connection(), true, false, QSize(700, 480));
    gallery.show();
    ASSERT_TRUE(waitFor([&] { return gallery.listSettled(); }));
    MNTileGrid *grid = gallery.view->grid();
    ASSERT_TRUE(grid);
    auto requestedTiles = [&] { return gallery.requestedTiles(); };
    ASSERT_TRUE(waitFor([&] { return first.requestsFor(u"/api/attachment-image"_s) == requestedTiles(); }));
    // The tiles already requested from the first service. The others are either built ahead of the
    // view or not built yet.
    const qsizetype seen = requestedTiles();
    ASSERT_LT(seen, grid->builtCount()) << "some tiles are built ahead of the view";

    // The connection switches before scrolling, so every tile revealed after this must ask the
    // second service.
    gallery.view->setConnection(second.connection());
    ASSERT_TRUE(waitFor([&] {
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        return grid->builtCount() == 40 && grid->isRevealed(39);
    }));
    // The second service must see exactly the tiles requested after the switch.
    ASSERT_TRUE(waitFor([&] { return second.requestsFor(u"/api/attachment-image"_s) == requestedTiles() - seen; }));
    drain(first);
    EXPECT_EQ(first.requestsFor(u"/api/attachment-image"_s), seen);
    EXPECT_EQ(first.requestsFor(u"/api/attachments"_s), 1);
    EXPECT_EQ(second.requestsFor(u"/api/attachments"_s), 0) << "the list is not asked again";
    const QList<MNAssetThumbnail *> tiles = gallery.imageTiles();
    // Every tile that asked either service must settle without failing, so replies from both
    // services were accepted.
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(tiles.begin(), tiles.end(), [](MNAssetThumbnail *t) { return !t->requested() || t->hasSettled(); });
    }));
    for (MNAssetThumbnail *tile : tiles)
        EXPECT_FALSE(tile->failed()) << tile->label().toStdString();
}

TEST(MNAttachmentGallery, TheEmbeddedFormStartsCollapsedWithABoundedGrid)
{
    MNScriptedService service;
    // Seven identical images for an embedded gallery (fullPane false), which starts collapsed with
    // no grid.
    service.answerList(u"seven"_s, QList<MNAsset>(7, image(u"a"_s)));
    GalleryWindow seven(u"seven"_s, service.connection(), false);
    seven.show();
    ASSERT_TRUE(waitFor([&] { return seven.listSettled(); }));
    EXPECT_FALSE(seven.view->expanded());
    EXPECT_TRUE(seven.visible(u"mn-attachments-header"_s));
    EXPECT_FALSE(seven.view->grid());
    EXPECT_FALSE(seven.visible(u"mn-attachments-caption"_s));
    auto *header = seven.view->findChild<MNGalleryHeader *>();
    EXPECT_EQ(header->chevron(), u"chevron.right"_s);
    EXPECT_EQ(header->accessibleDescription(), u"Expand or collapse attachments"_s);

    // Expanding builds a grid 340 high, the height for four or more items.
    QTest::mouseClick(header, Qt::LeftButton, {}, header->rect().center());
    ASSERT_TRUE(toggled(*seven.view));
    ASSERT_TRUE(seven.view->grid());
    EXPECT_EQ(seven.view->grid()->height(), 340);
    EXPECT_EQ(header->chevron(), u"chevron.down"_s);
    EXPECT_TRUE(seven.visible(u"mn-attachments-caption"_s));
    // A guarded pointer tracks the first grid, which collapsing must delete; the wait allows for
    // deferred deletion.
    QPointer<MNTileGrid> first = seven.view->grid();
    QTest::mouseClick(header, Qt::LeftButton, {}, header->rect().center());
    ASSERT_TRUE(toggled(*seven.view));
    EXPECT_FALSE(seven.view->grid()) << "collapsing discards the tiles";
    EXPECT_TRUE(waitFor([&] { return first.isNull(); }));
    // Expanding again must build a new grid, not bring back the old one.
    QTest::mouseClick(header, Qt::LeftButton, {}, header->rect().center());
    ASSERT_TRUE(toggled(*seven.view));
    ASSERT_TRUE(seven.view->grid());
    EXPECT_NE(seven.view->grid(), first.data());

    service.answerList(u"two"_s, {image(u"a"_s), image(u"b"_s)});
    GalleryWindow two(u"two"_s, service.connection(), false);
    two.show();
    ASSERT_TRUE(waitFor([&] { return two.listSettled(); }));
    // setExpanded is used instead of a click; two items give the 195 height.
    two.view->setExpanded(true);
    ASSERT_TRUE(two.view->grid());
    EXPECT_EQ(two.view->grid()->height(), 195);

    // The window's language follows into the header and the tiles.
    two.view->setIsPL(true);
    EXPECT_EQ(two.view->findChild<MNGalleryHeader *>()->title(), u"Załączniki (2)"_s);
    const QList<MNAssetThumbnail *> tiles = two.imageTiles();
    ASSERT_FALSE(tiles.isEmpty());
    // This list holds only images, so the first one is numbered 1.
    EXPECT_EQ(tiles.first()->label(), u"Zdjęcie 1"_s);
}

TEST(MNAttachmentGallery, TheHeaderStaysAtTheTopAndTheGridOpensAndClosesBelowIt)
{
    MNScriptedService service;
    // Twelve images in a full pane, which opens expanded with a grid taller than 400.
    service.answerList(u"c1"_s, QList<MNAsset>(12, image(u"a"_s)));
    GalleryWindow gallery(u"c1"_s, service.connection());
    gallery.show();
    ASSERT_TRUE(waitFor([&] { return gallery.listSettled(); }));
    QCoreApplication::processEvents();
    MNRealAttachmentsView &view = *gallery.view;
    auto *header = view.findChild<MNGalleryHeader *>();
    ASSERT_TRUE(view.expanded() && view.grid());
    // The header's place and a click point in view coordinates are fixed before any toggle, so
    // every click lands where the header was at the start.
    const QRect place = header->geometry();
    const QPoint click = header->mapTo(&view, header->rect().center());
    const int openHeight = view.grid()->height();
    EXPECT_GT(openHeight, 400) << "the open grid fills the pane";

    // The toggle: 0.16 s, slow at both ends.
    const QVariantAnimation *toggle = view.toggleAnimation();
    // The curve traced: near 0 at 10 percent of the time, exactly half at the midpoint, and near 1
    // at 90 percent.
    EXPECT_EQ(toggle->duration(), 160);
    EXPECT_EQ(toggle->easingCurve().type(), QEasingCurve::BezierSpline);
    EXPECT_NEAR(toggle->easingCurve().valueForProgress(0.1), 0.02, 0.02);
    EXPECT_NEAR(toggle->easingCurve().valueForProgress(0.5), 0.5, 0.01);
    EXPECT_NEAR(toggle->easingCurve().valueForProgress(0.9), 0.98, 0.02);

    // A click where the header was lands on the header.
    const auto clickThere = [&] {
        // childAt must find the header or one of its children at that point, which shows nothing
        // covers it.
        QWidget *hit = view.childAt(click);
        ASSERT_TRUE(hit == header || header->isAncestorOf(hit)) << "the click hits nothing";
        QTest::mouseClick(header, Qt::LeftButton, {}, header->mapFrom(&view, click));
    };
    // Two rounds show that closing and opening can repeat with the same heights and the same
    // header place.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Closing: the grid shrinks from its open height under a header that stays put.
        clickThere();
        EXPECT_FALSE(view.expanded());
        EXPECT_EQ(header->chevron(), u"chevron.right"_s);
        EXPECT_EQ(toggle->state(), QAbstractAnimation::Running);
        EXPECT_EQ(toggle->startValue().toInt(), openHeight);
        EXPECT_EQ(toggle->endValue().toInt(), 0);
        ASSERT_TRUE(toggled(view));
        QCoreApplication::processEvents();
        // Once the animation stops, the grid is gone and the caption is hidden.
        EXPECT_FALSE(view.grid());
        EXPECT_FALSE(gallery.visible(u"mn-attachments-caption"_s));
        EXPECT_EQ(header->geometry(), place) << "the collapsed header stays at the top";
        // Screenshots are saved only when the screenshot folder variable is set.
        if (const QString shots = qEnvironmentVariable("MNEMORA_SCREENSHOTS"); !shots.isEmpty())
            gallery.window->grab().save(shots + u"/gallery-collapsed.png"_s);

        // A click where the header is opens the grid again, from nothing to its open height.
        clickThere();
        EXPECT_TRUE(view.expanded());
        ASSERT_TRUE(view.grid());
        EXPECT_EQ(toggle->state(), QAbstractAnimation::Running);
        EXPECT_EQ(toggle->startValue().toInt(), 0);
        EXPECT_EQ(toggle->endValue().toInt(), openHeight);
        // While opening, the grid's maximum height is held below the open height, so the animation
        // drives the height upward.
        EXPECT_LT(view.grid()->maximumHeight(), openHeight);
        EXPECT_EQ(header->geometry(), place);
        ASSERT_TRUE(toggled(view));
        QCoreApplication::processEvents();
        EXPECT_EQ(view.grid()->height(), openHeight);
        EXPECT_EQ(header->geometry(), place);
    }

    // Turned back half-way, the grid closes from where it is.
    clickThere();
    clickThere();
    EXPECT_TRUE(view.expanded());
    EXPECT_LE(toggle->startValue().toInt(), openHeight);
    ASSERT_TRUE(toggled(view));
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.grid());
    EXPECT_EQ(view.grid()->height(), openHeight);
}

TEST_F(GalleryOverRealService, DrawnInBothLanguagesAndAppearances)
{
    ASSERT_TRUE(s_service->isReady());
    // MNEMORA_SCREENSHOTS names a folder to keep the drawn screens in, for a look.
    const QString shots = qEnvironmentVariable("MNEMORA_SCREENSHOTS");
    // Four combinations of language and appearance, each in a fresh gallery over c1.
    for (const bool isPL : {true, false}) {
        for (const MNTheme::Appearance appearance : {MNTheme::Appearance::dark, MNTheme::Appearance::light}) {
            const QString tag = (isPL ? u"pl-"_s : u"en-"_s)
                                + (appearance == MNTheme::Appearance::dark ? u"dark"_s : u"light"_s);
            SCOPED_TRACE(tag.toStdString());
            // Sets the application-wide appearance; the last line of the test restores dark for
            // the tests that follow.
            MNTheme::setApplicationAppearance(appearance);
            GalleryWindow gallery(u"c1"_s, s_service->connection(), true, isPL);
            gallery.show();
            ASSERT_TRUE(waitFor([&] { return gallery.listSettled() && gallery.view->grid(); }));
            const QList<MNAssetThumbnail *> tiles = gallery.imageTiles();
            ASSERT_EQ(tiles.size(), 2);
            ASSERT_TRUE(waitFor([&] { return tiles[0]->hasSettled() && tiles[1]->hasSettled(); }));
            // The first image is labelled 2 in either language, because the PDF takes position 1.
            EXPECT_EQ(tiles[0]->label(), isPL ? u"Zdjęcie 2"_s : u"Image 2"_s);
            const QImage drawn = gallery.window->grab().toImage();
            EXPECT_FALSE(drawn.isNull());
            if (!shots.isEmpty())
                drawn.save(shots + u"/gallery-"_s + tag + u".png"_s);

            // The second image opens the preview sheet, whose title follows the language.
            QTest::mouseClick(tiles[1], Qt::LeftButton, {}, tiles[1]->rect().center());
            ASSERT_TRUE(gallery.view->previewSheet());
            ASSERT_TRUE(waitFor([&] { return gallery.model().preview().has_value(); }));
            EXPECT_EQ(sheetText(gallery.view->previewSheet(), u"mn-attachment-preview-title"_s),
                      isPL ? u"Podgląd załącznika"_s : u"Attachment preview"_s);
            if (!shots.isEmpty())
                gallery.view->previewSheet()->grab().save(shots + u"/image-sheet-"_s + tag + u".png"_s);
            // reject closes the sheet, and its removal is awaited before the PDF sheet opens.
            gallery.view->previewSheet()->reject();
            ASSERT_TRUE(waitFor([&] { return !gallery.view->previewSheet(); }));

            // Item 0 is the PDF, opened directly through the model. The wait ends once its first
            // page has been drawn.
            gallery.model().showPDF(gallery.model().items().at(0));
            ASSERT_TRUE(gallery.view->pdfSheet());
            ASSERT_TRUE(waitFor([&] {
                const auto *document = gallery.view->pdfSheet()->findChild<MNPDFInMemoryPreview *>();
                return document && document->isVisible() && document->pageShown(0);
            }));
            if (!shots.isEmpty())
                gallery.view->pdfSheet()->grab().save(shots + u"/pdf-sheet-"_s + tag + u".png"_s);
            gallery.view->pdfSheet()->reject();
        }
    }
    MNTheme::setApplicationAppearance(MNTheme::Appearance::dark);
}

TEST(MNAttachmentGallery, AHugePdfOpensBehindItsLoadingStateAndTheSheetAnswersAtOnce)
{
    MNScriptedService service;
    service.answerList(u"c1"_s, {pdfAsset(u"long"_s)});
    // A PDF with 50,000 pages, used to show that reading it does not block the window.
    service.answer(u"/api/attachment-pdf"_s, u"long"_s, {200, "application/pdf", MNPDFBombs::manyPages(50'000)});
    GalleryWindow gallery(u"c1"_s, service.connection());
    gallery.show();
    ASSERT_TRUE(waitFor([&] { return gallery.listSettled(); }));

    gallery.model().showPDF(pdfAsset(u"long"_s));
    MNSheet *sheet = gallery.view->pdfSheet();
    ASSERT_TRUE(sheet);
    // The download finishes first. Reading the document is a separate stage, and the loading view
    // covers it.
    ASSERT_TRUE(waitFor([&] { return !gallery.model().pdfLoading(); }));
    ASSERT_TRUE(gallery.model().pdfBytes().has_value());
    // The bytes are here; the document is read and laid out away from the window,
    // which shows its loading state and keeps turning meanwhile.
    EXPECT_TRUE(sheet->findChild<QWidget *>(u"mn-pdf-preview-loading"_s)->isVisible());
    // A language change reaches the open sheet's loading text.
    gallery.view->setIsPL(true);
    EXPECT_EQ(sheetText(sheet, u"mn-pdf-preview-loading-text"_s), u"Wczytywanie dokumentu..."_s);
    int turns = 0;
    // A zero-interval timer counts event-loop turns while the document is read; more than ten
    // turns shows that the window kept running.
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start();
    const auto document = [&] { return sheet->findChild<MNPDFInMemoryPreview *>(); };
    ASSERT_TRUE(waitFor([&] { return document() && document()->isVisible(); }));
    EXPECT_GT(turns, 10);
    EXPECT_FALSE(sheet->findChild<QWidget *>(u"mn-pdf-preview-loading"_s)->isVisible());
    // All 50,000 pages are counted, and the first page is drawn once the loading view is gone.
    EXPECT_EQ(document()->pageCount(), 50'000);
    EXPECT_TRUE(waitFor([&] { return document()->pageShown(0); }));
    QTest::mouseClick(sheetButton(sheet, u"mn-pdf-preview-close"_s), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return !gallery.view->pdfSheet(); }));

    // Closed while the renderer still reads the document: the sheet goes at once,
    // and the renderer with it.
    gallery.model().showPDF(pdfAsset(u"long"_s));
    sheet = gallery.view->pdfSheet();
    ASSERT_TRUE(waitFor([&] {
        return MNPDFRenderSession::running(MNPDFRenderSession::Kind::preview) == 1 && document()
               && document()->state() == MNPDFInMemoryPreview::State::loading;
    }));
    QTest::mouseClick(sheetButton(sheet, u"mn-pdf-preview-close"_s), Qt::LeftButton);
    // The model flag clears as soon as the click lands; the sheet goes afterwards, and no preview
    // session may remain.
    EXPECT_FALSE(gallery.model().showPDFPreview());
    EXPECT_TRUE(waitFor([&] { return !gallery.view->pdfSheet(); }));
    EXPECT_EQ(MNPDFRenderSession::running(MNPDFRenderSession::Kind::preview), 0);
}

TEST(MNAttachmentGallery, APdfWhoseRendererPassesItsLimitsIsUnavailable)
{
    MNScriptedService service;
    service.answerList(u"c1"_s, {pdfAsset(u"bomb"_s)});
    // A PDF built from nested forms that the renderer's limits must stop.
    service.answer(u"/api/attachment-pdf"_s, u"bomb"_s, {200, "application/pdf", MNPDFBombs::nestedForms()});
    GalleryWindow gallery(u"c1"_s, service.connection());
    gallery.show();
    ASSERT_TRUE(waitFor([&] { return gallery.listSettled(); }));
    gallery.model().showPDF(pdfAsset(u"bomb"_s));
    MNSheet *sheet = gallery.view->pdfSheet();
    ASSERT_TRUE(sheet);
    // Waits up to 60 seconds, longer than waitFor allows, for the message to show; sheetText stays
    // empty until the label is visible.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheetText(sheet, u"mn-pdf-preview-message"_s).isEmpty(); }, 60000));
    // The failure shows the unavailable message, with both the loading view and the document view
    // hidden.
    EXPECT_EQ(sheetText(sheet, u"mn-pdf-preview-message"_s), u"Document unavailable."_s);
    EXPECT_FALSE(sheet->findChild<QWidget *>(u"mn-pdf-preview-loading"_s)->isVisible());
    EXPECT_FALSE(sheet->findChild<MNPDFInMemoryPreview *>()->isVisible());
}
