/*
 * Polls with a repeating timer whether an import still runs for the watched database, then stops
 * the timer and emits ended() once.
 */
#include "archive/MNImportWatch.h"

#include "archive/MNArchiveRecovery.h"

MNImportWatch::MNImportWatch(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &MNImportWatch::look);
}

void MNImportWatch::watch(const QString &databasePath)
{
    m_databasePath = databasePath;
    // A second watch() only changes the path; the running timer keeps its schedule.
    if (!m_timer.isActive())
        m_timer.start();
}

void MNImportWatch::stop()
{
    m_timer.stop();
}

void MNImportWatch::look()
{
    if (MNArchiveRecovery::importRunning(m_databasePath))
        return;
    m_timer.stop();
    emit ended();
}
