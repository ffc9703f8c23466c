// PDF attachments that are hostile or merely huge, shown by the PDF tile and the
// PDF preview as a user opens them: for each document, the time until its tile
// settles (its first page drawn, or its unavailable form: the placeholder), the
// renderer's peak memory, and the longest the window's event loop went without
// a turn meanwhile; for the preview, the time until the first pages are drawn or
// the unavailable form shows. The baseline, measured in the same run, is an
// ordinary one-page PDF.
//
//   MNPDFBench [runs]   (default 3; runs offscreen; run it on 2 cores:
//                        taskset -c 0,1 build/bench/MNPDFBench)
#include "attachments/MNPDFAssetThumbnail.h"
#include "attachments/MNPDFInMemoryPreview.h"
#include "attachments/MNPDFRenderSession.h"
#include "platform/MNResources.h"

#include "attachments/MNScriptedService.h"
#include "support/MNPDFBombs.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Document
{
    const char *name;
    QByteArray bytes;
};

QByteArray ordinaryPdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    painter.fillRect(QRectF(0, 0, writer.width() / 2.0, writer.height()), Qt::darkGreen);
    painter.drawText(QPointF(200, 400), u"An ordinary page"_s);
    return bytes;
}

// The renderer's peak resident memory, read while it runs.
qint64 peakKiBOf(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

struct Measure
{
    double seconds = 0;
    qint64 rendererPeakKiB = 0;
    double longestStallMs = 0;
    bool drawn = false;
};

// Runs the event loop until `done`, watching the renderer `pid()` names and the
// gaps between the loop's turns.
Measure watch(const std::function<bool()> &done, const std::function<qint64()> &pid, int limitMs = 120000)
{
    Measure measure;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        measure.longestStallMs = std::max(measure.longestStallMs, sinceTurn.nsecsElapsed() / 1e6);
        sinceTurn.restart();
        measure.rendererPeakKiB = std::max(measure.rendererPeakKiB, peakKiBOf(pid()));
    });
    ticker.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    measure.seconds = clock.nsecsElapsed() / 1e9;
    return measure;
}

Measure tile(MNScriptedService &service, const QString &id)
{
    MNPDFAssetThumbnail tile(MNAsset{id, u"PDF"_s, 5000, false, u"doc.pdf"_s}, u"c1"_s, service.connection());
    tile.resize(200, 160);
    tile.load();
    Measure measure = watch([&] { return tile.hasSettled(); },
                            [&] { return tile.renderer() ? tile.renderer()->processId() : 0; });
    measure.drawn = tile.hasPreview();
    return measure;
}

Measure preview(const QByteArray &bytes)
{
    MNPDFInMemoryPreview view(bytes);
    view.resize(700, 800);
    view.show();
    Measure measure = watch(
        [&] { return view.state() == MNPDFInMemoryPreview::State::unavailable || view.pageShown(0); },
        [&] { return view.renderer()->processId(); });
    measure.drawn = view.pageShown(0);
    return measure;
}

template <typename F>
Measure median(int runs, F run)
{
    std::vector<Measure> all;
    for (int i = 0; i < runs; ++i)
        all.push_back(run());
    std::sort(all.begin(), all.end(), [](const Measure &a, const Measure &b) { return a.seconds < b.seconds; });
    Measure middle = all[all.size() / 2];
    for (const Measure &m : all) {
        middle.rendererPeakKiB = std::max(middle.rendererPeakKiB, m.rendererPeakKiB);
        middle.longestStallMs = std::max(middle.longestStallMs, m.longestStallMs);
    }
    return middle;
}

void print(const char *what, const Document &document, const Measure &m, const Measure &baseline)
{
    std::printf("%-8s %-28s %9.2f KiB  %7.2f s (%6.1fx)  renderer peak %7.1f MiB (baseline %6.1f)  "
                "longest loop stall %6.1f ms (baseline %5.1f)  %s\n",
                what, document.name, document.bytes.size() / 1024.0, m.seconds,
                baseline.seconds > 0 ? m.seconds / baseline.seconds : 0.0, m.rendererPeakKiB / 1024.0,
                baseline.rendererPeakKiB / 1024.0, m.longestStallMs, baseline.longestStallMs,
                m.drawn ? "drawn" : "unavailable");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MNResources::setHelperFolderForTests(QStringLiteral(MNEMORA_HELPER_FOLDER));
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    const std::vector<Document> documents = {
        {"ordinary one-page PDF", ordinaryPdf()},
        {"nested forms", MNPDFBombs::nestedForms()},
        {"content inflating to 1 GiB", MNPDFBombs::inflatingContent()},
        {"50,000 pages", MNPDFBombs::manyPages(50'000)},
    };
    MNScriptedService service;
    for (size_t i = 0; i < documents.size(); ++i)
        service.answer(u"/api/attachment-pdf"_s, QString::number(i), {200, "application/pdf", documents[i].bytes});

    const auto thumbnail = MNPDFRenderSession::limits(MNPDFRenderSession::Kind::thumbnail);
    const auto full = MNPDFRenderSession::limits(MNPDFRenderSession::Kind::preview);
    std::printf("limits: tile %lld MiB, %d s CPU a step, %d s in all, %d s a step; preview %lld MiB, %d s, %d s, %d s\n",
                thumbnail.addressSpaceBytes >> 20, thumbnail.cpuSecondsPerStep, thumbnail.cpuSecondsInAll,
                thumbnail.stepDeadlineMs / 1000, full.addressSpaceBytes >> 20, full.cpuSecondsPerStep,
                full.cpuSecondsInAll, full.stepDeadlineMs / 1000);
    std::printf("median of %d runs (time), most of them (memory, stall)\n", runs);

    Measure baseline;
    for (size_t i = 0; i < documents.size(); ++i) {
        const Measure m = median(runs, [&] { return tile(service, QString::number(i)); });
        if (i == 0)
            baseline = m;
        print("tile", documents[i], m, baseline);
    }
    for (size_t i = 0; i < documents.size(); ++i) {
        const Measure m = median(runs, [&] { return preview(documents[i].bytes); });
        if (i == 0)
            baseline = m;
        print("preview", documents[i], m, baseline);
    }
    return 0;
}
