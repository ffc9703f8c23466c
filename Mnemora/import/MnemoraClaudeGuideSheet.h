#pragma once

#include "core/MnemoraLanguage.h"

#include <QWidget>

class ExportInspection;
class QLabel;
class QPushButton;

// The content of the Claude multi-part download guide sheet: the steps that open
// each part's download link in the browser, check the manifest's folder again
// or take the downloaded parts from wherever they are. It draws the window's
// import model and forwards the three steps to it; Close (and Escape) ends the
// guide by clearing the model's pending flag, which closes the sheet.
class MnemoraClaudeGuideSheet : public QWidget
{
    Q_OBJECT
public:
    MnemoraClaudeGuideSheet(ExportInspection &model, MnemoraLanguage language,
                            QWidget *parent = nullptr);

    // Redraws every text of the sheet in the window's new language.
    void setLanguage(MnemoraLanguage language);

private:
    void refresh();

    ExportInspection &m_model;
    MnemoraLanguage m_language;
    QLabel *m_title;
    QLabel *m_intro;
    QLabel *m_message;
    QPushButton *m_download;
    QPushButton *m_check;
    QPushButton *m_select;
    QLabel *m_hint;
    QLabel *m_error;
    QPushButton *m_close;
};
