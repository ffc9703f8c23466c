#pragma once

#include "attachments/MNLibraryAsset.h"

#include <QString>
#include <QWidget>

class MNAttachmentTile;
class MNRealAttachmentLibraryModel;
class MNSymbolView;
class QCheckBox;
class QLabel;
class QPushButton;

// One entry of the library's grid: its picture (image thumbnail, PDF first page
// or an icon tile), its links or skip reason, a selection box and the button
// that links it by hand or undoes such a link. The card keeps no state: it draws
// the page model and hands every action to the page. Its composition follows
// the section of the page it belongs to. A later reply of the same section can
// hand it its entry again (links and manual link may have changed), so the
// card and the thumbnail it loaded stay on screen.
class MNLibraryAssetCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal radius = 12;
    static constexpr int iconTileHeight = 160;

    enum class Picture { image, pdf, icon };

    // number: the entry's position in its section, shown under an image.
    MNLibraryAssetCard(const MNLibraryAsset &entry, const QString &section, qint64 number,
                       MNRealAttachmentLibraryModel &model, QWidget *parent = nullptr);

    const MNLibraryAsset &entry() const { return m_entry; }
    static Picture pictureFor(const MNLibraryAsset &entry);
    Picture picture() const { return pictureFor(m_entry); }
    MNAttachmentTile *tile() const { return m_tile; }

    // Whether the card can show `entry` of `section` as it is: the same entry
    // in the same section, with the same picture, name, format and size.
    bool canShow(const MNLibraryAsset &entry, const QString &section) const;
    // Shows the entry's state of a later reply; only for an entry canShow() takes.
    void setEntry(const MNLibraryAsset &entry, qint64 number);

    // Fetches the thumbnail, once; the grid calls it when the card first shows.
    void load();
    // Selection, enabling and texts from the page model.
    void updateState();

signals:
    void previewRequested(const MNLibraryAsset &entry);
    void assignRequested(const MNLibraryAsset &entry);
    void undoRequested(const MNLibraryAsset &entry);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool isSelected() const;
    // The Assign button in "unassigned", the undo button while the entry offers it.
    void placeButton();

    MNLibraryAsset m_entry;
    QString m_section;
    MNRealAttachmentLibraryModel &m_model;
    QCheckBox *m_check = nullptr;
    MNSymbolView *m_checkMark = nullptr;
    MNAttachmentTile *m_tile = nullptr;
    QLabel *m_lowerLine = nullptr;
    QPushButton *m_button = nullptr;
    bool m_undoButton = false;
    int m_buttonIndex = 0;  // its place in the column
};
