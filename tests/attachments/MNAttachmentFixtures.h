#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSizeF>
#include <QtEndian>

// Attachment bytes made on the fly: real PNG, JPEG and PDF files.
namespace MNAttachmentFixtures {

inline QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// Left half red, right half blue, so orientation and scaling can be read back.
inline QImage twoColourImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    return image;
}

inline QByteArray png(int width, int height) { return encoded(twoColourImage(width, height), "PNG"); }
inline QByteArray jpeg(int width, int height) { return encoded(twoColourImage(width, height), "JPEG", 80); }

inline quint32 crc32(const QByteArray &data)
{
    static const QList<quint32> table = [] {
        QList<quint32> t(256);
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int bit = 0; bit < 8; ++bit)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// A valid PNG of exactly `size` bytes: a private ancillary chunk before IEND
// takes up the rest, and every reader skips it.
inline QByteArray pngOfSize(qint64 size)
{
    QByteArray bytes = png(8, 8);
    const qsizetype iend = bytes.size() - 12;
    const qint64 payload = size - bytes.size() - 12;
    QByteArray chunk = "prVt" + QByteArray(payload, 'x');
    QByteArray length(4, '\0');
    qToBigEndian(quint32(payload), length.data());
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(chunk), crc.data());
    bytes.insert(iend, length + chunk + crc);
    return bytes;
}

// A JPEG with an Exif orientation tag (6: the stored image must be turned 90
// degrees clockwise to stand upright).
inline QByteArray jpegWithOrientation(int width, int height, quint16 orientation)
{
    QByteArray jpegBytes = jpeg(width, height);
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2);                              // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);            // Orientation, SHORT, 1
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xFF);
    tiff += QByteArray(2, '\0');
    tiff += QByteArray(4, '\0');                                  // no next IFD
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    segment += char((exif.size() + 2) >> 8);
    segment += char((exif.size() + 2) & 0xFF);
    segment += exif;
    jpegBytes.insert(2, segment);  // right after the start-of-image marker
    return jpegBytes;
}

// A real PDF with `pages` pages of the given size in points.
inline QByteArray pdf(int pages, const QSizeF &pageSize = QSizeF(595, 842))
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(pageSize, QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                writer.newPage();
            painter.fillRect(QRectF(0, 0, writer.width() / 2.0, writer.height()), Qt::darkGreen);
        }
    }
    return bytes;
}

// A PDF file whose page tree is empty.
inline QByteArray pdfWithoutPages()
{
    const QByteArray body = "%PDF-1.4\n"
                            "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                            "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
    const QByteArray xref = "xref\n0 3\n0000000000 65535 f \n"
                            + QByteArray::number(9).rightJustified(10, '0') + " 00000 n \n"
                            + QByteArray::number(body.indexOf("2 0 obj")).rightJustified(10, '0')
                            + " 00000 n \n";
    return body + xref + "trailer << /Size 3 /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(body.size()) + "\n%%EOF\n";
}

} // namespace MNAttachmentFixtures
