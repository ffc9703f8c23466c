#pragma once

#include <QWidget>

class MNCatalogListModel;
class MNCatalogRowDelegate;
class MNCleanupPanel;
class MNExactSegmented;
class MNSymbolView;
class MnemoraRealCatalogState;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;

// The catalogue's list column: the collapsible header, the description and
// Refresh, then either the error panel or the counts line, the cleanup panel
// (Cleanup page), the provider and search rows, the progress and error lines
// and the list, whose rows are drawn only while on screen.
class MNCatalogListColumn : public QWidget
{
    Q_OBJECT
public:
    explicit MNCatalogListColumn(MnemoraRealCatalogState &state, QWidget *parent = nullptr);

    QListView *listView() const { return m_list; }
    MNCatalogListModel *listModel() const { return m_model; }
    MNCatalogRowDelegate *rowDelegate() const { return m_delegate; }
    MNCleanupPanel *cleanupPanel() const { return m_cleanupPanel; }
    // The width at which the column's own texts show whole: the provider
    // labels, the search placeholder and buttons, the cleanup panel and the
    // information lines of the listed rows.
    int preferredWidth() const;
    // The More button at the end of the list, while it is offered.
    QPushButton *moreButton() const;

signals:
    // The texts or rows changed: preferredWidth() may differ.
    void preferredWidthChanged();

private:
    void scheduleRefresh();
    void refresh();
    void placeMoreButton();

    MnemoraRealCatalogState &m_state;
    QPushButton *m_header;
    MNSymbolView *m_chevron;
    QLabel *m_title;
    QWidget *m_body;
    QLabel *m_description;
    QPushButton *m_refresh;
    QWidget *m_errorPanel;
    QLabel *m_errorLine;
    QLabel *m_errorHint;
    QLabel *m_importRunning;
    QWidget *m_loadedPart;
    QLabel *m_counts;
    MNCleanupPanel *m_cleanupPanel = nullptr;
    QLabel *m_providerCaption;
    MNExactSegmented *m_provider;
    QLineEdit *m_searchField;
    QPushButton *m_searchButton;
    QPushButton *m_clearButton;
    QWidget *m_progressRow;
    QLabel *m_progressText;
    QLabel *m_searchError;
    QListView *m_list;
    MNCatalogListModel *m_model;
    MNCatalogRowDelegate *m_delegate;
    bool m_refreshPending = false;
};
