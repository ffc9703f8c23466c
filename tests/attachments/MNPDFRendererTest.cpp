/*
 * Exercises the out-of-process PDF renderer from several sides. It covers first-page thumbnails
 * and their sizes, limits on hostile documents, the cap on how many renderers run at once, and
 * helper scripts that crash, hang or send bad frames. It also covers the strict readers of the
 * wire format and the preview's lazy rendering of a huge document. The helpers in the anonymous
 * namespace measure memory peaks, count event-loop turns to show the window never blocks, drive
 * one thumbnail session, and swap in a fake helper executable.
 */
#include "attachments/MNPDFAssetThumbnail.h"
#include "attachments/MNPDFInMemoryPreview.h"
#include "attachments/MNPDFRenderSession.h"
#include "attachments/MNPDFRenderWire.h"
#include "platform/MNBoundedProcess.h"
#include "platform/MNResources.h"

#include "MNAttachmentFixtures.h"
#include "MNScriptedService.h"
#include "support/MNPDFBombs.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <tuple>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace fx = MNAttachmentFixtures;
namespace Wire = MNPDFRenderWire;
using Session = MNPDFRenderSession;
using End = MNBoundedProcess::End;

namespace {

// Every PDF asset shares the same type, size and file name, so the id is the only thing that tells
// the tests' assets apart.
MNAsset pdfFixture(const QString &id)
{
    return MNAsset{id, u"PDF"_s, 5000, false, u"doc.pdf"_s};
}

// The most memory this process has held, in KiB.
qint64 ownPeakKiB()
{
    // Reads the VmHWM line of the Linux status file, such as `VmHWM:   123456 kB`. mid(6) drops
    // the label, and the first space-separated word after trimming is the number. It returns 0
    // when the file cannot be opened or has no such line.
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The most memory any child of this process that has ended held, in KiB.
qint64 childrenPeakKiB()
{
    // RUSAGE_CHILDREN reports only on children that have ended and been waited for. On Linux
    // ru_maxrss is the largest single peak among them, in KiB, not a sum.
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// Counts the turns of the event loop while it waits for `condition`: a timer of
// no interval fires once a turn, so a thread that is blocked counts none.
struct LoopTurns
{
    bool waitFor(const std::function<bool()> &condition, int ms = 60000)
    {
        // The ticker lives only for this wait, so it stops counting when waitFor returns.
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [this] { ++turns; });
        ticker.start();
        // qWaitFor processes events while it polls, so the ticker fires once per loop turn until
        // the condition holds or `ms` passes.
        return QTest::qWaitFor(condition, ms);
    }
    int turns = 0;
};

// A thumbnail session asked for its first page, as the PDF tile asks.
struct FirstPage
{
    explicit FirstPage(const QByteArray &pdf, qreal scale = 1.0)
    {
        // Asks for page 0 once the session is ready with at least one page, in a 200 by 250 box at
        // the given scale. A ready document with no pages asks for nothing.
        QObject::connect(&session, &Session::stateChanged, [this, scale] {
            if (session.state() == Session::State::ready && session.pageCount() > 0)
                session.render(0, QSizeF(200, 250), scale);
        });
        QObject::connect(&session, &Session::rendered, [this](quint32, const QImage &page) { image = page; });
        QObject::connect(&session, &Session::renderFailed, [this](quint32) { renderFailed = true; });
        session.open(pdf);
    }
    bool settled() const
    {
        // Settled means either a result or a final state: an image, a failed render, an unreadable
        // or failed session, or a ready document with no pages.
        return image || renderFailed || session.state() == Session::State::unreadable
               || session.state() == Session::State::failed
               || (session.state() == Session::State::ready && session.pageCount() == 0);
    }
    Session session{Session::Kind::thumbnail};
    std::optional<QImage> image;
    bool renderFailed = false;
};

// A folder whose "mnemora-pdf-renderer" is a shell script, for renderers that misbehave.
struct FakeRenderer
{
    explicit FakeRenderer(const QByteArray &script)
    {
        // The session looks up its helper by this file name inside the helper folder.
        const QString path = folder.path() + u"/mnemora-pdf-renderer"_s;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script + "\n");
        file.close();
        // Owner read, write and execute bits make the script runnable.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        MNResources::setHelperFolderForTests(folder.path());
    }
    // Restores the build's helper folder in the destructor body. That body runs before the member
    // `folder` and its files are removed.
    ~FakeRenderer() { MNResources::setHelperFolderForTests(QStringLiteral(MNEMORA_HELPER_FOLDER)); }
    QTemporaryDir folder;
};

} // namespace

