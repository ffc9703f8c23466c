#include "catalog/MNRealMessageSheetModel.h"

#include "archive/MNImportWatch.h"
#include "archive/MNRealMessageReader.h"
#include "platform/MNDataPaths.h"

MNRealMessageSheetModel::MNRealMessageSheetModel(const MNRealEntry &entry, const QString &archivePath,
                                                 QObject *parent)
    : QObject(parent), m_entry(entry), m_archivePath(archivePath), m_importWatch(new MNImportWatch(this))
{
    connect(m_importWatch, &MNImportWatch::ended, this, &MNRealMessageSheetModel::retry);
}

void MNRealMessageSheetModel::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    const QString path = m_archivePath.isEmpty() ? MNDataPaths::archiveDatabasePath() : m_archivePath;
    auto result = MNRealMessageReader::loadOutline(m_entry.id, path);
    m_texts.clear();
    if (result) {
        MNRealMessageReader::Outline outline = std::move(result).value();
        m_branch = MNAnswerBranch(std::move(outline.nodes));
        m_records = std::move(outline.records);
        m_failure.reset();
    } else {
        m_branch = MNAnswerBranch({});
        m_records = {};
        const bool importRunning = result.failure() == MNRealMessageReader::Failure::importRunning;
        m_failure = QString::fromLatin1(importRunning ? importRunningFailure : unreadableFailure);
        if (importRunning)
            m_importWatch->watch(path);
    }
    emit loadFinished();
}

MNRealMessageNode MNRealMessageSheetModel::withText(const MNRealMessageNode &node) const
{
    MNRealMessageNode shown = node;
    if (!shown.text)
        return shown;
    auto cached = m_texts.constFind(node.id);
    if (cached == m_texts.cend())
        cached = m_texts.insert(node.id, MNRealMessageReader::textOf(m_records.at(m_branch.indexOf(node.id))));
    shown.text = *cached;
    return shown;
}

void MNRealMessageSheetModel::retry()
{
    m_loaded = false;
    load();
}

void MNRealMessageSheetModel::choose(const QString &parent, const QString &childId)
{
    const auto existing = m_choices.constFind(parent);
    if (existing != m_choices.cend() && *existing == childId)
        return;
    m_choices.insert(parent, childId);
    emit choiceChanged(parent);
}
