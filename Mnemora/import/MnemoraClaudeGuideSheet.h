#pragma once

#include "ui/MnemoraLanguage.h"

#include <QWidget>

class ExportInspection;
class QLabel;
class QPushButton;

// The content of the Claude multi-part download guide sheet, drawn from the
// window's import model. This build shows the model's error and a close button
// that ends the guide; the download steps are not part of it yet.
class MnemoraClaudeGuideSheet : public QWidget
{
    Q_OBJECT
public:
    MnemoraClaudeGuideSheet(ExportInspection &model, MnemoraLanguage language,
                            QWidget *parent = nullptr);

private:
    void refresh();

    ExportInspection &m_model;
    MnemoraLanguage m_language;
    QLabel *m_error;
    QPushButton *m_close;
};
