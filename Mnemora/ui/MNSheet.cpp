/*
 * Wraps one content widget in a window-modal dialog painted in the theme's panel colour, which can
 * swallow Escape. Zero margins and a fixed size constraint make the sheet exactly the content's
 * size.
 */
#include "ui/MNSheet.h"

#include "ui/MNTheme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

MNSheet::MNSheet(QWidget *content, QWidget *window, bool closesOnEscape)
    : QDialog(window), m_content(content), m_closesOnEscape(closesOnEscape)
{
    setWindowModality(Qt::WindowModal);
    setModal(true);
    setObjectName(content->objectName() + QStringLiteral("-sheet"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void MNSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), MNTheme::panel(MNTheme::appearanceOf(this)));
}

void MNSheet::keyPressEvent(QKeyEvent *event)
{
    // Accepting the event here stops QDialog from rejecting on Escape.
    if (event->key() == Qt::Key_Escape && !m_closesOnEscape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QSize MNSheet::preferredSize(const QWidget *content, QSize wanted)
{
    // Inside its sheet the content's window is the sheet itself; the window that
    // matters is the one the sheet is shown over.
    const QWidget *over = content->window();
    if (over->parentWidget())
        over = over->parentWidget()->window();
    // Content with no parent window is its own window, so no cap applies; otherwise wanted 800x600
    // over a 700x500 window becomes 630x450.
    if (over != content)
        wanted = wanted.boundedTo(over->size() * 0.9);
    return wanted.expandedTo(content->minimumSize());
}
