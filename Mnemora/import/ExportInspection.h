#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The window's model of import and read-only inspection runs, one per window.
// This build carries its published surface and the file chooser of
// chooseAndImport(); the import run itself is not part of it yet, so choosing
// files starts nothing.
class ExportInspection : public QObject
{
    Q_OBJECT
public:
    explicit ExportInspection(QObject *parent = nullptr);

    // The language of the model's own user texts; written by the window.
    bool isPolish() const { return m_isPolish; }
    void setIsPolish(bool on);

    // User text of the last failed import or guide step; none when there is none.
    const std::optional<QString> &importError() const { return m_importError; }
    void setImportError(const std::optional<QString> &error);

    // 0 in a new model, raised by one after each accepted import.
    int importRevision() const { return m_importRevision; }
    void setImportRevision(int revision);

    // Memory notes reported by the last accepted import; set before the revision rises.
    int notesImported() const { return m_notesImported; }
    void setNotesImported(int count);

    // True while the Claude download guide is to be shown.
    bool claudeGuidePending() const { return m_claudeGuidePending; }
    void setClaudeGuidePending(bool pending);

    // True while an import of this model runs.
    bool running() const { return m_running; }

    // Shows the open panel for JSON and ZIP exports; returns at once while an
    // import runs.
    void chooseAndImport();
    // Dismiss action of the guide sheet.
    void claudeGuideDidDismiss();

signals:
    void isPolishChanged(bool isPolish);
    void importErrorChanged();
    void importRevisionChanged(int revision);
    void notesImportedChanged(int count);
    void claudeGuidePendingChanged(bool pending);
    void runningChanged(bool running);

private:
    bool m_isPolish = true;
    std::optional<QString> m_importError;
    int m_importRevision = 0;
    int m_notesImported = 0;
    bool m_claudeGuidePending = false;
    bool m_running = false;
};
