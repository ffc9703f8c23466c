#pragma once

#include "attachments/MNAsset.h"
#include "platform/MNServiceConnection.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

// The state of one conversation's attachment gallery: its list, asked for once
// per gallery and service, and the image and PDF previews. Main thread only,
// but for the decoding of the list and the images, done on workers. Replies come
// back through this object, so a gallery that is gone receives none, and each
// preview reply carries the id of its request, so one that is no longer the
// newest is dropped.
class MNAttachmentGalleryModel : public QObject
{
    Q_OBJECT
public:
    enum class TileKind { image, pdf, file };
    enum class Failure { none, unavailable, unreadable };

    static constexpr int previewPixels = 1400;

    MNAttachmentGalleryModel(const QString &conversationID, const MNOptionalServiceConnection &connection,
                             QObject *parent = nullptr);

    // Which tile an item gets: an image when previewable with 1 byte to 12 MiB; a
    // PDF when its format upper-cased is "PDF" with 1 byte to 12 MiB; else a
    // plain file.
    static TileKind tileKind(const MNAsset &asset);
    // The grid's height in the embedded form: 195 for 1 to 3 items, 340 beyond.
    static int embeddedGridHeight(qsizetype itemCount);

    const QString &conversationID() const { return m_conversationID; }
    const MNOptionalServiceConnection &connection() const { return m_connection; }
    // Later requests (previews, tiles) use it. A list asked for but not yet
    // accepted is asked again, once, from a service that is now known and is not
    // the one it was asked from: the engine was still starting when the gallery
    // first asked, or its service came back under a new port. The reply of the
    // earlier request is then dropped.
    void setConnection(const MNOptionalServiceConnection &connection);

    // The list, once per gallery (and per service, see setConnection).
    void load();
    bool loaded() const { return m_loaded; }
    bool loading() const { return m_loading; }
    Failure listFailure() const { return m_listFailure; }
    const QList<MNAsset> &items() const { return m_items; }
    // The items with an image tile, in list order: what the image preview steps through.
    QList<MNAsset> images() const;

    // Image preview.
    void show(const MNAsset &asset);
    void step(int direction);  // -1 or +1, wrapping around
    void closePreview();
    bool showPreview() const { return m_showPreview; }
    qsizetype selectedIndex() const { return m_selectedIndex; }
    bool previewLoading() const { return m_previewLoading; }
    const std::optional<QImage> &preview() const { return m_preview; }
    Failure previewFailure() const { return m_previewFailure; }

    // PDF preview.
    void showPDF(const MNAsset &asset);
    // The sheet's content is gone: a reply still under way is dropped.
    void closePDF();
    bool showPDFPreview() const { return m_showPDFPreview; }
    bool pdfLoading() const { return m_pdfLoading; }
    const std::optional<QByteArray> &pdfBytes() const { return m_pdfBytes; }
    Failure pdfFailure() const { return m_pdfFailure; }
    // Names the newest PDF request: a document shown for another one is stale.
    const QUuid &pdfRequestID() const { return m_pdfRequestID; }

signals:
    void listChanged();
    void previewChanged();
    void pdfChanged();

private:
    void requestList();
    void listArrived(quint64 generation, std::optional<QList<MNAsset>> items);
    void showAt(qsizetype index);
    void previewArrived(const QUuid &request, const std::optional<QImage> &image);

    QString m_conversationID;
    MNOptionalServiceConnection m_connection;

    QList<MNAsset> m_items;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_listAccepted = false;
    Failure m_listFailure = Failure::none;
    // The connection of the newest list request, and its number.
    MNOptionalServiceConnection m_listConnection;
    quint64 m_listGeneration = 0;

    bool m_showPreview = false;
    qsizetype m_selectedIndex = 0;
    QUuid m_requestID = QUuid::createUuid();
    bool m_previewLoading = false;
    std::optional<QImage> m_preview;
    Failure m_previewFailure = Failure::none;

    bool m_showPDFPreview = false;
    QUuid m_pdfRequestID = QUuid::createUuid();
    bool m_pdfLoading = false;
    std::optional<QByteArray> m_pdfBytes;
    Failure m_pdfFailure = Failure::none;
};
