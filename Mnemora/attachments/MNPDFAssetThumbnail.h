#pragma once

#include "attachments/MNAsset.h"
#include "attachments/MNAttachmentTile.h"
#include "platform/MNBoundedProcess.h"
#include "platform/MNServiceConnection.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

class MNPDFRenderSession;
class MNThumbnailArea;

// The PDF tile: the first page of the document fetched from
// "/api/attachment-pdf", rendered by a renderer process of its own under its
// limits, with the file name and size. Any failure (a document that cannot be
// read, a renderer that passed a limit) leaves the placeholder symbol for the
// life of the tile; a tile that goes ends its renderer.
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
    // The renderer at work, while there is one.
    MNPDFRenderSession *renderer() const { return m_renderer; }
    // How the last renderer ended (running: none has ended).
    MNBoundedProcess::End rendererEnd() const { return m_rendererEnd; }

private:
    void render(const QByteArray &pdf, qreal scale);
    void finishRender(const std::optional<QImage> &page);

    MNAsset m_asset;
    QString m_conversationID;
    MNThumbnailArea *m_area;
    MNPDFRenderSession *m_renderer = nullptr;
    MNBoundedProcess::End m_rendererEnd = MNBoundedProcess::End::running;
};