TEST(MNPDFRenderer, FirstPageRenderedInItsOwnProcessAtThePagesOwnAspectRatio)
{
    struct Case
    {
        const char *why;
        QByteArray bytes;
        std::optional<QSize> expected;
    };
    // The expected sizes fit each page into the 200 by 250 box at its own aspect ratio. Letter
    // (612 by 792) scales by min(200/612, 250/792) ≈ 0.316, giving 193 by 250. Landscape A4 (842
    // by 595) scales by 200/842 ≈ 0.238, giving 200 by 141. The strip (100 by 1000) scales by
    // 0.25, giving 25 by 250.
    const Case cases[] = {
        {"letter", fx::pdf(1, QSizeF(612, 792)), QSize(193, 250)},
        {"landscape A4", fx::pdf(2, QSizeF(842, 595)), QSize(200, 141)},
        {"a narrow strip", fx::pdf(1, QSizeF(100, 1000)), QSize(25, 250)},
        {"not a PDF", QByteArray("%PDF-") + QByteArray(200, 'x'), std::nullopt},
        {"no pages", fx::pdfWithoutPages(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        FirstPage first(c.bytes);
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.settled(); }, 20000));
        ASSERT_EQ(first.image.has_value(), c.expected.has_value());
        // A document that fails or has no pages must send no render request at all.
        EXPECT_EQ(first.session.rendersSent(), c.expected ? 1 : 0);
        if (first.image) {
            EXPECT_EQ(first.image->size(), *c.expected);
            // Paper white where nothing is drawn, the fixture's green on the left.
            EXPECT_EQ(first.image->pixelColor(first.image->width() - 2, first.image->height() / 2), QColor(Qt::white));
            EXPECT_LT(first.image->pixelColor(2, first.image->height() / 2).red(), 50);
        }
    }
    // Twice the pixels at a scale of 2.
    FirstPage sharp(fx::pdf(1, QSizeF(612, 792)), 2.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sharp.settled(); }, 20000));
    ASSERT_TRUE(sharp.image.has_value());
    // At scale 2 the 193 by 250 letter page doubles to 386 by 500.
    EXPECT_EQ(sharp.image->size(), QSize(386, 500));
}

