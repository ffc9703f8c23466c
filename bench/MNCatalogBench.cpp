// The catalogue screen on the archive benchmark's archive (100,000 conversations,
// 1,000,000 nodes): opening the Conversations page until the first rows are
// drawn, typing and submitting a title filter, and a provider change.
//
//   MNCatalogBench [data-home]   (default: $TMPDIR/mnemora-catalog-bench)
//
// The archive lives in <data-home>/pl.telvik.mnemora.beta; when it is missing,
// MNArchiveBench (built beside this program) generates it there. Runs offscreen.
#include "MNBenchWait.h"
#include "catalog/MNCatalogListColumn.h"
#include "catalog/MNCatalogListModel.h"
#include "catalog/MNCatalogRowDelegate.h"
#include "catalog/MnemoraRealCatalogState.h"
#include "catalog/MnemoraRealCatalogView.h"
#include "core/MNSqliteConnection.h"
#include "platform/MNDataPaths.h"
#include "ui/MNTheme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Counts the rows painted, to show that only rows on screen are drawn.
class CountingDelegate : public MNCatalogRowDelegate
{
public:
    using MNCatalogRowDelegate::MNCatalogRowDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (painted++ == 0 && clock) {
            firstPaintMs = double(clock->nsecsElapsed()) / 1e6;
            firstPaintFromPartial = partial && partial();
        }
        MNCatalogRowDelegate::paint(painter, option, index);
    }
    mutable int painted = 0;
    // When the first row was painted, on this clock, and whether from the
    // first rows' read.
    const QElapsedTimer *clock = nullptr;
    std::function<bool()> partial;
    mutable double firstPaintMs = -1;
    mutable bool firstPaintFromPartial = false;
};

// Notes when a widget has painted.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *target) { target->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

