#pragma once

#include <QWidget>

class MNCatalogFooter;
class MnemoraImportPanel;
class MnemoraRealCatalogView;
class MnemoraWindowState;
class QScrollArea;

// The Cleanup page: the import panel above the catalogue with cleanup enabled,
// and the footer, scrolling as a whole. The catalogue is at least the page's
// height less 130, and never less than 620.
class MnemoraCleanupPage : public QWidget
{
    Q_OBJECT
public:
    // Takes the window's import panel and places it first.
    MnemoraCleanupPage(MnemoraWindowState &state, MnemoraImportPanel *importPanel,
                       QWidget *parent = nullptr);

    static int catalogMinimumHeight(int pageHeight) { return qMax(pageHeight - 130, 620); }

    QScrollArea *scrollArea() const { return m_scroll; }
    MnemoraRealCatalogView *catalog() const { return m_catalog; }
    MnemoraImportPanel *importPanel() const { return m_importPanel; }
    MNCatalogFooter *footer() const { return m_footer; }
    void updateInputs();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    MnemoraWindowState &m_state;
    QScrollArea *m_scroll;
    MnemoraImportPanel *m_importPanel;
    MnemoraRealCatalogView *m_catalog;
    MNCatalogFooter *m_footer;
};
