#pragma once

#include <QByteArray>
#include <QList>
#include <QSizeF>

#include <QtGlobal>

#include <optional>
#include <utility>

// The messages between the program and its PDF renderer (mnemora-pdf-renderer),
// over the renderer's standard input and output. Both sides use this one
// definition; it needs nothing but QtCore, so the renderer links no widgets.
//
// Every message is one frame: a type byte, the payload's length as a 32-bit
// little-endian number, the payload. The program sends a document, then render
// requests; the renderer answers each in order:
//   'D' document   how many page sizes are wanted, the PDF file's bytes -> 'I' info
//   'R' render     id, page, box (w, h), scale          -> 'P' page image, or 'F' failed
//   'I' info       status, page count, runs of equal page sizes (count, w, h)
//                  covering the first min(page count, sizes wanted) pages
//   'P' page       id, width, height, width*height 32-bit pixels 0xffRRGGBB
//   'F' failed     id
// A reply the program did not ask for, of the wrong length or with values out
// of their range is a broken renderer, and is treated like one that crashed.
namespace MNPDFRenderWire {

inline constexpr char documentType = 'D';
inline constexpr char renderType = 'R';
inline constexpr char infoType = 'I';
inline constexpr char pageType = 'P';
inline constexpr char failedType = 'F';

inline constexpr qsizetype headerBytes = 5;
// The largest document the renderer reads: more than any view hands it.
inline constexpr quint32 maxDocumentBytes = 64u * 1024 * 1024;
// The most page sizes one info reply carries; a document with more pages is
// not shown whole.
inline constexpr quint32 maxPages = 500'000;
// The longest side of a rendered page, in pixels.
inline constexpr int maxPixelSide = 4096;
// Page sizes in points that the views accept.
inline constexpr double maxPagePoints = 1'000'000.0;

enum class Status : quint32 { ready = 0, unreadable = 1 };

struct Info
{
    Status status = Status::unreadable;
    quint32 pageCount = 0;
    QList<QSizeF> pageSizes;  // points, of the first pages
};

struct RenderRequest
{
    quint32 id = 0;
    quint32 page = 0;
    QSizeF box;       // the page is fitted inside it at its own aspect ratio
    double scale = 1; // pixels per unit of the box
};

struct Page
{
    quint32 id = 0;
    int width = 0;
    int height = 0;
    QByteArray pixels;  // width * height * 4 bytes
};

QByteArray frame(char type, const QByteArray &payload);
QByteArray documentFrame(const QByteArray &pdf, quint32 sizesWanted);
QByteArray renderFrame(const RenderRequest &request);
QByteArray infoFrame(const Info &info);
QByteArray pageFrame(quint32 id, int width, int height, const QByteArray &pixels);
QByteArray failedFrame(quint32 id);

// The pixel size a page of `pageSize` points takes inside `box` at `scale`:
// fitted with its aspect ratio kept, rounded, at least 1 pixel, at most
// maxPixelSide on either side. Empty for an empty page or box.
std::optional<QSize> pixelSize(const QSizeF &pageSize, const QSizeF &box, double scale);

// A frame cut from the front of a byte stream.
struct Frame
{
    char type = 0;
    QByteArray payload;
};

// Takes the first whole frame off `buffer`. Nothing while it is incomplete; an
// error when its announced length passes `maxPayload` (the stream is then
// unusable).
enum class Take { frame, incomplete, tooLarge };
Take takeFrame(QByteArray &buffer, quint32 maxPayload, Frame &out);

// Strict readers of payloads: nothing unless every field is in range and the
// payload has exactly the length its fields call for.
std::optional<Info> readInfo(const QByteArray &payload, quint32 sizesWanted);
// A document request: the sizes wanted (at most maxPages) and the PDF bytes.
std::optional<std::pair<quint32, QByteArray>> readDocument(const QByteArray &payload);
std::optional<RenderRequest> readRender(const QByteArray &payload);
std::optional<Page> readPage(const QByteArray &payload);
std::optional<quint32> readFailed(const QByteArray &payload);

// The largest payload of an info reply.
quint32 maxInfoPayload();
// The largest payload of a page reply of at most `pixels` in size.
quint32 maxPagePayload(const QSize &pixels);

} // namespace MNPDFRenderWire
