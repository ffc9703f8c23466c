#pragma once

#include "ui/MNFonts.h"

#include <QString>

class QLabel;
class QWidget;

// The plain-text labels of every screen: verbatim text (never rich text),
// wrapped, in a text style, in the secondary style or in the error red.
class MNLabel
{
public:
    MNLabel() = delete;

    static QLabel *make(QWidget *parent, const QString &objectName, MNFonts::Style style, bool secondary);
    // The system font at the program's text size, for body texts.
    static QLabel *makeBody(QWidget *parent, const QString &objectName, bool secondary);
    static void markAsError(QLabel *label);
};
