#include "attachments/MNPDFInMemoryPreview.h"

#include "MNAttachmentFixtures.h"

#include <QPdfDocument>
#include <QPdfView>

#include <gtest/gtest.h>

TEST(MNPDFInMemoryPreview, ShowsEveryPageInOneStripScaledToTheWidth)
{
    MNPDFInMemoryPreview preview(MNAttachmentFixtures::pdf(3));
    preview.resize(520, 460);
    preview.show();
    EXPECT_EQ(preview.document()->status(), QPdfDocument::Status::Ready);
    EXPECT_EQ(preview.document()->pageCount(), 3);
    EXPECT_EQ(preview.pdfView()->pageMode(), QPdfView::PageMode::MultiPage);
    EXPECT_EQ(preview.pdfView()->zoomMode(), QPdfView::ZoomMode::FitToWidth);
    EXPECT_EQ(preview.pdfView()->document(), preview.document());
}

TEST(MNPDFInMemoryPreview, BytesThatAreNoPdfLeaveAnEmptyView)
{
    MNPDFInMemoryPreview preview(QByteArray("%PDF-but nothing readable follows, not even a header"));
    preview.show();
    EXPECT_EQ(preview.document()->status(), QPdfDocument::Status::Error);
    EXPECT_EQ(preview.document()->pageCount(), 0);
}
