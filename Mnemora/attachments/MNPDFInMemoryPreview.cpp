#include "attachments/MNPDFInMemoryPreview.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MNPDFInMemoryPreview::MNPDFInMemoryPreview(const QByteArray &data, QWidget *parent)
    : QWidget(parent), m_buffer(new QBuffer(this)), m_document(new QPdfDocument(this)),
      m_view(new QPdfView(this))
{
    setObjectName(u"mn-pdf-in-memory-preview"_s);
    // The document reads from the buffer for as long as it lives; both are children.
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
