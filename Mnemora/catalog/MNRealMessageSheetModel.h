#pragma once

#include "archive/MNAnswerBranch.h"
#include "archive/MNRealEntry.h"
#include "archive/MNRealMessageNode.h"
#include "archive/MNRealMessageReader.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class MNImportWatch;

// The state of one conversation's message sheet: the nodes read once from the
// archive, the variant choices the user made, and the failure of the last read.
// Nothing here is written anywhere; the choices live as long as the model.
class MNRealMessageSheetModel : public QObject
{
    Q_OBJECT
public:
    // The failure state a failed read leaves; only its presence matters.
    static constexpr const char *unreadableFailure = "message_unreadable";
    // The failure state of a read that met a running import: the model reads
    // again by itself once the import has ended.
    static constexpr const char *importRunningFailure = "import_running";

    // archivePath empty: the archive of the data folder.
    explicit MNRealMessageSheetModel(const MNRealEntry &entry, const QString &archivePath = {},
                                     QObject *parent = nullptr);

    const MNRealEntry &entry() const { return m_entry; }
    const QList<MNRealMessageNode> &nodes() const { return m_branch.nodes(); }
    const MNAnswerBranch &branch() const { return m_branch; }
    const MNAnswerBranch::Choices &choices() const { return m_choices; }
    bool isLoaded() const { return m_loaded; }
    const std::optional<QString> &failure() const { return m_failure; }
    bool waitsForImport() const { return m_failure == QLatin1StringView(importRunningFailure); }

    // Reads the nodes unless a read was already started; runs on the caller's
    // thread. Any failure leaves no nodes and the failure state.
    void load();
    // Reads again at once.
    void retry();

    // The answer branch along the current choices, root first.
    QList<MNRealMessageNode> visibleNodes() const { return m_branch.visibleNodes(m_choices); }

    // The node as a card shows it: its text is read from its record the first
    // time it is asked for (only drawn nodes are ever parsed).
    MNRealMessageNode withText(const MNRealMessageNode &node) const;
    // How many records have been parsed for their text so far.
    qsizetype textsRead() const { return m_texts.size(); }

    // Follows `childId` below `parent` from now on; other choices stay.
    void choose(const QString &parent, const QString &childId);

signals:
    // After a read, successful or not.
    void loadFinished();
    // After a real change of the choice under `parent`.
    void choiceChanged(const QString &parent);

private:
    MNRealEntry m_entry;
    QString m_archivePath;
    // Raw records of the nodes in reader order (a node's record is that of the
    // last node with its id); texts parsed from them on first use, by node id.
    MNRealMessageReader::Records m_records;
    mutable QHash<QString, QString> m_texts;
    MNAnswerBranch m_branch{{}};
    MNAnswerBranch::Choices m_choices;
    bool m_loaded = false;
    std::optional<QString> m_failure;
    MNImportWatch *m_importWatch;
};
