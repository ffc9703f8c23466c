// Archive readers on a large archive: 100,000 conversations, 1,000,000 nodes.
//
//   MNArchiveBench [folder]   (default: $TMPDIR/mnemora-archive-bench)
//
// The archive is generated once into the folder and reused by later runs; delete
// the folder to generate it again. Prints each figure with the archive's size.
#include "archive/MNMemoryReader.h"
#include "archive/MNMessageSearchIndex.h"
#include "archive/MNMessageSearchIndexWriter.h"
#include "archive/MNPermanentDeleteEngine.h"
#include "archive/MNRealCatalogReader.h"
#include "archive/MNRealContentSearch.h"
#include "archive/MNRealMessageReader.h"
#include "core/MNSqliteConnection.h"
#include "core/MNSqliteTransaction.h"
#include "platform/MNFileSafety.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <sqlite3.h>

#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Only bigConversationNodes is pinned to one conversation; generate() splits the remaining 990,000
// nodes over the other 99,999 conversations so that the total is exactly this count.
constexpr int conversationCount = 100000;
constexpr int nodeCount = 1000000;
constexpr int bigConversationNodes = 10000;
const QString bigConversation = u"mn:claude:big-conversation"_s;
// Appended to at most 12 nodes and never to the big conversation, so searching for it gives a
// result set of only a few conversations.
const QByteArray rareWord = "quokkaberry";

// Words drawn with a Zipf-like weight, so "the" is common and most words rare.
class TextMaker
{
public:
    TextMaker()
    {
        const char *base[] = {
            "the", "of", "and", "to", "a", "in", "is", "that", "for", "it", "as", "with", "be", "on", "not",
            "this", "you", "can", "are", "or", "by", "from", "an", "which", "at", "function", "return", "value",
            "data", "file", "because", "example", "would", "could", "should", "python", "table", "query",
            "recipe", "garden", "travel", "budget", "letter", "meeting", "deadline", "translate", "summary",
            "zażółć", "gęślą", "jaźń", "również", "ponieważ", "żeby", "właśnie", "który", "będzie", "można",
            "café", "naïve", "résumé", "Straße", "größer", "über",
        };
        for (const char *word : base)
            m_words.append(QByteArray(word));
        // Rare words: syllable combinations.
        const char *syllables[] = {"ka", "lo", "mi", "ne", "ru", "sta", "pol", "dex", "vin", "tor", "gra", "phi"};
        for (const char *a : syllables)
            for (const char *b : syllables)
                for (const char *c : syllables)
                    m_words.append(QByteArray(a) + b + c);
        // Word i weighs 1/(i+1). With 63 base words and 12³ = 1,728 syllable words the total is
        // about 8.07, so "the" (weight 1) comes out about once in eight draws.
        double total = 0;
        for (qsizetype i = 0; i < m_words.size(); ++i) {
            total += 1.0 / double(i + 1);
            m_cumulative.append(total);
        }
    }

    QByteArray text(QRandomGenerator &random, int words)
    {
        QByteArray out;
        // Seven bytes per word is only a capacity guess; longer words just make the array grow.
        out.reserve(words * 7);
        for (int i = 0; i < words; ++i) {
            if (i)
                out += (random.bounded(12) == 0) ? ". " : " ";
            out += word(random);
        }
        out += '.';
        return out;
    }

private:
    const QByteArray &word(QRandomGenerator &random)
    {
        // Draws uniformly over the cumulative range. lower_bound then picks the first word whose
        // running total reaches the draw, so each word is chosen in proportion to its weight.
        const double x = random.generateDouble() * m_cumulative.last();
        const auto it = std::lower_bound(m_cumulative.cbegin(), m_cumulative.cend(), x);
        // Clamps the index in case rounding puts the draw past the last running total.
        return m_words.at(qMin<qsizetype>(it - m_cumulative.cbegin(), m_words.size() - 1));
    }

    QList<QByteArray> m_words;
    QList<double> m_cumulative;
};

// Builds one node's raw_json. Non-gemini nodes put the text in a "parts" array and gemini nodes
// put it in a "text" field, so the archive has both content shapes.
QByteArray record(const QByteArray &role, const QByteArray &text, bool asParts)
{
    QByteArray escaped = text;
    // Backslashes are doubled before quotes are escaped. The other order would double the
    // backslashes that were just added in front of the quotes.
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    QByteArray json = R"({"id":"x","message":{"author":{"role":")" + role + R"("},"content":{"content_type":"text",)";
    if (asParts)
        json += R"("parts":[")" + escaped + R"("]}}})";
    else
        json += R"("text":")" + escaped + R"("}}})";
    return json;
}

