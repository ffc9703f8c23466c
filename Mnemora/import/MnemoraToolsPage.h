#pragma once

#include "app/MnemoraDemoPhase.h"
#include "ui/MnemoraLanguage.h"

#include <QWidget>

class QLabel;

// The Tools page content: checks that do not touch the user's archive. This
// build shows the engine's phase only; the demonstration data, trial import,
// inspection and database-copy preview are not part of it yet.
// Starting and stopping the engine as the page comes and goes is the window's.
class MnemoraToolsPage : public QWidget
{
    Q_OBJECT
public:
    MnemoraToolsPage(MnemoraLanguage language, MnemoraDemoPhase phase, QWidget *parent = nullptr);

    void setLanguage(MnemoraLanguage language);
    void setPhase(MnemoraDemoPhase phase);

private:
    void refresh();

    MnemoraLanguage m_language;
    MnemoraDemoPhase m_phase;
    QLabel *m_title;
    QLabel *m_phaseTitle;
    QLabel *m_phaseDetail;
};
