#pragma once

#include "import/ClaudeExportPart.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

struct MNImportReport;
struct MNInspectionReport;
class QWidget;

// The window's model of imports, read-only inspections and the guide that
// downloads a Claude export split into several ZIP files; one per window,
// main thread only.
//
// An import and an inspection of the same window may run at the same time,
// each with its own process and its own fields; each is one at a time. A run's
// process belongs to the script runner, so closing the window neither stops the
// script nor receives its result.
//
// Every import result field is written only by the publication of a run, in the
// order the window relies on: notesImported before importRevision, so a reaction
// to the revision sees the counts of the import that raised it.
class ExportInspection : public QObject
{
    Q_OBJECT
public:
    using Counts = QMap<QString, qint64>;

    explicit ExportInspection(QObject *parent = nullptr);
    ~ExportInspection() override;

    // Inspection: counts of the last accepted inspection (five counts and
    // "notes"); empty before the first, during a run and after a rejection.
    const Counts &result() const { return m_result; }
    const std::optional<QString> &error() const { return m_error; }
    bool running() const { return m_running; }

    // The language of the model's own user texts; written by the window only.
    bool isPolish() const { return m_isPolish; }
    void setIsPolish(bool on);

    bool importRunning() const { return m_importRunning; }
    // User text of the last failed import, manifest check or guide step.
    const std::optional<QString> &importError() const { return m_importError; }
    // The window clears it when its alert is dismissed.
    void setImportError(const std::optional<QString> &error);
    // The five required counts of the last accepted import.
    const Counts &importReport() const { return m_importReport; }
    // 0 in a new model; raised by exactly one per accepted import, never otherwise.
    int importRevision() const { return m_importRevision; }
    const Counts &mediaSummary() const { return m_mediaSummary; }
    const QString &mediaStatus() const { return m_mediaStatus; }
    // Always "chatgpt", "claude" and "gemini" after an accepted import.
    const Counts &providerSummary() const { return m_providerSummary; }
    qint64 notesImported() const { return m_notesImported; }
    qint64 notesAdded() const { return m_notesAdded; }
    qint64 notesUpdated() const { return m_notesUpdated; }

    // True while the guide sheet is to be shown; the window's sheet binding
    // writes false when the sheet closes.
    bool claudeGuidePending() const { return m_claudeGuidePending; }
    void setClaudeGuidePending(bool pending);
    const std::optional<QString> &claudeGuideMessage() const { return m_claudeGuideMessage; }
    // Queued download links not yet opened; 0 disables the download button.
    int claudePartsRemainingToOpen() const { return m_claudePartsRemainingToOpen; }

    // The actions that ask the user go through the platform's panels and alerts,
    // which belong to `window`, the window of the view that acts (null: the
    // window in front).

    // Every import action of the window: the open panel, the manifest check of
    // a single chosen file, then the consent road. Returns at once while an
    // import runs.
    void chooseAndImport(QWidget *window = nullptr);
    // The Tools page's read-only check of one export; returns at once while an
    // inspection runs. Touches no import field.
    void chooseAndInspect(QWidget *window = nullptr);

    // The guide's steps (the sheet's three buttons); each does nothing unless
    // the guide is pending.
    void openNextClaudeDownload();
    void resumeClaudeImport();
    void selectClaudeDownloadedParts(QWidget *window = nullptr);
    // Runs once after every closing of the guide sheet, with the pending flag
    // already false: ends the guide and starts the import it scheduled, if any.
    void claudeGuideDidDismiss(QWidget *window = nullptr);

    // Stand for an import's publication in the window's own tests (the window
    // reacts to these two fields); the program writes them only by publishing.
    void setNotesImported(qint64 count);
    void setImportRevision(int revision);

    // Most permitted files in one import.
    static constexpr int maximumImportFiles = 64;

signals:
    // Any published field changed; views redraw on it.
    void changed();
    void isPolishChanged(bool isPolish);
    void importRunningChanged(bool running);
    void importErrorChanged();
    void importRevisionChanged(int revision);
    void claudeGuidePendingChanged(bool pending);
    void inspectionChanged();

private:
    // False when the manifest check ended the operation (failure text or guide).
    bool checkClaudeManifest(const QString &path);
    void startImport(const QStringList &sourcePaths, QWidget *window);
    void publishImport(const MNImportReport &report);
    void publishInspection(const MNInspectionReport &report);
    void setImportRunning(bool on);
    void setRunning(bool on);
    void setClaudeGuideMessage(const std::optional<QString> &message);
    void setClaudePartsRemainingToOpen(int count);

    Counts m_result;
    std::optional<QString> m_error;
    bool m_running = false;
    bool m_isPolish = true;
    bool m_importRunning = false;
    std::optional<QString> m_importError;
    Counts m_importReport;
    int m_importRevision = 0;
    Counts m_mediaSummary;
    QString m_mediaStatus;
    Counts m_providerSummary;
    qint64 m_notesImported = 0;
    qint64 m_notesAdded = 0;
    qint64 m_notesUpdated = 0;
    bool m_claudeGuidePending = false;
    std::optional<QString> m_claudeGuideMessage;
    int m_claudePartsRemainingToOpen = 0;

    std::optional<QString> m_claudeManifestURL;  // file-system path of the manifest
    QList<ClaudeExportPart> m_claudeManifestParts;
    QList<ClaudeExportPart> m_claudeDownloadQueue;
    int m_claudeNextPartToOpen = 0;
    std::optional<QStringList> m_claudeImportAfterDismissal;
};
