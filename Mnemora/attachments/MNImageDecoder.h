#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// Attachment bytes to a bounded image: the longer side at most maxPixels (a
// smaller image keeps its own size, never enlarged), turned upright by its
// orientation tag, one image pixel per layout point. Nothing for empty bytes,
// more than 12 MiB, or bytes no image reader accepts. Pure and thread-safe:
// callers run it off the main thread.
class MNImageDecoder
{
public:
    MNImageDecoder() = delete;

    static std::optional<QImage> decode(const QByteArray &bytes, int maxPixels);
};