TEST(MNPDFRenderer, BombTilesEndAtTheirLimitsWhileTheWindowTurnsAndLaterTilesStillDraw)
{
    MNScriptedService service;
    service.answer(u"/api/attachment-pdf"_s, u"forms"_s, {200, "application/pdf", MNPDFBombs::nestedForms()});
    service.answer(u"/api/attachment-pdf"_s, u"inflate"_s,
                   {200, "application/pdf", MNPDFBombs::inflatingContent()});
    service.answer(u"/api/attachment-pdf"_s, u"plain"_s, {200, "application/pdf", fx::pdf(1)});
    const qint64 ownBefore = ownPeakKiB();
    const Session::Limits limits = Session::limits(Session::Kind::thumbnail);

    MNPDFAssetThumbnail forms(pdfFixture(u"forms"_s), u"c1"_s, service.connection());
    MNPDFAssetThumbnail inflate(pdfFixture(u"inflate"_s), u"c1"_s, service.connection());
    MNPDFAssetThumbnail plain(pdfFixture(u"plain"_s), u"c1"_s, service.connection());
    forms.load();
    inflate.load();
    // The plain tile loads only after both bombs hold a renderer, so it has to queue behind them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Session::running(Session::Kind::thumbnail) == 2; }, 20000));
    plain.load();  // waits for a bomb to end: only two renderers run at once

    LoopTurns loop;
    // Uses the default 60 s timeout. `turns` keeps growing for as long as the bombs run.
    ASSERT_TRUE(loop.waitFor([&] { return forms.hasSettled() && inflate.hasSettled() && plain.hasSettled(); }));
    // The window kept turning all along (many times a second, for seconds).
    EXPECT_GT(loop.turns, 100);
    for (MNPDFAssetThumbnail *bomb : {&forms, &inflate}) {
        SCOPED_TRACE(bomb->asset().id.toStdString());
        EXPECT_FALSE(bomb->hasPreview()) << "the placeholder stays";
        EXPECT_TRUE(bomb->rendererEnd() == End::signalled || bomb->rendererEnd() == End::deadline)
            << "ended by a limit, not by itself";
    }
    EXPECT_TRUE(plain.hasPreview());
    // The renderers held no more than their bound; this process took none of the work.
    EXPECT_LE(childrenPeakKiB(), limits.addressSpaceBytes / 1024);
    // 200 * 1024 KiB allows 200 MiB of growth in this process's own peak.
    EXPECT_LT(ownPeakKiB() - ownBefore, 200 * 1024);
    EXPECT_EQ(Session::running(Session::Kind::thumbnail), 0);
}

TEST(MNPDFRenderer, OnlyAFewRenderersRunAtOnceAndATileThatGoesEndsItsOwn)
{
    MNScriptedService service;
    service.answer(u"/api/attachment-pdf"_s, u"forms"_s, {200, "application/pdf", MNPDFBombs::nestedForms()});
    // Starting with no live processes and a reset high-water mark means the two live renderers and
    // mostAtOnce below belong to this test alone.
    ASSERT_TRUE(QTest::qWaitFor([] { return MNBoundedProcess::liveCount() == 0; }, 20000));
    Session::resetMostAtOnce();
    std::vector<std::unique_ptr<MNPDFAssetThumbnail>> tiles;
    for (int i = 0; i < 6; ++i) {
        // All six tiles get the nested-forms bomb, so the first two keep running long enough for
        // the other four to sit in waiting.
        tiles.push_back(std::make_unique<MNPDFAssetThumbnail>(pdfFixture(u"forms"_s), u"c1"_s, service.connection()));
        tiles.back()->load();
    }
    // Every tile has its bytes and a renderer session: two run, the others wait.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return MNBoundedProcess::liveCount() == 2
               && std::all_of(tiles.begin(), tiles.end(), [](const auto &tile) { return tile->renderer(); });
    }, 20000));
    const auto waiting = std::count_if(tiles.begin(), tiles.end(), [](const auto &tile) {
        return tile->renderer() && tile->renderer()->state() == Session::State::waiting;
    });
    EXPECT_EQ(waiting, 4);

    tiles.clear();  // the page with the tiles is left
    // Destroying a tile ends its session at once. Its process is reaped later, hence the wait that
    // follows.
    EXPECT_EQ(Session::running(Session::Kind::thumbnail), 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return MNBoundedProcess::liveCount() == 0; }, 5000))
        << "the renderers are killed with their tiles";
    // The high-water mark never went past two, even with six tiles asking.
    EXPECT_EQ(Session::mostAtOnce(Session::Kind::thumbnail), 2);
}

