// Draws the conversation workspace (with a variant switched) and the notes page
// (with a search hiding the selected note) in both appearances, checks what the
// grab shows, and saves each as a PNG: to $MNEMORA_UI_GALLERY_DIR when set (for looking at them), else to a
// temporary folder.
#include "catalog/MNLazyCardColumn.h"
#include "catalog/MNRealConversationWorkspace.h"
#include "catalog/MNRealMessageSheet.h"
#include "catalog/MnemoraNotesView.h"
#include "platform/MNDataPaths.h"
#include "support/MNArchiveFixture.h"
#include "ui/MNInnerButtonStyle.h"
#include "ui/MNLongTextView.h"
#include "ui/MNTheme.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Appearance = MNTheme::Appearance;

namespace {

// Each test draws widgets in windows built by host(), reads colours back from grabs, and writes
// PNGs into m_folder.
class MNArchiveScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty or unset variable falls back to the temporary folder, which QTemporaryDir
        // removes when the fixture is destroyed.
        const QByteArray dir = qgetenv("MNEMORA_UI_GALLERY_DIR");
        m_folder = dir.isEmpty() ? m_temp.path() : QString::fromLocal8Bit(dir);
        // Creates the gallery folder when the variable names one that does not exist yet.
        QDir().mkpath(m_folder);
    }
    void TearDown() override
    {
        // Deletes the databases the tests create, so the next test finds none left over.
        QFile::remove(MNDataPaths::archiveDatabasePath());
        QFile::remove(MNDataPaths::notesDatabasePath());
    }

    // The window takes ownership of content through the layout, so dropping the returned pointer
    // deletes both.
    std::unique_ptr<QWidget> host(Appearance appearance, QWidget *content, QSize size)
    {
        auto window = std::make_unique<QWidget>();
        window->setStyle(&m_style);
        MNTheme::setWindowAppearance(window.get(), appearance);
        window->setPalette(MNTheme::palette(appearance));
        // Filled with the palette, so areas the content leaves bare show the appearance's
        // background in the grab.
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        // No margins, so the content covers the whole grab.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        window->resize(size);
        return window;
    }

    void save(QWidget *window, const QString &name)
    {
        const QImage image = window->grab().toImage();
        // The format follows the file suffix, which is .png in every call here.
        ASSERT_TRUE(image.save(m_folder + u'/' + name));
    }

    // Converting to RGB32 gives pixelColor the same format whatever the grab returned.
    static QImage grabbed(QWidget *window) { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    static QRect widgetRect(QWidget *widget, QWidget *window)
    {
        // The widget's origin in window coordinates, which are also grab coordinates.
        return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    }

    static int distance(const QColor &a, const QColor &b)
    {
        // The largest single-channel difference, with alpha ignored: #0A141E against #0C1A1D gives
        // max(2, 6, 1) = 6.
        return qMax(qAbs(a.red() - b.red()), qMax(qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())));
    }

    static ::testing::AssertionResult near(const QColor &actual, const QColor &expected)
    {
        // With the example above, 6 fails this tolerance of 4.
        if (distance(actual, expected) <= 4)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "got " << actual.name().toStdString() << ", expected "
                                             << expected.name().toStdString();
    }

    static int countNear(const QImage &image, const QRect &area, const QColor &colour, int tolerance)
    {
        int count = 0;
        // Clipping lets callers pass rectangles that run past the image, as the area below the
        // last row does.
        const QRect clipped = area.intersected(image.rect());
        for (int y = clipped.top(); y <= clipped.bottom(); ++y)
            for (int x = clipped.left(); x <= clipped.right(); ++x)
                count += distance(image.pixelColor(x, y), colour) <= tolerance;
        return count;
    }

    // The lines of text drawn in `area` over `background`: runs of pixel rows
    // that hold something clearly apart from it.
    static int inkLines(const QImage &image, const QRect &area, const QColor &background)
    {
        int lines = 0;
        bool inLine = false;
        const QRect clipped = area.intersected(image.rect());
        for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
            bool ink = false;
            // Leaves out three columns at each side of the area, and the first pixel past the
            // threshold ends the scan of that row.
            for (int x = clipped.left() + 3; x <= clipped.right() - 3 && !ink; ++x)
                ink = distance(image.pixelColor(x, y), background) > 60;
            // Counts a line at each change from a blank row to an ink row: rows blank, ink, ink,
            // blank, ink give 2.
            lines += ink && !inLine;
            inLine = ink;
        }
        return lines;
    }

    // Set on every host window; as a member it outlives the windows each test builds.
    MNInnerButtonStyle m_style;
    QTemporaryDir m_temp;
    QString m_folder;
};

