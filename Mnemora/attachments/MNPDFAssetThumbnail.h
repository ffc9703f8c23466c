#pragma once

#include "attachments/MNAsset.h"
#include "attachments/MNAttachmentTile.h"
#include "platform/MNServiceConnection.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

class MNThumbnailArea;

// The PDF tile: the first page of the document fetched from
// "/api/attachment-pdf", rendered off the main thread, with the file name and
// size. Any failure leaves the placeholder symbol for the life of the tile.
class MNPDFAssetThumbnail : public MNAttachmentTile
{
    Q_OBJECT
public:
    // The rendered page fits inside this box at the page's own aspect ratio.
    static constexpr QSize renderBox{200, 250};

    MNPDFAssetThumbnail(const MNAsset &asset, const QString &conversationID,
                        const MNOptionalServiceConnection &connection, QWidget *parent = nullptr);

    void load() override;

    const MNAsset &asset() const { return m_asset; }
    bool hasPreview() const;
    QSize previewSize() const;

    // The first page of a PDF held in memory, drawn on white inside `box`
    // (points) at the page's own aspect ratio, `scale` pixels per point. Nothing
    // when the bytes are no readable PDF or it has no first page. Safe on any thread.
    static std::optional<QImage> renderFirstPage(const QByteArray &pdf, QSize box, qreal scale = 1.0);

private:
    MNAsset m_asset;
    QString m_conversationID;
    MNThumbnailArea *m_area;
};
