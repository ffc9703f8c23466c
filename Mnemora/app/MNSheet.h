#pragma once

#include <QDialog>

// A window-modal sheet: a thin dialog around one content widget, drawn on the
// theme's panel colour. Escape closes it (reject); finished() reports every
// closing, whichever way it happened.
class MNSheet : public QDialog
{
    Q_OBJECT
public:
    // Takes ownership of content.
    MNSheet(QWidget *content, QWidget *window);

    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content;
};
