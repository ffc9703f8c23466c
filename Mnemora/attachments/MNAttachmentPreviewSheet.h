#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class MNAttachmentGalleryModel;
class MNThumbnailArea;

// The content of the gallery's image preview sheet: title and Close, Previous /
// counter / Next, and the image scaled to fit (or a progress indicator, or the
// failure text). It draws the model's preview state and forwards the buttons.
class MNAttachmentPreviewSheet : public QWidget
{
    Q_OBJECT
public:
    MNAttachmentPreviewSheet(MNAttachmentGalleryModel *model, bool isPL, QWidget *parent = nullptr);

    void setIsPL(bool isPL);
    QSize sizeHint() const override;
    // Sized by sizeHint alone: wrapped texts inside would otherwise shrink the
    // sheet to the least height they need.
    bool hasHeightForWidth() const override { return false; }

signals:
    void closeRequested();

private:
    void refresh();

    MNAttachmentGalleryModel *m_model;
    bool m_isPL;
    QLabel *m_title;
    QPushButton *m_close;
    QPushButton *m_previous;
    QPushButton *m_next;
    QLabel *m_counter;
    MNThumbnailArea *m_image;
    QLabel *m_error;
};
