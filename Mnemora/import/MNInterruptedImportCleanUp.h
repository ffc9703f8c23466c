#pragma once

#include <QObject>
#include <QPointer>

// Once per process, after the first window has drawn its first frame: the
// importer's clean-up form in the background, which removes what an import
// ended by kill -9 or a crash left in the data folder (journals, the merge's
// super-journal, the staging database, copied files the attachment index never
// recorded). The script takes the import lock at once or not at all, so a
// running import is left alone, and touches only the importer's own files.
// Nothing of it is shown: a run that fails leaves the files for the next start.
class MNInterruptedImportCleanUp : public QObject
{
    Q_OBJECT
public:
    explicit MNInterruptedImportCleanUp(QObject *parent = nullptr);

    // Starts the run after the next paint of `window` (its first, for a window
    // just shown); every later call does nothing.
    void startAfterFirstFrame(QObject *window);

    bool started() const { return m_started; }
    bool finished() const { return m_finished; }

signals:
    void runStarted();
    void runFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void start();

    QPointer<QObject> m_window;
    bool m_started = false;
    bool m_finished = false;
};
