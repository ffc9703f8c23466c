#pragma once

#include "app/MnemoraToolsInput.h"

#include <QMap>
#include <QString>
#include <QWidget>

class MnemoraHistoryBrowserView;
class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The Tools page: the engine's phase, the optional demonstration data (history
// and report), the synthetic trial import, the export check and the read-only
// preview of a database copy. It owns no state: it draws and drives the
// window's models it is given. Starting and stopping the engine as the page
// comes and goes is the window's.
class MnemoraToolsPage : public QWidget
{
    Q_OBJECT
public:
    explicit MnemoraToolsPage(MnemoraToolsInput input, QWidget *parent = nullptr);

    // Redraws from the window's models (language, engine, trial import, preview).
    void updateInputs();

    // "Label: count" per key in order, a missing count shown as 0.
    static QStringList counterLines(const QStringList &keys, const QMap<QString, qint64> &counts,
                                    const QMap<QString, QString> &labelKeys, bool pl);

private:
    QWidget *section(QVBoxLayout *into);

    MnemoraToolsInput m_input;
    QLabel *m_title;
    QLabel *m_subtitle;
    QCheckBox *m_showTestData;
    MnemoraHistoryBrowserView *m_history = nullptr;
    QWidget *m_report;
    QLabel *m_reportLines;
    QPushButton *m_importButton;
    QWidget *m_importSpinner;
    QLabel *m_importError;
    QWidget *m_importResult;
    QLabel *m_importLines;
    QPushButton *m_inspectButton;
    QLabel *m_inspectHint;
    QWidget *m_inspectSpinner;
    QLabel *m_inspectError;
    QLabel *m_inspectTitle;
    QLabel *m_inspectNotes;
    QLabel *m_inspectLines;
    QPushButton *m_previewButton;
    QLabel *m_previewSource;
    QLabel *m_previewError;
    QWidget *m_previewRows;
    QLabel *m_previewLines;
    QLabel *m_phaseTitle;
    QLabel *m_phaseDetail;
    QVBoxLayout *m_content;
};
