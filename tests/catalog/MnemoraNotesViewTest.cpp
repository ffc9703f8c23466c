// The notes page on real notes databases in the test data folder: search,
// selection across reloads and searches, NULL texts, the reload token.
#include "catalog/MNMemoryNotesModel.h"
#include "catalog/MnemoraNotesView.h"
#include "platform/MNDataPaths.h"
#include "support/MNArchiveFixture.h"
#include "ui/MNLongTextLayout.h"
#include "ui/MNLongTextView.h"
#include "ui/MNTextPieces.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Note = MNArchiveFixture::Note;

class MnemoraNotesViewTest : public ::testing::Test
{
protected:
    // Each test starts and ends with no notes database file.
    void SetUp() override { QFile::remove(MNDataPaths::notesDatabasePath()); }
    void TearDown() override { QFile::remove(MNDataPaths::notesDatabasePath()); }

    static void writeNotes(const QList<Note> &notes)
    {
        // The old file is removed first, so that createNotes always writes a new database with
        // only these notes.
        QFile::remove(MNDataPaths::notesDatabasePath());
        MNArchiveFixture::createNotes(MNDataPaths::notesDatabasePath(), notes);
    }

    static QList<Note> sample()
    {
        // Four notes. The empty search below lists only n1 to n3, so n4, the only note with a
        // fifth value, is never listed.
        return {
            {u"n1"_s, u"Alpha"_s, u"about the garden"_s, u"Tomatoes need sun."_s},
            {u"n2"_s, u"Beta"_s, u""_s, u"Prefers TEA over coffee"_s},
            {u"n3"_s, u"Gamma"_s, u"Work"_s, u"Meets on Mondays"_s},
            {u"n4"_s, u"Delta"_s, u"nothing"_s, u"here"_s, u"chatgpt"_s},
        };
    }
};

QStringList listedIds(MnemoraNotesView &view)
{
    // A row's note id is stored under Qt::UserRole + 2 on its list item.
    auto *list = view.findChild<QListWidget *>(u"mn-notes-list"_s);
    QStringList ids;
    for (int row = 0; row < list->count(); ++row)
        ids.append(list->item(row)->data(Qt::UserRole + 2).toString());
    return ids;
}

QString shownText(QWidget &view, const QString &name)
{
    if (auto *label = view.findChild<QLabel *>(name))
        return label->text();
    auto *text = view.findChild<MNLongTextView *>(name);
    return text ? text->text() : u"<missing>"_s;
}

QString detailTitle(MnemoraNotesView &view)
{
    auto *detail = view.findChild<QStackedWidget *>(u"mn-notes-detail"_s);
    return detail->currentIndex() == 0 ? shownText(view, u"mn-notes-detail-title"_s) : u"<none>"_s;
}

TEST_F(MnemoraNotesViewTest, SearchFiltersTitleDescriptionAndContent)
{
    writeNotes(sample());
    MNMemoryNotesModel model;
    model.reload();
    // The model's filtered notes in their order, reduced to ids for comparison.
    auto ids = [&model] {
        QStringList result;
        for (const MNMemoryNote &note : model.filtered())
            result.append(note.id);
        return result;
    };
    struct Case
    {
        QString search;
        QStringList ids;
    };
    // Worked example for the spaces: " " matches n1, n2 and n3 because each has a space in a
    // field, while "  " matches none because no field holds two spaces in a row.
    const Case cases[] = {
        {u""_s, {u"n1"_s, u"n2"_s, u"n3"_s}},  // reader order by title; other providers never appear
        {u"GARDEN"_s, {u"n1"_s}},                // description, any case
        {u"tea"_s, {u"n2"_s}},                   // content
        {u"amm"_s, {u"n3"_s}},                   // title
        {u"n1"_s, {}},                           // the id is not searched
        {u" "_s, {u"n1"_s, u"n2"_s, u"n3"_s}},   // spaces are searched, not trimmed
        {u"  "_s, {}},
    };
    for (const Case &c : cases) {
        // SCOPED_TRACE labels each failure with the search string of its case.
        SCOPED_TRACE(c.search.toStdString());
        model.setSearch(c.search);
        EXPECT_EQ(ids(), c.ids);
    }
}

