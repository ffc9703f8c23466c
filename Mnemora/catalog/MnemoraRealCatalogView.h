#pragma once

#include "core/MnemoraLanguage.h"
#include "platform/MNServiceConnection.h"

#include <QWidget>

#include <functional>

class MNCatalogDetailPane;
class MNCatalogListColumn;
class MNFirstFrame;
class MnemoraRealCatalogState;
class QSplitter;

// The catalogue of the user's own archive, hosted by the Conversations page
// (read-only, with import and guide actions) and the Cleanup page (cleanup
// enabled, no actions): the list column and the detail pane side by side. The
// screen's state lives in its MnemoraRealCatalogState; this widget draws it and
// asks the permanent-delete question. Language, service connection and reload
// token may change while it is shown; its state is kept.
class MnemoraRealCatalogView : public QWidget
{
    Q_OBJECT
public:
    // onImport and onOpenGuide may be empty: the action is then not offered.
    MnemoraRealCatalogView(MnemoraLanguage language,
                           const MNOptionalServiceConnection &attachmentConnection,
                           bool cleanupEnabled, int reloadToken, std::function<void()> onImport,
                           std::function<void()> onOpenGuide, QWidget *parent = nullptr);
    ~MnemoraRealCatalogView() override;

    MnemoraLanguage language() const;
    void setLanguage(MnemoraLanguage language);
    const MNOptionalServiceConnection &attachmentConnection() const { return m_connection; }
    void setAttachmentConnection(const MNOptionalServiceConnection &connection);
    bool cleanupEnabled() const;
    int reloadToken() const;
    // A new token makes the catalogue read the archive again.
    void setReloadToken(int token);

    MnemoraRealCatalogState &state() const { return *m_state; }
    MNCatalogListColumn *listColumn() const { return m_column; }
    MNCatalogDetailPane *detailPane() const { return m_detail; }

    // The permanent-delete alert; a confirmed one runs the deletion.
    void askPermanentDelete();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Sizes the list column to its preferred width, within its bounds.
    void fitColumn();
    // The first read; a partial one is completed once its first rows are drawn.
    void openCatalogue();
    void completeAfterFirstRows();

    MnemoraRealCatalogState *m_state;
    MNOptionalServiceConnection m_connection;
    QSplitter *m_splitter;
    MNCatalogListColumn *m_column;
    MNCatalogDetailPane *m_detail;
    int m_fittedWidth = 0;
    bool m_columnSizedByUser = false;
    // The first read waits for the window's first frame.
    MNFirstFrame *m_firstFrame;
};
