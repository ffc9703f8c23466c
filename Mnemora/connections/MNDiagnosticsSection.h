#pragma once

#include <QWidget>

#include <optional>

class MNConnectionsModel;
class QLabel;
class QPushButton;
class QVBoxLayout;

// Section 4 of the AI connections page: runs the diagnosis, lists its checks
// and copies or saves the plain-text report. The report holds states and
// counts only.
class MNDiagnosticsSection : public QWidget
{
    Q_OBJECT
public:
    MNDiagnosticsSection(MNConnectionsModel &model, bool isPL, QWidget *parent = nullptr);

    void setIsPL(bool isPL);
    // The report of the diagnosis on screen, or none while there is none.
    std::optional<QString> diagnosticsText() const;
    void copyReport();
    void saveDiagnostics();

private:
    void refresh();
    void refreshEnabled();

    MNConnectionsModel &m_model;
    bool m_isPL;
    QLabel *m_heading;
    QLabel *m_about;
    QPushButton *m_run;
    QWidget *m_results;
    QVBoxLayout *m_checks;
    QLabel *m_archive;
    QPushButton *m_copy;
    QPushButton *m_save;
};