TEST_F(MnemoraNotesViewTest, SelectionSurvivesSearchAndReloads)
{
    writeNotes(sample());
    // English texts (false) and reload token 0.
    MnemoraNotesView view(false, 0);
    view.resize(900, 600);
    view.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(shownText(view, u"mn-notes-heading"_s), u"Notes (3)"_s);
    EXPECT_EQ(listedIds(view), (QStringList{u"n1"_s, u"n2"_s, u"n3"_s}));
    EXPECT_EQ(view.model()->selectedID(), u"n1"_s);  // the first note on a fresh page
    EXPECT_EQ(detailTitle(view), u"Alpha"_s);

    auto *list = view.findChild<QListWidget *>(u"mn-notes-list"_s);
    // A click in the centre of row 2 selects n3, the third note by title.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    EXPECT_EQ(view.model()->selectedID(), u"n3"_s);
    EXPECT_EQ(detailTitle(view), u"Gamma"_s);
    EXPECT_EQ(shownText(view, u"mn-notes-detail-content"_s), u"Meets on Mondays"_s);

    // A search that hides the selected note leaves it in the detail column.
    auto *search = view.findChild<QLineEdit *>(u"mn-notes-search"_s);
    // keyClicks types one character at a time, so the filter runs for "t", "te" and "tea".
    // Afterwards only n2 is listed, and no list row is current because n3 is hidden.
    QTest::keyClicks(search, u"tea"_s);
    EXPECT_EQ(listedIds(view), QStringList{u"n2"_s});
    EXPECT_EQ(view.model()->selectedID(), u"n3"_s);
    EXPECT_EQ(detailTitle(view), u"Gamma"_s);
    EXPECT_FALSE(list->currentItem());

    // No match: an empty list without the empty text; the heading counts loaded notes.
    search->setText(u"zzz"_s);
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(view.findChild<QLabel *>(u"mn-notes-empty"_s)->isVisible());
    EXPECT_EQ(shownText(view, u"mn-notes-heading"_s), u"Notes (3)"_s);
    // Clearing the search lists n3 again and makes its row current once more.
    search->clear();
    EXPECT_EQ(list->currentItem()->data(Qt::UserRole + 2).toString(), u"n3"_s);

    // A reload keeps a selection that still exists...
    auto *refresh = view.findChild<QPushButton *>(u"mn-notes-refresh"_s);
    QTest::mouseClick(refresh, Qt::LeftButton);
    EXPECT_EQ(view.model()->selectedID(), u"n3"_s);

    // ...and replaces a deleted one by the first note.
    QList<Note> fewer = sample();
    fewer.removeAt(2);
    fewer.append({u"n0"_s, u"Aardvark"_s, {}, {}});
    writeNotes(fewer);
    QTest::mouseClick(refresh, Qt::LeftButton);
    EXPECT_EQ(view.model()->selectedID(), u"n0"_s);
    EXPECT_EQ(detailTitle(view), u"Aardvark"_s);
    EXPECT_EQ(shownText(view, u"mn-notes-heading"_s), u"Notes (3)"_s);

    // No notes left: nothing selected, the empty text under the list.
    writeNotes({});
    // With no notes the detail stack leaves page 0 and the empty text appears. The error label
    // stays hidden, since an empty store is not an error.
    QTest::mouseClick(refresh, Qt::LeftButton);
    EXPECT_FALSE(view.model()->selectedID());
    EXPECT_EQ(detailTitle(view), u"<none>"_s);
    EXPECT_EQ(shownText(view, u"mn-notes-nothing-selected"_s), u"Select a note"_s);
    EXPECT_TRUE(view.findChild<QLabel *>(u"mn-notes-empty"_s)->isVisible());
    EXPECT_EQ(shownText(view, u"mn-notes-empty"_s), u"No Claude memory notes imported yet."_s);
    EXPECT_FALSE(view.findChild<QLabel *>(u"mn-notes-error"_s)->isVisible());
}