TEST_F(MNArchiveScreensTest, Workspace)
{
    {
        // The braces end the fixture's life before any workspace opens the archive.
        MNArchiveFixture f(MNDataPaths::archiveDatabasePath());
        f.addConversation(u"c"_s, u"Planning a garden"_s);
        f.addNode(u"c"_s, u"r"_s, std::nullopt, std::nullopt, MNArchiveFixture::bareRecord());
        f.addMessage(u"c"_s, u"u1"_s, u"r"_s, u"user"_s, u"Which vegetables grow well in partial shade?"_s);
        // u1 hangs under the root r. a1 and a2 both answer u1, so that reply has two variants, and
        // only a2 continues to u2 and b1. The path through a2 holds four messages: u1, a2, u2, b1.
        f.addMessage(u"c"_s, u"a1"_s, u"u1"_s, u"assistant"_s, u"Lettuce, spinach and kale do well with four hours of sun."_s);
        f.addMessage(u"c"_s, u"a2"_s, u"u1"_s, u"assistant"_s,
                     u"Leafy greens are the safest choice: lettuce, spinach, chard and kale all tolerate partial "
                     u"shade, and many herbs such as parsley, mint and chives are happy there too. Root crops "
                     u"like beets and radishes manage with a little less sun but grow more slowly."_s);
        f.addMessage(u"c"_s, u"u2"_s, u"a2"_s, u"user"_s, u"And tomatoes?"_s);
        f.addMessage(u"c"_s, u"b1"_s, u"u2"_s, u"assistant"_s, u"Tomatoes need at least six to eight hours of direct sun."_s);
    }
    for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
        // A fresh workspace per appearance; host() hands it to the window, which deletes it at the
        // end of the iteration.
        auto *workspace = new MNRealConversationWorkspace(MNRealEntry{u"c"_s, u"Planning a garden"_s}, false, std::nullopt);
        auto window = host(appearance, workspace, {760, 620});
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto *column = workspace->findChild<MNLazyCardColumn *>();
        ASSERT_TRUE(column);
        auto *next = column->cardAt(1)->findChild<QToolButton *>(u"mn-variant-next"_s);
        ASSERT_TRUE(next);
        QTest::mouseClick(next, Qt::LeftButton);
        // Several rounds of events let work queued by the click run before the count is read.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // Four built cards matches the four messages on the path through a2.
        ASSERT_EQ(column->builtCount(), 4);
        save(window.get(), appearance == Appearance::dark ? u"workspace-dark.png"_s : u"workspace-light.png"_s);
    }
}

