#pragma once

#include "platform/MNServiceConnection.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QVariantAnimation;
class QVBoxLayout;
class MNAttachmentGalleryModel;
class MNAttachmentPDFSheet;
class MNAttachmentPreviewSheet;
class MNGalleryHeader;
class MNSheet;
class MNTileGrid;

// The attachment gallery of one conversation, hosted by the conversation
// workspace's Attachments tab: the list the local service links to the
// conversation, asked for when the gallery first comes on screen (and again from
// a service that becomes known later, as long as no list has come), under a
// header that expands and collapses a grid of image, PDF and plain file tiles.
// A click on an image opens the image preview sheet, which steps through all
// images; a click on a PDF opens the PDF sheet. The header stays at the top
// whether the grid is shown or not; a click on it opens or closes the grid
// below it in a short ease-in-out movement.
class MNRealAttachmentsView : public QWidget
{
    Q_OBJECT
public:
    // fullPane: the gallery opens expanded and its grid fills the pane it is
    // given; otherwise it starts collapsed and its grid has a bounded height.
    MNRealAttachmentsView(const QString &conversationID, bool isPL,
                          const MNOptionalServiceConnection &connection, bool fullPane,
                          QWidget *parent = nullptr);
    ~MNRealAttachmentsView() override;

    const QString &conversationID() const { return m_conversationID; }
    bool isPL() const { return m_isPL; }
    void setIsPL(bool isPL);
    const MNOptionalServiceConnection &connection() const;
    void setConnection(const MNOptionalServiceConnection &connection);
    bool fullPane() const { return m_fullPane; }

    MNAttachmentGalleryModel *model() const { return m_model; }
    bool expanded() const { return m_expanded; }
    // `animated`: the grid opens or closes over the header's toggle movement
    // (the header's click); otherwise at once.
    void setExpanded(bool expanded, bool animated = false);
    // The movement of the header's toggle: 0.16 s, ease-in-out.
    QVariantAnimation *toggleAnimation() const { return m_toggle; }
    static constexpr int toggleMilliseconds = 160;
    MNTileGrid *grid() const { return m_grid; }
    MNSheet *previewSheet() const;
    MNSheet *pdfSheet() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshList();
    void refreshTexts();
    void buildGrid();
    // The grid takes the height the pane gives only while it is fully open;
    // otherwise the space below the header stays empty, under it.
    void placeItems();
    void revealGrid(int height);
    void toggleFinished();
    QWidget *makeTile(qsizetype index);
    // Opens or closes one sheet as the model's flag says; `closed` runs after
    // every closing, whichever way it came.
    void follow(bool shown, QPointer<MNSheet> &sheet, const std::function<QWidget *()> &makeContent,
                const std::function<void()> &closed);
    void followPreview();
    void followPDF();

    QString m_conversationID;
    bool m_isPL;
    bool m_fullPane;
    bool m_expanded = false;
    MNAttachmentGalleryModel *m_model;
    QProgressBar *m_progress;
    QLabel *m_error;
    QWidget *m_emptyBox;
    QLabel *m_empty;
    QWidget *m_itemsPanel;
    QVBoxLayout *m_itemsLayout;
    QVBoxLayout *m_layout;
    QVariantAnimation *m_toggle;
    MNGalleryHeader *m_header;
    QLabel *m_caption;
    MNTileGrid *m_grid = nullptr;
    QPointer<MNSheet> m_previewSheet;
    QPointer<MNAttachmentPreviewSheet> m_previewContent;
    QPointer<MNSheet> m_pdfSheet;
    QPointer<MNAttachmentPDFSheet> m_pdfContent;
};