TEST_F(MnemoraNotesViewTest, NullTextsReadAsEmpty)
{
    // A note whose title, description and content are all NULL.
    writeNotes({{u"n1"_s, std::nullopt, std::nullopt, std::nullopt}});
    MnemoraNotesView view(true, 0);
    view.resize(900, 600);
    view.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(view.model()->notes().size(), 1);
    // Each NULL text is read as an empty string.
    EXPECT_EQ(view.model()->notes().first(), (MNMemoryNote{u"n1"_s, u""_s, u""_s, u""_s}));
    EXPECT_EQ(detailTitle(view), u""_s);
    // An empty description hides its view instead of showing a blank block.
    EXPECT_FALSE(view.findChild<MNLongTextView *>(u"mn-notes-detail-description"_s)->isVisible());
    EXPECT_EQ(shownText(view, u"mn-notes-heading"_s), u"Notatki (1)"_s);
    EXPECT_EQ(shownText(view, u"mn-notes-title"_s), u"Wiedza i pamięć AI"_s);
}

TEST_F(MnemoraNotesViewTest, ANewReloadTokenReadsAgain)
{
    MnemoraNotesView view(false, 0);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.model()->notes().isEmpty());

    writeNotes(sample());
    // The view was built with token 0, so the same token reads nothing even though the file
    // changed.
    view.setReloadToken(0);  // no change, no read
    EXPECT_TRUE(view.model()->notes().isEmpty());
    // A different token reads again and selects the first note by title, Alpha.
    view.setReloadToken(1);
    EXPECT_EQ(view.model()->notes().size(), 3);
    EXPECT_EQ(detailTitle(view), u"Alpha"_s);
}

} // namespace

namespace {

TEST_F(MnemoraNotesViewTest, AMegabyteNoteWithAHugeTitleOpensWithBoundedLayout)
{
    QString content;
    // Repeats numbered facts until at least one million characters are reached, with a newline
    // after every seventh fact.
    for (int i = 0; content.size() < 1024 * 1024; ++i)
        content += u"Remembered fact number "_s + QString::number(i) + (i % 7 == 6 ? u"\n"_s : u" "_s);
    const QString title = QString(2 * 1024 * 1024, u'T');
    const QString description = QString(512 * 1024, u'd');
    writeNotes({{u"big"_s, title, description, content}, {u"n2"_s, u"Small"_s, u""_s, u"short"_s}});

    MnemoraNotesView view(false, 0);
    view.resize(1000, 700);
    view.show();
    QCoreApplication::processEvents();
    view.grab();
    QCoreApplication::processEvents();

    // "Small" sorts before the huge title; choosing the huge note draws it.
    ASSERT_EQ(view.model()->selectedID(), u"n2"_s);
    auto *list = view.findChild<QListWidget *>(u"mn-notes-list"_s);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    QCoreApplication::processEvents();
    view.grab();
    ASSERT_EQ(view.model()->selectedID(), u"big"_s);

    qsizetype laidOut = 0;
    for (MNLongTextView *text : view.findChildren<MNLongTextView *>())
        laidOut += text->textLayout().charactersLaidOut();
    // Even with the huge title, description and content on screen, every long text view together
    // stays within twelve size queries' worth of layout.
    EXPECT_LE(laidOut, 12 * (MNLongTextLayout::measureBudget + MNTextPieces::defaultLimit));
    for (QLabel *label : view.findChildren<QLabel *>())
        EXPECT_LE(label->text().size(), MNTextPieces::oneLineCharacters + 1) << label->objectName().toStdString();
    // List tooltips are held to one line's worth, as labels are.
    for (int row = 0; row < list->count(); ++row)
        EXPECT_LE(list->item(row)->toolTip().size(), MNTextPieces::oneLineCharacters + 1);

    // Every character is there to select and copy.
    auto *shown = view.findChild<MNLongTextView *>(u"mn-notes-detail-content"_s);
    ASSERT_TRUE(shown);
    // EXPECT_TRUE on == keeps gtest from printing the megabyte texts if they differ.
    EXPECT_TRUE(shown->text() == content);
    // The content is large enough for its view to scroll instead of growing to its full height.
    EXPECT_TRUE(shown->isScrolling());
    EXPECT_EQ(shownText(view, u"mn-notes-detail-title"_s).size(), title.size());
    shown->selectAll();
    // Selecting all covers every character of the content, including those that were never laid
    // out.
    EXPECT_EQ(shown->selectedText().size(), content.size());
}

} // namespace
