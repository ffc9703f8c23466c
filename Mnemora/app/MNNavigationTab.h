#pragma once

#include <QAbstractButton>

// One button of the top bar: a page tab (symbol and title, or the symbol alone
// in the compact form) or the Import button (symbol and "Import"). It draws
// itself with the theme: fill and border when selected or hovered. Hover is
// reported through hoverChanged() so the window keeps one hovered tab.
class MNNavigationTab : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Kind { page, import };

    MNNavigationTab(Kind kind, const QString &symbol, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    QString symbol() const { return m_symbol; }
    // The tab title (page tabs) or the visible word (Import).
    void setTitle(const QString &title);
    QString title() const { return m_title; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isCompact() const { return m_compact; }
    void setCompact(bool compact);
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);

    // The natural size of the tab in a form, whichever form it shows now.
    QSize sizeFor(bool compact) const;
    QSize sizeHint() const override { return sizeFor(m_compact); }
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void hoverChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QFont titleFont() const;

    Kind m_kind;
    QString m_symbol;
    QString m_title;
    bool m_selected = false;
    bool m_compact = false;
    bool m_hovered = false;
};
