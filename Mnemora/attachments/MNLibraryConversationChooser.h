#pragma once

#include "attachments/MNLibraryAsset.h"

#include <QWidget>

class MNRealAttachmentLibraryModel;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

// The content of the conversation chooser sheet: the archive's conversations
// filtered by a search as it is typed, one to choose, Cancel and Assign. The
// list, the search and the choice live in the page model; Assign asks first and
// then hands the entry the chooser was opened for to the model.
class MNLibraryConversationChooser : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize minimumSheetSize{500, 490};

    MNLibraryConversationChooser(const MNLibraryAsset &entry, MNRealAttachmentLibraryModel &model,
                                 QWidget *parent = nullptr);

    const MNLibraryAsset &entry() const { return m_entry; }
    QListView *list() const { return m_list; }

signals:
    void closeRequested();

private:
    void update();
    void assign();

    MNLibraryAsset m_entry;
    MNRealAttachmentLibraryModel &m_model;
    QLabel *m_title;
    QLineEdit *m_search;
    QListView *m_list;
    class MNLibraryConversationRows *m_rows;
    QPushButton *m_cancel;
    QPushButton *m_assign;
    bool m_updating = false;
};
