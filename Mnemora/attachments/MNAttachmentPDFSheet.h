#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class MNAttachmentGalleryModel;
class MNPDFInMemoryPreview;

// The content of the gallery's PDF preview sheet: title and Close, a divider,
// then the loading indicator, the document, or a text saying why there is none.
// Each accepted document gets a view of its own.
class MNAttachmentPDFSheet : public QWidget
{
    Q_OBJECT
public:
    MNAttachmentPDFSheet(MNAttachmentGalleryModel *model, bool isPL, QWidget *parent = nullptr);

    void setIsPL(bool isPL);
    QSize sizeHint() const override;
    // Sized by sizeHint alone: wrapped texts inside would otherwise shrink the
    // sheet to the least height they need.
    bool hasHeightForWidth() const override { return false; }
    MNPDFInMemoryPreview *document() const;

signals:
    void closeRequested();

private:
    void refresh();

    MNAttachmentGalleryModel *m_model;
    bool m_isPL;
    QLabel *m_title;
    QPushButton *m_close;
    QWidget *m_loading;
    QLabel *m_loadingText;
    QLabel *m_message;
    QVBoxLayout *m_contentLayout;
    QPointer<MNPDFInMemoryPreview> m_document;
    QUuid m_documentRequest;  // the request whose bytes the current view shows
};
