#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSizeF>

#include <optional>
#include <vector>

class MNPDFRenderSession;

// A PDF file held in memory, shown as one continuous vertical strip of pages
// scaled to the view's width (also when it is resized). A renderer process of
// its own reads the document and renders, on demand, only the pages in sight,
// one at a time; a bounded number of rendered pages is kept. The view reads the
// document once, when it is made, and ends its renderer when it goes.
//
// Until the renderer has read the document the view is loading; bytes that are
// no readable PDF (or a document without pages) leave it empty and report
// nothing; a renderer that passed a limit, crashed or broke its protocol makes
// it unavailable, and its owner shows why. Main thread only.
class MNPDFInMemoryPreview : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class State { loading, ready, empty, unavailable };

    // Around the strip and between its pages, in pixels.
    static constexpr int margin = 6;
    static constexpr int pageSpacing = 3;
    // Rendered pages kept, in bytes of pixels.
    static constexpr qint64 cacheBytes = 96ll * 1024 * 1024;

    explicit MNPDFInMemoryPreview(const QByteArray &data, QWidget *parent = nullptr);
    ~MNPDFInMemoryPreview() override;

    State state() const { return m_state; }
    int pageCount() const;
    QSizeF pagePointSize(int page) const;
    // Page `page`'s place in the strip at the current width, in pixels from the
    // strip's top (which scrolls).
    qint64 pageTop(int page) const;
    QSize pageDisplaySize(int page) const;
    qint64 stripHeight() const;
    // The strip's offset now, and a scroll to `top`.
    qint64 scrollOffset() const;
    void scrollToOffset(qint64 top);
    // The pages in sight now, first and last (empty when nothing is).
    std::optional<std::pair<int, int>> visiblePages() const;
    // Pages rendered at the current width and drawn, kept, and asked of the renderer.
    bool pageShown(int page) const;
    int keptPages() const { return int(m_cache.size()); }
    int rendersAsked() const;
    MNPDFRenderSession *renderer() const { return m_renderer; }

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Kept
    {
        QImage image;
        int width = 0;  // the page width, in device pixels, it was rendered for
        quint64 used = 0;
    };

    void rendererChanged();
    void layoutPages();
    void updateScrollBar();
    void requestVisible();
    void askForPagesInSight();
    void pageRendered(quint32 id, const QImage &image);
    void trimCache(int first, int last);
    int pageWidth() const;  // in pixels, the same for every page
    int devicePageWidth() const;
    int pageAt(qint64 y) const;

    MNPDFRenderSession *m_renderer;
    State m_state = State::loading;
    QList<QSizeF> m_sizes;
    std::vector<qint64> m_tops;  // each page's top, then the strip's end
    int m_layoutWidth = -1;
    qint64 m_unit = 1;           // strip pixels per step of the scroll bar

    QHash<int, Kept> m_cache;
    qint64 m_cachedBytes = 0;
    quint64 m_useClock = 0;
    QHash<quint32, std::pair<int, int>> m_asked;  // request id: page, device width
    bool m_requestScheduled = false;
};
