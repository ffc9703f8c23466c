#pragma once

#include <QByteArray>
#include <QWidget>

class QBuffer;
class QPdfDocument;
class QPdfView;

// A PDF file held in memory, shown as one continuous vertical strip of pages
// scaled to the view's width. The document is read once, when the view is
// made; bytes that are no readable PDF leave an empty view and report nothing.
// Main thread only.
class MNPDFInMemoryPreview : public QWidget
{
    Q_OBJECT
public:
    explicit MNPDFInMemoryPreview(const QByteArray &data, QWidget *parent = nullptr);
    ~MNPDFInMemoryPreview() override;

    QPdfView *pdfView() const { return m_view; }
    QPdfDocument *document() const { return m_document; }

private:
    QPdfDocument *m_document;
    QPdfView *m_view;
    QBuffer *m_buffer;
};
