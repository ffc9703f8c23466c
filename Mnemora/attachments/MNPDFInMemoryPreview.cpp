/*
 * Shows a whole PDF held in memory as a vertical strip of pages, each scaled to the viewport
 * width, in a scroll area. A private preview render session opens the bytes, and rendererChanged
 * maps its state to this widget's state. layoutPages computes each page's top in a 64-bit strip,
 * which a scroll bar with an int range reaches in steps of m_unit pixels. requestVisible defers
 * asking for pages in sight to the next event-loop turn. Rendered images go into a per-page cache
 * bounded by cacheBytes; m_asked maps pending render ids to their page and device width.
 */
#include "attachments/MNPDFInMemoryPreview.h"

#include "attachments/MNPDFRenderSession.h"
#include "attachments/MNPDFRenderWire.h"

#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The scroll bar counts in ints: a strip longer than this scrolls in coarser steps.
constexpr qint64 scrollBarSteps = 1'000'000'000;

} // namespace

MNPDFInMemoryPreview::MNPDFInMemoryPreview(const QByteArray &data, QWidget *parent)
    : QAbstractScrollArea(parent),
      m_renderer(new MNPDFRenderSession(MNPDFRenderSession::Kind::preview, this))
{
    setObjectName(u"mn-pdf-in-memory-preview"_s);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    viewport()->setBackgroundRole(QPalette::Dark);
    connect(m_renderer, &MNPDFRenderSession::stateChanged, this, &MNPDFInMemoryPreview::rendererChanged);
    connect(m_renderer, &MNPDFRenderSession::rendered, this, &MNPDFInMemoryPreview::pageRendered);
    // A failed render only forgets its id, so the page can be asked for again on a later pass.
    connect(m_renderer, &MNPDFRenderSession::renderFailed, this, [this](quint32 id) { m_asked.remove(id); });
    m_renderer->open(data);
}

MNPDFInMemoryPreview::~MNPDFInMemoryPreview() = default;

int MNPDFInMemoryPreview::pageCount() const
{
    return int(m_sizes.size());
}

QSizeF MNPDFInMemoryPreview::pagePointSize(int page) const
{
    return page >= 0 && page < m_sizes.size() ? m_sizes.at(page) : QSizeF();
}

qint64 MNPDFInMemoryPreview::pageTop(int page) const
{
    return page >= 0 && size_t(page) < m_tops.size() ? m_tops[size_t(page)] : 0;
}

QSize MNPDFInMemoryPreview::pageDisplaySize(int page) const
{
    if (page < 0 || page >= m_sizes.size())
        return {};
    const QSizeF points = m_sizes.at(page);
    const int width = pageWidth();
    // Height follows the page's aspect ratio. A 612×792-point page at width 800 gives round(800 *
    // 792 / 612) = 1035, clamped to between 1 and INT_MAX / 2.
    const double height = std::round(double(width) * points.height() / points.width());
    return {width, int(std::clamp(height, 1.0, double(INT_MAX / 2)))};
}

qint64 MNPDFInMemoryPreview::stripHeight() const
{
    return m_tops.empty() ? 0 : m_tops.back();
}

qint64 MNPDFInMemoryPreview::scrollOffset() const
{
    // The scroll bar counts in units of m_unit pixels, so the strip offset is the value times the
    // unit.
    return qint64(verticalScrollBar()->value()) * m_unit;
}

void MNPDFInMemoryPreview::scrollToOffset(qint64 top)
{
    // The inverse of scrollOffset, clamped to the bar's range.
    verticalScrollBar()->setValue(int(std::clamp<qint64>(top / m_unit, 0, verticalScrollBar()->maximum())));
}

int MNPDFInMemoryPreview::pageWidth() const
{
    // A margin on both sides, and at least 1 so that aspect-ratio arithmetic never works with a
    // zero width.
    return std::max(1, viewport()->width() - 2 * margin);
}

int MNPDFInMemoryPreview::devicePageWidth() const
{
    const double pixels = std::round(pageWidth() * devicePixelRatioF());
    // Device pixels, clamped to the largest side the render wire accepts.
    return int(std::clamp(pixels, 1.0, double(MNPDFRenderWire::maxPixelSide)));
}

