#pragma once

#include "core/MnemoraLanguage.h"

#include <QWidget>

#include <functional>

class ExportInspection;
class QLabel;
class QProgressBar;
class QPushButton;

// The import card at the top of the Cleanup page: the export guide, the import
// action, and the report of the window's last import. It owns no state: every
// row is decided anew from the window's import model on each change, so leaving
// the page and coming back shows the same report.
class MnemoraImportPanel : public QWidget
{
    Q_OBJECT
public:
    // The rows below the actions, in order; each is shown only under its condition.
    enum class Row { error, notes, sources, totals, attachmentStatus, mediaCounts, explanation };

    // onOpenGuide shows the window's first-run welcome (the export guide).
    MnemoraImportPanel(ExportInspection &model, MnemoraLanguage language,
                       std::function<void()> onOpenGuide, QWidget *parent = nullptr);

    void setLanguage(MnemoraLanguage language);

    // The label of a row (hidden when its condition does not hold).
    QLabel *row(Row which) const;

private:
    void refresh();
    void showRow(Row which, const QString &text);

    ExportInspection &m_model;
    MnemoraLanguage m_language;
    std::function<void()> m_onOpenGuide;
    QLabel *m_title;
    QLabel *m_subtitle;
    QPushButton *m_guideButton;
    QPushButton *m_importButton;
    QProgressBar *m_progress;
    QList<QLabel *> m_rows;
};
