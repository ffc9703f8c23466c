// Long texts: the piece splitter, the per-width layout and the view. The work is
// bounded by counting characters handed to the line breaker, never by a clock.
#include "ui/MNLongTextView.h"

#include "platform/MNPlatformServices.h"
#include "ui/MNLongTextLayout.h"
#include "ui/MNTextPieces.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QtMath>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Words and line feeds, like a pasted log: about `size` characters.
QString logText(qsizetype size)
{
    static const QString words[] = {u"error"_s, u"at"_s, u"line"_s, u"0x7f3a"_s, u"zażółć"_s, u"value="_s};
    QString text;
    text.reserve(size + 16);
    for (qsizetype i = 0; text.size() < size; ++i) {
        text += words[i % 6];
        text += (i % 23 == 22) ? u'\n' : u' ';
    }
    return text;
}

// One line without a single space or line feed.
QString oneWord(qsizetype size)
{
    return QString(size, u'x');
}

class FakePasteboard : public MNPasteboard
{
public:
    void setText(const QString &text) override { m_text = text; }
    QString text() const override { return m_text; }

private:
    QString m_text;
};

// ---- Pieces.

void expectCovers(const QString &text, const QList<MNTextPieces::Piece> &pieces, qsizetype limit)
{
    qsizetype next = 0;
    for (const MNTextPieces::Piece &piece : pieces) {
        EXPECT_EQ(piece.start, next);
        EXPECT_GT(piece.length, 0);
        EXPECT_LE(piece.length, limit);
        EXPECT_LE(piece.shownLength, piece.length);
        // No cut between the halves of a pair, nor before a combining mark.
        if (piece.start > 0) {
            EXPECT_FALSE(text.at(piece.start).isLowSurrogate()) << piece.start;
            EXPECT_NE(text.at(piece.start).category(), QChar::Mark_NonSpacing) << piece.start;
        }
        next = piece.start + piece.length;
    }
    EXPECT_EQ(next, text.size());
}

TEST(MNTextPieces, SplitsAtLinesThenSpacesThenCharacterBoundaries)
{
    struct Case
    {
        const char *name;
        QString text;
        QList<qsizetype> lengths;  // expected piece lengths, limit 16
    };
    const QString pair = u"\U0001F600"_s;  // two UTF-16 units
    const QString accented = u"e\u0301"_s;  // e and a combining acute
    const Case cases[] = {
        {"empty", u""_s, {}},
        {"short", u"one line"_s, {8}},
        {"lines grouped while they fit", u"aaaa\nbbbb\ncccccccc\n"_s, {10, 9}},
        {"long line cut after a space", u"aaaa bbbb cccc dddd eeee"_s, {15, 9}},
        {"no space: cut at the limit", oneWord(40), {16, 16, 8}},
        {"pair kept whole", QString(15, u'x') + pair + u"yy"_s, {15, 4}},
        {"combining mark kept with its letter", QString(15, u'x') + accented + u"yy"_s, {15, 4}},
    };
    for (const Case &c : cases) {
        const QList<MNTextPieces::Piece> pieces = MNTextPieces::split(c.text, 16);
        QList<qsizetype> lengths;
        for (const MNTextPieces::Piece &piece : pieces)
            lengths.append(piece.length);
        EXPECT_EQ(lengths, c.lengths) << c.name;
        expectCovers(c.text, pieces, 16);
    }

    const QList<MNTextPieces::Piece> lines = MNTextPieces::split(u"aaaa\nbbbb\ncccccccc\n"_s, 16);
    EXPECT_EQ(lines.at(0).shownLength, 9) << "a closing line feed is not laid out";
    EXPECT_EQ(lines.at(0).hardLines, 2);
    EXPECT_EQ(lines.at(1).shownLength, 8);

    const QString log = logText(300000);
    expectCovers(log, MNTextPieces::split(log), MNTextPieces::defaultLimit);
}

TEST(MNTextPieces, PrefixCutsAtACharacterBoundaryAndMarksTheCut)
{
    EXPECT_EQ(MNTextPieces::prefix(u"short"_s, 10), u"short"_s);
    EXPECT_EQ(MNTextPieces::prefix(u"abcdefghij"_s, 4), u"abcd…"_s);
    EXPECT_EQ(MNTextPieces::prefix(u"abc\U0001F600def"_s, 4), u"abc…"_s);
    EXPECT_EQ(MNTextPieces::prefix(oneWord(2000000), MNTextPieces::oneLineCharacters).size(),
              MNTextPieces::oneLineCharacters + 1);
}