int MNPDFInMemoryPreview::pageAt(qint64 y) const
{
    const int pages = pageCount();
    if (pages == 0)
        return -1;
    const auto end = m_tops.begin() + pages;
    // m_tops holds one entry per page plus the strip end, and only the page tops are searched.
    // With tops 10 and 1045, y 1500 gives 2 - 1 = 1; a y in the top margin gives -1, clamped to 0.
    const int page = int(std::upper_bound(m_tops.begin(), end, y) - m_tops.begin()) - 1;
    return std::clamp(page, 0, pages - 1);
}

std::optional<std::pair<int, int>> MNPDFInMemoryPreview::visiblePages() const
{
    if (m_state != State::ready || m_tops.empty() || !isVisible())
        return std::nullopt;
    const qint64 top = scrollOffset();
    // The pages at the viewport's top and bottom edges, with every page between them.
    return std::pair(pageAt(top), pageAt(top + viewport()->height()));
}

bool MNPDFInMemoryPreview::pageShown(int page) const
{
    const auto kept = m_cache.constFind(page);
    // A cached page counts as shown only at the current device width; paintEvent still draws an
    // older image scaled until a new one replaces it.
    return kept != m_cache.cend() && kept->width == devicePageWidth();
}

int MNPDFInMemoryPreview::rendersAsked() const
{
    return m_renderer->rendersSent();
}

void MNPDFInMemoryPreview::rendererChanged()
{
    // Starts from the current state, so renderer states not handled below leave it unchanged.
    State state = m_state;
    switch (m_renderer->state()) {
    case MNPDFRenderSession::State::ready:
        m_sizes = m_renderer->pageSizes();
        state = m_sizes.isEmpty() ? State::empty : State::ready;
        break;
    case MNPDFRenderSession::State::unreadable:
        state = State::empty;
        break;
    // On failure, cached images and pending ids are all dropped.
    case MNPDFRenderSession::State::failed:
        state = State::unavailable;
        m_cache.clear();
        m_cachedBytes = 0;
        m_asked.clear();
        break;
    default:
        break;
    }
    // A repeated notification of the same state does nothing.
    if (state == m_state)
        return;
    m_state = state;
    // -1 makes layoutPages recompute even when the width has not changed.
    m_layoutWidth = -1;
    layoutPages();
    requestVisible();
    viewport()->update();
    emit stateChanged();
}

void MNPDFInMemoryPreview::layoutPages()
{
    if (m_state != State::ready) {
        m_tops.clear();
        updateScrollBar();
        return;
    }
    const int width = pageWidth();
    if (width == m_layoutWidth)
        return;
    // Keep the same part of the document in sight across a change of width.
    const qint64 oldHeight = stripHeight();
    // The fraction of the strip scrolled: 5000 of 20000 is 0.25, which lands at 3000 when the
    // strip becomes 12000 tall.
    const double position = oldHeight > 0 ? double(scrollOffset()) / double(oldHeight) : 0.0;
    m_layoutWidth = width;
    const int pages = pageCount();
    m_tops.assign(size_t(pages) + 1, 0);
    // A margin above the first page, pageSpacing between pages, and a margin after the last.
    qint64 y = margin;
    for (int page = 0; page < pages; ++page) {
        m_tops[size_t(page)] = y;
        y += pageDisplaySize(page).height() + (page + 1 < pages ? pageSpacing : 0);
    }
    m_tops[size_t(pages)] = y + margin;
    updateScrollBar();
    scrollToOffset(qint64(position * double(stripHeight())));
}

void MNPDFInMemoryPreview::updateScrollBar()
{
    const qint64 range = std::max<qint64>(0, stripHeight() - viewport()->height());
    // The unit is the range over scrollBarSteps rounded up, keeping the bar's maximum within 1e9.
    // A 3e9-pixel range gives unit 3 and maximum 1e9; ranges up to 1e9 keep unit 1.
    m_unit = std::max<qint64>(1, (range + scrollBarSteps - 1) / scrollBarSteps);
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, int(range / m_unit));
    bar->setPageStep(int(std::max<qint64>(1, viewport()->height() / m_unit)));
    // About 20 pixels per arrow step, and at least one unit.
    bar->setSingleStep(int(std::max<qint64>(1, 20 / m_unit)));
}

void MNPDFInMemoryPreview::requestVisible()
{
    // Asked once the view has settled: a change of state or size is often followed
    // at once by another (the scroll bar comes or goes, and the width changes).
    if (m_requestScheduled)
        return;
    m_requestScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_requestScheduled = false;
        askForPagesInSight();
    });
}

