// Opening a conversation whose answer is one long pasted text: the time until
// the workspace's first screen is drawn with a 20 MB and a 200 MB message,
// beside the same conversation with a 5 KB message, measured in the same run on
// the same machine.
//
//   MNLongMessageBench [runs]   (default 3; offscreen, in a temporary data folder)
//
// For the 20 MB record it also times the parts on their own: the reader's
// read of the conversation, the card's text from the record, and Qt's parser
// with displayText on the same bytes as their baseline.
#include "archive/MNNodeText.h"
#include "archive/MNRealMessageReader.h"
#include "catalog/MNRealConversationWorkspace.h"
#include "core/MNSqliteConnection.h"
#include "core/MNSqliteTransaction.h"
#include "platform/MNDataPaths.h"
#include "platform/MNFileSafety.h"
#include "ui/MNLongTextView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Builds a temporary archive of three conversations whose assistant answer is a generated log of 5
// KB, 20 MB or 200 MB characters, then times opening each one in the conversation workspace until
// its first paint. Every measured run opens all three sizes in turn, after one uncounted warm-up
// pass. For the 20 MB conversation each run also times the reader's load, the reader's textOf on
// the large record, and parseRecord with displayText on the same bytes, exiting with 1 if the two
// texts differ. Figures collects milliseconds and reports their median and slowest.
QString pastedLog(qsizetype size)
{
    QString text;
    text.reserve(size + 64);
    // Whole lines are appended until the text reaches at least size; i % 60 cycles the seconds
    // field and i keeps every worker number distinct.
    for (int i = 0; text.size() < size; ++i)
        text += u"2025-01-02 12:00:"_s + QString::number(i % 60) + u" worker["_s + QString::number(i)
                + u"] request served in 12 ms, cache hit ratio 0.97\n"_s;
    // The last line usually overshoots, so the text is cut to exactly size characters, for example
    // 5 * 1024 gives 5120.
    text.truncate(size);
    return text;
}

QByteArray record(const QString &text)
{
    // The record has the shape {"message":{"content":{"parts":[text]}}}; because the text is
    // ASCII, the record is larger than the text by its keys, quotes and the escaped newlines.
    const QJsonObject message{{u"content"_s, QJsonObject{{u"parts"_s, QJsonArray{text}}}}};
    return QJsonDocument(QJsonObject{{u"message"_s, message}}).toJson(QJsonDocument::Compact);
}

