// A further window on a large archive, inside one running process: the time from
// opening it until it is drawn, and until its first catalogue rows are in the
// list, beside the same window with an empty data folder, measured in the same
// run after a warm-up window. Process start and library loading are not in it:
// MNStartBench times the start from exec.
//
//   MNFirstRowsBench [data-home]   (default: $TMPDIR/mnemora-catalog-bench, as MNCatalogBench)
#include "MNBenchWait.h"
#include "app/MnemoraApp.h"
#include "catalog/MNCatalogListColumn.h"
#include "catalog/MNCatalogListModel.h"
#include "catalog/MnemoraRealCatalogState.h"
#include "catalog/MnemoraRealCatalogView.h"
#include "platform/MNDataPaths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Counts paints of a window's top-level widget: the first one is its first frame.
class FirstFrame : public QObject
{
public:
    explicit FirstFrame(QWidget *window) { window->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !drawn.isValid())
            drawn.start();
        return false;
    }
    QElapsedTimer drawn;
};

void report(const char *what, double ms, const QString &detail = {})
{
    std::printf("%-50s %9.1f ms   %s\n", what, ms, qPrintable(detail));
    std::fflush(stdout);
}

struct Start
{
    double window = -1;  // until the first frame
    double rows = -1;    // until the catalogue is loaded and its rows are in the list
    qsizetype loaded = 0;
};

Start startWindow(MnemoraApp &app)
{
    QElapsedTimer timer;
    timer.start();
    QMainWindow *window = app.newWindow();
    FirstFrame frame(window);
    Start start;
    if (!MNBench::waitFor([&] { return frame.drawn.isValid(); }, 60000))
        return start;
    start.window = double(timer.nsecsElapsed()) / 1e6;
    // The page comes right after the window's first frame.
    MnemoraRealCatalogView *catalogue = nullptr;
    MNBench::waitFor([&] { return (catalogue = window->findChild<MnemoraRealCatalogView *>()) != nullptr; }, 60000);
    if (catalogue && MNBench::waitFor([&] {
            return catalogue->state().loaded()
                && (catalogue->listColumn()->listModel()->conversationRows() > 0) == !catalogue->state().entries().isEmpty();
        }, 60000)) {
        start.rows = double(timer.nsecsElapsed()) / 1e6;
        start.loaded = catalogue->state().entries().size();
    }
    window->close();
    QCoreApplication::processEvents();
    return start;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    const QString dataHome = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                      : QDir::tempPath() + u"/mnemora-catalog-bench"_s;
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    MnemoraApp app(application);
    QTemporaryDir emptyHome;
    qputenv("XDG_DATA_HOME", QFile::encodeName(emptyHome.path()));
    startWindow(app);  // warms fonts, styles and icons, as a first window of a session would
    const Start empty = startWindow(app);
    report("baseline: first window, empty data folder", empty.window);

    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    if (!QFileInfo::exists(MNDataPaths::archiveDatabasePath())) {
        std::fprintf(stderr, "no archive at %s (run MNCatalogBench first)\n", qPrintable(MNDataPaths::archiveDatabasePath()));
        return 1;
    }
    const Start full = startWindow(app);
    report("first window, 100k archive, first frame", full.window);
    report("first window, 100k archive, rows in the list", full.rows, u"%1 conversations"_s.arg(full.loaded));
    return 0;
}
