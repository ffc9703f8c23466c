#pragma once

#include "app/MNFirstRunSource.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The content of the first-run welcome sheet, which doubles as the export
// guide: how to request an export from the chosen provider, a link to the
// provider's instructions, and the three choices. It decides nothing itself and
// never closes itself; each choice goes to the owner.
class MNFirstRunWelcome : public QWidget
{
    Q_OBJECT
public:
    MNFirstRunWelcome(bool isPL, std::function<void()> onImport, std::function<void()> onConnect,
                      std::function<void()> onLater, QWidget *parent = nullptr);

    MNFirstRunSource selectedSource() const { return m_selectedSource; }
    void selectSource(MNFirstRunSource source);
    // Where the instructions link leads for the selected source.
    QString instructionsLink() const;

private:
    void refreshSource();

    bool m_isPL;
    std::function<void()> m_onImport;
    std::function<void()> m_onConnect;
    std::function<void()> m_onLater;
    MNFirstRunSource m_selectedSource = MNFirstRunSource::chatgpt;
    QList<QPushButton *> m_sourceButtons;
    QLabel *m_steps = nullptr;
    QLabel *m_geminiNote = nullptr;
};
