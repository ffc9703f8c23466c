#pragma once

#include "platform/MNBoundedProcess.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSizeF>

#include <deque>
#include <optional>

// One PDF document held by a renderer process of its own (mnemora-pdf-renderer),
// which reads it and renders its pages on request, under limits on its memory,
// its CPU time and its time to answer. A renderer that passes a limit, crashes,
// cannot be started or answers anything but what was asked is ended, and the
// session fails; nothing it does reaches this process but its bounded, strictly
// read replies. The main thread never waits for it.
//
// Only a few renderers of each kind run at once; the others wait their turn.
// Destroying the session ends its renderer (or its turn). Main thread only.
class MNPDFRenderSession : public QObject
{
    Q_OBJECT
public:
    enum class Kind {
        thumbnail,  // the first page, small: tight limits
        preview,    // every page on demand for as long as the preview is open
    };
    enum class State {
        idle,        // nothing opened yet
        waiting,     // for a renderer of its kind to end
        loading,     // the renderer reads the document
        ready,       // pages can be rendered
        unreadable,  // the bytes are no readable PDF document
        failed,      // the renderer passed a limit, crashed, or broke its protocol
    };

    struct Limits
    {
        qint64 addressSpaceBytes;
        int cpuSecondsPerStep;   // reading the document, or rendering one page
        int cpuSecondsInAll;     // the renderer's whole life
        int stepDeadlineMs;      // the wall-clock time to answer one step
        quint32 pageSizesWanted; // how many pages' sizes the document's reply carries
        int atOnce;              // renderers of this kind running at one time
    };
    static Limits limits(Kind kind);
    // Tests tighten the limits of a kind (nothing: the program's own).
    static void setLimitsForTests(Kind kind, const std::optional<Limits> &limits);

    explicit MNPDFRenderSession(Kind kind, QObject *parent = nullptr);
    ~MNPDFRenderSession() override;

    // Hands the document to a renderer as soon as one of this kind may run.
    void open(const QByteArray &pdf);
    State state() const { return m_state; }
    Kind kind() const { return m_kind; }
    // Known once ready: the document's page count, and the sizes in points of
    // its first pages (all of them for a preview, the first for a thumbnail).
    int pageCount() const { return m_pageCount; }
    const QList<QSizeF> &pageSizes() const { return m_pageSizes; }
    // How the renderer ended, once it has.
    MNBoundedProcess::End processEnd() const { return m_processEnd; }
    // The renderer's process id while it runs, else 0.
    qint64 processId() const { return m_process ? m_process->processId() : 0; }

    // Asks for page `page` (of known size) fitted into `box` at `scale` pixels
    // per unit; answered by rendered() or renderFailed() with the returned id,
    // one page at a time in the order asked. Asking before the document is ready
    // is allowed.
    quint32 render(int page, const QSizeF &box, qreal scale = 1.0);
    // Drops a request that has not been handed to the renderer yet.
    void cancel(quint32 id);
    bool isPending(quint32 id) const;
    // Requests handed to the renderer so far.
    int rendersSent() const { return m_rendersSent; }

    // Renderers of a kind running now, and the most that ran at once since the
    // count was last reset.
    static int running(Kind kind);
    static int mostAtOnce(Kind kind);
    static void resetMostAtOnce();

signals:
    void stateChanged();
    void rendered(quint32 id, const QImage &image);
    void renderFailed(quint32 id);

private:
    struct Request
    {
        quint32 id;
        int page;
        QSizeF box;
        qreal scale;
    };

    friend struct MNPDFRenderTurns;
    void launch();
    void readReplies();
    void send();
    void fail();
    void setState(State state);
    void endRenderer();

    Kind m_kind;
    State m_state = State::idle;
    QByteArray m_pending;  // the document until its renderer starts
    MNBoundedProcess *m_process = nullptr;
    bool m_holdsTurn = false;
    int m_pageCount = 0;
    QList<QSizeF> m_pageSizes;
    MNBoundedProcess::End m_processEnd = MNBoundedProcess::End::running;

    std::deque<Request> m_queue;
    std::optional<Request> m_inFlight;
    QSize m_expected;  // the pixel size of the page in flight
    quint32 m_nextID = 1;
    int m_rendersSent = 0;
};
