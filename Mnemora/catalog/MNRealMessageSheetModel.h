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

#include <memory>
#include <optional>

class MNImportWatch;
class MNNodeRecordJudge;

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
    ~MNRealMessageSheetModel() override;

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
    // The same, as positions in nodes().
    QList<qsizetype> visiblePositions() const { return m_branch.visiblePositions(m_choices); }

    // A conversation whose records come to at most this many bytes has them all
    // judged by load(); a larger one has the records of the nodes drawn judged
    // as they are drawn and all of them judged in the background, so its first
    // cards wait for none of the others. A malformed record anywhere then fails
    // the read when it is found, as it would have failed load().
    static constexpr qsizetype judgedAtOnceBytes = 512 * 1024;

    // Whether the node at `position` draws a card: its record holds a message
    // object. Judged here the first time it is asked for, unless the background
    // judgement has told already.
    bool drawsCard(qsizetype position) const;
    // How many records were judged on this thread so far.
    qsizetype recordsJudgedHere() const { return m_judgedHere; }
    // Whether every record has been judged sound.
    bool isJudged() const { return m_judged; }

    // The node at `position` as a card shows it: its text is read from its
    // record the first time it is asked for (only drawn nodes are ever parsed).
    MNRealMessageNode shownNode(qsizetype position) const;
    // The same for the last node with the id of `node`.
    MNRealMessageNode withText(const MNRealMessageNode &node) const;
    // How many records have been parsed for their text so far.
    qsizetype textsRead() const { return m_texts.size(); }

    // Follows `childId` below `parent` from now on; other choices stay.
    void choose(const QString &parent, const QString &childId);

signals:
    // After a read, successful or not, and when the background judgement of a
    // read finds a malformed record (the read has failed then).
    void loadFinished();
    // After a real change of the choice under `parent`.
    void choiceChanged(const QString &parent);

private:
    void failRead();
    void judgeInBackground();

    MNRealEntry m_entry;
    QString m_archivePath;
    // Raw records of the nodes in reader order (a node's record is that of the
    // last node with its id); texts parsed from them on first use, by node id.
    MNRealMessageReader::Records m_records;
    mutable QHash<QString, QString> m_texts;
    // Per node position, an MNNodeRecordJudge::Verdict, or unjudgedVerdict.
    mutable QByteArray m_verdicts;
    mutable std::unique_ptr<MNNodeRecordJudge> m_judge;
    mutable qsizetype m_judgedHere = 0;
    bool m_judged = false;
    // Counts reads, so a background judgement of an earlier one is dropped.
    quint64 m_generation = 0;
    MNAnswerBranch m_branch{{}};
    MNAnswerBranch::Choices m_choices;
    bool m_loaded = false;
    std::optional<QString> m_failure;
    MNImportWatch *m_importWatch;
};