// What the notes page draws, read back from the grab: the rows the search leaves
// with their badges, the selected-row surface only on the selected note's row,
// and the detail column drawing the selected note's text line by line, also
// when the search hides that note from the list.
TEST_F(MNArchiveScreensTest, Notes)
{
    // n2 has an empty description and n3 one long enough to wrap. Only n2's content contains
    // "green", which the search below depends on.
    MNArchiveFixture::createNotes(MNDataPaths::notesDatabasePath(),
        {{u"n1"_s, u"Garden plans"_s, u"Vegetables for the shaded bed"_s, u"Lettuce, spinach and kale.\nParsley and mint by the fence."_s},
         {u"n2"_s, u"Tea preferences"_s, u""_s, u"Prefers green tea in the afternoon."_s},
         {u"n3"_s, u"Work schedule"_s,
          u"Team meetings and the weekly review, which moves to Thursday whenever Monday is a holiday"_s,
          u"Meets on Mondays at 10."_s}});
    // A row counts as badged when more than 10 of its pixels lie within 40 of this colour.
    const QColor badge(0xFF, 0x95, 0x00);
    for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        auto *notes = new MnemoraNotesView(false, 0);
        auto window = host(appearance, notes, {940, 560});
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto *list = notes->findChild<QListWidget *>(u"mn-notes-list"_s);
        auto *content = notes->findChild<MNLongTextView *>(u"mn-notes-detail-content"_s);
        auto *title = notes->findChild<MNLongTextView *>(u"mn-notes-detail-title"_s);
        auto *description = notes->findChild<MNLongTextView *>(u"mn-notes-detail-description"_s);
        ASSERT_TRUE(list && content && title && description);
        const QColor canvas = MNTheme::canvas(appearance);
        const QColor selected = MNTheme::selected(appearance);
        // visualItemRect is in viewport coordinates, so it is mapped from the viewport into the
        // window.
        const auto rowRect = [&](int row) {
            const QRect inViewport = list->visualItemRect(list->item(row));
            return QRect(list->viewport()->mapTo(window.get(), inViewport.topLeft()), inViewport.size());
        };
        // The surface of a row is sampled just inside its rounded fill, beside the texts.
        const auto rowSurface = [&](const QImage &image, int row) {
            const QRect r = rowRect(row);
            return image.pixelColor(r.left() + 5, r.center().y());
        };

        // All three notes, the first one selected and shown.
        QCoreApplication::processEvents();
        QImage image = grabbed(window.get());
        ASSERT_EQ(list->count(), 3);
        EXPECT_TRUE(near(rowSurface(image, 0), selected));
        EXPECT_TRUE(near(rowSurface(image, 1), canvas));
        EXPECT_TRUE(near(rowSurface(image, 2), canvas));
        for (int row = 0; row < 3; ++row)
            EXPECT_GT(countNear(image, rowRect(row), badge, 40), 10) << "badge of row " << row;
        // A description takes its lines in the row (two for the long one), none when empty.
        EXPECT_EQ(inkLines(image, rowRect(0), rowSurface(image, 0)), 3);
        EXPECT_EQ(inkLines(image, rowRect(1), canvas), 2);
        // Each row has two lines plus its description's, giving 2 + 1, 2 + 0 and 2 + 2. Row 0 is
        // read against its own selected surface because its background is not canvas.
        EXPECT_EQ(inkLines(image, rowRect(2), canvas), 4);
        EXPECT_EQ(title->text().toStdString(), "Garden plans");
        EXPECT_EQ(inkLines(image, widgetRect(title, window.get()), canvas), 1);
        EXPECT_EQ(inkLines(image, widgetRect(description, window.get()), canvas), 1);
        // Two lines because the content holds one newline.
        EXPECT_EQ(inkLines(image, widgetRect(content, window.get()), canvas), 2);

        // A search that hides the selected note: one row, none marked, the detail unchanged.
        auto *search = notes->findChild<QLineEdit *>(u"mn-notes-search"_s);
        search->setFocus();
        // Matches only n2, so the selected n1 leaves the list.
        QTest::keyClicks(search, u"green"_s);
        QCoreApplication::processEvents();
        image = grabbed(window.get());
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text().toStdString(), "Tea preferences");
        EXPECT_TRUE(near(rowSurface(image, 0), canvas)) << "the hidden note's selection is not moved to a row";
        // adjusted moves the top down by one row height and the bottom down 200 pixels, covering
        // the space under the remaining row.
        EXPECT_EQ(countNear(image, rowRect(0).adjusted(0, rowRect(0).height(), 0, 200), badge, 40), 0)
            << "nothing drawn below the one row";
        // The heading keeps the total count of 3 rather than the filtered 1.
        EXPECT_EQ(notes->findChild<QLabel *>(u"mn-notes-heading"_s)->text().toStdString(), "Notes (3)");
        EXPECT_EQ(title->text().toStdString(), "Garden plans");
        // The detail still shows n1 even though it is no longer listed.
        EXPECT_EQ(content->text().toStdString(), "Lettuce, spinach and kale.\nParsley and mint by the fence.");
        EXPECT_EQ(inkLines(image, widgetRect(content, window.get()), canvas), 2);
        save(window.get(), appearance == Appearance::dark ? u"notes-dark.png"_s : u"notes-light.png"_s);
    }
}

} // namespace
