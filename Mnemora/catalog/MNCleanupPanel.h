#pragma once

#include <QWidget>

class MNExactSegmented;
class MnemoraRealCatalogState;
class QHBoxLayout;
class QLabel;
class QPushButton;

// The Cleanup page's panel in the catalogue column: the state picker, the counts
// per state, the selection row, the action row of the chosen state, the result
// line of the last permanent deletion and the store's error line. Hide and
// Restore act at once; Move to trash asks first here; Delete permanently is
// asked by the whole catalogue (permanentDeleteRequested).
class MNCleanupPanel : public QWidget
{
    Q_OBJECT
public:
    explicit MNCleanupPanel(MnemoraRealCatalogState &state, QWidget *parent = nullptr);

    // The trash confirmation: true when the user chose to move to trash.
    bool confirmTrash();

signals:
    void permanentDeleteRequested();

private:
    void scheduleRefresh();
    void refresh();

    MnemoraRealCatalogState &m_state;
    QLabel *m_explanation;
    QLabel *m_pickerLabel;
    MNExactSegmented *m_picker;
    QLabel *m_counts;
    QPushButton *m_selectResults;
    QPushButton *m_deselect;
    QLabel *m_selectedCount;
    QPushButton *m_first;   // Hide or Restore
    QPushButton *m_second;  // Move to trash or Delete permanently
    QLabel *m_feedback;
    QLabel *m_storeError;
    bool m_refreshPending = false;
};
