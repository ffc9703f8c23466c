#pragma once

#include "attachments/MNLibraryAsset.h"
#include "attachments/MNRealAttachmentLibraryModel.h"
#include "platform/MNServiceConnection.h"

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <optional>

class MNPDFInMemoryPreview;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
struct MNHttpReply;

// The content of the library's preview sheet: one entry at full size, an image
// scaled to fit or a PDF document, fetched once each time the sheet is shown
// under the library's reserved conversation id. Every failure ends in the
// unavailable text; a reply that arrives after the sheet closed is dropped.
class MNLibraryPreview : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxPixels = 1600;
    static constexpr QSize minimumSheetSize{650, 550};

    MNLibraryPreview(const MNLibraryAsset &asset, bool isPL, const MNOptionalServiceConnection &connection,
                     MNRealAttachmentLibraryModel::Transport transport, QWidget *parent = nullptr);

    const MNLibraryAsset &asset() const { return m_asset; }
    bool loading() const { return m_loading; }
    const std::optional<QImage> &image() const { return m_image; }
    const std::optional<QByteArray> &pdf() const { return m_pdf; }
    bool showsUnavailable() const;
    MNPDFInMemoryPreview *document() const { return m_pdfView; }

    // The entry's format names a PDF: exactly "PDF".
    static bool isPDF(const MNLibraryAsset &asset);
    // What a reply gives: PDF bytes that begin "%PDF-" (no size or type test), or
    // image bytes of at most 12 MiB to decode (no type test). Status 200 and a body only.
    static std::optional<QByteArray> pdfBytes(const MNHttpReply &reply);
    static std::optional<QByteArray> imageBytes(const MNHttpReply &reply);

    QSize sizeHint() const override;

signals:
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void load();
    void finish(std::optional<QImage> image, std::optional<QByteArray> pdf);
    void followDocument();

    MNLibraryAsset m_asset;
    bool m_isPL;
    MNOptionalServiceConnection m_connection;
    MNRealAttachmentLibraryModel::Transport m_transport;
    std::optional<QImage> m_image;
    std::optional<QByteArray> m_pdf;
    bool m_loading = true;
    quint64 m_generation = 0;

    QStackedWidget *m_content;
    QProgressBar *m_progress;
    QWidget *m_imageView;
    MNPDFInMemoryPreview *m_pdfView = nullptr;
    QLabel *m_unavailable;
};
