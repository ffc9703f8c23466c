/*
 * Builds the QLabels used on screens. makeBody builds through make and then replaces the style's
 * font with the system font at the program's text size.
 */
#include "ui/MNLabel.h"

#include <QLabel>

QLabel *MNLabel::make(QWidget *parent, const QString &objectName, MNFonts::Style style, bool secondary)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    // Plain text, so any markup in the text is shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(MNFonts::style(style));
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel *MNLabel::makeBody(QWidget *parent, const QString &objectName, bool secondary)
{
    QLabel *label = make(parent, objectName, MNFonts::Style::body, secondary);
    label->setFont(MNFonts::system());
    return label;
}

void MNLabel::markAsError(QLabel *label)
{
    QPalette palette = label->palette();
    // Only the window-text colour changes; the rest of the label's palette is kept.
    palette.setColor(QPalette::WindowText, QColor(0xFF, 0x3B, 0x30));
    label->setPalette(palette);
}
