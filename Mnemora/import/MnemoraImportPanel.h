#pragma once

#include "ui/MnemoraLanguage.h"

#include <QWidget>

#include <functional>

class ExportInspection;
class QLabel;
class QPushButton;

// The import card at the top of the Cleanup page: the export guide and the
// import action, drawn from the window's import model. This build shows the
// title and the two actions; the import report is not part of it yet.
class MnemoraImportPanel : public QWidget
{
    Q_OBJECT
public:
    // onOpenGuide shows the window's first-run welcome (the export guide).
    MnemoraImportPanel(ExportInspection &model, MnemoraLanguage language,
                       std::function<void()> onOpenGuide, QWidget *parent = nullptr);

    void setLanguage(MnemoraLanguage language);

private:
    void refresh();

    ExportInspection &m_model;
    MnemoraLanguage m_language;
    std::function<void()> m_onOpenGuide;
    QLabel *m_title;
    QLabel *m_subtitle;
    QPushButton *m_guideButton;
    QPushButton *m_importButton;
};
