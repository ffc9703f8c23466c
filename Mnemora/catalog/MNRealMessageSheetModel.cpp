/*
 * Holds one conversation read by load on the caller's thread: the branch of nodes, their raw
 * records, a verdict byte per position and texts parsed lazily by node id. A small outline is
 * judged whole inside load. A larger one gets its drawn positions judged on demand by drawsCard,
 * while a background job judges all records; a malformed record found there fails the read.
 * m_generation drops background results of an earlier read, and the import watch calls retry when
 * an import that blocked the read ends. The user's choices live outside the read state, so a
 * reread keeps them.
 */
#include "catalog/MNRealMessageSheetModel.h"

#include "archive/MNImportWatch.h"
#include "archive/MNNodeRecordJudge.h"
#include "archive/MNRealMessageReader.h"
#include "platform/MNBackground.h"
#include "platform/MNDataPaths.h"

namespace {

// Marks a position whose record no judge has looked at yet.
constexpr char unjudgedVerdict = char(0xFF);

// Every record of an outline judged; absent when one is not a sound record.
std::optional<QByteArray> judgeSheetRecords(const MNRealMessageReader::Records &records)
{
    MNNodeRecordJudge judge;
    // Stops at the first unsound record and returns nothing, so a single bad record fails the
    // whole outline.
    QByteArray verdicts(records.size(), unjudgedVerdict);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const MNNodeRecordJudge::Verdict verdict = judge.judge(records.at(i), records.storedAsBlob(i));
        if (!MNNodeRecordJudge::isSound(verdict))
            return std::nullopt;
        verdicts[i] = char(verdict);
    }
    return verdicts;
}

qsizetype sheetRecordBytes(const MNRealMessageReader::Records &records)
{
    qsizetype bytes = 0;
    // Sums the byte sizes of all records; the sum is compared with judgedAtOnceBytes.
    for (qsizetype i = 0; i < records.size(); ++i)
        bytes += records.at(i).size();
    return bytes;
}

} // namespace

MNRealMessageSheetModel::MNRealMessageSheetModel(const MNRealEntry &entry, const QString &archivePath,
                                                 QObject *parent)
    : QObject(parent), m_entry(entry), m_archivePath(archivePath), m_importWatch(new MNImportWatch(this))
{
    // Once the import ends, retry clears m_loaded and reads again.
    connect(m_importWatch, &MNImportWatch::ended, this, &MNRealMessageSheetModel::retry);
}

MNRealMessageSheetModel::~MNRealMessageSheetModel() = default;

void MNRealMessageSheetModel::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    // Bumped before reading, so a background judgement still running for an earlier read is
    // dropped when it returns.
    ++m_generation;
    const QString path = m_archivePath.isEmpty() ? MNDataPaths::archiveDatabasePath() : m_archivePath;
    auto result = MNRealMessageReader::loadUnjudgedOutline(m_entry.id, path);
    // The texts and verdicts belong to the earlier read and must not be mixed with the new
    // records.
    m_texts.clear();
    m_verdicts.clear();
    m_judged = false;
    if (result) {
        MNRealMessageReader::Outline outline = std::move(result).value();
        m_branch = MNAnswerBranch(std::move(outline.nodes));
        m_records = std::move(outline.records);
        m_failure.reset();
        // For example, 300 KiB of records are judged right here, while 2 MiB start with every
        // position unjudged and a background job.
        if (sheetRecordBytes(m_records) <= judgedAtOnceBytes) {
            const std::optional<QByteArray> verdicts = judgeSheetRecords(m_records);
            m_judgedHere += m_records.size();
            if (verdicts) {
                m_verdicts = *verdicts;
                m_judged = true;
            } else {
                // failRead leaves no nodes and the failure state; loadFinished still follows
                // below.
                failRead();
            }
        } else {
            // Sized to the records so that drawsCard can index any position before the background
            // verdicts arrive.
            m_verdicts = QByteArray(m_records.size(), unjudgedVerdict);
            judgeInBackground();
        }
    } else {
        m_branch = MNAnswerBranch({});
        m_records = {};
        const bool importRunning = result.failure() == MNRealMessageReader::Failure::importRunning;
        m_failure = QString::fromLatin1(importRunning ? importRunningFailure : unreadableFailure);
        // Only a running import is watched. Any other failure waits for an explicit retry.
        if (importRunning)
            m_importWatch->watch(path);
    }
    emit loadFinished();
}

void MNRealMessageSheetModel::failRead()
{
    m_branch = MNAnswerBranch({});
    m_records = {};
    m_texts.clear();
    m_verdicts.clear();
    m_judged = false;
    m_failure = QString::fromLatin1(unreadableFailure);
}

void MNRealMessageSheetModel::judgeInBackground()
{
    const quint64 generation = m_generation;
    MNBackground::run(
        this, MNBackground::Priority::UserInitiated,
        [records = m_records] { return judgeSheetRecords(records); },
        [this, generation](std::optional<QByteArray> verdicts) {
            // A later read has replaced the records this job judged, so its verdicts are dropped.
            if (generation != m_generation)
                return;
            if (!verdicts) {
                // The sheet learns of the failure through loadFinished, as it would after a failed
                // load.
                failRead();
                emit loadFinished();
                return;
            }
            // Replaces the verdicts gathered lazily; no signal is emitted, since the cards already
            // drawn stay as they are.
            m_verdicts = std::move(*verdicts);
            m_judged = true;
        });
}

bool MNRealMessageSheetModel::drawsCard(qsizetype position) const
{
    // A position out of range draws nothing.
    if (position < 0 || position >= m_verdicts.size())
        return false;
    char verdict = m_verdicts.at(position);
    if (verdict == unjudgedVerdict) {
        // The judge is created on first need and reused for later positions.
        if (!m_judge)
            m_judge = std::make_unique<MNNodeRecordJudge>();
        verdict = char(m_judge->judge(m_records.at(position), m_records.storedAsBlob(position)));
        ++m_judgedHere;
        // A malformed record draws nothing for now; the background judgement
        // meets it too and fails the read.
        m_verdicts[position] = verdict;
    }
    // Only the message verdict draws a card; other sound verdicts draw none.
    return verdict == char(MNNodeRecordJudge::Verdict::message);
}

MNRealMessageNode MNRealMessageSheetModel::shownNode(qsizetype position) const
{
    // A position out of range yields a default node.
    if (position < 0 || position >= m_branch.nodes().size())
        return {};
    MNRealMessageNode shown = m_branch.nodes().at(position);
    // A node that draws no card is returned without parsing its record.
    if (!drawsCard(position))
        return shown;
    // Parsed once per node id and then served from m_texts, which textsRead counts.
    auto cached = m_texts.constFind(shown.id);
    if (cached == m_texts.cend())
        cached = m_texts.insert(shown.id, MNRealMessageReader::textOf(m_records.at(position)));
    shown.text = *cached;
    return shown;
}

MNRealMessageNode MNRealMessageSheetModel::withText(const MNRealMessageNode &node) const
{
    const qsizetype position = m_branch.indexOf(node.id);
    // An id not in the branch returns the node unchanged.
    return position < 0 ? node : shownNode(position);
}

void MNRealMessageSheetModel::retry()
{
    m_loaded = false;
    load();
}

void MNRealMessageSheetModel::choose(const QString &parent, const QString &childId)
{
    const auto existing = m_choices.constFind(parent);
    // An unchanged choice emits nothing; a new one replaces the earlier choice under the same
    // parent.
    if (existing != m_choices.cend() && *existing == childId)
        return;
    m_choices.insert(parent, childId);
    emit choiceChanged(parent);
}
