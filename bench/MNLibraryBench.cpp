// The attachment library page over a store of 20,000 linked entries, served by
// the real local service: the time from a click on Next to the new page's
// visible cards drawn, page after page, beside the service's own round trip for
// the same pages (the same request sent without the page) in the same run.
//
//   MNLibraryBench [data-home]   (default: $TMPDIR/mnemora-library-bench)
//
// The store lives in <data-home>/pl.telvik.mnemora.beta; when it is missing it is
// built there with the tests' fixture builder (a minute or two: every file is
// stored durably). Runs offscreen.
#include "attachments/MNAttachmentRequest.h"
#include "attachments/MNLibraryAssetCard.h"
#include "attachments/MNLibraryGrid.h"
#include "attachments/MNRealAttachmentLibraryModel.h"
#include "attachments/MNRealAttachmentLibraryView.h"
#include "platform/MNDataPaths.h"
#include "platform/MNLoopbackHttp.h"
#include "platform/network/MNLoopbackTransport.h"
#include "platform/MNServiceProcess.h"
#include "ui/MNTheme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int entryCount = 20000;
constexpr int pagesTimed = 12;

// Notes which cards have painted since the last clear.
class PaintedCards : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<MNLibraryAssetCard *>(watched))
            painted.insert(watched);
        return false;
    }
    QSet<QObject *> painted;
};

bool buildStore(const QString &python)
{
    QJsonArray conversations;
    for (int i = 0; i < 50; ++i)
        conversations.append(QJsonObject{{u"id"_s, u"c%1"_s.arg(i)}, {u"title"_s, u"Conversation %1"_s.arg(i)}});
    QJsonArray entries;
    for (int i = 0; i < entryCount; ++i) {
        // The builder's images differ by their colour, 256 of them; the rest are text files.
        const bool image = i % 3 == 0 && i / 3 < 256;
        entries.append(QJsonObject{{u"name"_s, u"attachment %1.%2"_s.arg(i, 5, 10, QChar(u'0')).arg(image ? u"png" : u"txt")},
                                   {u"kind"_s, image ? u"png"_s : u"text"_s},
                                   {u"seed"_s, image ? i / 3 : i},
                                   {u"links"_s, QJsonArray{u"c%1"_s.arg(i % 50)}}});
    }
    const QByteArray spec = QJsonDocument(QJsonObject{{u"conversations"_s, conversations}, {u"entries"_s, entries}})
                                .toJson(QJsonDocument::Compact);
    const QString builder = QStringLiteral(MNEMORA_SOURCE_RESOURCES) + u"/../tests/engine/media_fixture.py"_s;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(python, {u"-B"_s, u"-I"_s, builder, MNDataPaths::dataFolder()});
    process.write(spec);
    process.closeWriteChannel();
    return process.waitForFinished(-1) && process.exitCode() == 0;
}

// Runs the event loop until `done` holds or `ms` pass.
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

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