void MNPDFInMemoryPreview::askForPagesInSight()
{
    const std::optional<std::pair<int, int>> visible = visiblePages();
    const int width = devicePageWidth();
    // Asked for but no longer in sight, or for another width: dropped unless under way.
    for (auto asked = m_asked.begin(); asked != m_asked.end();) {
        const auto [page, askedWidth] = asked.value();
        const bool wanted = visible && page >= visible->first && page <= visible->second && askedWidth == width;
        if (!wanted)
            m_renderer->cancel(asked.key());
        if (!m_renderer->isPending(asked.key()))
            asked = m_asked.erase(asked);
        else
            ++asked;
    }
    if (!visible)
        return;
    for (int page = visible->first; page <= visible->second; ++page) {
        if (pageShown(page))
            continue;
        const bool underWay = std::any_of(m_asked.cbegin(), m_asked.cend(), [&](const std::pair<int, int> &asked) {
            return asked.first == page && asked.second == width;
        });
        if (underWay)
            continue;
        const quint32 id = m_renderer->render(page, QSizeF(width, MNPDFRenderWire::maxPixelSide));
        // When the renderer takes no request, nothing is recorded, so the next pass asks again.
        if (m_renderer->isPending(id))
            m_asked.insert(id, {page, width});
    }
}

void MNPDFInMemoryPreview::pageRendered(quint32 id, const QImage &image)
{
    const auto asked = m_asked.constFind(id);
    // Results for ids no longer tracked (cleared on failure, or dropped as unwanted) are ignored.
    if (asked == m_asked.cend())
        return;
    const auto [page, width] = asked.value();
    m_asked.erase(asked);
    const auto old = m_cache.constFind(page);
    // The replaced image's bytes leave the total before the new ones are added.
    if (old != m_cache.cend())
        m_cachedBytes -= old->image.sizeInBytes();
    m_cache.insert(page, {image, width, ++m_useClock});
    m_cachedBytes += image.sizeInBytes();
    const std::optional<std::pair<int, int>> visible = visiblePages();
    // Without pages in sight, the range -1..-2 is empty, so no page is spared from trimming.
    trimCache(visible ? visible->first : -1, visible ? visible->second : -2);
    viewport()->update();
}

void MNPDFInMemoryPreview::trimCache(int first, int last)
{
    while (m_cachedBytes > cacheBytes) {
        auto oldest = m_cache.end();
        for (auto kept = m_cache.begin(); kept != m_cache.end(); ++kept) {
            if (kept.key() >= first && kept.key() <= last)
                continue;
            // The page used longest ago is the one with the smallest stamp; stamps rise on each
            // insert and each paint.
            if (oldest == m_cache.end() || kept->used < oldest->used)
                oldest = kept;
        }
        if (oldest == m_cache.end())
            return;  // every page kept is in sight
        m_cachedBytes -= oldest->image.sizeInBytes();
        m_cache.erase(oldest);
    }
}

void MNPDFInMemoryPreview::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().brush(QPalette::Dark));
    const std::optional<std::pair<int, int>> visible = visiblePages();
    if (!visible)
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qint64 offset = scrollOffset();
    for (int page = visible->first; page <= visible->second; ++page) {
        // The page's top in the strip minus the scroll offset gives its y in the viewport.
        const QRect rect(QPoint(margin, int(m_tops[size_t(page)] - offset)), pageDisplaySize(page));
        // White first, so a page not yet rendered shows as a blank sheet.
        painter.fillRect(rect, Qt::white);
        const auto kept = m_cache.find(page);
        if (kept != m_cache.end()) {
            kept->used = ++m_useClock;
            painter.drawImage(QRectF(rect), kept->image);
        }
    }
}

void MNPDFInMemoryPreview::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // layoutPages updates the bar only when the width changed, so the bar is updated again for a
    // height change.
    layoutPages();
    updateScrollBar();
    requestVisible();
}

void MNPDFInMemoryPreview::scrollContentsBy(int, int)
{
    viewport()->update();
    // Scrolling can bring new pages into sight.
    requestVisible();
}

void MNPDFInMemoryPreview::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // visiblePages gives nothing while the widget is hidden, so pages are laid out and asked for
    // here once it shows.
    layoutPages();
    requestVisible();
}