TEST(MNPDFRenderer, ARendererThatCrashesHangsOrLiesEndsTheSession)
{
    // Frames the scripts write: an info of one letter-sized page, and pieces of lies.
    const QByteArray info = R"(printf 'I\030\0\0\0\0\0\0\0\001\0\0\0\001\0\0\0\001\0\0\0\0\0\031D\0\0\106D')";
    struct Case
    {
        const char *why;
        QByteArray script;  // empty: no renderer installed
        End end;
    };
    // Each case gives how the session saw its process end. notStarted means no helper exists,
    // signalled is the crash and deadline is the sleeper. exited is a clean exit with no reply,
    // and killed is a process still sleeping when its frame was refused.
    const Case cases[] = {
        {"no renderer", {}, End::notStarted},
        {"it crashes", "kill -SEGV $$", End::signalled},
        {"it never answers", "exec sleep 30", End::deadline},
        {"it says nothing and leaves", "exit 0", End::exited},
        {"an unknown frame", R"(printf 'X\0\0\0\0'; exec sleep 30)", End::killed},
        {"a frame longer than any reply", R"(printf 'I\377\377\377\377'; exec sleep 30)", End::killed},
        {"more page sizes than pages",
         R"(printf 'I\030\0\0\0\0\0\0\0\001\0\0\0\001\0\0\0\002\0\0\0\0\0\031D\0\0\106D'; exec sleep 30)",
         End::killed},
        {"a page of another size than asked",
         info + R"(; printf 'P\020\0\0\0\001\0\0\0\001\0\0\0\001\0\0\0\377\377\377\377'; exec sleep 30)",
         End::killed},
        {"an answer to a request never made", info + R"(; printf 'F\004\0\0\0\011\0\0\0'; exec sleep 30)",
         End::killed},
    };
    // Test-only limits replace the thumbnail defaults for this loop. Passing nullopt after the
    // loop clears them.
    Session::setLimitsForTests(Session::Kind::thumbnail, Session::Limits{512ll << 20, 3, 6, 500, 1, 2});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        std::unique_ptr<FakeRenderer> fake;
        // An empty script installs no fake. Instead the helper folder points at a path that does
        // not exist, so the process cannot start.
        if (c.script.isEmpty())
            MNResources::setHelperFolderForTests(QDir::tempPath() + u"/no-such-folder"_s);
        else
            fake = std::make_unique<FakeRenderer>(c.script);
        FirstPage first(fx::pdf(1));
        // A 10 s wait is enough only because each hanging script is ended well before its 30 s
        // sleep runs out.
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.settled(); }, 10000));
        EXPECT_EQ(first.session.state(), Session::State::failed);
        EXPECT_FALSE(first.image.has_value());
        EXPECT_EQ(first.session.processEnd(), c.end);
        // Resets the folder after every case. This includes the no-renderer case, which changed it
        // without a FakeRenderer to undo it.
        MNResources::setHelperFolderForTests(QStringLiteral(MNEMORA_HELPER_FOLDER));
    }
    Session::setLimitsForTests(Session::Kind::thumbnail, std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([] { return MNBoundedProcess::liveCount() == 0; }, 5000));
}