void report(const char *what, const QList<double> &values)
{
    std::printf("%-52s median %7.1f ms   max %7.1f ms   (%lld pages)\n", what, median(values),
                values.isEmpty() ? 0.0 : *std::max_element(values.begin(), values.end()),
                qint64(values.size()));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString dataHome = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                      : QDir::temp().filePath(u"mnemora-library-bench"_s);
    QDir().mkpath(dataHome);
    // The service started below reads the same folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    QApplication app(argc, argv);
    MNLoopbackHttp::setTransport(mnemoraLoopbackSend);

    const QString python = QStandardPaths::findExecutable(u"python3"_s);
    const QString index = QDir(MNDataPaths::dataFolder()).filePath(u"media-index.sqlite"_s);
    if (!QFileInfo::exists(index)) {
        std::printf("building a store of %d entries in %s\n", entryCount, qPrintable(MNDataPaths::dataFolder()));
        if (!buildStore(python)) {
            std::fprintf(stderr, "the fixture builder failed\n");
            return 1;
        }
    }
    std::printf("index: %s, %.1f MiB\n", qPrintable(index), double(QFileInfo(index).size()) / 1048576.0);

    auto service = MNServiceProcess::launch(python, QStringLiteral(MNEMORA_SOURCE_RESOURCES) + u"/engine/fixture_server.py"_s);
    if (!service)
        return 1;
    QByteArray handshake;
    QObject::connect(service.get(), &MNServiceProcess::handshakeChunk, &app,
                     [&](const QByteArray &chunk) { handshake = chunk.isEmpty() ? QByteArray("{}") : chunk; });
    if (!waitFor([&] { return !handshake.isEmpty(); }, 20000))
        return 1;
    const QJsonObject line = QJsonDocument::fromJson(handshake).object();
    const MNServiceConnection connection{line.value(u"port").toInt(), line.value(u"token").toString()};

    MNRealAttachmentLibraryView view(false, connection);
    view.resize(1280, 900);
    PaintedCards painted;
    app.installEventFilter(&painted);
    view.show();
    MNRealAttachmentLibraryModel &model = view.model();
    if (!waitFor([&] { return model.response().has_value() && !model.loading(); }, 60000)) {
        std::fprintf(stderr, "the first page never came\n");
        return 1;
    }
    std::printf("section \"linked\": %lld entries, %lld pages\n", model.shownTotal(), model.numberOfPages());

    auto *next = view.findChild<QPushButton *>(u"mn-library-next"_s);
    QList<double> clicks;
    QList<double> roundTrips;
    const auto pause = [](int ms) {
        QElapsedTimer timer;
        timer.start();
        waitFor([&] { return timer.elapsed() >= ms; }, ms + 1000);
    };
    // Runs `act`, then waits until a new reply is on screen and every card the
    // grid built that shows has painted; the time that took.
    const auto timeUntilDrawn = [&](const std::function<void()> &act) -> std::optional<double> {
        const quint64 serial = model.responseSerial();
        painted.painted.clear();
        QElapsedTimer timer;
        timer.start();
        act();
        const bool drawn = waitFor(
            [&] {
                if (model.responseSerial() == serial || model.loading())
                    return false;
                const auto &cards = view.grid()->cards();
                return !cards.isEmpty() && std::all_of(cards.begin(), cards.end(), [&](QWidget *card) {
                    return card->visibleRegion().isEmpty() || painted.painted.contains(card);
                });
            },
            30000);
        return drawn ? std::optional<double>(double(timer.nsecsElapsed()) / 1e6) : std::nullopt;
    };
    for (int page = 0; page < pagesTimed; ++page) {
        // The last page's thumbnails settle, so that neither figure shares the
        // service with them.
        pause(400);
        // The baseline: the service's answer alone for the page Next is about to ask.
        const auto request =
            MNAttachmentRequest::library(connection, model.section(), model.shownOffset() + model.pageSize, QString());
        bool answered = false;
        QElapsedTimer trip;
        trip.start();
        MNLoopbackHttp::send(*request, &app, [&](const MNHttpReply &) { answered = true; });
        waitFor([&] { return answered; }, 30000);
        roundTrips.append(double(trip.nsecsElapsed()) / 1e6);
        pause(50);

        const std::optional<double> ms = timeUntilDrawn([&] { next->click(); });
        if (!ms) {
            std::fprintf(stderr, "page %d was never drawn\n", page + 2);
            return 1;
        }
        clicks.append(*ms);
    }

    // The deepest page, through page entry.
    pause(400);
    const qint64 last = model.numberOfPages();
    const auto lastRequest =
        MNAttachmentRequest::library(connection, model.section(), (last - 1) * model.pageSize, QString());
    bool answered = false;
    QElapsedTimer trip;
    trip.start();
    MNLoopbackHttp::send(*lastRequest, &app, [&](const MNHttpReply &) { answered = true; });
    waitFor([&] { return answered; }, 30000);
    const double lastTrip = double(trip.nsecsElapsed()) / 1e6;
    pause(50);
    auto *field = view.findChild<QLineEdit *>(u"mn-library-page-field"_s);
    auto *go = view.findChild<QPushButton *>(u"mn-library-go"_s);
    const std::optional<double> lastDrawn = timeUntilDrawn([&] {
        field->setText(QString::number(last));
        emit field->textEdited(field->text());
        go->click();
    });
    std::printf("offset at the end: %lld\n", model.offset());
    report("Next clicked -> new page's cards drawn", clicks);
    report("baseline: the service's answer alone, same pages", roundTrips);
    std::printf("%-52s %7.1f ms   baseline (answer alone) %7.1f ms\n", "page entry -> last page drawn",
                lastDrawn.value_or(-1), lastTrip);
    service->terminate();
    return 0;
}
