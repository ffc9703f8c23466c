#pragma once

#include "ui/MnemoraLanguage.h"

#include <QWidget>

class QLabel;

// The Tools page content: checks that do not touch the user's archive. This
// build shows the page's place only; the engine status, demonstration data,
// trial import, inspection and database-copy preview are not part of it yet.
// Starting and stopping the engine as the page comes and goes is the window's.
class MnemoraToolsPage : public QWidget
{
    Q_OBJECT
public:
    explicit MnemoraToolsPage(MnemoraLanguage language, QWidget *parent = nullptr);

    void setLanguage(MnemoraLanguage language);

private:
    void refresh();

    MnemoraLanguage m_language;
    QLabel *m_title;
};