// The longest time the main thread went without handling a 2 ms timer.
class StallMeter
{
public:
    StallMeter()
    {
        m_clock.start();
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            longest = qMax(longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        longest = 0;
        m_last = m_clock.elapsed();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    qint64 longest = 0;

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
};

void report(const char *what, double ms, const QString &detail)
{
    std::printf("%-46s %9.1f ms   %s\n", what, ms, qPrintable(detail));
    std::fflush(stdout);
}

// The reads of the benchmark archive take long; events are run 5 ms at a time.
template <typename Done>
bool waitFor(Done done)
{
    return MNBench::waitFor(done, 120000, QEventLoop::AllEvents, 5);
}

void type(QWidget *field, QChar character)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character));
    QCoreApplication::sendEvent(field, &press);
    QCoreApplication::sendEvent(field, &release);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString dataHome = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                      : QDir::tempPath() + u"/mnemora-catalog-bench"_s;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    QApplication app(argc, argv);

    const QString archive = MNDataPaths::archiveDatabasePath();
    if (!QFileInfo::exists(archive)) {
        const QString generator = QCoreApplication::applicationDirPath() + u"/MNArchiveBench"_s;
        std::printf("generating the archive with %s\n", qPrintable(generator));
        std::fflush(stdout);
        if (QProcess::execute(generator, {MNDataPaths::dataFolder()}) != 0 || !QFileInfo::exists(archive)) {
            std::fprintf(stderr, "no archive at %s\n", qPrintable(archive));
            return 1;
        }
    }
    std::printf("archive: %s, %.1f MiB\n", qPrintable(archive), double(QFileInfo(archive).size()) / 1048576.0);
    // The archive benchmark leaves hidden and trashed states alone; start clean.
    QFile::remove(MNDataPaths::cleanupDatabasePath());

    // Baseline: the bare statement in C, every row stepped and its two texts read.
    QElapsedTimer timer;
    timer.start();
    qint64 bareRows = 0;
    {
        MNSqliteConnection db = MNSqliteConnection::openQueryOnly(archive);
        MNSqliteStatement rows = db.prepare("SELECT id, title FROM conversations ORDER BY title COLLATE NOCASE, id");
        while (rows.step() == SQLITE_ROW) {
            if (!rows.utf8(0).isNull() || !rows.utf8(1).isNull())
                ++bareRows;
        }
    }
    const double bareMs = double(timer.nsecsElapsed()) / 1e6;

    // 1. Opening the Conversations page until its first rows are drawn.
    timer.restart();
    MnemoraRealCatalogView view(MnemoraLanguage::pl, std::nullopt, false, 0, [] {}, [] {});
    auto *delegate = new CountingDelegate(false, &view);
    delegate->clock = &timer;
    delegate->partial = [&view] { return view.state().partial(); };
    QListView *list = view.listColumn()->listView();
    list->setItemDelegate(delegate);
    QObject::connect(delegate, &MNCatalogRowDelegate::rowClicked, &view, [] {});
    PaintWatch watch(list->viewport());
    MNTheme::setWindowAppearance(&view, MNTheme::Appearance::dark);
    view.resize(1200, 800);
    view.show();
    if (!waitFor([&] { return delegate->painted > 0; })) {
        std::fprintf(stderr, "no rows drawn\n");
        return 1;
    }
    const double firstRowsMs = delegate->firstPaintMs;
    const bool drawnFromPartial = delegate->firstPaintFromPartial;
    const QString firstDetail = u"%1 loaded, %2 rows in the list, %3 rows painted%4"_s.arg(view.state().loadedCount())
                                    .arg(list->model()->rowCount())
                                    .arg(delegate->painted)
                                    .arg(drawnFromPartial ? u" (from the first rows' read)"_s : QString());
    // The whole list is read right after the first rows are drawn.
    if (!waitFor([&] { return !view.state().partial(); })) {
        std::fprintf(stderr, "the whole list was never read\n");
        return 1;
    }
    const double wholeMs = double(timer.nsecsElapsed()) / 1e6;
    report("open page until first rows drawn", firstRowsMs, firstDetail);
    report("  baseline: bare SELECT in C, all rows", bareMs, u"%1 rows"_s.arg(bareRows));
    report("open page until the whole list is read", wholeMs,
           u"%1 entries read, %2 rows in the list"_s.arg(view.state().entries().size()).arg(list->model()->rowCount()));

    StallMeter stalls;

    // 2. Typing a title filter: each key edits the field only.
    auto *field = view.findChild<QLineEdit *>(u"mn-catalog-search"_s);
    const QString query = u"garden travel"_s;
    double slowestKey = 0, totalKeys = 0;
    for (QChar c : query) {
        QElapsedTimer key;
        key.start();
        type(field, c);
        QCoreApplication::processEvents();
        const double ms = double(key.nsecsElapsed()) / 1e6;
        slowestKey = qMax(slowestKey, ms);
        totalKeys += ms;
    }
    report("type a title filter, per key (mean)", totalKeys / query.size(),
           u"slowest key %1 ms, %2 keys"_s.arg(slowestKey, 0, 'f', 2).arg(query.size()));

    // 3. Submitting it: the message search runs in the background; the title
    // filter applies with its outcome.
    double applyMs = -1;
    QElapsedTimer apply;
    int paintsAtApply = 0;
    QObject::connect(&view.state(), &MnemoraRealCatalogState::searchChanged, &view, [&] {
        if (!view.state().searchingMessages() && !view.state().appliedQuery().isEmpty() && !apply.isValid())
        {
            apply.start();
            paintsAtApply = watch.paints;
        }
    });
    timer.restart();
    stalls.start();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &enter);
    if (!waitFor([&] { return apply.isValid() && watch.paints > paintsAtApply; })) {
        std::fprintf(stderr, "search did not apply\n");
        return 1;
    }
    QCoreApplication::processEvents();
    applyMs = double(apply.nsecsElapsed()) / 1e6;
    stalls.stop();
    report("submit: search until filtered rows drawn", double(timer.nsecsElapsed()) / 1e6,
           u"%1 matches; longest main-thread stall during the search %2 ms"_s.arg(view.state().filteredCount())
               .arg(stalls.longest));
    report("  of which applying the title filter + draw", applyMs, QString());

    // 4. Clear, then a provider change over all 100,000 rows.
    timer.restart();
    const int paintsBeforeClear = watch.paints;
    view.state().clearRealSearch();
    waitFor([&] { return watch.paints > paintsBeforeClear; });
    report("clear the search until rows drawn", double(timer.nsecsElapsed()) / 1e6,
           u"%1 matches"_s.arg(view.state().filteredCount()));
    const int painted = delegate->painted;
    timer.restart();
    view.state().setProviderFilter(u"gemini"_s);
    const int paints = watch.paints;
    waitFor([&] { return watch.paints > paints; });
    report("provider change until rows drawn", double(timer.nsecsElapsed()) / 1e6,
           u"%1 matches, %2 rows painted"_s.arg(view.state().filteredCount()).arg(delegate->painted - painted));
    return 0;
}
