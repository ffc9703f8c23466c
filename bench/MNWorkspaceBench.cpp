// The conversation workspace on a 10,000-node conversation: how long opening it
// takes until its first cards are drawn, and how long switching an answer
// variant takes until the new branch is drawn.
//
//   MNWorkspaceBench [runs]   (default 15; offscreen, in a temporary data folder)
//
// Prints the median and the slowest run of each figure, and the parts of the
// opening (the read, the walk) measured on their own. Then, as a person meets
// it, in the program's own window (MnemoraApp's, on its Conversations page): a
// click on the conversation's row until its first cards are painted, beside a
// click on a conversation of six short messages in the same window; and the
// same click as the first read of the archive since the start.
#include "MNBenchWait.h"
#include "app/MnemoraApp.h"
#include "archive/MNAnswerBranch.h"
#include "archive/MNMessageSearchIndexer.h"
#include "archive/MNRealMessageReader.h"
#include "archive/MNWarmArchive.h"
#include "catalog/MNCatalogListColumn.h"
#include "catalog/MNCatalogListModel.h"
#include "catalog/MNLazyCardColumn.h"
#include "catalog/MNRealConversationWorkspace.h"
#include "catalog/MNRealMessageCard.h"
#include "catalog/MNRealMessageSheet.h"
#include "catalog/MnemoraRealCatalogState.h"
#include "catalog/MnemoraRealCatalogView.h"
#include "core/MNSqliteConnection.h"
#include "core/MNSqliteTransaction.h"
#include "platform/MNDataPaths.h"
#include "platform/MNFileSafety.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QMainWindow>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QToolButton>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int nodeCount = 10000;
const QString conversation = u"mn:claude:bench"_s;
const QString smallConversation = u"mn:claude:small"_s;
constexpr int smallNodeCount = 6;

QByteArray record(QRandomGenerator &random, int index)
{
    static const char *words[] = {"garden", "the", "answer", "because", "value", "would", "summary",
                                  "również", "table", "travel", "and", "of", "which", "recipe"};
    QByteArray text = "Message " + QByteArray::number(index) + ":";
    const int count = 20 + int(random.bounded(120));
    for (int i = 0; i < count; ++i)
        text += ' ' + QByteArray(words[random.bounded(int(std::size(words)))]);
    return R"({"message":{"content":{"parts":[")" + text + R"("]}}})";
}

// The baseline of the click in the program's window: six short messages.
bool addSmall(MNSqliteConnection &db)
{
    MNSqliteStatement insertConversation =
        db.prepare("INSERT INTO conversations(id, provider, title) VALUES (?, 'claude', 'Small')");
    insertConversation.bindText(1, smallConversation);
    if (insertConversation.step() != SQLITE_DONE)
        return false;
    MNSqliteStatement node = db.prepare(
        "INSERT INTO nodes(conversation_id, id, parent, role, source_index, raw_json) VALUES (?, ?, ?, ?, ?, ?)");
    QRandomGenerator random(20261216);
    for (int i = 0; i < smallNodeCount; ++i) {
        node.reset();
        node.bindText(1, smallConversation);
        node.bindText(2, u"s"_s + QString::number(i));
        if (i == 0)
            node.bindNull(3);
        else
            node.bindText(3, u"s"_s + QString::number(i - 1));
        node.bindText(4, i % 2 == 0 ? u"user"_s : u"assistant"_s);
        node.bindInt(5, i);
        const QByteArray json = record(random, i);
        node.bindText(6, QByteArrayView(json));
        if (node.step() != SQLITE_DONE)
            return false;
    }
    return true;
}

