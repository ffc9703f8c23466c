// mnemora-pdf-renderer: reads one PDF document from standard input and renders
// its pages on request, answering on standard output (MNPDFRenderWire). The
// program starts it for every document it shows, with limits on its address
// space and CPU time and a deadline, and ends it when the document leaves the
// screen; whatever a crafted file makes the PDF library do, it does here.
//
//   mnemora-pdf-renderer <cpu-seconds-per-step>
//
// Each step (reading the document, rendering one page) may use the given CPU
// seconds on top of what the earlier steps used, up to the hard limit the
// program set; past it the kernel ends the process.
#include "attachments/MNPDFRenderWire.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace Wire = MNPDFRenderWire;

namespace {

bool readExactly(char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t got = ::read(STDIN_FILENO, data, size_t(size));
        if (got == 0)
            return false;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += got;
        size -= got;
    }
    return true;
}

bool writeAll(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t put = ::write(STDOUT_FILENO, data, size_t(left));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += put;
        left -= put;
    }
    return true;
}

// The next step may use `seconds` of CPU time beyond what has been used.
void allowCpu(rlim_t seconds)
{
    rusage usage{};
    rlimit limit{};
    if (getrusage(RUSAGE_SELF, &usage) != 0 || getrlimit(RLIMIT_CPU, &limit) != 0)
        return;
    const rlim_t used = rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
    rlim_t soft = used + seconds;
    if (limit.rlim_max != RLIM_INFINITY && soft > limit.rlim_max)
        soft = limit.rlim_max;
    limit.rlim_cur = soft;
    setrlimit(RLIMIT_CPU, &limit);
}

class Renderer
{
public:
    explicit Renderer(rlim_t cpuPerStep) : m_cpuPerStep(cpuPerStep) {}

    bool open(const QByteArray &pdf, quint32 sizesWanted)
    {
        allowCpu(m_cpuPerStep);
        m_bytes.setData(pdf);
        Wire::Info info;
        if (m_bytes.open(QIODevice::ReadOnly)) {
            m_document.load(&m_bytes);
            const int pages = m_document.pageCount();
            if (m_document.status() == QPdfDocument::Status::Ready && pages >= 0) {
                info.status = Wire::Status::ready;
                info.pageCount = quint32(pages);
                // Reading a page's size walks the page tree: only as many as wanted.
                const int sized = int(std::min(quint32(pages), sizesWanted));
                info.pageSizes.reserve(sized);
                for (int page = 0; page < sized; ++page) {
                    QSizeF size = m_document.pagePointSize(page);
                    if (!(size.width() > 0) || !(size.height() > 0) || size.width() > Wire::maxPagePoints
                        || size.height() > Wire::maxPagePoints)
                        size = QSizeF(612, 792);  // a page without a usable box is shown letter-sized
                    info.pageSizes.append(size);
                }
                m_pageSizes = info.pageSizes;
            }
        }
        return writeAll(Wire::infoFrame(info));
    }

    bool render(const Wire::RenderRequest &request)
    {
        allowCpu(m_cpuPerStep);
        if (request.page >= quint32(m_pageSizes.size()))
            return writeAll(Wire::failedFrame(request.id));
        const std::optional<QSize> pixels =
            Wire::pixelSize(m_pageSizes.at(request.page), request.box, request.scale);
        if (!pixels)
            return writeAll(Wire::failedFrame(request.id));
        const QImage rendered = m_document.render(int(request.page), *pixels);
        if (rendered.isNull())
            return writeAll(Wire::failedFrame(request.id));
        // Pages without a painted background come out transparent; paper is white.
        QImage paper(*pixels, QImage::Format_RGB32);
        paper.fill(Qt::white);
        {
            QPainter painter(&paper);
            painter.drawImage(0, 0, rendered);
        }
        QByteArray data;
        data.reserve(qsizetype(paper.width()) * paper.height() * 4);
        for (int y = 0; y < paper.height(); ++y)
            data.append(reinterpret_cast<const char *>(paper.constScanLine(y)), qsizetype(paper.width()) * 4);
        return writeAll(Wire::pageFrame(request.id, paper.width(), paper.height(), data));
    }

private:
    rlim_t m_cpuPerStep;
    QBuffer m_bytes;
    QPdfDocument m_document;
    QList<QSizeF> m_pageSizes;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    char *end = nullptr;
    const long cpuPerStep = std::strtol(argv[1], &end, 10);
    if (!end || *end != '\0' || cpuPerStep < 1 || cpuPerStep > 3600)
        return 2;

    QCoreApplication application(argc, argv);
    Renderer renderer{rlim_t(cpuPerStep)};
    bool opened = false;
    for (;;) {
        char header[Wire::headerBytes];
        if (!readExactly(header, Wire::headerBytes))
            return 0;  // the program closed the pipe: done
        const quint32 length = qFromLittleEndian<quint32>(header + 1);
        if (length > Wire::maxDocumentBytes + 4)
            return 2;
        QByteArray payload(qsizetype(length), Qt::Uninitialized);
        if (!readExactly(payload.data(), payload.size()))
            return 2;
        bool written = false;
        if (header[0] == Wire::documentType && !opened) {
            const std::optional<std::pair<quint32, QByteArray>> document = Wire::readDocument(payload);
            if (!document)
                return 2;
            opened = true;
            payload.clear();
            written = renderer.open(document->second, document->first);
        } else if (header[0] == Wire::renderType && opened) {
            const std::optional<Wire::RenderRequest> request = Wire::readRender(payload);
            if (!request)
                return 2;
            written = renderer.render(*request);
        } else {
            return 2;
        }
        if (!written)
            return 3;
    }
}
