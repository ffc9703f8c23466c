// A conversation's attachment gallery with 200 photos, served by the real local
// service: the time from opening the Attachments tab to the first visible tiles
// drawn with their thumbnails, and the memory the gallery takes while it shows
// them and after every tile has been scrolled past. Each figure stands beside a
// baseline measured in the same run: the service's own answers for the same
// requests (the list, then the visible images fetched together) without the
// gallery, and the process's memory before the gallery.
//
//   MNGalleryBench [data-home]   (default: $TMPDIR/mnemora-gallery-bench)
//
// The store lives in <data-home>/pl.telvik.mnemora.beta; when it is missing it is
// built there: 200 JPEG photos of 1600 x 1200 pixels (about 10 MiB of pixels
// each when decoded whole). Runs offscreen.
#include "attachments/MNAssetThumbnail.h"
#include "attachments/MNAttachmentConstants.h"
#include "attachments/MNAttachmentGalleryModel.h"
#include "attachments/MNAttachmentRequest.h"
#include "attachments/MNRealAttachmentsView.h"
#include "attachments/MNThumbnailArea.h"
#include "attachments/MNTileGrid.h"
#include "platform/MNDataPaths.h"
#include "platform/MNLoopbackHttp.h"
#include "platform/network/MNLoopbackTransport.h"
#include "platform/MNServiceProcess.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int photoCount = 200;
// Timed runs; the loop below makes runs + 1 passes because pass 0 only warms up, and the median of
// these 7 times is the fourth smallest.
constexpr int runs = 7;
const QString conversationID = u"c-bench-photos"_s;

// A photo-like picture: smooth colour fields and some detail, different for each i.
QImage photo(int i)
{
    // Format_RGB32 keeps 4 bytes per pixel, so each picture is 1600 * 1200 * 4 = 7,680,000 bytes
    // before it is saved.
    QImage image(1600, 1200, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 1600, 1200);
    // The hue moves 37 degrees per photo and wraps at 360, e.g. i = 10 gives 370 % 360 = 10; the
    // far corner is 120 degrees on and darker.
    sky.setColorAt(0, QColor::fromHsv((i * 37) % 360, 160, 230));
    sky.setColorAt(1, QColor::fromHsv((i * 37 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), sky);
    // Forty translucent ellipses (alpha 140), placed by modulo inside the image and growing with
    // k: k = 39 gives radii 157 x 108.
    for (int k = 0; k < 40; ++k) {
        painter.setBrush(QColor::fromHsv((i * 11 + k * 29) % 360, 180, 200, 140));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF((k * 173 + i * 31) % 1600, (k * 97 + i * 53) % 1200), 40 + k * 3, 30 + k * 2);
    }
    return image;
}

bool buildStore(const QString &python)
{
    QTemporaryDir photos;
    QJsonArray files;
    for (int i = 0; i < photoCount; ++i) {
        // Names are zero-padded to three digits, so i = 0 gives "Photo 001.jpg".
        const QString path = photos.filePath(u"Photo %1.jpg"_s.arg(i + 1, 3, 10, QChar(u'0')));
        // A failed save ends the build before the script is started.
        if (!photo(i).save(path, "JPEG", 85))
            return false;
        files.append(path);
    }
    const QJsonObject spec{{u"conversation"_s, QJsonObject{{u"id"_s, conversationID}, {u"title"_s, u"Photos"_s}}},
                           {u"files"_s, files}};
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // -B and -I start Python without writing bytecode and isolated from the user's environment;
    // the script gets the data folder and the tests' engine folder, and reads the spec from its
    // standard input.
    process.start(python, {u"-B"_s, u"-I"_s, QStringLiteral(MNEMORA_SOURCE_RESOURCES) + u"/../bench/gallery_store.py"_s,
                           MNDataPaths::dataFolder(), QStringLiteral(MNEMORA_SOURCE_RESOURCES) + u"/../tests/engine"_s});
    // The spec is written compactly, and closing the write channel ends the script's input.
    process.write(QJsonDocument(spec).toJson(QJsonDocument::Compact));
    process.closeWriteChannel();
    // This waits with no time limit and succeeds only on exit code 0; the temporary photo folder
    // is removed only after this returns.
    return process.waitForFinished(-1) && process.exitCode() == 0;
}

