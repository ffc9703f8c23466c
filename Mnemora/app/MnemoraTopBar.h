#pragma once

#include "app/MnemoraWindowState.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class MNAppearanceSwitcher;
class MNCompactNavTooltip;
class MNExactSegmented;
class MNNavigationTab;
class QHBoxLayout;
class QLabel;
class QToolButton;

// The strip across the top of a window: title, the six page tabs, the Import
// button, language and appearance switches, the information button and the
// brand mark. It keeps no state: it draws the window state and writes to it.
// The wide form (tabs with titles) shows when it fits the width at its natural
// size; otherwise the compact form (symbols, with a tooltip on hover). The bar
// never asks for more width than the window's minimum.
class MnemoraTopBar : public QWidget
{
    Q_OBJECT
public:
    // Tooltips are placed in overlayHost so that they lie over the page below.
    MnemoraTopBar(MnemoraWindowState &state, QWidget *overlayHost, QWidget *parent = nullptr);

    bool isCompact() const { return m_compact; }
    MNNavigationTab *tab(MnemoraWindowState::Page page) const;
    MNNavigationTab *importButton() const { return m_import; }
    // The natural width of the right-hand group in one form.
    int trailingWidth(bool compact) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void refreshTexts();
    void chooseForm();
    void applyForm(bool compact);
    void placeTooltip();
    static QString tabTitle(MnemoraWindowState::Page page, bool isPL);

    MnemoraWindowState &m_state;
    QPointer<QWidget> m_overlayHost;
    QHBoxLayout *m_layout;
    QHBoxLayout *m_trailing;
    QHBoxLayout *m_actions;
    QWidget *m_title;
    QList<MNNavigationTab *> m_tabs;
    MNNavigationTab *m_import;
    MNExactSegmented *m_language;
    MNAppearanceSwitcher *m_appearance;
    QToolButton *m_info;
    QWidget *m_divider;
    QWidget *m_brand;
    MNCompactNavTooltip *m_tooltip = nullptr;
    bool m_compact = false;
    bool m_formApplied = false;
};
