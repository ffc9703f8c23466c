/*
 * Runs each session's document through a renderer process and keeps per-kind turns so only
 * `Limits::atOnce` renderers of a kind run together. `open` queues the session with
 * `MNPDFRenderTurns`, whose `next` calls `launch` once a turn is free; `launch` starts the process
 * and writes the document. `readReplies` reads first the info reply, which makes the session
 * ready, and then one page reply per request. `send` hands queued requests over one at a time. Any
 * failure goes through `endRenderer`, which kills the process, drops all requests and passes the
 * turn on to the next waiting session.
 */
#include "attachments/MNPDFRenderSession.h"

#include "attachments/MNPDFRenderWire.h"
#include "platform/MNResources.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <climits>

using namespace Qt::StringLiterals;
namespace Wire = MNPDFRenderWire;

// Whose turn it is to run a renderer: a few sessions of each kind at once, the
// others in the order they asked.
struct MNPDFRenderTurns
{
    // Slot 0 serves thumbnails and slot 1 previews; `most` is the high-water mark of `running`,
    // and waiting sessions are held by QPointer so one destroyed while waiting is skipped.
    struct Queue
    {
        int running = 0;
        int most = 0;
        std::deque<QPointer<MNPDFRenderSession>> waiting;
    };
    static std::array<Queue, 2> &queues()
    {
        static std::array<Queue, 2> kinds;
        return kinds;
    }
    static Queue &of(MNPDFRenderSession::Kind kind) { return queues()[kind == MNPDFRenderSession::Kind::preview]; }

    static void ask(MNPDFRenderSession *session)
    {
        Queue &queue = of(session->m_kind);
        // `next` may launch this session before `ask` returns.
        queue.waiting.push_back(session);
        next(session->m_kind);
    }

    static void giveBack(MNPDFRenderSession *session)
    {
        Queue &queue = of(session->m_kind);
        // Only a session that holds a turn counts in `running`; one still waiting is just removed
        // from the queue.
        if (session->m_holdsTurn) {
            session->m_holdsTurn = false;
            --queue.running;
        }
        std::erase(queue.waiting, session);
    }

    static void next(MNPDFRenderSession::Kind kind)
    {
        Queue &queue = of(kind);
        const int atOnce = MNPDFRenderSession::limits(kind).atOnce;
        while (queue.running < atOnce && !queue.waiting.empty()) {
            const QPointer<MNPDFRenderSession> session = queue.waiting.front();
            queue.waiting.pop_front();
            if (!session)
                continue;
            session->m_holdsTurn = true;
            ++queue.running;
            queue.most = std::max(queue.most, queue.running);
            // If `launch` fails at once, its `endRenderer` gives the turn back and calls `next`
            // again from inside this loop, so the loop re-checks `running` on each pass.
            session->launch();
        }
    }
};

namespace {

// Indexed like the turn queues: slot 1 for previews.
std::array<std::optional<MNPDFRenderSession::Limits>, 2> &limitsForTests()
{
    static std::array<std::optional<MNPDFRenderSession::Limits>, 2> limits;
    return limits;
}

} // namespace

void MNPDFRenderSession::setLimitsForTests(Kind kind, const std::optional<Limits> &limits)
{
    limitsForTests()[kind == Kind::preview] = limits;
}