bool generate(const QString &path)
{
    QFile schemaFile(QStringLiteral(MNEMORA_SOURCE_RESOURCES "/engine/managed_messages.sql"));
    if (!schemaFile.open(QIODevice::ReadOnly))
        return false;
    MNSqliteConnection db =
        MNSqliteConnection::open(QFile::encodeName(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Any failure returns false and the caller deletes the file. Turning synchronous off only
    // speeds up this one-time bulk load.
    if (!db.isValid() || !db.exec(schemaFile.readAll()) || !db.exec("PRAGMA synchronous=OFF"))
        return false;

    // A fixed seed gives the same random sequence, and so the same archive, on every generation.
    QRandomGenerator random(20260105);
    TextMaker maker;
    // All inserts run inside this one transaction and become durable only at the commit at the
    // end.
    MNSqliteTransaction transaction(db);
    MNSqliteStatement conversation = db.prepare(
        "INSERT INTO conversations(id, provider, title, create_time, update_time) VALUES (?, ?, ?, ?, ?)");
    MNSqliteStatement node = db.prepare(
        "INSERT INTO nodes(conversation_id, id, parent, role, content_type, create_time, source_index, raw_json)"
        " VALUES (?, ?, ?, ?, 'text', ?, ?, ?)");
    if (!transaction.isActive() || !conversation.isValid() || !node.isValid())
        return false;

    const double start = 1.67e9;
    // 9 or 10 nodes on average, varied in pairs so the total stays exact.
    const int small = conversationCount - 1;
    QList<int> counts(conversationCount, 0);
    for (int i = 0; i < small; ++i) {
        const qint64 total = nodeCount - bigConversationNodes;
        // The difference of two floor divisions telescopes, so the counts sum to exactly 990,000,
        // each being 9 or 10 (990,000/99,999 ≈ 9.9). Indices from 50,000 on shift up by one, which
        // leaves slot 50,000 free.
        counts[i < conversationCount / 2 ? i : i + 1] = int((i + 1) * total / small - i * total / small);
    }
    // Moves 0 to 6 nodes from the odd member of each pair to the even one, so the sum does not
    // change and the smallest count is 3. The pair that holds slot 50,000 is skipped.
    for (int i = 0; i + 1 < conversationCount; i += 2) {
        if (i == conversationCount / 2 || i + 1 == conversationCount / 2)
            continue;
        const int shift = int(random.bounded(7));
        counts[i] += shift;
        counts[i + 1] -= shift;
    }
    // Slot 50,000 holds the big conversation.
    counts[conversationCount / 2] = bigConversationNodes;
    int rareLeft = 12;
    for (int c = 0; c < conversationCount; ++c) {
        const bool big = c == conversationCount / 2;
        QString id;
        QByteArray provider;
        switch (c % 3) {
        // For example, c = 3 gives "00000003-" followed by eight hex digits of a random 32-bit
        // value.
        case 0: id = u"%1-%2"_s.arg(c, 8, 16, QLatin1Char('0')).arg(random.generate(), 8, 16, QLatin1Char('0'));
                provider = "chatgpt"; break;
        case 1: id = u"mn:claude:%1"_s.arg(c); provider = "claude"; break;
        default: id = u"mn:gemini:%1"_s.arg(c); provider = "gemini"; break;
        }
        // Conversation 50,000 would be gemini (50,000 % 3 = 2), but it becomes claude under the
        // fixed id that main later loads.
        if (big) {
            id = bigConversation;
            provider = "claude";
        }
        const double created = start + random.bounded(100000000);
        conversation.reset();
        conversation.bindText(1, id);
        conversation.bindText(2, QByteArrayView(provider));
        // About one title in fifty is NULL. The others have 2 to 7 words.
        if (random.bounded(50) == 0)
            conversation.bindNull(3);
        else
            conversation.bindText(3, QByteArrayView(maker.text(random, 2 + random.bounded(6))));
        conversation.bindDouble(4, created);
        conversation.bindDouble(5, created + random.bounded(86400));
        if (conversation.step() != SQLITE_DONE)
            return false;

        const int count = counts.at(c);
        QString parent;
        for (int n = 0; n < count; ++n) {
            // Only chatgpt conversations start with a root node. That node has a NULL role and a
            // null message, and the chatgpt user turns then fall on odd n.
            const bool root = n == 0 && provider == "chatgpt";
            const bool user = (n % 2) == (provider == "chatgpt" ? 1 : 0);
            const QString nodeId = id + u'/' + QString::number(n);
            // Every seventh answer is a second variant of the one before.
            const bool variant = !user && n > 2 && random.bounded(7) == 0;
            QByteArray text = maker.text(random, user ? 5 + random.bounded(40) : 30 + random.bounded(250));
            // Twelve rare words at most. With about 990,000 eligible nodes at one chance in 70,000
            // each, fewer than twelve can come out.
            if (rareLeft > 0 && !big && random.bounded(70000) == 0) {
                text += ' ' + rareWord;
                --rareLeft;
            }
            node.reset();
            node.bindText(1, id);
            node.bindText(2, nodeId);
            // Node 0 has no parent. Every other node takes the last non-variant node as its
            // parent.
            if (n == 0)
                node.bindNull(3);
            else
                node.bindText(3, parent);
            if (root)
                node.bindNull(4);
            else
                node.bindText(4, QByteArrayView(user ? "user" : "assistant"));
            node.bindDouble(5, created + n * 30);
            node.bindInt(6, n);
            node.bindText(7, QByteArrayView(root ? QByteArray(R"({"id":"root","message":null})")
                                                 : record(user ? "user" : "assistant", text, provider != "gemini")));
            if (node.step() != SQLITE_DONE)
                return false;
            // A variant is never made the next parent, so the following node shares its parent and
            // the variant stays a leaf beside the main path.
            if (!variant)
                parent = nodeId;
        }
    }
    // Adds 1,000 ids, "deleted-0" to "deleted-999", to the deleted registry. No generated
    // conversation has these ids; they only give deletedIDs() rows to read.
    MNSqliteStatement registry =
        db.prepare("INSERT INTO deleted_threads(thread_id, removed_nodes) VALUES (?, ?)");
    for (int i = 0; i < 1000; ++i) {
        registry.reset();
        registry.bindText(1, u"deleted-%1"_s.arg(i));
        registry.bindInt(2, 10);
        if (registry.step() != SQLITE_DONE)
            return false;
    }
    // The statements are released before the commit ends the transaction.
    conversation.finalize();
    node.finalize();
    registry.finalize();
    return transaction.commit();
}

// Peak resident memory in KiB, read from the Linux status file. Returns -1 where the file or its
// VmHWM line is missing.
qint64 peakRssKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

void report(const char *what, qint64 ms, const QString &detail)
{
    // The label is left-aligned in 44 columns and the time right-aligned in 8, so the figures line
    // up.
    std::printf("%-44s %8lld ms   %s\n", what, static_cast<long long>(ms), qPrintable(detail));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QDir::tempPath() + u"/mnemora-archive-bench"_s;
    const QString archive = folder + u"/managed_messages.sqlite"_s;
    if (!MNFileSafety::ensurePrivateFolder(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    // The archive is generated only when the file is missing, so an existing file is used as it
    // is.
    if (!QFileInfo::exists(archive)) {
        QElapsedTimer timer;
        timer.start();
        if (!generate(archive)) {
            std::fprintf(stderr, "generating the archive failed\n");
            // Deletes a partial archive so that the next run generates it again instead of reusing
            // it.
            QFile::remove(archive);
            return 1;
        }
        MNFileSafety::makeOwnerOnly(archive);
        report("generate archive", timer.elapsed(), QString());
    }
    const double megabytes = double(QFileInfo(archive).size()) / (1024.0 * 1024.0);
    std::printf("archive: %s, %.1f MiB, %d conversations, %d nodes\n", qPrintable(archive), megabytes,
                conversationCount, nodeCount);

    QElapsedTimer timer;
    // With a second argument the program measures one thing and exits: either five catalogue loads
    // or one search for the given text.
    if (argc > 2 && QByteArrayView(argv[2]) == "--catalogue") {  // the catalogue read alone, for a profiler
        for (int i = 0; i < 5; ++i) {
            timer.restart();
            const auto entries = MNRealCatalogReader::load(archive);
            report("catalogue load()", timer.elapsed(), u"%1 rows"_s.arg(entries ? entries->size() : -1));
        }
        return 0;
    }
    if (argc > 2) {  // one search alone, for a profiler
        timer.start();
        const auto found = MNRealContentSearch::find(QString::fromLocal8Bit(argv[2]), archive);
        report("message search", timer.elapsed(), u"%1 conversations"_s.arg(found ? found->size() : -1));
        return found ? 0 : 1;
    }
    timer.start();
    // The registry and catalogue reads are timed together as one figure.
    const auto deleted = MNPermanentDeleteEngine::deletedIDs(archive);
    const auto entries = MNRealCatalogReader::load(archive);
    const qint64 catalogMs = timer.elapsed();
    if (!deleted || !entries) {
        std::fprintf(stderr, "catalogue read failed\n");
        return 1;
    }
    report("registry + catalogue load()", catalogMs,
           u"%1 rows, %2 registered ids"_s.arg(entries->size()).arg(deleted->size()));

    timer.restart();
    const MNMessageSearchIndexWriter::Result built = MNMessageSearchIndexWriter::update(archive);
    const qint64 buildMs = timer.elapsed();
    // An index that is already current counts as success. In that case the figure shows only the
    // freshness check, not a build.
    if (built != MNMessageSearchIndexWriter::Result::built && built != MNMessageSearchIndexWriter::Result::alreadyCurrent) {
        std::fprintf(stderr, "building the message-search index failed\n");
        return 1;
    }
    const QString indexPath = MNMessageSearchIndex::pathFor(archive);
    report(built == MNMessageSearchIndexWriter::Result::built ? "build message-search index" : "message-search index (current)",
           buildMs,
           u"%1 MiB beside the %2 MiB archive"_s.arg(double(QFileInfo(indexPath).size()) / (1024.0 * 1024.0), 0, 'f', 1)
               .arg(megabytes, 0, 'f', 1));

    // Three queries: a rare word, a very common word, and an upper-case word with Polish letters
    // that goes through normalized() before matching.
    for (const QString &query : {QString::fromLatin1(rareWord), u"the"_s, u"ŻÓŁĆ"_s}) {
        // Baseline: the bare FTS5 trigram MATCH the index answers with.
        timer.restart();
        qint64 matched = -1;
        {
            // This scope closes the index connection and statement before the timed find() starts.
            MNSqliteConnection index = MNSqliteConnection::openQueryOnly(indexPath);
            MNSqliteStatement count =
                index.prepare("SELECT count(DISTINCT rowid >> 8) FROM node_text WHERE node_text MATCH ?");
            const auto expression = MNMessageSearchIndex::matchExpression(MNRealContentSearch::normalized(query));
            // If there is no match expression, or the bind or step fails, matched stays -1.
            if (expression && count.bindText(1, QByteArrayView(*expression)) && count.step() == SQLITE_ROW)
                matched = count.int64(0);
        }
        const qint64 baselineMs = timer.elapsed();
        timer.restart();
        const auto found = MNRealContentSearch::find(query, archive);
        const qint64 ms = timer.elapsed();
        timer.restart();
        const auto scanned = MNRealContentSearch::scanOnly(query, archive);
        const qint64 scanMs = timer.elapsed();
        timer.restart();
        // The parser-based scan is the reference: both the indexed search and the index-free scan
        // are compared against its result set.
        const auto parsed = MNRealContentSearch::scanByParser(query, archive);
        const qint64 parsedMs = timer.elapsed();
        if (!found || !scanned || !parsed) {
            std::fprintf(stderr, "search failed\n");
            return 1;
        }
        const QString name = u"message search \"%1\""_s.arg(query);
        // VmHWM is a high-water mark, so the figure is the peak for the whole process up to this
        // point, not for this search alone.
        report(qPrintable(name), ms,
               u"%1 conversations, peak RSS %2 MiB; result set %3 the parser scan's"_s.arg(found->size())
                   .arg(peakRssKiB() / 1024)
                   .arg(*found == *parsed ? u"equal to"_s : u"DIFFERENT FROM"_s));
        report(qPrintable(u"  baseline: FTS5 trigram MATCH"_s), baselineMs, u"%1 candidate conversations"_s.arg(matched));
        report(qPrintable(u"  the scan without the index"_s), scanMs,
               u"%1 conversations; result set %2 the parser's"_s.arg(scanned->size())
                   .arg(*scanned == *parsed ? u"equal to"_s : u"DIFFERENT FROM"_s));
        report(qPrintable(u"  before: the scan with Qt's JSON parser"_s), parsedMs,
               u"%1 conversations"_s.arg(parsed->size()));
    }

    timer.restart();
    // Reads the 10,000-node conversation that generate() puts at slot 50,000.
    const auto nodes = MNRealMessageReader::load(bigConversation, archive);
    const qint64 nodesMs = timer.elapsed();
    if (!nodes) {
        std::fprintf(stderr, "node read failed\n");
        return 1;
    }
    report("load a 10,000-node conversation", nodesMs, u"%1 nodes"_s.arg(nodes->size()));
    return 0;
}
