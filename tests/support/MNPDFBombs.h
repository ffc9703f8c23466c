#pragma once

#include <QByteArray>
#include <QList>

#include <zlib.h>

// Crafted PDF files made on the fly, small on disk and expensive to render:
// what a hostile or unlucky attachment may hold.
namespace MNPDFBombs {

// A PDF file of numbered objects (object i + 1 is objects[i]) with its
// cross-reference table; object 1 is the catalogue.
inline QByteArray assemble(const QList<QByteArray> &objects)
{
    QByteArray out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets;
    offsets.reserve(objects.size());
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

inline QByteArray stream(const QByteArray &dictionary, const QByteArray &data)
{
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
           + "\nendstream";
}

// Object 1 catalogue, 2 page tree with one page, 3 that page with `resources`
// and content object 4.
inline QList<QByteArray> onePage(const QByteArray &resources, const QByteArray &content)
{
    return {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources
                + " /Contents 4 0 R >>",
            content};
}

// One page drawing form X0, which draws X1 `fanOut` times, which draws X2
// `fanOut` times, and so on `depth` levels down: fanOut^depth squares from a
// file of a few kilobytes.
inline QByteArray nestedForms(int depth = 24, int fanOut = 8)
{
    QList<QByteArray> objects = onePage("<< /XObject << /X0 5 0 R >> >>", stream({}, "/X0 Do"));
    for (int level = 0; level < depth; ++level) {
        const bool last = level == depth - 1;
        QByteArray content;
        for (int i = 0; i < fanOut; ++i)
            content += last ? QByteArray("0 0 1 1 re f\n") : QByteArray("/X Do\n");
        const QByteArray resources =
            last ? QByteArray("<< >>") : "<< /XObject << /X " + QByteArray::number(6 + level) + " 0 R >> >>";
        objects.append(stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources " + resources,
                              content));
    }
    return assemble(objects);
}

// One page whose content stream inflates to about `inflatedMiB` MiB of tiny
// filled squares, a few megabytes compressed.
inline QByteArray inflatingContent(int inflatedMiB = 1024)
{
    // One MiB of drawing, compressed once with a full flush so that its deflate
    // blocks refer only to themselves: copies of them in a row are one valid stream.
    const QByteArray square = "0 0 1 1 re f\n";
    QByteArray chunk;
    while (chunk.size() + square.size() <= 1024 * 1024)
        chunk += square;
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray packed(qsizetype(deflateBound(&z, uLong(chunk.size())) + 64), '\0');
    z.next_in = reinterpret_cast<Bytef *>(chunk.data());
    z.avail_in = uInt(chunk.size());
    z.next_out = reinterpret_cast<Bytef *>(packed.data());
    z.avail_out = uInt(packed.size());
    deflate(&z, Z_FULL_FLUSH);
    packed.truncate(qsizetype(packed.size() - z.avail_out));
    deflateEnd(&z);

    const uLong chunkAdler = adler32(1, reinterpret_cast<const Bytef *>(chunk.constData()), uInt(chunk.size()));
    uLong total = adler32(0, nullptr, 0);
    QByteArray data("\x78\xda", 2);  // zlib header, best compression
    data.reserve(qsizetype(inflatedMiB) * packed.size() + 16);
    for (int i = 0; i < inflatedMiB; ++i) {
        data += packed;
        total = adler32_combine(total, chunkAdler, z_off_t(chunk.size()));
    }
    data += QByteArray("\x03\x00", 2);  // a final empty block
    for (int shift = 24; shift >= 0; shift -= 8)
        data += char((total >> shift) & 0xFF);
    return assemble(onePage("<< >>", stream("/Filter /FlateDecode", data)));
}

// `pages` pages of one size sharing one small content stream, in a page tree of
// nodes of at most 100 kids.
inline QByteArray manyPages(int pages = 50'000)
{
    // 1 catalogue, 2 root, 3 content, then the intermediate nodes, then the pages.
    const int nodes = (pages + 99) / 100;
    const int firstNode = 4;
    const int firstPage = firstNode + nodes;
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", {}, stream({}, "0 g 72 72 200 100 re f")};
    QByteArray rootKids;
    for (int node = 0; node < nodes; ++node) {
        rootKids += QByteArray::number(firstNode + node) + " 0 R ";
        const int from = node * 100;
        const int to = std::min(pages, from + 100);
        QByteArray kids;
        for (int page = from; page < to; ++page)
            kids += QByteArray::number(firstPage + page) + " 0 R ";
        objects.append("<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count "
                       + QByteArray::number(to - from) + " >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + rootKids + "] /Count " + QByteArray::number(pages) + " >>";
    for (int page = 0; page < pages; ++page)
        objects.append("<< /Type /Page /Parent " + QByteArray::number(firstNode + page / 100)
                       + " 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>");
    return assemble(objects);
}

} // namespace MNPDFBombs