MNPDFRenderSession::Limits MNPDFRenderSession::limits(Kind kind)
{
    if (const std::optional<Limits> &forTests = limitsForTests()[kind == Kind::preview])
        return *forTests;
    if (kind == Kind::thumbnail)
        return {512ll * 1024 * 1024, 3, 6, 10'000, 1, 2};
    // A preview reads every page's size up front (a long document takes a few
    // seconds for that), then renders one page at a time while it is open.
    return {1024ll * 1024 * 1024, 8, 120, 20'000, Wire::maxPages, 2};
}

MNPDFRenderSession::MNPDFRenderSession(Kind kind, QObject *parent)
    : QObject(parent), m_kind(kind)
{
}

MNPDFRenderSession::~MNPDFRenderSession()
{
    // `giveBack` clears the flag, so it is read first to know whether a waiting session may now
    // start.
    const bool heldTurn = m_holdsTurn;
    MNPDFRenderTurns::giveBack(this);
    // The process object goes with this one; its child is killed without waiting.
    if (heldTurn)
        MNPDFRenderTurns::next(m_kind);
}

int MNPDFRenderSession::running(Kind kind)
{
    return MNPDFRenderTurns::of(kind).running;
}

int MNPDFRenderSession::mostAtOnce(Kind kind)
{
    return MNPDFRenderTurns::of(kind).most;
}

void MNPDFRenderSession::resetMostAtOnce()
{
    for (MNPDFRenderTurns::Queue &queue : MNPDFRenderTurns::queues())
        queue.most = queue.running;
}

void MNPDFRenderSession::open(const QByteArray &pdf)
{
    // A session opens one document only; later calls are ignored.
    if (m_state != State::idle)
        return;
    // An oversized document fails without ever asking for a turn.
    if (pdf.size() > qsizetype(Wire::maxDocumentBytes)) {
        setState(State::failed);
        return;
    }
    m_pending = pdf;
    setState(State::waiting);
    MNPDFRenderTurns::ask(this);
}

void MNPDFRenderSession::launch()
{
    const Limits bounds = limits(m_kind);
    const std::optional<QString> program = MNResources::helper(u"mnemora-pdf-renderer"_s);
    if (!program) {
        // Recorded before `fail`, because `endRenderer` only overwrites an end that is still
        // `running`.
        m_processEnd = MNBoundedProcess::End::notStarted;
        fail();
        return;
    }
    m_process = new MNBoundedProcess(this);
    connect(m_process, &MNBoundedProcess::outputArrived, this, &MNPDFRenderSession::readReplies);
    connect(m_process, &MNBoundedProcess::ended, this, [this] {
        // The end is read before `fail` or `endRenderer` detach the process.
        m_processEnd = m_process->end();
        // Whatever it was doing is lost: a document not yet read, or pages asked for.
        if (m_state == State::loading || m_state == State::ready)
            fail();
        else
            endRenderer();
    });
    // The largest reply is one page at the largest pixel size, or the sizes of every page.
    const qint64 maxOutput = Wire::headerBytes
                             + std::max(Wire::maxInfoPayload(),
                                        Wire::maxPagePayload(QSize(Wire::maxPixelSide, Wire::maxPixelSide)));
    // The per-step CPU limit goes to the renderer as its argument; the whole-life limits go to the
    // bounded process.
    m_process->start(*program, {QString::number(bounds.cpuSecondsPerStep)},
                     {bounds.addressSpaceBytes, bounds.cpuSecondsInAll, maxOutput});
    // The document is written once and then dropped from this side; the deadline covers the
    // renderer's reading of it.
    m_process->write(Wire::documentFrame(m_pending, bounds.pageSizesWanted));
    m_pending.clear();
    m_process->setDeadline(bounds.stepDeadlineMs);
    setState(State::loading);
}

void MNPDFRenderSession::readReplies()
{
    QByteArray &buffer = m_process->output();
    while (m_process && (m_state == State::loading || m_inFlight)) {
        // While loading, only an info reply fits; after that the bound is the exact payload of the
        // page in flight, so a larger announced length fails before it is buffered.
        const quint32 bound = m_state == State::loading ? Wire::maxInfoPayload() : Wire::maxPagePayload(m_expected);
        Wire::Frame frame;
        const Wire::Take take = Wire::takeFrame(buffer, bound, frame);
        if (take == Wire::Take::incomplete)
            return;
        if (take == Wire::Take::tooLarge) {
            fail();
            return;
        }
        if (m_state == State::loading) {
            const Limits bounds = limits(m_kind);
            const std::optional<Wire::Info> info =
                frame.type == Wire::infoType ? Wire::readInfo(frame.payload, bounds.pageSizesWanted) : std::nullopt;
            if (!info) {
                fail();
                return;
            }
            // An unreadable document is not a renderer fault: the process is ended but the state
            // becomes `unreadable`, not `failed`.
            if (info->status == Wire::Status::unreadable) {
                endRenderer();
                setState(State::unreadable);
                return;
            }
            if (m_kind == Kind::preview && info->pageCount > Wire::maxPages) {
                fail();
                return;
            }
            // Clamped because the wire count is unsigned 32-bit and the public count is an int.
            m_pageCount = int(std::min<quint32>(info->pageCount, INT_MAX));
            m_pageSizes = info->pageSizes;
            // With nothing asked yet, the deadline is set to -1 until `send` hands over a request.
            m_process->setDeadline(-1);
            setState(State::ready);
            send();
            continue;
        }
        const Request request = *m_inFlight;
        if (frame.type == Wire::pageType) {
            const std::optional<Wire::Page> page = Wire::readPage(frame.payload);
            // The reply must match the request in flight in both id and pixel size, which was
            // computed in `send`.
            if (!page || page->id != request.id || QSize(page->width, page->height) != m_expected) {
                fail();
                return;
            }
            QImage image(page->width, page->height, QImage::Format_RGB32);
            // Copied row by row through `scanLine`, so the copy follows the image's own line
            // stride.
            for (int y = 0; y < page->height; ++y)
                std::copy_n(page->pixels.constData() + qsizetype(y) * page->width * 4, qsizetype(page->width) * 4,
                            reinterpret_cast<char *>(image.scanLine(y)));
            // The request is cleared before the signal, so slots see it as no longer pending and
            // may ask for more.
            m_inFlight.reset();
            m_process->setDeadline(-1);
            // A slot may delete this session; the guard detects that and returns without touching
            // members.
            const QPointer<MNPDFRenderSession> guard(this);
            emit rendered(request.id, image);
            if (!guard)
                return;
        } else if (frame.type == Wire::failedType && Wire::readFailed(frame.payload) == request.id) {
            m_inFlight.reset();
            m_process->setDeadline(-1);
            const QPointer<MNPDFRenderSession> guard(this);
            emit renderFailed(request.id);
            if (!guard)
                return;
        } else {
            fail();
            return;
        }
        send();
    }
    // Output nobody asked for is a broken renderer.
    if (m_process && !buffer.isEmpty())
        fail();
}

quint32 MNPDFRenderSession::render(int page, const QSizeF &box, qreal scale)
{
    // Ids start at 1 and increase per session, whether or not the request is ever sent.
    const quint32 id = m_nextID++;
    m_queue.push_back({id, page, box, scale});
    if (m_state == State::ready)
        send();
    return id;
}

void MNPDFRenderSession::cancel(quint32 id)
{
    // Only queued requests are removed; the one in flight is still answered.
    std::erase_if(m_queue, [id](const Request &request) { return request.id == id; });
}

bool MNPDFRenderSession::isPending(quint32 id) const
{
    return (m_inFlight && m_inFlight->id == id)
           || std::any_of(m_queue.begin(), m_queue.end(), [id](const Request &request) { return request.id == id; });
}

void MNPDFRenderSession::send()
{
    // At most one request is in flight; the loop goes on only when a request is answered at once
    // here.
    while (m_state == State::ready && !m_inFlight && !m_queue.empty()) {
        const Request request = m_queue.front();
        m_queue.pop_front();
        const std::optional<QSize> pixels =
            request.page >= 0 && request.page < m_pageSizes.size()
                ? Wire::pixelSize(m_pageSizes.at(request.page), request.box, request.scale)
                : std::nullopt;
        // Answered at once without involving the renderer; the loop then tries the next queued
        // request.
        if (!pixels) {
            // A page whose size is not known, or a box that holds no pixel.
            const QPointer<MNPDFRenderSession> guard(this);
            emit renderFailed(request.id);
            if (!guard)
                return;
            continue;
        }
        m_inFlight = request;
        // Kept to bound and check the reply; see `pixelSize` for how it is derived.
        m_expected = *pixels;
        ++m_rendersSent;
        m_process->write(Wire::renderFrame({request.id, quint32(request.page), request.box, request.scale}));
        // Each step gets its own deadline, counted from this write.
        m_process->setDeadline(limits(m_kind).stepDeadlineMs);
    }
}

void MNPDFRenderSession::fail()
{
    endRenderer();
    setState(State::failed);
}

void MNPDFRenderSession::endRenderer()
{
    // Dropped requests get no `renderFailed`; owners learn of the end from the state change.
    m_queue.clear();
    m_inFlight.reset();
    if (m_process) {
        MNBoundedProcess *process = m_process;
        m_process = nullptr;
        // Disconnected first so the `ended` signal from the kill does not re-enter this session.
        process->disconnect(this);
        if (process->isRunning())
            process->kill();
        // A process still running after the kill is recorded as killed; an end already recorded is
        // kept.
        if (m_processEnd == MNBoundedProcess::End::running)
            m_processEnd = process->end() == MNBoundedProcess::End::running ? MNBoundedProcess::End::killed
                                                                             : process->end();
        // Deleted later because this can run inside one of the process's own signals.
        process->deleteLater();
    }
    // Holding a turn means the process was launched, so freeing it lets the next waiting session
    // of this kind start.
    if (m_holdsTurn) {
        MNPDFRenderTurns::giveBack(this);
        MNPDFRenderTurns::next(m_kind);
    }
}

void MNPDFRenderSession::setState(State state)
{
    // Emits only on a real change.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}