// ---- Layout.

TEST(MNLongTextLayout, SizeQueriesAndDrawingLayOutBoundedPieces)
{
    const QString text = logText(5 * 1024 * 1024);
    MNLongTextLayout layout(text, QFont());
    const qsizetype perQuery = MNLongTextLayout::measureBudget + MNTextPieces::defaultLimit;

    qsizetype before = layout.charactersLaidOut();
    for (int width : {800, 640, 320, 800, 801, 1200}) {
        const int height = layout.height(width);
        EXPECT_GT(height, 1000);
        EXPECT_LE(layout.charactersLaidOut() - before, perQuery) << width;
        before = layout.charactersLaidOut();
    }
    // A width asked again lays out nothing.
    for (int i = 0; i < 5; ++i)
        layout.height(800);
    EXPECT_EQ(layout.charactersLaidOut(), before);

    // Drawing a band in the middle lays out only the pieces in it.
    const int middle = layout.height(800) / 2;
    const QList<MNLongTextLayout::Placed> band = layout.piecesIn(800, middle, middle + 900);
    ASSERT_FALSE(band.isEmpty());
    EXPECT_LE(band.size(), 4);
    EXPECT_LE(layout.charactersLaidOut() - before, 4 * MNTextPieces::defaultLimit);
    EXPECT_LE(band.first().top, middle);
    EXPECT_GE(band.last().top + 1, middle);
}

TEST(MNLongTextLayout, AShortTextIsExactFromTheFirstQuery)
{
    const QString text = u"A first paragraph that wraps over a few lines at a narrow width.\nSecond."_s;
    MNLongTextLayout layout(text, QFont());
    QTextLayout whole(QString(text).replace(u'\n', QChar::LineSeparator), QFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    whole.setTextOption(option);
    qreal y = 0;
    whole.beginLayout();
    for (QTextLine line = whole.createLine(); line.isValid(); line = whole.createLine()) {
        line.setLineWidth(120);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    whole.endLayout();
    EXPECT_EQ(layout.height(120), qCeil(y));
    EXPECT_GE(whole.lineCount(), 3);
    // Every offset maps back to itself through its position.
    EXPECT_EQ(layout.offsetAt(120, QPointF(0, 0)), 0);
    EXPECT_EQ(layout.offsetAt(120, QPointF(10000, 10000)), text.size());
}

// ---- View.

class MNLongTextViewTest : public ::testing::Test
{
protected:
    void SetUp() override { MNPlatformServices::setPasteboardForTests(&m_pasteboard); }
    void TearDown() override { MNPlatformServices::setPasteboardForTests(nullptr); }

    FakePasteboard m_pasteboard;
};

TEST_F(MNLongTextViewTest, FiveMegabytesOpenScrollAndCopyWithBoundedWork)
{
    const QString text = logText(5 * 1024 * 1024);
    QWidget window;
    window.resize(900, 700);
    auto *view = new MNLongTextView(&window);
    view->setText(text);
    const qsizetype perQuery = MNLongTextLayout::measureBudget + MNTextPieces::defaultLimit;

    qsizetype before = view->textLayout().charactersLaidOut();
    for (int width = 300; width <= 900; width += 50) {
        EXPECT_EQ(view->heightForWidth(width), MNLongTextView::defaultScrollingHeight) << "scrolls inside";
        EXPECT_LE(view->textLayout().charactersLaidOut() - before, perQuery) << width;
        before = view->textLayout().charactersLaidOut();
    }
    view->setGeometry(0, 0, 880, view->heightForWidth(880));
    window.show();
    QCoreApplication::processEvents();
    before = view->textLayout().charactersLaidOut();
    window.grab();
    EXPECT_LE(view->textLayout().charactersLaidOut() - before, perQuery) << "one paint";
    ASSERT_TRUE(view->isScrolling());
    ASSERT_TRUE(view->scrollBar()->isVisible());

    // The far end is reachable: scrolled there, it is drawn and a click lands on it.
    view->scrollBar()->setValue(view->scrollBar()->maximum());
    before = view->textLayout().charactersLaidOut();
    window.grab();
    QCoreApplication::processEvents();
    view->scrollBar()->setValue(view->scrollBar()->maximum());
    window.grab();
    // Two paints and the size queries after them: a few pieces, never the 5 MB.
    EXPECT_LE(view->textLayout().charactersLaidOut() - before, 5 * perQuery);

    // Click at the top of the end, shift-click below the last line: the tail is selected.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(view->width() - 30, view->height() - 2));
    ASSERT_TRUE(view->hasSelection());
    // The end of the text (a closing line feed is not drawn, so not reached by a click).
    EXPECT_TRUE(text.endsWith(view->selectedText()) || text.chopped(1).endsWith(view->selectedText()));
    EXPECT_LT(view->selectedText().size(), 100000);

    // Every character: select all and copy, by keys.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(m_pasteboard.text().size(), text.size());
    EXPECT_TRUE(m_pasteboard.text() == text);
}

TEST_F(MNLongTextViewTest, DragSelectsAcrossPiecesAndDoubleClickSelectsAWord)
{
    // Three pieces of wrapped lines, short enough to be measured by the first query.
    QString text;
    for (int i = 0; text.size() < 3 * MNTextPieces::defaultLimit - 200; ++i)
        text += u"line "_s + QString::number(i) + u" and some words that wrap at the view's width\n"_s;
    MNLongTextView view;
    view.setInlineLimit(1000000);
    view.setText(text);
    view.resize(400, view.heightForWidth(400));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_FALSE(view.isScrolling());
    ASSERT_EQ(view.textLayout().pieces().size(), 3);

    // From the start of the first line to below the third piece's start.
    const int y = const_cast<MNLongTextLayout &>(view.textLayout()).pieceTop(400, 2) + 5;
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(0, 2));
    QTest::mouseMove(&view, QPoint(300, y));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(300, y));
    const QString selected = view.selectedText();
    EXPECT_TRUE(text.startsWith(selected));
    EXPECT_GT(selected.size(), 2 * MNTextPieces::defaultLimit - 200);
    EXPECT_TRUE(selected.contains(u'\n')) << "line feeds copy as line feeds";

    // Delivered directly: QTest's own double click leaves its pressed-button
    // state behind for the tests that follow.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(4, 2));
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(4, 2), view.mapToGlobal(QPointF(4, 2)),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &doubleClick);
    EXPECT_EQ(view.selectedText(), u"line"_s);
}

