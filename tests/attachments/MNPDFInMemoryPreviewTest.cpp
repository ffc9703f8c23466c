/*
 * Drives MNPDFInMemoryPreview from raw PDF bytes to a settled state, then checks its page layout,
 * its empty states and how long its renderer process lives. Each test shows the widget and spins
 * the event loop until `state()` leaves loading. It then reads page geometry, the scroll range,
 * render counters or the live-process counts.
 */
#include "attachments/MNPDFInMemoryPreview.h"
#include "attachments/MNPDFRenderSession.h"
#include "platform/MNBoundedProcess.h"

#include "MNAttachmentFixtures.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using State = MNPDFInMemoryPreview::State;

namespace {

// Spins the event loop until loading ends and gives up after 20 s, so false means the preview was
// still loading.
bool settled(const MNPDFInMemoryPreview &preview)
{
    return QTest::qWaitFor([&] { return preview.state() != State::loading; }, 20000);
}

} // namespace

TEST(MNPDFInMemoryPreview, ShowsEveryPageInOneStripScaledToTheWidth)
{
    MNPDFInMemoryPreview preview(MNAttachmentFixtures::pdf(3));
    preview.resize(520, 460);
    preview.show();
    ASSERT_TRUE(settled(preview));
    ASSERT_EQ(preview.state(), State::ready);
    EXPECT_EQ(preview.pageCount(), 3);
    EXPECT_EQ(preview.pagePointSize(2), QSizeF(595, 842));
    // One below the other, each as wide as the view allows, at its own aspect ratio.
    const int width = preview.viewport()->width() - 2 * MNPDFInMemoryPreview::margin;
    const QSize page = preview.pageDisplaySize(0);
    // A page keeps its aspect ratio at the full width. For example, if 500 pixels are left after
    // the margins, an A4 page of 595 by 842 points shows as 500 by qRound(707.56) = 708.
    EXPECT_EQ(page, QSize(width, qRound(width * 842.0 / 595.0)));
    EXPECT_EQ(preview.pageTop(0), MNPDFInMemoryPreview::margin);
    // Each page starts one page height plus pageSpacing below the one before it.
    EXPECT_EQ(preview.pageTop(1), preview.pageTop(0) + page.height() + MNPDFInMemoryPreview::pageSpacing);
    EXPECT_EQ(preview.pageTop(2), preview.pageTop(1) + page.height() + MNPDFInMemoryPreview::pageSpacing);
    EXPECT_GT(preview.verticalScrollBar()->maximum(), 0) << "the strip scrolls";
    // Pages are rendered in another process, so the test waits for the first image before it reads
    // any pixels.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.pageShown(0); }, 20000));

    // Wider: the pages follow the new width.
    preview.resize(700, 460);
    const int wider = preview.viewport()->width() - 2 * MNPDFInMemoryPreview::margin;
    EXPECT_EQ(preview.pageDisplaySize(0).width(), wider);
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview.pageShown(0); }, 20000));
    // grab() paints the viewport now, so the image holds what the widget draws after the resize.
    const QImage drawn = preview.viewport()->grab().toImage();
    const QPoint inside(MNPDFInMemoryPreview::margin + wider / 4, MNPDFInMemoryPreview::margin + 20);
    EXPECT_LT(drawn.pixelColor(inside).red(), 50) << "the fixture's green, drawn";
}

TEST(MNPDFInMemoryPreview, BytesThatAreNoPdfLeaveAnEmptyView)
{
    // These bytes open with the PDF signature but hold nothing readable. The preview settles on
    // empty without sending a single render.
    MNPDFInMemoryPreview preview(QByteArray("%PDF-but nothing readable follows, not even a header"));
    preview.show();
    ASSERT_TRUE(settled(preview));
    EXPECT_EQ(preview.state(), State::empty);
    EXPECT_EQ(preview.pageCount(), 0);
    EXPECT_EQ(preview.rendersAsked(), 0);

    // A readable PDF with no pages also ends as empty rather than ready.
    MNPDFInMemoryPreview withoutPages(MNAttachmentFixtures::pdfWithoutPages());
    withoutPages.show();
    ASSERT_TRUE(settled(withoutPages));
    EXPECT_EQ(withoutPages.state(), State::empty);
}

TEST(MNPDFInMemoryPreview, TheRendererGoesWithTheView)
{
    // Processes left over from earlier tests would skew the count, so the test first waits until
    // none are live.
    ASSERT_TRUE(QTest::qWaitFor([] { return MNBoundedProcess::liveCount() == 0; }, 5000));
    auto preview = std::make_unique<MNPDFInMemoryPreview>(MNAttachmentFixtures::pdf(3));
    preview->resize(520, 460);
    preview->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->pageShown(0); }, 20000));
    EXPECT_EQ(MNPDFRenderSession::running(MNPDFRenderSession::Kind::preview), 1);
    EXPECT_EQ(MNBoundedProcess::liveCount(), 1) << "one renderer holds the document while it is shown";
    preview.reset();
    // The session count drops as soon as the widget is destroyed. The process ends asynchronously,
    // hence the wait below.
    EXPECT_EQ(MNPDFRenderSession::running(MNPDFRenderSession::Kind::preview), 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return MNBoundedProcess::liveCount() == 0; }, 5000));
}