TEST(MNPDFRenderer, RepliesAreReadStrictly)
{
    // Builds an info payload: status, page count and run count, then for each run a page count, a
    // width and a height. Every field is four bytes, little-endian, and floats are written by
    // their bit pattern.
    const auto info = [](quint32 status, quint32 pages, QList<std::tuple<quint32, float, float>> runs) {
        QByteArray payload;
        const auto u32 = [&](quint32 v) {
            payload.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)).append(char((v >> 16) & 0xFF)).append(char(v >> 24));
        };
        const auto f32 = [&](float f) {
            quint32 bits;
            std::memcpy(&bits, &f, 4);
            u32(bits);
        };
        u32(status);
        u32(pages);
        u32(quint32(runs.size()));
        for (const auto &[count, w, h] : runs) {
            u32(count);
            f32(w);
            f32(h);
        }
        return payload;
    };
    struct Case
    {
        const char *why;
        QByteArray payload;
        quint32 wanted;
        bool accepted;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the accepted cases the runs add up to the smaller of the page count and `wanted`: 2 + 1 =
    // 3 for three pages, and 1 for 50,000 pages when one is wanted. An unreadable status is
    // accepted only with zero pages.
    const Case cases[] = {
        {"two runs", info(0, 3, {{2, 612, 792}, {1, 842, 595}}), 10, true},
        {"sizes of the first page only", info(0, 50'000, {{1, 612, 792}}), 1, true},
        {"unreadable", info(1, 0, {}), 1, true},
        {"unreadable with pages", info(1, 2, {}), 1, false},
        {"more sizes than pages", info(0, 1, {{2, 612, 792}}), 10, false},
        {"fewer sizes than pages", info(0, 3, {{2, 612, 792}}), 10, false},
        {"an empty run", info(0, 1, {{0, 612, 792}, {1, 612, 792}}), 10, false},
        {"a size that is no number", info(0, 1, {{1, nan, 792}}), 10, false},
        {"a page of no width", info(0, 1, {{1, 0, 792}}), 10, false},
        {"a page wider than any", info(0, 1, {{1, 2e6f, 792}}), 10, false},
        {"an unknown status", info(2, 0, {}), 10, false},
        {"a byte too many", info(0, 1, {{1, 612, 792}}) + 'x', 10, false},
        {"cut short", info(0, 1, {{1, 612, 792}}).chopped(1), 10, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Wire::readInfo(c.payload, c.wanted).has_value(), c.accepted);
    }
    const std::optional<Wire::Info> read = Wire::readInfo(cases[0].payload, 10);
    ASSERT_TRUE(read);
    // Runs expand to one size per page: two letter pages, then one landscape page.
    EXPECT_EQ(read->pageSizes, (QList<QSizeF>{{612, 792}, {612, 792}, {842, 595}}));
    // Round trip: infoFrame writes a header followed by the payload, so mid(headerBytes) gives
    // back bytes that readInfo reads to the same sizes.
    EXPECT_EQ(Wire::readInfo(Wire::infoFrame(*read).mid(Wire::headerBytes), 10)->pageSizes, read->pageSizes);

    // readPage takes only the payload, without the header.
    const QByteArray page = Wire::pageFrame(4, 2, 3, QByteArray(24, '\xff')).mid(Wire::headerBytes);
    EXPECT_TRUE(Wire::readPage(page).has_value());
    EXPECT_FALSE(Wire::readPage(page.chopped(1)));
    EXPECT_FALSE(Wire::readPage(Wire::pageFrame(4, 0, 3, {}).mid(Wire::headerBytes)));
    EXPECT_FALSE(Wire::readPage(Wire::pageFrame(4, 5000, 1, QByteArray(20000, 'x')).mid(Wire::headerBytes)));

    // One whole failed frame followed by the first three bytes of a second one.
    QByteArray stream = Wire::failedFrame(7) + Wire::failedFrame(8).left(3);
    Wire::Frame frame;
    EXPECT_EQ(Wire::takeFrame(stream, 4, frame), Wire::Take::frame);
    EXPECT_EQ(Wire::readFailed(frame.payload), 7u);
    // The whole frame comes out first. The three bytes left are then reported as incomplete.
    EXPECT_EQ(Wire::takeFrame(stream, 4, frame), Wire::Take::incomplete);
    QByteArray huge = Wire::frame('P', QByteArray(100, 'x'));
    // A limit of 99 is one byte short of the 100-byte payload.
    EXPECT_EQ(Wire::takeFrame(huge, 99, frame), Wire::Take::tooLarge);
}

TEST(MNPDFRenderer, AHugeDocumentIsReadAwayFromTheWindowAndOnlyThePagesInSightAreRendered)
{
    const QByteArray document = MNPDFBombs::manyPages(50'000);
    MNPDFInMemoryPreview preview(document);
    preview.resize(520, 460);
    preview.show();
    // The state is still loading right after show(), so the page sizes are read while this thread
    // goes on.
    EXPECT_EQ(preview.state(), MNPDFInMemoryPreview::State::loading);

    LoopTurns loop;
    ASSERT_TRUE(loop.waitFor([&] { return preview.state() != MNPDFInMemoryPreview::State::loading; }));
    EXPECT_GT(loop.turns, 10) << "the window turned while the renderer read the document";
    ASSERT_EQ(preview.state(), MNPDFInMemoryPreview::State::ready);
    ASSERT_EQ(preview.pageCount(), 50'000);
    const int width = preview.viewport()->width() - 2 * MNPDFInMemoryPreview::margin;
    EXPECT_EQ(preview.pageDisplaySize(0), QSize(width, qRound(width * 792.0 / 612.0)));
    // The literals 3 and 12 stand for one page gap and the two margins: n pages take n heights, n
    // − 1 gaps and a margin on each side. The ll keeps the product in 64 bits.
    EXPECT_EQ(preview.stripHeight(), 50'000ll * (preview.pageDisplaySize(0).height() + 3) - 3 + 12);

    const auto shownInSight = [&] {
        const std::optional<std::pair<int, int>> visible = preview.visiblePages();
        if (!visible)
            return false;
        for (int page = visible->first; page <= visible->second; ++page) {
            if (!preview.pageShown(page))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(shownInSight, 20000));
    const auto inSight = [&] { return preview.visiblePages()->second - preview.visiblePages()->first + 1; };
    EXPECT_EQ(preview.visiblePages()->first, 0);
    // At the top of the strip, the renders asked for equal exactly the pages in sight.
    EXPECT_EQ(preview.rendersAsked(), inSight());

    // Far into the document: only the pages now in sight are rendered.
    const int before = preview.rendersAsked();
    // scrollToOffset jumps straight to the top of page 31,000 without passing the pages in
    // between.
    preview.scrollToOffset(preview.pageTop(31'000));
    EXPECT_EQ(preview.visiblePages()->first, 31'000);
    ASSERT_TRUE(QTest::qWaitFor(shownInSight, 20000));
    EXPECT_EQ(preview.rendersAsked(), before + inSight());
    // Pages kept in memory stay within twice the visible count, so images left far behind are
    // dropped.
    EXPECT_LE(preview.keptPages(), 2 * inSight());

    // A jump past pages not yet drawn drops them unasked.
    for (int page = 1000; page < 1100; ++page)
        preview.scrollToOffset(preview.pageTop(page));
    // The hundred scrolls run with no event-loop turn between them. Only the final position's
    // pages, plus at most a couple more, may be rendered.
    ASSERT_TRUE(QTest::qWaitFor(shownInSight, 20000));
    EXPECT_LE(preview.rendersAsked(), before + 2 * inSight() + 2);
}

TEST(MNPDFRenderer, APreviewThatPassesItsLimitsIsUnavailableAndItsRendererEndsWithIt)
{
    // Each bomb reads quickly as one page and then breaks its limits while that page renders. The
    // preview must turn unavailable while the window keeps turning.
    for (const QByteArray &bomb : {MNPDFBombs::nestedForms(), MNPDFBombs::inflatingContent()}) {
        auto preview = std::make_unique<MNPDFInMemoryPreview>(bomb);
        preview->resize(520, 460);
        preview->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview->state() != MNPDFInMemoryPreview::State::loading; }, 20000));
        EXPECT_EQ(preview->state(), MNPDFInMemoryPreview::State::ready) << "one page, read quickly";
        LoopTurns loop;
        ASSERT_TRUE(loop.waitFor([&] { return preview->state() == MNPDFInMemoryPreview::State::unavailable; }));
        EXPECT_GT(loop.turns, 100);
        EXPECT_FALSE(preview->pageShown(0));
    }
    // A preview that goes ends its renderer, also one at work.
    auto preview = std::make_unique<MNPDFInMemoryPreview>(MNPDFBombs::nestedForms());
    preview->resize(520, 460);
    preview->show();
    // Waits until a render is in flight, so the process is busy when the preview is destroyed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->renderer()->isPending(1); }, 20000));
    EXPECT_EQ(MNBoundedProcess::liveCount(), 1);
    preview.reset();
    // Sessions drop at once with the preview, while the process count follows asynchronously.
    EXPECT_EQ(Session::running(Session::Kind::preview), 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return MNBoundedProcess::liveCount() == 0; }, 5000));
}