// Runs the event loop until done holds or ms pass; done is checked first, so a condition that
// already holds returns true at once, and each wait for events lasts at most 5 ms.
template <typename Done>
bool waitFor(Done done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The timeout is ms + 1000 so the elapsed-time condition, not the timeout, ends the wait.
void pause(int ms)
{
    QElapsedTimer timer;
    timer.start();
    waitFor([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

// Resident memory of this process, and its high-water mark since the last reset.
qint64 statusKiB(const char *field)
{
    // Read from Linux's /proc; -1 when the file cannot be read or the field is absent.
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
qint64 residentKiB() { return statusKiB("VmRSS:"); }
qint64 peakKiB() { return statusKiB("VmHWM:"); }
void resetPeak()
{
    // Writing "5" to clear_refs resets the VmHWM mark to the current resident size; if the open
    // fails, the mark keeps its older maximum.
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Notes which thumbnail areas have painted with their picture since the last clear.
class PaintedThumbnails : public QObject
{
public:
    // Installed on the whole application, so it sees every widget's paints; an area counts only
    // once its pixmap is set, so a placeholder paint does not.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            if (auto *area = qobject_cast<MNThumbnailArea *>(watched); area && !area->pixmap().isNull())
                painted.insert(area);
        }
        return false;
    }
    QSet<QObject *> painted;
};

// Tiles whose geometry crosses the viewport's rectangle, placed at the scroll bar's value: with
// value 900 and a viewport 900 high, rows 900 to 1799. Only built tiles are looked at, and tiles
// without a thumbnail are skipped.
QList<MNAssetThumbnail *> visibleTiles(MNTileGrid *grid)
{
    QList<MNAssetThumbnail *> tiles;
    const QRect visible(0, grid->verticalScrollBar()->value(), grid->viewport()->width(), grid->viewport()->height());
    for (qsizetype i = 0; i < grid->builtCount(); ++i) {
        if (grid->tileAt(i)->geometry().intersects(visible)) {
            if (auto *tile = grid->tileAt(i)->findChild<MNAssetThumbnail *>())
                tiles.append(tile);
        }
    }
    return tiles;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    // The values are copied and sorted; an even count takes the upper middle, e.g. index 2 of 4,
    // and an empty list gives 0.
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString dataHome = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                      : QDir::temp().filePath(u"mnemora-gallery-bench"_s);
    QDir().mkpath(dataHome);
    // Set before the application and the service start, so both resolve the same data folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    QApplication app(argc, argv);
    MNLoopbackHttp::setTransport(mnemoraLoopbackSend);

    const QString python = QStandardPaths::findExecutable(u"python3"_s);
    // The store is built only when its media index is missing; an existing folder is used as it
    // stands.
    if (!QFileInfo::exists(QDir(MNDataPaths::dataFolder()).filePath(u"media-index.sqlite"_s))) {
        std::printf("building a store of %d photos in %s\n", photoCount, qPrintable(MNDataPaths::dataFolder()));
        if (!buildStore(python)) {
            std::fprintf(stderr, "the store could not be built\n");
            return 1;
        }
    }

    auto service = MNServiceProcess::launch(python, QStringLiteral(MNEMORA_SOURCE_RESOURCES) + u"/engine/fixture_server.py"_s);
    if (!service)
        return 1;
    QByteArray handshake;
    QObject::connect(service.get(), &MNServiceProcess::handshakeChunk, &app,
                     [&](const QByteArray &chunk) { handshake = chunk.isEmpty() ? QByteArray("{}") : chunk; });
    if (!waitFor([&] { return !handshake.isEmpty(); }, 20000))
        return 1;
    const QJsonObject line = QJsonDocument::fromJson(handshake).object();
    const MNOptionalServiceConnection connection =
        MNServiceConnection{line.value(u"port").toInt(), line.value(u"token").toString()};

    PaintedThumbnails painted;
    // Installed before any gallery exists, so the first paints are seen.
    app.installEventFilter(&painted);

    QList<double> firstDrawn, listAlone, visibleAlone;
    qint64 visibleCount = 0, before = 0, whileVisible = 0, afterScroll = 0, pixmapKiB = 0;
    QStringList visibleIDs;
    for (int run = 0; run <= runs; ++run) {  // run 0 warms the service and the caches
        pause(300);
        // The gallery, as the workspace's Attachments tab opens it. Memory is read
        // in the first run only: later runs reuse what the allocator kept.
        const bool measureMemory = run == 0;
        if (measureMemory)
            before = residentKiB();
        // The peak is reset every pass, so a peak read in this pass starts from the current
        // resident size.
        resetPeak();
        // Cleared before new widgets exist, so pointers from a deleted gallery cannot count for
        // new ones.
        painted.painted.clear();
        QWidget window;
        window.resize(1280, 900);
        QElapsedTimer timer;
        timer.start();
        auto *view = new MNRealAttachmentsView(conversationID, false, connection, true, &window);
        view->resize(window.size());
        window.show();
        // Done when the grid exists, at least one tile is visible, and each visible tile has
        // settled and painted its picture since the clear.
        const bool drawn = waitFor(
            [&] {
                MNTileGrid *grid = view->grid();
                if (!grid)
                    return false;
                const QList<MNAssetThumbnail *> tiles = visibleTiles(grid);
                return !tiles.isEmpty() && std::all_of(tiles.begin(), tiles.end(), [&](MNAssetThumbnail *tile) {
                    return tile->hasSettled() && painted.painted.contains(tile->findChild<MNThumbnailArea *>());
                });
            },
            60000);
        // The model must also hold every photo, or the benchmark ends with code 1.
        if (!drawn || view->model()->items().size() != photoCount) {
            std::fprintf(stderr, "the first tiles were never drawn\n");
            return 1;
        }
        const double elapsed = ms(timer);
        const QList<MNAssetThumbnail *> tiles = visibleTiles(view->grid());
        visibleCount = tiles.size();
        // The visible tiles' IDs are kept so the baseline asks for the same images.
        visibleIDs.clear();
        for (MNAssetThumbnail *tile : tiles)
            visibleIDs.append(tile->asset().id);
        if (measureMemory)
            whileVisible = peakKiB();

        // Every tile scrolled past once.
        QScrollBar *bar = view->grid()->verticalScrollBar();
        // Scrolls one viewport height at a time, waiting up to 60 s for the shown tiles to settle;
        // it stops at the bottom once all photoCount tiles are built.
        while (true) {
            bar->setValue(bar->value() + view->grid()->viewport()->height());
            waitFor([&] {
                const QList<MNAssetThumbnail *> shown = visibleTiles(view->grid());
                return std::all_of(shown.begin(), shown.end(), [](MNAssetThumbnail *t) { return t->hasSettled(); });
            }, 60000);
            if (bar->value() >= bar->maximum() && view->grid()->builtCount() == photoCount)
                break;
        }
        if (measureMemory)
            afterScroll = peakKiB();
        pixmapKiB = 0;
        for (MNAssetThumbnail *tile : view->grid()->findChildren<MNAssetThumbnail *>())
            pixmapKiB += qint64(tile->thumbnailSize().width()) * tile->thumbnailSize().height() * 4 / 1024;
        window.close();
        // The view is deleted here; the window itself goes out of scope at the end of the pass.
        delete view;
        if (run > 0)
            firstDrawn.append(elapsed);

        // The baseline: the same requests without the gallery.
        pause(300);
        QElapsedTimer trip;
        trip.start();
        bool listed = false;
        // Only the reply's arrival is timed; its content is ignored.
        MNLoopbackHttp::send(*MNAttachmentRequest::attachments(connection, conversationID), &app,
                             [&](const MNHttpReply &) { listed = true; });
        waitFor([&] { return listed; }, 30000);
        const double listMs = ms(trip);
        int answered = 0;
        // Every image request is sent before waiting, so they are answered together, and the time
        // is measured from the list's start.
        for (const QString &id : visibleIDs) {
            MNLoopbackHttp::send(*MNAttachmentRequest::image(connection, conversationID, id,
                                                             MNAttachmentConstants::galleryTimeoutMs),
                                 &app, [&](const MNHttpReply &) { ++answered; });
        }
        // The wait's result is ignored; a timed-out baseline is still recorded.
        waitFor([&] { return answered == visibleIDs.size(); }, 60000);
        if (run > 0) {
            listAlone.append(listMs);
            visibleAlone.append(ms(trip));
        }
    }

    std::printf("%d photos of 1600 x 1200; %lld tiles visible in a 1280 x 900 window; %d runs\n", photoCount,
                visibleCount, runs);
    // firstDrawn is never empty here, since any pass that fails to draw has already returned.
    std::printf("%-58s median %7.1f ms   max %7.1f ms\n", "open -> first visible tiles drawn", median(firstDrawn),
                *std::max_element(firstDrawn.begin(), firstDrawn.end()));
    std::printf("%-58s median %7.1f ms\n", "baseline: the list answered alone", median(listAlone));
    std::printf("%-58s median %7.1f ms\n", "baseline: the list, then the visible images, answered", median(visibleAlone));
    // The memory figures come from pass 0; the bracketed growth is each peak less the resident
    // size before the gallery.
    std::printf("%-58s %7.1f MiB\n", "baseline: memory before the gallery (resident)", before / 1024.0);
    std::printf("%-58s %7.1f MiB  (+%.1f)\n", "peak while the first tiles show", whileVisible / 1024.0,
                (whileVisible - before) / 1024.0);
    std::printf("%-58s %7.1f MiB  (+%.1f)\n", "peak after scrolling past all tiles", afterScroll / 1024.0,
                (afterScroll - before) / 1024.0);
    std::printf("%-58s %7.1f MiB\n", "thumbnails held at tile size (all 200)", pixmapKiB / 1024.0);
    // 200 * 1600 * 1200 * 4 bytes = 1,536,000,000, about 1464.8 MiB.
    std::printf("%-58s %7.1f MiB\n", "for comparison: 200 photos decoded whole", 200.0 * 1600 * 1200 * 4 / 1048576.0);
    service->terminate();
    return 0;
}
