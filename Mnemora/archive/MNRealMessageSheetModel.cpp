/*
 * Holds the message sheet for one archive entry. load() reads the entry's nodes once into an
 * MNAnswerBranch and keeps a failure text when the read fails. retry() clears the loaded flag so
 * the read runs again. choose() records which child is shown under each parent.
 */
#include "archive/MNRealMessageSheetModel.h"

#include "archive/MNRealMessageReader.h"
#include "platform/MNDataPaths.h"

MNRealMessageSheetModel::MNRealMessageSheetModel(const MNRealEntry &entry, const QString &archivePath,
                                                 QObject *parent)
    : QObject(parent), m_entry(entry), m_archivePath(archivePath)
{
}

void MNRealMessageSheetModel::load()
{
    // Calling load again does nothing until retry() clears the flag.
    if (m_loaded)
        return;
    m_loaded = true;
    // An empty archive path means the default database.
    const QString path = m_archivePath.isEmpty() ? MNDataPaths::archiveDatabasePath() : m_archivePath;
    auto result = MNRealMessageReader::load(m_entry.id, path);
    if (result) {
        m_branch = MNAnswerBranch(std::move(result).value());
        m_failure.reset();
    } else {
        // On failure the branch is emptied, and loadFinished is emitted in both cases.
        m_branch = MNAnswerBranch({});
        m_failure = QString::fromLatin1(unreadableFailure);
    }
    emit loadFinished();
}

void MNRealMessageSheetModel::retry()
{
    m_loaded = false;
    load();
}

void MNRealMessageSheetModel::choose(const QString &parent, const QString &childId)
{
    const auto existing = m_choices.constFind(parent);
    // Choosing the child that is already chosen emits no signal.
    if (existing != m_choices.cend() && *existing == childId)
        return;
    m_choices.insert(parent, childId);
    emit choiceChanged(parent);
}
