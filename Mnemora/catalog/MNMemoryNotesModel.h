#pragma once

#include "archive/MNMemoryNote.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class MNImportWatch;

// The state of the notes page: the notes of the last successful read, the
// selected note, the search text and whether the last read failed. Reads run on
// the caller's thread; nothing is written anywhere.
class MNMemoryNotesModel : public QObject
{
    Q_OBJECT
public:
    // notesPath empty: the notes database of the data folder.
    explicit MNMemoryNotesModel(const QString &notesPath = {}, QObject *parent = nullptr);

    // Reads the notes again. A failed read keeps the notes and the selection and
    // sets the read error; a successful one keeps the selection while its note
    // exists, else selects the first note (or none), and clears the error.
    void reload();

    const QList<MNMemoryNote> &notes() const { return m_notes; }
    bool hasReadError() const { return m_readError; }
    // The last read met a running import (the read error is set too): the model
    // reads again by itself once the import has ended.
    bool waitsForImport() const { return m_waitsForImport; }

    const std::optional<QString> &selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QString> &id);
    // The selected note among all loaded notes, also when the search hides it.
    std::optional<MNMemoryNote> selected() const;

    const QString &search() const { return m_search; }
    // Only filters: never reads, never changes the selection.
    void setSearch(const QString &search);
    // The notes whose title, description or content contain the search text
    // (untrimmed, case-insensitive), in reader order; all notes for an empty search.
    QList<MNMemoryNote> filtered() const;

signals:
    // After every reload, also when nothing changed.
    void reloaded();
    void selectionChanged();
    void searchChanged();

private:
    QString m_notesPath;
    QList<MNMemoryNote> m_notes;
    std::optional<QString> m_selectedID;
    QString m_search;
    bool m_readError = false;
    bool m_waitsForImport = false;
    MNImportWatch *m_importWatch;
};