bool generate(const QString &path, const QList<std::pair<QString, qsizetype>> &conversations)
{
    QFile schemaFile(QStringLiteral(MNEMORA_SOURCE_RESOURCES "/engine/managed_messages.sql"));
    if (!schemaFile.open(QIODevice::ReadOnly))
        return false;
    MNSqliteConnection db = MNSqliteConnection::open(QFile::encodeName(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db.isValid() || !db.exec(schemaFile.readAll()))
        return false;
    // All rows of all conversations go into one transaction, and only its commit's result reports
    // success.
    MNSqliteTransaction transaction(db);
    for (const auto &[id, size] : conversations) {
        MNSqliteStatement conversation =
            db.prepare("INSERT INTO conversations(id, provider, title) VALUES (?, 'claude', 'Long answer')");
        conversation.bindText(1, id);
        if (conversation.step() != SQLITE_DONE)
            return false;
        const QList<std::tuple<QString, QString, QString, QString>> nodes = {
            {u"u1"_s, QString(), u"user"_s, u"Please summarise this log."_s},
            {u"a1"_s, u"u1"_s, u"assistant"_s, pastedLog(size)},
            {u"u2"_s, u"a1"_s, u"user"_s, u"Thanks."_s},
        };
        int index = 0;
        for (const auto &[node, parent, role, text] : nodes) {
            MNSqliteStatement insert = db.prepare(
                "INSERT INTO nodes(conversation_id, id, parent, role, source_index, raw_json) VALUES (?, ?, ?, ?, ?, ?)");
            insert.bindText(1, id);
            insert.bindText(2, node);
            // The first user node is the root, so its parent is stored as NULL.
            if (parent.isEmpty())
                insert.bindNull(3);
            else
                insert.bindText(3, parent);
            insert.bindText(4, role);
            // index restarts at 0 for each conversation, so the three nodes get source_index 0, 1
            // and 2.
            insert.bindInt(5, index++);
            const QByteArray json = record(text);
            insert.bindText(6, QByteArrayView(json));
            if (insert.step() != SQLITE_DONE)
                return false;
        }
    }
    return transaction.commit();
}

struct Figures
{
    std::vector<double> ms;
    // Sorts ms in place and takes the upper middle for an even count (four values give index 2);
    // empty gives 0.
    double median()
    {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
    double slowest() { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// Milliseconds from building the workspace until its first screen is painted.
double openOnce(const QString &id, qsizetype &laidOut)
{
    QWidget window;
    window.resize(1100, 800);
    QElapsedTimer timer;
    timer.start();
    // The timer starts before construction, so building the workspace is counted; the window owns
    // it and deletes it on return.
    auto *workspace = new MNRealConversationWorkspace(MNRealEntry{id, u"Long answer"_s}, false, std::nullopt, &window);
    workspace->resize(window.size());
    window.show();
    QCoreApplication::processEvents();
    // grab paints the window now, so the time includes drawing the first screen.
    window.grab();
    const double elapsed = timer.nsecsElapsed() / 1e6;
    // Sums what every long-text view laid out, showing how much of the message the first screen
    // needed.
    laidOut = 0;
    for (MNLongTextView *view : window.findChildren<MNLongTextView *>())
        laidOut += view->textLayout().charactersLaidOut();
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir data;
    // Set before QApplication is built, so the offscreen platform and the temporary data folder
    // are used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QApplication app(argc, argv);
    // A non-numeric or zero argument still gives one run.
    const int runs = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 3;

    struct Size
    {
        const char *label;
        QString id;
        qsizetype characters;
        Figures open;
        qsizetype laidOut = 0;
    };
    // The large sizes are decimal: 20,000,000 and 200,000,000 characters.
    std::vector<Size> sizes = {
        {"5 KB message (baseline)", u"mn:claude:small"_s, 5 * 1024},
        {"20 MB message", u"mn:claude:20mb"_s, 20 * 1000 * 1000},
        {"200 MB message", u"mn:claude:200mb"_s, 200 * 1000 * 1000},
    };
    QList<std::pair<QString, qsizetype>> conversations;
    for (const Size &size : sizes)
        conversations.append({size.id, size.characters});
    if (!MNFileSafety::ensurePrivateFolder(MNDataPaths::dataFolder())
        || !generate(MNDataPaths::archiveDatabasePath(), conversations)) {
        std::fprintf(stderr, "could not generate the archive\n");
        return 1;
    }

    // A first open of each, not counted: the archive comes into the page cache.
    for (Size &size : sizes)
        openOnce(size.id, size.laidOut);
    Figures read, sheetText, parserText;
    // Refers to the 20 MB entry.
    const Size &parted = sizes.at(1);
    for (int run = 0; run < runs; ++run) {
        for (Size &size : sizes)
            size.open.ms.push_back(openOnce(size.id, size.laidOut));
        QElapsedTimer timer;
        timer.start();
        if (!MNRealMessageReader::load(parted.id))
            return 1;
        read.ms.push_back(timer.nsecsElapsed() / 1e6);
        const auto outline = MNRealMessageReader::loadOutline(parted.id, MNDataPaths::archiveDatabasePath());
        if (!outline)
            return 1;
        for (qsizetype i = 0; i < outline->records.size(); ++i) {
            const QByteArrayView record = outline->records.at(i);
            // Only the assistant's record is at least as large as the conversation's character
            // count, so the small user records are skipped.
            if (record.size() < parted.characters)
                continue;
            timer.restart();
            const QString text = MNRealMessageReader::textOf(record);
            sheetText.ms.push_back(timer.nsecsElapsed() / 1e6);
            timer.restart();
            const std::optional<QJsonObject> parsed = MNNodeText::parseRecord(record);
            const QString byQt = parsed ? MNNodeText::displayText(*parsed).value_or(MNNodeText::fallback) : QString();
            parserText.ms.push_back(timer.nsecsElapsed() / 1e6);
            // Any difference between the reader's text and the Qt-based text ends the benchmark
            // with 1.
            if (text != byQt)
                return 1;
        }
    }

    std::printf("open until the first screen is drawn, %d runs each, interleaved\n", runs);
    // laidOut comes from the last open of each size.
    for (Size &size : sizes)
        std::printf("  %-24s median %8.2f ms   slowest %8.2f ms   characters laid out %lld\n", size.label,
                    size.open.median(), size.open.slowest(), qlonglong(size.laidOut));
    std::printf("  of which reading the 20 MB conversation alone: median %8.2f ms\n", read.median());
    std::printf("  text of the 20 MB record as the card gets it: median %8.2f ms\n", sheetText.median());
    std::printf("    baseline: Qt's JSON parser and displayText on it:  median %8.2f ms\n", parserText.median());
    return 0;
}
