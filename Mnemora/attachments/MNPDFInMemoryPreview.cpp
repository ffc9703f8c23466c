#include "attachments/MNPDFInMemoryPreview.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MNPDFInMemoryPreview::MNPDFInMemoryPreview(const QByteArray &data, QWidget *parent)
    : QWidget(parent), m_document(new QPdfDocument(this)), m_view(new QPdfView(this))
{
    setObjectName(u"mn-pdf-in-memory-preview"_s);
    // The document reads from the buffer until it is closed, also from the PDF
    // library's own rendering thread, so the buffer is the document's child: it
    // goes only after the document's destructor has closed it. (As siblings the
    // buffer, made first, would be deleted first, under a render in flight.)
    m_buffer = new QBuffer(m_document);
    m_buffer->setData(data);
    if (m_buffer->open(QIODevice::ReadOnly))
        m_document->load(m_buffer);

    m_view->setObjectName(u"mn-pdf-view"_s);
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    m_view->setDocument(m_document);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

MNPDFInMemoryPreview::~MNPDFInMemoryPreview()
{
    // The view stops rendering before its document goes.
    delete m_view;
    delete m_document;
}
