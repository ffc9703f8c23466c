/*
 * Encodes and decodes the frames exchanged with the renderer. Every number is little-endian, and
 * floats are sent as their raw bit patterns. The builders (`documentFrame`, `renderFrame`,
 * `infoFrame`, `pageFrame`, `failedFrame`) wrap a payload with `frame`, and `takeFrame` cuts
 * frames back off a byte stream. The `read*` functions accept a payload only if its length is
 * exact and every field is in range. `pixelSize` is the single pixel-size rule, so the size the
 * program expects and the size the renderer produces can agree.
 */
#include "attachments/MNPDFRenderWire.h"

#include <QSize>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace MNPDFRenderWire {

namespace {

constexpr qsizetype runBytes = 12;   // count, width, height
constexpr qsizetype infoHead = 12;   // status, pages, runs
// Id and page as two 32-bit values, then box width, box height and scale as three doubles: 32
// bytes.
constexpr qsizetype renderBytes = 8 + 3 * 8;
constexpr qsizetype pageHead = 12;   // id, width, height

void putU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    // Written little-endian whatever the host's byte order.
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void putF32(QByteArray &out, float value)
{
    quint32 bits;
    // The float's bit pattern is sent as a 32-bit integer; `f32At` reverses this.
    std::memcpy(&bits, &value, 4);
    putU32(out, bits);
}

void putF64(QByteArray &out, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    char bytes[8];
    qToLittleEndian(bits, bytes);
    out.append(bytes, 8);
}

quint32 u32At(const QByteArray &in, qsizetype at)
{
    // No bounds check: every caller first proves that `at + 4` bytes exist.
    return qFromLittleEndian<quint32>(in.constData() + at);
}

float f32At(const QByteArray &in, qsizetype at)
{
    const quint32 bits = u32At(in, at);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

double f64At(const QByteArray &in, qsizetype at)
{
    const quint64 bits = qFromLittleEndian<quint64>(in.constData() + at);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

bool pagePoints(double value)
{
    // Rejects NaN, infinities, zero, negative sizes and sizes above `maxPagePoints`.
    return std::isfinite(value) && value > 0 && value <= maxPagePoints;
}

} // namespace

QByteArray frame(char type, const QByteArray &payload)
{
    QByteArray out;
    out.reserve(headerBytes + payload.size());
    out.append(type);
    // The length is truncated to 32 bits; the readers' bounds keep real payloads far below that.
    putU32(out, quint32(payload.size()));
    out.append(payload);
    return out;
}

QByteArray documentFrame(const QByteArray &pdf, quint32 sizesWanted)
{
    QByteArray payload;
    payload.reserve(4 + pdf.size());
    putU32(payload, sizesWanted);
    payload.append(pdf);
    return frame(documentType, payload);
}

QByteArray renderFrame(const RenderRequest &request)
{
    QByteArray payload;
    putU32(payload, request.id);
    putU32(payload, request.page);
    putF64(payload, request.box.width());
    putF64(payload, request.box.height());
    putF64(payload, request.scale);
    return frame(renderType, payload);
}

QByteArray infoFrame(const Info &info)
{
    QByteArray payload;
    putU32(payload, quint32(info.status));
    putU32(payload, info.pageCount);
    // Most documents have one or a few page sizes: runs keep a long one's reply short.
    QList<std::pair<quint32, QSizeF>> runs;
    for (const QSizeF &size : info.pageSizes) {
        // Sizes are rounded to float before comparing, so pages that differ only past float
        // precision share a run. For example, A4, A4, Letter becomes runs (2, A4) and (1, Letter),
        // a 36-byte payload.
        const QSizeF stored(float(size.width()), float(size.height()));
        if (!runs.isEmpty() && runs.last().second == stored)
            ++runs.last().first;
        else
            runs.append({1, stored});
    }
    putU32(payload, quint32(runs.size()));
    for (const auto &[count, size] : runs) {
        putU32(payload, count);
        putF32(payload, float(size.width()));
        putF32(payload, float(size.height()));
    }
    return frame(infoType, payload);
}

QByteArray pageFrame(quint32 id, int width, int height, const QByteArray &pixels)
{
    QByteArray payload;
    payload.reserve(pageHead + pixels.size());
    putU32(payload, id);
    putU32(payload, quint32(width));
    putU32(payload, quint32(height));
    payload.append(pixels);
    return frame(pageType, payload);
}

QByteArray failedFrame(quint32 id)
{
    QByteArray payload;
    putU32(payload, id);
    return frame(failedType, payload);
}

std::optional<QSize> pixelSize(const QSizeF &pageSize, const QSizeF &box, double scale)
{
    // Negated comparisons also reject NaN.
    if (!(pageSize.width() > 0) || !(pageSize.height() > 0) || !(box.width() > 0) || !(box.height() > 0)
        || !std::isfinite(scale) || !(scale > 0))
        return std::nullopt;
    QSizeF fitted = pageSize;
    fitted.scale(box, Qt::KeepAspectRatio);
    // Each side is clamped on its own, so a page over 4096 pixels loses its aspect ratio. For
    // example, 612×792 points in a 400×400 box at scale 2 fits to 309.09×400, which rounds to
    // 618×800 pixels.
    const double width = std::clamp(std::round(fitted.width() * scale), 1.0, double(maxPixelSide));
    const double height = std::clamp(std::round(fitted.height() * scale), 1.0, double(maxPixelSide));
    // `std::clamp` passes NaN through unchanged, which this check catches.
    if (!std::isfinite(width) || !std::isfinite(height))
        return std::nullopt;
    return QSize(int(width), int(height));
}

Take takeFrame(QByteArray &buffer, quint32 maxPayload, Frame &out)
{
    if (buffer.size() < headerBytes)
        return Take::incomplete;
    const quint32 length = u32At(buffer, 1);
    // The announced length is checked before the payload arrives, so an oversized frame fails
    // without being buffered; `buffer` is left untouched unless a whole frame is taken.
    if (length > maxPayload)
        return Take::tooLarge;
    if (buffer.size() - headerBytes < qsizetype(length))
        return Take::incomplete;
    out.type = buffer.at(0);
    out.payload = buffer.mid(headerBytes, length);
    buffer.remove(0, headerBytes + length);
    return Take::frame;
}

std::optional<Info> readInfo(const QByteArray &payload, quint32 sizesWanted)
{
    if (payload.size() < infoHead)
        return std::nullopt;
    const quint32 status = u32At(payload, 0);
    const quint32 pageCount = u32At(payload, 4);
    const quint32 runs = u32At(payload, 8);
    // The reply must cover exactly this many pages. For example, a page count of 10 with 1 size
    // wanted means one run covering 1 page.
    const quint32 pages = std::min({pageCount, sizesWanted, maxPages});
    if (status > quint32(Status::unreadable) || runs > pages
        || payload.size() != infoHead + qsizetype(runs) * runBytes)
        return std::nullopt;
    // An unreadable reply must report no pages, which also forces zero runs.
    if (status == quint32(Status::unreadable) && pageCount != 0)
        return std::nullopt;
    Info info;
    info.status = Status(status);
    info.pageCount = pageCount;
    info.pageSizes.reserve(pages);
    for (quint32 run = 0; run < runs; ++run) {
        const qsizetype at = infoHead + qsizetype(run) * runBytes;
        const quint32 count = u32At(payload, at);
        const double width = f32At(payload, at + 4);
        const double height = f32At(payload, at + 8);
        // The subtraction cannot underflow because the collected sizes never exceed `pages`; a
        // zero count is rejected so every run adds pages.
        if (count == 0 || count > pages - quint32(info.pageSizes.size()) || !pagePoints(width)
            || !pagePoints(height))
            return std::nullopt;
        info.pageSizes.insert(info.pageSizes.size(), qsizetype(count), QSizeF(width, height));
    }
    if (quint32(info.pageSizes.size()) != pages)
        return std::nullopt;
    return info;
}

std::optional<std::pair<quint32, QByteArray>> readDocument(const QByteArray &payload)
{
    if (payload.size() < 4)
        return std::nullopt;
    const quint32 sizesWanted = u32At(payload, 0);
    if (sizesWanted > maxPages)
        return std::nullopt;
    return std::pair(sizesWanted, payload.mid(4));
}

std::optional<RenderRequest> readRender(const QByteArray &payload)
{
    if (payload.size() != renderBytes)
        return std::nullopt;
    RenderRequest request;
    request.id = u32At(payload, 0);
    request.page = u32At(payload, 4);
    request.box = QSizeF(f64At(payload, 8), f64At(payload, 16));
    request.scale = f64At(payload, 24);
    // Checks the box and scale against a 1×1 page: both box sides and the scale must be positive
    // and the scale finite. The page index is not checked here.
    if (!pixelSize(QSizeF(1, 1), request.box, request.scale))
        return std::nullopt;
    return request;
}

std::optional<Page> readPage(const QByteArray &payload)
{
    if (payload.size() < pageHead)
        return std::nullopt;
    Page page;
    page.id = u32At(payload, 0);
    const quint32 width = u32At(payload, 4);
    const quint32 height = u32At(payload, 8);
    // Both sides must lie within 1..`maxPixelSide`, and the length must be exactly 4 bytes per
    // pixel after the header.
    if (width < 1 || height < 1 || width > quint32(maxPixelSide) || height > quint32(maxPixelSide)
        || payload.size() != pageHead + qsizetype(width) * qsizetype(height) * 4)
        return std::nullopt;
    page.width = int(width);
    page.height = int(height);
    page.pixels = payload.mid(pageHead);
    return page;
}

std::optional<quint32> readFailed(const QByteArray &payload)
{
    if (payload.size() != 4)
        return std::nullopt;
    return u32At(payload, 0);
}

quint32 maxInfoPayload()
{
    // 12 + 500,000 × 12 = 6,000,012 bytes, one run per page at most.
    return quint32(infoHead + qsizetype(maxPages) * runBytes);
}

quint32 maxPagePayload(const QSize &pixels)
{
    // At the largest size, 4096 × 4096 × 4 + 12 = 67,108,876 bytes, which still fits in 32 bits.
    return quint32(pageHead + qsizetype(pixels.width()) * pixels.height() * 4);
}

} // namespace MNPDFRenderWire
