#pragma once

#include "attachments/MNLibraryAsset.h"
#include "platform/MNServiceConnection.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

class MNLibraryGrid;
class MNLibrarySectionTab;
class MNRealAttachmentLibraryModel;
class MNSymbolView;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The Attachments page: the attachment library of the local service in four
// sections with their counts, a file-name search, a selection with trash,
// restore and permanent deletion, manual links to conversations with their
// undo, previews, and paging by 48. It draws MNRealAttachmentLibraryModel and
// hands it every action; the confirmations and the two sheets hang on the page.
// The window builds a new page (fresh state) after each import; the page loads
// when it is first shown and again whenever the service's port changes.
class MNRealAttachmentLibraryView : public QWidget
{
    Q_OBJECT
public:
    MNRealAttachmentLibraryView(bool isPL, const MNOptionalServiceConnection &connection,
                                QWidget *parent = nullptr);
    ~MNRealAttachmentLibraryView() override;

    bool isPL() const;
    void setIsPL(bool isPL);
    const MNOptionalServiceConnection &connection() const;
    void setConnection(const MNOptionalServiceConnection &connection);

    MNRealAttachmentLibraryModel &model() const { return *m_model; }
    MNLibraryGrid *grid() const { return m_grid; }
    // The sheet on screen (preview or chooser), if any.
    QDialog *sheet() const { return m_sheet; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildTabs();
    QWidget *buildSearchBar();
    QWidget *buildToolbar();
    QWidget *buildContent();
    QWidget *buildPager();

    void scheduleUpdate();
    void updateFromModel();
    void updateTexts();
    void updateIcons();
    void showPage();

    void confirmTrash(const QString &action);
    void openPreview(const MNLibraryAsset &entry);
    void openChooser(const MNLibraryAsset &entry);
    void askUndo(const MNLibraryAsset &entry);
    void presentSheet(QWidget *content);
    void sheetFinished();

    MNRealAttachmentLibraryModel *m_model;
    bool m_updateQueued = false;
    bool m_loadedOnce = false;
    quint64 m_shownSerial = 0;
    // What the grid's cards show: the page (section, offset, search) and the
    // service their tiles fetch from.
    struct ShownPage
    {
        QString section;
        qint64 offset = -1;
        QString query;
        std::optional<int> port;
        bool operator==(const ShownPage &) const = default;
    };
    ShownPage m_shownPage;

    QLabel *m_title;
    QLabel *m_subtitle;
    QPushButton *m_refresh;
    QList<MNLibrarySectionTab *> m_tabs;
    MNSymbolView *m_searchSymbol;
    QLineEdit *m_search;
    QToolButton *m_clearSearch;
    QPushButton *m_searchButton;
    QWidget *m_toolbar;
    QPushButton *m_selectVisible;
    QPushButton *m_clearSelection;
    QLabel *m_selectedCount;
    QPushButton *m_restoreSelected;
    QPushButton *m_deleteSelected;
    QPushButton *m_removeSelected;
    QLabel *m_notice;
    QLabel *m_error;
    QProgressBar *m_spinner;
    QStackedWidget *m_content;
    QWidget *m_empty;
    MNSymbolView *m_emptySymbol;
    QLabel *m_emptyText;
    MNLibraryGrid *m_grid;
    QWidget *m_pager;
    QLabel *m_pagerSection;
    QPushButton *m_previous;
    QLabel *m_pageLine;
    QLineEdit *m_pageField;
    QPushButton *m_go;
    QLabel *m_rangeLine;
    QPushButton *m_next;

    QPointer<QDialog> m_sheet;
};
