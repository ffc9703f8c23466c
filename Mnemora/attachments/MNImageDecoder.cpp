#include "attachments/MNImageDecoder.h"

#include "attachments/MNAttachmentConstants.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace {

// The size whose longer side is at most maxPixels, keeping the aspect ratio.
QSize boundedSize(const QSize &size, int maxPixels)
{
    const int longer = std::max(size.width(), size.height());
    if (longer <= maxPixels)
        return size;
    const double scale = double(maxPixels) / longer;
    return QSize(std::clamp(int(std::lround(size.width() * scale)), 1, maxPixels),
                 std::clamp(int(std::lround(size.height() * scale)), 1, maxPixels));
}

} // namespace

std::optional<QImage> MNImageDecoder::decode(const QByteArray &bytes, int maxPixels)
{
    if (bytes.isEmpty() || bytes.size() > MNAttachmentConstants::maxBytes || maxPixels < 1)
        return std::nullopt;

    QByteArray data = bytes;  // shared, not copied: the buffer only reads
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // The reader scales in the file's own orientation, before turning it upright;
    // the longer side is the same either way. Readers that can decode straight to
    // the smaller size (JPEG) then never hold the full image.
    const QSize stored = reader.size();
    if (stored.isValid())
        reader.setScaledSize(boundedSize(stored, maxPixels));

    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    const QSize fitted = boundedSize(image.size(), maxPixels);
    if (fitted != image.size())
        image = image.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(1.0);
    return image;
}
