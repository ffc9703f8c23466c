#pragma once

#include "attachments/MNAsset.h"
#include "attachments/MNAttachmentTile.h"
#include "platform/MNServiceConnection.h"

#include <QImage>
#include <QString>

#include <optional>

class QLabel;
class MNThumbnailArea;

// The image tile: a thumbnail of at most 240 pixels fetched from
// "/api/attachment-image", the label "Image <number>" and the file size. Without
// a connection, or when the reply is refused or cannot be decoded, it shows the
// warning symbol for good. A reply that arrives after the tile is gone is dropped.
class MNAssetThumbnail : public MNAttachmentTile
{
    Q_OBJECT
public:
    static constexpr int maxPixels = 240;

    MNAssetThumbnail(const MNAsset &asset, qint64 number, const QString &conversationID,
                     const MNOptionalServiceConnection &connection, bool isPL,
                     QWidget *parent = nullptr);

    void load() override;
    void setIsPL(bool isPL);
    void setNumber(qint64 number);

    const MNAsset &asset() const { return m_asset; }
    bool failed() const { return m_failed; }
    bool hasThumbnail() const;
    QSize thumbnailSize() const;
    QString label() const;

private:
    void finish(const std::optional<QImage> &image);

    MNAsset m_asset;
    qint64 m_number;
    QString m_conversationID;
    bool m_isPL;
    bool m_failed = false;
    MNThumbnailArea *m_area;
    QLabel *m_label;
};