// A chain of questions and answers; every tenth answer has two more variants
// (leaves listed after it), so the walk runs the whole chain and meets a
// switcher every ten nodes.
bool generate(const QString &path)
{
    QFile schemaFile(QStringLiteral(MNEMORA_SOURCE_RESOURCES "/engine/managed_messages.sql"));
    if (!schemaFile.open(QIODevice::ReadOnly))
        return false;
    MNSqliteConnection db = MNSqliteConnection::open(QFile::encodeName(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db.isValid() || !db.exec(schemaFile.readAll()) || !db.exec("PRAGMA synchronous=OFF"))
        return false;
    MNSqliteTransaction transaction(db);
    MNSqliteStatement insertConversation =
        db.prepare("INSERT INTO conversations(id, provider, title) VALUES (?, 'claude', 'Bench')");
    insertConversation.bindText(1, conversation);
    if (insertConversation.step() != SQLITE_DONE)
        return false;
    MNSqliteStatement node = db.prepare(
        "INSERT INTO nodes(conversation_id, id, parent, role, source_index, raw_json) VALUES (?, ?, ?, ?, ?, ?)");
    QRandomGenerator random(20261215);
    int written = 0;
    auto add = [&](const QString &id, const QString &parent, bool user) {
        node.reset();
        node.bindText(1, conversation);
        node.bindText(2, id);
        if (parent.isEmpty())
            node.bindNull(3);
        else
            node.bindText(3, parent);
        node.bindText(4, user ? u"user"_s : u"assistant"_s);
        node.bindInt(5, written);
        const QByteArray json = record(random, written);
        node.bindText(6, QByteArrayView(json));
        ++written;
        return node.step() == SQLITE_DONE;
    };
    QString parent;
    for (int i = 0; written < nodeCount; ++i) {
        const QString id = u"n"_s + QString::number(i);
        if (!add(id, parent, i % 2 == 0))
            return false;
        if (i % 10 == 1) {
            for (int v = 1; v <= 2 && written < nodeCount; ++v) {
                if (!add(id + u"-v"_s + QString::number(v), parent, false))
                    return false;
            }
        }
        parent = id;
    }
    // The catalogue reads only an archive that is private to its owner.
    return addSmall(db) && transaction.commit()
        && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

struct Figures
{
    std::vector<double> ms;
    void add(double value) { ms.push_back(value); }
    double median()
    {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
    double slowest() { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

void drawNow(QWidget *window)
{
    QCoreApplication::processEvents();
    window->grab();  // paints every visible widget now
}

// Notes the first paint of a message card of conversation `id`.
class FirstCardPaint : public QObject
{
public:
    explicit FirstCardPaint(const QString &id) : m_id(id) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || painted || !qobject_cast<MNRealMessageCard *>(watched))
            return false;
        for (QObject *up = watched->parent(); up; up = up->parent()) {
            if (auto *workspace = qobject_cast<MNRealConversationWorkspace *>(up)) {
                painted = workspace->entry().id == m_id;
                break;
            }
        }
        return false;
    }
    bool painted = false;

private:
    QString m_id;
};

void click(QWidget *widget, const QPoint &at)
{
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
}

// In the program's window: from a click on the row of `id` until the first
// message card of that conversation is painted; -1 when it never is.
double clickInCatalogue(MnemoraRealCatalogView &catalogue, const QString &id)
{
    QListView *list = catalogue.listColumn()->listView();
    MNCatalogListModel *model = catalogue.listColumn()->listModel();
    int row = -1;
    for (int i = 0; i < model->conversationRows() && row < 0; ++i)
        if (model->idAt(i) == id)
            row = i;
    if (row < 0)
        return -1;
    const QRect rect = list->visualRect(model->index(row));
    FirstCardPaint cards(id);
    qApp->installEventFilter(&cards);
    QElapsedTimer timer;
    timer.start();
    click(list->viewport(), rect.center());
    const bool drawn = MNBench::waitFor([&] {
        return cards.painted;
    }, 30000);
    const double ms = timer.nsecsElapsed() / 1e6;
    qApp->removeEventFilter(&cards);
    return drawn ? ms : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir data;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 15;

    if (!MNFileSafety::ensurePrivateFolder(MNDataPaths::dataFolder()) || !generate(MNDataPaths::archiveDatabasePath())) {
        std::fprintf(stderr, "could not generate the archive\n");
        return 1;
    }

    Figures bare, outline, read, group, walk, open, openShown, switchNear, cardsBuilt;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        // Baseline: one SELECT of the conversation's nodes, every column read.
        timer.start();
        {
            MNSqliteConnection db = MNSqliteConnection::openQueryOnly(MNDataPaths::archiveDatabasePath());
            MNSqliteStatement rows = db.prepare(
                "SELECT id, parent, role, content_type, raw_json FROM nodes WHERE conversation_id = ?"
                " ORDER BY source_index LIMIT 10001");
            rows.bindText(1, conversation);
            qint64 bytes = 0;
            while (rows.step() == SQLITE_ROW)
                bytes += rows.utf8(0).size() + rows.utf8(1).size() + rows.utf8(2).size() + rows.utf8(4).size();
            if (bytes == 0)
                return 1;
        }
        bare.add(timer.nsecsElapsed() / 1e6);
        timer.restart();
        if (!MNRealMessageReader::loadOutline(conversation, MNDataPaths::archiveDatabasePath()))
            return 1;
        outline.add(timer.nsecsElapsed() / 1e6);
        timer.restart();
        const auto nodes = MNRealMessageReader::load(conversation);
        read.add(timer.nsecsElapsed() / 1e6);
        if (!nodes || nodes->size() != nodeCount) {
            std::fprintf(stderr, "unexpected read\n");
            return 1;
        }
        timer.restart();
        const MNAnswerBranch branch(*nodes);
        group.add(timer.nsecsElapsed() / 1e6);
        timer.restart();
        const qsizetype shown = branch.visibleNodes({}).size();
        walk.add(timer.nsecsElapsed() / 1e6);

        QWidget window;
        window.resize(900, 800);
        timer.restart();
        auto *workspace = new MNRealConversationWorkspace(MNRealEntry{conversation, u"Bench"_s}, false, std::nullopt, &window);
        workspace->resize(window.size());
        window.show();
        drawNow(&window);
        open.add(timer.nsecsElapsed() / 1e6);

        auto *column = workspace->findChild<MNLazyCardColumn *>();
        if (!column || column->builtCount() == 0 || column->count() != shown) {
            std::fprintf(stderr, "no cards drawn\n");
            return 1;
        }
        cardsBuilt.add(double(column->builtCount()));

        // As a person meets it: the window is already on screen (the catalogue's
        // detail pane) and a click puts the conversation into it.
        {
            QWidget shownWindow;
            shownWindow.resize(900, 800);
            shownWindow.show();
            drawNow(&shownWindow);
            timer.restart();
            auto *inPlace = new MNRealConversationWorkspace(MNRealEntry{conversation, u"Bench"_s}, false,
                                                            std::nullopt, &shownWindow);
            inPlace->resize(shownWindow.size());
            inPlace->show();
            drawNow(&shownWindow);
            openShown.add(timer.nsecsElapsed() / 1e6);
            auto *shownColumn = inPlace->findChild<MNLazyCardColumn *>();
            if (!shownColumn || shownColumn->builtCount() == 0) {
                std::fprintf(stderr, "no cards drawn in the shown window\n");
                return 1;
            }
        }

        // The first switcher on the branch: everything below it is replaced.
        QToolButton *next = nullptr;
        for (qsizetype i = 0; i < column->builtCount() && !next; ++i)
            next = column->cardAt(i)->findChild<QToolButton *>(u"mn-variant-next"_s);
        if (!next) {
            std::fprintf(stderr, "no switcher\n");
            return 1;
        }
        timer.restart();
        next->click();
        drawNow(&window);
        switchNear.add(timer.nsecsElapsed() / 1e6);
    }

    // The program's window, its catalogue loaded; clicks alternate between the
    // two conversations, so each click builds its workspace anew.
    QTemporaryDir settings;
    QFile ini(settings.path() + u"/pl.telvik/mnemora.ini"_s);
    if (!QDir().mkpath(settings.path() + u"/pl.telvik"_s) || !ini.open(QIODevice::WriteOnly)
        || ini.write("[General]\npl.telvik.mnemora.first-run-welcome-seen=true\n"
                     "pl.telvik.mnemora.connections-guide-seen=true\n") <= 0) {
        std::fprintf(stderr, "could not write the settings\n");
        return 1;
    }
    ini.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    Figures clickBig, clickSmall, clickBigFresh;
    {
        MnemoraApp mnemora(app);
        QMainWindow *window = mnemora.newWindow();
        // The page comes right after the window's first frame.
        MnemoraRealCatalogView *catalogue = nullptr;
        MNBench::waitFor([&] { return (catalogue = window->findChild<MnemoraRealCatalogView *>()) != nullptr; }, 30000);
        if (!catalogue || !MNBench::waitFor([&] {
                return catalogue->state().loaded() && catalogue->listColumn()->listModel()->conversationRows() == 2;
            }, 30000)) {
            std::fprintf(stderr, "the catalogue did not list the two conversations\n");
            return 1;
        }
        // The message-search index of the new archive is built in the background
        // after the catalogue's first read; on a user's archive it is current.
        MNMessageSearchIndexer::waitForIdle();
        drawNow(window);
        for (int run = 0; run <= runs; ++run) {
            const double small = clickInCatalogue(*catalogue, smallConversation);
            const double big = clickInCatalogue(*catalogue, conversation);
            if (small < 0 || big < 0) {
                std::fprintf(stderr, "no cards drawn after a click in the catalogue\n");
                return 1;
            }
            if (run == 0)
                continue;  // the first clicks warm fonts and styles
            clickSmall.add(small);
            clickBig.add(big);
            // As the first conversation read after the start: no connection kept
            // and nothing of the archive in SQLite's cache.
            if (clickInCatalogue(*catalogue, smallConversation) < 0)
                return 1;
            MNWarmArchive::close();
            const double fresh = clickInCatalogue(*catalogue, conversation);
            if (fresh < 0)
                return 1;
            clickBigFresh.add(fresh);
        }
        window->close();
        QCoreApplication::processEvents();
    }

    std::printf("conversation: %d nodes, %d runs\n", nodeCount, runs);
    std::printf("baseline: one SELECT of its nodes   median %7.2f ms   slowest %7.2f ms\n", bare.median(), bare.slowest());
    std::printf("outline read (the sheet's read)     median %7.2f ms   slowest %7.2f ms\n", outline.median(), outline.slowest());
    std::printf("read (reader alone, every text)     median %7.2f ms   slowest %7.2f ms\n", read.median(), read.slowest());
    std::printf("grouping (branch alone)             median %7.2f ms   slowest %7.2f ms\n", group.median(), group.slowest());
    std::printf("walk (branch alone)                 median %7.2f ms   slowest %7.2f ms\n", walk.median(), walk.slowest());
    std::printf("open with a new window, first drawn  median %7.2f ms   slowest %7.2f ms   (cards built: %.0f)\n",
                open.median(), open.slowest(), cardsBuilt.median());
    std::printf("open in a window already on screen  median %7.2f ms   slowest %7.2f ms\n", openShown.median(),
                openShown.slowest());
    std::printf("switch a variant until drawn        median %7.2f ms   slowest %7.2f ms\n", switchNear.median(),
                switchNear.slowest());
    std::printf("in the program's window, a click on its row until the first cards are painted:\n");
    std::printf("  baseline: %d short messages       median %7.2f ms   slowest %7.2f ms\n", smallNodeCount,
                clickSmall.median(), clickSmall.slowest());
    std::printf("  %d nodes                       median %7.2f ms   slowest %7.2f ms\n", nodeCount, clickBig.median(),
                clickBig.slowest());
    std::printf("  %d nodes, the first read since the start   median %7.2f ms   slowest %7.2f ms\n", nodeCount,
                clickBigFresh.median(), clickBigFresh.slowest());
    return 0;
}
