/*
 * Keeps the notes page's notes, selection and search text, filled from MNMemoryReader by reload.
 * When a read fails because an import is running, an MNImportWatch watches the path and its ended
 * signal calls reload again. selected and filtered are computed from the loaded notes on each
 * call.
 */
#include "catalog/MNMemoryNotesModel.h"

#include "archive/MNImportWatch.h"
#include "archive/MNMemoryReader.h"
#include "platform/MNDataPaths.h"

#include <algorithm>

MNMemoryNotesModel::MNMemoryNotesModel(const QString &notesPath, QObject *parent)
    : QObject(parent), m_notesPath(notesPath), m_importWatch(new MNImportWatch(this))
{
    connect(m_importWatch, &MNImportWatch::ended, this, &MNMemoryNotesModel::reload);
}

void MNMemoryNotesModel::reload()
{
    // An empty path given at construction means the data folder's notes database.
    const QString path = m_notesPath.isEmpty() ? MNDataPaths::notesDatabasePath() : m_notesPath;
    const auto result = MNMemoryReader::read(path);
    // The old selection is saved so selectionChanged fires only when reload actually moved it.
    const std::optional<QString> previous = m_selectedID;
    // Only the import-running failure keeps the watch; a success or any other failure stops it.
    m_waitsForImport = !result && result.failure() == MNMemoryReader::Failure::importRunning;
    if (m_waitsForImport)
        m_importWatch->watch(path);
    else
        m_importWatch->stop();
    if (!result) {
        // The earlier notes and selection are kept on failure.
        m_readError = true;
    } else {
        m_notes = *result;
        // A selection is kept only while its id is still among the new notes. Otherwise the first
        // note is selected, or none when the list is empty.
        const bool kept = m_selectedID && std::any_of(m_notes.cbegin(), m_notes.cend(), [this](const MNMemoryNote &note) {
                              return note.id == *m_selectedID;
                          });
        if (!kept)
            m_selectedID = m_notes.isEmpty() ? std::nullopt : std::optional<QString>(m_notes.first().id);
        m_readError = false;
    }
    // reloaded comes before selectionChanged, so listeners see the new notes first.
    emit reloaded();
    if (previous != m_selectedID)
        emit selectionChanged();
}

void MNMemoryNotesModel::setSelectedID(const std::optional<QString> &id)
{
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    emit selectionChanged();
}

std::optional<MNMemoryNote> MNMemoryNotesModel::selected() const
{
    if (!m_selectedID)
        return std::nullopt;
    // A linear scan over all loaded notes, ignoring the search.
    for (const MNMemoryNote &note : m_notes) {
        if (note.id == *m_selectedID)
            return note;
    }
    return std::nullopt;
}

void MNMemoryNotesModel::setSearch(const QString &search)
{
    if (search == m_search)
        return;
    m_search = search;
    emit searchChanged();
}

QList<MNMemoryNote> MNMemoryNotesModel::filtered() const
{
    if (m_search.isEmpty())
        return m_notes;
    QList<MNMemoryNote> matches;
    for (const MNMemoryNote &note : m_notes) {
        // The search text is matched as typed, untrimmed.
        if (note.title.contains(m_search, Qt::CaseInsensitive)
            || note.description.contains(m_search, Qt::CaseInsensitive)
            || note.content.contains(m_search, Qt::CaseInsensitive))
            matches.append(note);
    }
    return matches;
}
