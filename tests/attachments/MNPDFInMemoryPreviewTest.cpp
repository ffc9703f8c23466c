#include "attachments/MNPDFInMemoryPreview.h"

#include "MNAttachmentFixtures.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPointer>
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

TEST(MNPDFInMemoryPreview, TheBytesOutliveTheDocumentThatReadsThem)
{
    // The document reads its bytes until it is closed, also from the PDF
    // library's rendering thread; a buffer deleted first is read after free.
    auto *preview = new MNPDFInMemoryPreview(MNAttachmentFixtures::pdf(3));
    preview->resize(520, 460);
    preview->show();
    const QPointer<QBuffer> buffer = preview->findChild<QBuffer *>();
    ASSERT_FALSE(buffer.isNull());
    const QPointer<QPdfView> view = preview->pdfView();
    bool bytesThereWhenDocumentWent = false;
    bool viewGoneBeforeDocument = false;
    QObject::connect(preview->document(), &QObject::destroyed, [&] {
        bytesThereWhenDocumentWent = !buffer.isNull() && buffer->isOpen() && buffer->size() > 0;
        viewGoneBeforeDocument = view.isNull();
    });
    delete preview;
    EXPECT_TRUE(bytesThereWhenDocumentWent);
    EXPECT_TRUE(viewGoneBeforeDocument);
    EXPECT_TRUE(buffer.isNull());
}
