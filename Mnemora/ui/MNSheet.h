#pragma once

#include <QDialog>

// A window-modal sheet: a thin dialog around one content widget, drawn on the
// theme's panel colour. Escape closes it (reject); finished() reports every
// closing, whichever way it happened.
class MNSheet : public QDialog
{
    Q_OBJECT
public:
    // Takes ownership of content. A sheet that does not close on Escape closes
    // only through its own choices.
    MNSheet(QWidget *content, QWidget *window, bool closesOnEscape = true);

    QWidget *content() const { return m_content; }

    // The size a sheet's content asks for: `wanted`, within nine tenths of the
    // window it is shown over, never below the content's minimum.
    static QSize preferredSize(const QWidget *content, QSize wanted);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *m_content;
    bool m_closesOnEscape;
};