// Lines that each wrap once at the view's width, so every estimate falls short
// of the laid-out height. Scrolled to the end once, as one drag of the bar to
// its bottom does, the view settles on the last line by itself; the keys reach
// both ends and select to the end.
TEST_F(MNLongTextViewTest, OneDragAndTheKeysReachTheEndWhateverTheEstimate)
{
    QString text;
    for (int i = 0; text.size() < 2 * 1024 * 1024; ++i)
        text += u"entry %1 with words enough to wrap once at this width, then some\n"_s.arg(i);
    MNLongTextView view;
    view.setText(text);
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.isScrolling());
    QScrollBar *bar = view.scrollBar();
    const auto settle = [&view] {
        for (int i = 0; i < 8; ++i) {
            view.grab();
            QCoreApplication::processEvents();
        }
    };
    const auto selectsToTheEnd = [&] {
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseClick(&view, Qt::LeftButton, Qt::ShiftModifier, QPoint(view.width() - 30, view.height() - 2));
        const QString selected = view.selectedText();
        return !selected.isEmpty() && selected.size() < 100000
            && (text.endsWith(selected) || text.chopped(1).endsWith(selected));
    };

    bar->setValue(bar->maximum());
    settle();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(selectsToTheEnd()) << view.selectedText().right(80).toStdString();

    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(&view, Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), bar->pageStep());
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(selectsToTheEnd());

    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    settle();
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(view.selectedText() == text) << "from the first character to the last";
}

TEST_F(MNLongTextViewTest, MaximumLinesKeepsALongTitleShortAndAShortOneWhole)
{
    MNLongTextView title;
    title.setMaximumLines(4);
    const int lineHeight = qCeil(QFontMetricsF(title.font()).height());
    title.setText(u"Short title"_s);
    EXPECT_EQ(title.heightForWidth(300), lineHeight);
    title.setText(oneWord(2 * 1024 * 1024));
    EXPECT_EQ(title.heightForWidth(300), 4 * lineHeight);
    title.resize(300, 4 * lineHeight);
    EXPECT_TRUE(title.isScrolling());
    EXPECT_EQ(title.text().size(), 2 * 1024 * 1024);
}

} // namespace
