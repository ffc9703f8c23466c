// The conversation workspace and its message sheet on real archive files in the
// test data folder: the branch along the variant choices, the tabs, Retry, the
// empty conversation and the lazily built card column.
#include "attachments/MNRealAttachmentsView.h"
#include "catalog/MNLazyCardColumn.h"
#include "catalog/MNRealConversationWorkspace.h"
#include "catalog/MNRealMessageCard.h"
#include "catalog/MNRealMessageSheet.h"
#include "catalog/MNRealMessageSheetModel.h"
#include "core/MNSqliteConnection.h"
#include "platform/MNDataPaths.h"
#include "support/MNArchiveFixture.h"
#include "ui/MNLongTextLayout.h"
#include "ui/MNLongTextView.h"
#include "ui/MNTextPieces.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Runs three rounds. Each round first deletes the objects queued with deleteLater and then handles
// posted events. Handling events can post more events and more deletions, so a single round could
// leave replaced widgets or queued card building unfinished when the assertions run.
void drain()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Each test starts and ends with no archive file at the data path. A test therefore reads only the
// rows it wrote itself, and RetryAfterAnUnreadableArchive can begin with no archive at all.
class MNRealMessageSheetTest : public ::testing::Test
{
protected:
    void SetUp() override { removeArchive(); }
    void TearDown() override { removeArchive(); }

    static void removeArchive() { QFile::remove(MNDataPaths::archiveDatabasePath()); }

    // r (bare root) → u1 → a1 | a2 | a3; a2 → u2 → b1 | b2; a1 → u3.
    static void buildBranches()
    {
        // Nine nodes in one conversation: the bare root, three user messages and five assistant
        // replies. This count is the 9 the message count label reports.
        MNArchiveFixture f(MNDataPaths::archiveDatabasePath());
        f.addConversation(u"c"_s, u"Branches"_s);
        // A node with no parent, no role and a bare record; the sheet draws no card for it, so the
        // branch starts at u1.
        f.addNode(u"c"_s, u"r"_s, std::nullopt, std::nullopt, MNArchiveFixture::bareRecord());
        f.addMessage(u"c"_s, u"u1"_s, u"r"_s, u"user"_s, u"question"_s);
        f.addMessage(u"c"_s, u"a1"_s, u"u1"_s, u"assistant"_s, u"answer one"_s);
        f.addMessage(u"c"_s, u"a2"_s, u"u1"_s, u"assistant"_s, u"answer two"_s);
        f.addMessage(u"c"_s, u"a3"_s, u"u1"_s, u"assistant"_s, u"answer three"_s);
        f.addMessage(u"c"_s, u"u2"_s, u"a2"_s, u"user"_s, u"follow-up"_s);
        f.addMessage(u"c"_s, u"b1"_s, u"u2"_s, u"assistant"_s, u"second answer one"_s);
        f.addMessage(u"c"_s, u"b2"_s, u"u2"_s, u"assistant"_s, u"second answer two"_s);
        // u3 hangs under a1 with the role "User", capitalised, and an empty text. Following first
        // children therefore gives u1, a1, u3. RolesAndEmptyTexts checks that the role is shown as
        // written and that no text view is made.
        f.addMessage(u"c"_s, u"u3"_s, u"a1"_s, u"User"_s, u""_s);
    }

    // Gives the card column a real width and height, and drains so that the read and the first
    // built cards are in place before the caller asserts. isPL true gives the Polish texts that
    // the role test expects. The title is fixed to "Branches" whatever the id.
    std::unique_ptr<MNRealMessageSheet> showSheet(const QString &id, bool isPL = false)
    {
        auto sheet = std::make_unique<MNRealMessageSheet>(MNRealEntry{id, u"Branches"_s}, isPL);
        sheet->resize(700, 900);
        sheet->show();
        drain();
        return sheet;
    }
};

MNLazyCardColumn *columnOf(QWidget *sheet)
{
    // Finds the lazy column by its object name among all descendants of the sheet.
    return sheet->findChild<MNLazyCardColumn *>(u"mn-message-list"_s);
}

QList<MNRealMessageCard *> cardsOf(QWidget *sheet)
{
    QList<MNRealMessageCard *> cards;
    MNLazyCardColumn *column = columnOf(sheet);
    // Only the cards built so far, in column order. A node that the lazy column has not built yet
    // is absent from cardsOf, shownIds and cardFor.
    for (qsizetype i = 0; i < column->builtCount(); ++i)
        cards.append(qobject_cast<MNRealMessageCard *>(column->cardAt(i)));
    return cards;
}

// The node ids of the built cards from top to bottom, which is the branch as shown.
QStringList shownIds(QWidget *sheet)
{
    QStringList ids;
    for (MNRealMessageCard *card : cardsOf(sheet))
        ids.append(card->nodeId());
    return ids;
}

MNRealMessageCard *cardFor(QWidget *sheet, const QString &id)
{
    // A linear search over the built cards. It returns null when the node is off the branch or not
    // yet built.
    for (MNRealMessageCard *card : cardsOf(sheet)) {
        if (card->nodeId() == id)
            return card;
    }
    return nullptr;
}

QString variantOf(QWidget *sheet, const QString &id)
{
    // Three outcomes: "<no card>" when the node is not shown, an empty string when the card has no
    // variant label (an only child), and otherwise the label text such as "Variant 1/3".
    MNRealMessageCard *card = cardFor(sheet, id);
    if (!card)
        return u"<no card>"_s;
    auto *label = card->findChild<QLabel *>(u"mn-variant-label"_s);
    return label ? label->text() : QString();
}

void click(QWidget *sheet, const QString &id, const QString &button)
{
    // ASSERT_TRUE inside a void helper returns from this helper only. The test goes on after
    // recording the failure, and the later checks then report what they see.
    MNRealMessageCard *card = cardFor(sheet, id);
    ASSERT_TRUE(card) << id.toStdString();
    auto *chevron = card->findChild<QToolButton *>(button);
    ASSERT_TRUE(chevron);
    QTest::mouseClick(chevron, Qt::LeftButton);
    // The click replaces part of the branch; draining lets the old cards be deleted and the new
    // ones be built.
    drain();
}

QString textOf(QWidget *parent, const QString &name)
{
    // The same object name can belong to a QLabel or to an MNLongTextView depending on the widget.
    // The label is tried first, and "<missing>" tells an absent widget apart from an empty text.
    if (auto *label = parent->findChild<QLabel *>(name))
        return label->text();
    auto *text = parent->findChild<MNLongTextView *>(name);
    return text ? text->text() : u"<missing>"_s;
}

TEST_F(MNRealMessageSheetTest, SwitchingAVariantMovesOnlyThatPartOfTheBranch)
{
    buildBranches();
    auto sheet = showSheet(u"c"_s);

    // The bare root draws no card; the first children are followed.
    EXPECT_EQ(shownIds(sheet.get()), (QStringList{u"u1"_s, u"a1"_s, u"u3"_s}));
    EXPECT_EQ(textOf(sheet.get(), u"mn-message-count"_s),
              u"Export nodes: 9. One conversation branch is shown."_s);
    EXPECT_EQ(variantOf(sheet.get(), u"a1"_s), u"Variant 1/3"_s);
    EXPECT_EQ(variantOf(sheet.get(), u"u1"_s), QString());  // an only child has no switcher

    // Next on a1 (1/3) selects a2. Below a2 the first child u2 and then its first child b1 follow,
    // so the branch grows to four cards.
    click(sheet.get(), u"a1"_s, u"mn-variant-next"_s);
    EXPECT_EQ(shownIds(sheet.get()), (QStringList{u"u1"_s, u"a2"_s, u"u2"_s, u"b1"_s}));
    EXPECT_EQ(variantOf(sheet.get(), u"a2"_s), u"Variant 2/3"_s);

    click(sheet.get(), u"b1"_s, u"mn-variant-previous"_s);  // wraps to the last
    EXPECT_EQ(shownIds(sheet.get()), (QStringList{u"u1"_s, u"a2"_s, u"u2"_s, u"b2"_s}));
    EXPECT_EQ(variantOf(sheet.get(), u"b2"_s), u"Variant 2/2"_s);

    // Next on a2 (2/3) selects a3, which has no children, so the branch ends there.
    click(sheet.get(), u"a2"_s, u"mn-variant-next"_s);
    EXPECT_EQ(shownIds(sheet.get()), (QStringList{u"u1"_s, u"a3"_s}));
    click(sheet.get(), u"a3"_s, u"mn-variant-next"_s);  // 3/3 → 1/3
    EXPECT_EQ(variantOf(sheet.get(), u"a1"_s), u"Variant 1/3"_s);
    click(sheet.get(), u"a1"_s, u"mn-variant-previous"_s);  // 1/3 → 3/3
    EXPECT_EQ(variantOf(sheet.get(), u"a3"_s), u"Variant 3/3"_s);
    // Previous on a3 (3/3) gives 2/3, back on a2.
    click(sheet.get(), u"a3"_s, u"mn-variant-previous"_s);

    // Back on a2, the choice made below it still holds.
    EXPECT_EQ(shownIds(sheet.get()), (QStringList{u"u1"_s, u"a2"_s, u"u2"_s, u"b2"_s}));
    // Switching changes only what is shown; the model still holds all nine nodes, the bare root
    // included.
    EXPECT_EQ(sheet->model()->nodes().size(), 9);
}

TEST_F(MNRealMessageSheetTest, RolesAndEmptyTexts)
{
    buildBranches();
    // Polish texts: the known roles "user" and "assistant" are translated, and the variant label
    // reads "Wariant".
    auto sheet = showSheet(u"c"_s, true);
    EXPECT_EQ(textOf(cardFor(sheet.get(), u"u1"_s), u"mn-message-role"_s), u"Użytkownik"_s);
    EXPECT_EQ(textOf(cardFor(sheet.get(), u"a1"_s), u"mn-message-role"_s), u"Asystent"_s);
    EXPECT_EQ(variantOf(sheet.get(), u"a1"_s), u"Wariant 1/3"_s);
    EXPECT_EQ(textOf(cardFor(sheet.get(), u"a1"_s), u"mn-message-text"_s), u"answer one"_s);
    // Roles are compared exactly; an empty text leaves a card with its role only.
    MNRealMessageCard *empty = cardFor(sheet.get(), u"u3"_s);
    ASSERT_TRUE(empty);
    EXPECT_EQ(textOf(empty, u"mn-message-role"_s), u"User"_s);
    // With an empty text the card makes no text view at all, so findChild returns null.
    EXPECT_FALSE(empty->findChild<MNLongTextView *>(u"mn-message-text"_s));
    EXPECT_EQ(textOf(sheet.get(), u"mn-message-count"_s),
              u"Węzły w eksporcie: 9. Widoczna jest jedna gałąź rozmowy."_s);

    auto *text = cardFor(sheet.get(), u"a1"_s)->findChild<MNLongTextView *>(u"mn-message-text"_s);
    ASSERT_TRUE(text);
    // The long text view supports selection over its whole text, not just over what is drawn.
    text->selectAll();
    EXPECT_EQ(text->selectedText(), u"answer one"_s);
}

TEST_F(MNRealMessageSheetTest, RootsSharingAMissingParentSwitchTheRoot)
{
    {
        MNArchiveFixture f(MNDataPaths::archiveDatabasePath());
        f.addConversation(u"c"_s, u"Roots"_s);
        // e1 and e2 both name "gone" as parent, and no such node exists. They become two roots
        // under one switcher, the first being shown by default.
        f.addMessage(u"c"_s, u"e1"_s, u"gone"_s, u"user"_s, u"first root"_s);
        f.addMessage(u"c"_s, u"e2"_s, u"gone"_s, u"user"_s, u"second root"_s);
        f.addMessage(u"c"_s, u"e2a"_s, u"e2"_s, u"assistant"_s, u"below the second"_s);
    }
    auto sheet = showSheet(u"c"_s);
    // e1 has no children, so it is the whole branch.
    EXPECT_EQ(shownIds(sheet.get()), QStringList{u"e1"_s});
    EXPECT_EQ(variantOf(sheet.get(), u"e1"_s), u"Variant 1/2"_s);
    // Next on the root switches to e2, and e2a follows it as its first child.
    click(sheet.get(), u"e1"_s, u"mn-variant-next"_s);
    EXPECT_EQ(shownIds(sheet.get()), (QStringList{u"e2"_s, u"e2a"_s}));
    EXPECT_EQ(variantOf(sheet.get(), u"e2"_s), u"Variant 2/2"_s);
}

TEST_F(MNRealMessageSheetTest, RetryAfterAnUnreadableArchive)
{
    // No archive at all: the same failure as a damaged one.
    auto sheet = showSheet(u"c"_s);
    // With no archive file the read fails just as with a damaged one: the failure block is
    // visible, model()->failure() is set and the column is hidden.
    auto *failure = sheet->findChild<QWidget *>(u"mn-message-failure"_s);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isVisible());
    EXPECT_TRUE(sheet->model()->failure());
    EXPECT_FALSE(columnOf(sheet.get())->isVisible());
    EXPECT_EQ(textOf(sheet.get(), u"mn-message-failure-text"_s),
              u"This conversation could not be read from the local database. Other conversations were not "
              u"changed."_s);

    // A read started is not started again by showing the sheet again.
    buildBranches();
    // The archive exists now, but hiding and showing the sheet does not read again. Only Retry
    // starts a new read, as the next block shows.
    sheet->hide();
    sheet->show();
    drain();
    EXPECT_TRUE(failure->isVisible());

    // A malformed row fails the whole read again.
    {
        // b2 lies off the default branch u1, a1, u3. Its raw_json becomes '[1]', a JSON array
        // rather than an object, and the read still fails, so the whole conversation is checked
        // and not only the shown cards.
        MNSqliteConnection db = MNSqliteConnection::open(MNDataPaths::archiveDatabasePath().toUtf8(),
                                                         SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(db.isValid());
        ASSERT_EQ(sqlite3_exec(db.handle(), "UPDATE nodes SET raw_json = '[1]' WHERE id = 'b2'", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
    }
    auto *retry = sheet->findChild<QPushButton *>(u"mn-message-retry"_s);
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->text(), u"Retry reading"_s);
    // Retry reads the archive again, and the '[1]' row keeps the failure block up.
    QTest::mouseClick(retry, Qt::LeftButton);
    drain();
    EXPECT_TRUE(failure->isVisible());

    {
        MNSqliteConnection db = MNSqliteConnection::open(MNDataPaths::archiveDatabasePath().toUtf8(),
                                                         SQLITE_OPEN_READWRITE);
        // An empty object '{}' for b2 is accepted; only the malformed row stood in the way.
        ASSERT_EQ(sqlite3_exec(db.handle(), "UPDATE nodes SET raw_json = '{}' WHERE id = 'b2'", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
    }
    // The second Retry succeeds. The failure is cleared, the column is shown and no choices carry
    // over, so the default branch appears.
    QTest::mouseClick(retry, Qt::LeftButton);
    drain();
    EXPECT_FALSE(failure->isVisible());
    EXPECT_FALSE(sheet->model()->failure());
    EXPECT_TRUE(columnOf(sheet.get())->isVisible());
    EXPECT_EQ(shownIds(sheet.get()), (QStringList{u"u1"_s, u"a1"_s, u"u3"_s}));
}

TEST_F(MNRealMessageSheetTest, ConversationWithoutNodes)
{
    buildBranches();
    // An existing archive with no nodes for this id is an empty conversation and not a failure.
    // The empty label shows, and the failure block and the count label stay hidden.
    auto sheet = showSheet(u"no such conversation"_s);
    auto *empty = sheet->findChild<QLabel *>(u"mn-message-empty"_s);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(),
              u"No content for this conversation in the current export. The catalogue entry is preserved."_s);
    EXPECT_FALSE(sheet->findChild<QWidget *>(u"mn-message-failure"_s)->isVisible());
    EXPECT_FALSE(sheet->findChild<QLabel *>(u"mn-message-count"_s)->isVisible());
}

TEST_F(MNRealMessageSheetTest, ChangingTabResetsTheChoices)
{
    buildBranches();
    MNRealConversationWorkspace workspace(MNRealEntry{u"c"_s, u"Branches"_s}, false, std::nullopt);
    workspace.resize(800, 900);
    workspace.show();
    drain();
    // The workspace opens on tab 0, the conversation sheet.
    ASSERT_EQ(workspace.selectedTab(), 0);
    MNRealMessageSheet *sheet = workspace.messageSheet();
    ASSERT_TRUE(sheet);
    // A choice is made here so that the tab round trip can show it is dropped.
    click(sheet, u"a1"_s, u"mn-variant-next"_s);
    ASSERT_EQ(shownIds(sheet), (QStringList{u"u1"_s, u"a2"_s, u"u2"_s, u"b1"_s}));

    auto *tabs = workspace.findChild<QWidget *>(u"mn-workspace-tabs"_s);
    ASSERT_TRUE(tabs);
    // The tab control holds exactly two buttons, conversation first, and they are found as
    // QAbstractButton children.
    QList<QAbstractButton *> segments = tabs->findChildren<QAbstractButton *>();
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments.at(0)->text(), u"Conversation"_s);
    EXPECT_EQ(segments.at(1)->text(), u"Attachments"_s);

    // The QPointer turns null when the sheet is deleted. drain handles deferred deletion, so the
    // check after the tab switch sees whether the old sheet is gone.
    QPointer<MNRealMessageSheet> left(sheet);
    QTest::mouseClick(segments.at(1), Qt::LeftButton);
    drain();
    EXPECT_EQ(workspace.selectedTab(), 1);
    EXPECT_FALSE(left);  // the tab left is gone with its state
    MNRealAttachmentsView *gallery = workspace.attachments();
    ASSERT_TRUE(gallery);
    EXPECT_EQ(gallery->conversationID(), u"c"_s);
    EXPECT_TRUE(gallery->fullPane());
    // In the full attachment pane of this test the gallery shows its service error text.
    EXPECT_EQ(textOf(gallery, u"mn-attachments-error"_s), u"Attachment service unavailable."_s);

    // Going back deletes the gallery and builds a new sheet. Its choices are empty, so it shows
    // u1, a1, u3 and not the branch chosen before.
    QTest::mouseClick(segments.at(0), Qt::LeftButton);
    drain();
    EXPECT_FALSE(workspace.attachments());
    ASSERT_TRUE(workspace.messageSheet());
    EXPECT_TRUE(workspace.messageSheet()->model()->choices().isEmpty());
    EXPECT_EQ(shownIds(workspace.messageSheet()), (QStringList{u"u1"_s, u"a1"_s, u"u3"_s}));

    // Switching language makes new tab segments, so the earlier button pointers are not reused and
    // the list is fetched again.
    workspace.setIsPL(true);
    segments = tabs->findChildren<QAbstractButton *>();  // the titles come as new segments
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments.at(0)->text(), u"Rozmowa"_s);
    EXPECT_EQ(segments.at(1)->text(), u"Załączniki"_s);
    // The caption and the variant label of the sheet already shown follow the language change.
    EXPECT_EQ(textOf(workspace.messageSheet(), u"mn-message-sheet-caption"_s), u"Lokalna historia · tylko odczyt"_s);
    EXPECT_EQ(variantOf(workspace.messageSheet(), u"a1"_s), u"Wariant 1/3"_s);
}

TEST_F(MNRealMessageSheetTest, ThousandsOfMessagesBuildOnlyWhatComesIntoView)
{
    {
        MNArchiveFixture f(MNDataPaths::archiveDatabasePath());
        f.addConversation(u"long"_s, u"Long"_s);
        f.begin();
        f.addMessage(u"long"_s, u"n0"_s, std::nullopt, u"user"_s, u"message 0"_s);
        // Each n_i has parent n_(i-1), so the single branch holds all 10000 messages. count()
        // reports 10000 while fewer than 100 cards are built at first.
        for (int i = 1; i < 10000; ++i)
            f.addMessage(u"long"_s, u"n%1"_s.arg(i), u"n%1"_s.arg(i - 1), i % 2 ? u"assistant"_s : u"user"_s,
                         u"message %1"_s.arg(i));
        f.commit();
    }
    auto sheet = showSheet(u"long"_s);
    MNLazyCardColumn *column = columnOf(sheet.get());
    EXPECT_EQ(column->count(), 10000);
    const qsizetype first = column->builtCount();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 100);

    // Scrolling to the end of what is built builds the next cards.
    QScrollBar *bar = column->verticalScrollBar();
    // Moving the bar to the end of the built cards makes the column build further cards. The upper
    // bound of 300 shows that one scroll builds only a bounded number.
    bar->setValue(bar->maximum());
    drain();
    EXPECT_GT(column->builtCount(), first);
    EXPECT_LT(column->builtCount(), 300);
    const qsizetype built = column->builtCount();
    // Cards are built in branch order, so the last built index equals the number in its node id.
    // For example, with 40 cards built the card at index 39 is n39.
    EXPECT_EQ(qobject_cast<MNRealMessageCard *>(column->cardAt(built - 1))->nodeId(), u"n%1"_s.arg(built - 1));
}

} // namespace

namespace {

qsizetype charactersLaidOut(QWidget *root)
{
    // The sum over every long text view of the characters its layout has laid out. The resize loop
    // takes differences of this value, treating it as a running total.
    qsizetype total = 0;
    for (MNLongTextView *view : root->findChildren<MNLongTextView *>())
        total += view->textLayout().charactersLaidOut();
    return total;
}

// No word-wrapped label anywhere holds more than a line's worth: a label lays
// out its whole text on every size query.
qsizetype longestLabel(QWidget *root)
{
    // The longest text held by any QLabel under root.
    qsizetype longest = 0;
    for (QLabel *label : root->findChildren<QLabel *>())
        longest = qMax(longest, label->text().size());
    return longest;
}

QString pastedLog(qsizetype size)
{
    // Appends numbered log-like lines until at least size characters are reached. The last line
    // can overshoot a little, and the 64 spare characters reserved cover that.
    QString text;
    text.reserve(size + 64);
    for (int i = 0; text.size() < size; ++i)
        text += u"2025-01-0"_s + QString::number(i % 9 + 1) + u" worker["_s + QString::number(i) + u"] ok\n"_s;
    return text;
}

} // namespace

TEST_F(MNRealMessageSheetTest, AFiveMegabyteMessageAndATwoMegabyteTitleOpenWithBoundedLayout)
{
    const QString log = pastedLog(5 * 1024 * 1024);
    // Together the log and the title make about seven million characters, the "7 MB" that the
    // layout bound below must stay far under.
    const QString title = QString(2 * 1024 * 1024, u't');
    {
        MNArchiveFixture f(MNDataPaths::archiveDatabasePath());
        f.addConversation(u"c"_s, title);
        f.addMessage(u"c"_s, u"u1"_s, std::nullopt, u"user"_s, u"please read this log"_s);
        f.addMessage(u"c"_s, u"a1"_s, u"u1"_s, u"assistant"_s, log);
        f.addMessage(u"c"_s, u"u2"_s, u"a1"_s, u"user"_s, u"thanks"_s);
    }
    auto sheet = std::make_unique<MNRealMessageSheet>(MNRealEntry{u"c"_s, title}, false);
    sheet->resize(700, 900);
    sheet->show();
    drain();
    // grab paints the widget off screen, so the first draw and the size queries around it are
    // counted.
    sheet->grab();
    drain();

    // Opening, the first draw and the size queries around it: a few pieces, not 7 MB.
    const qsizetype perQuery = MNLongTextLayout::measureBudget + MNTextPieces::defaultLimit;
    EXPECT_LE(charactersLaidOut(sheet.get()), 12 * perQuery);
    // The title is passed to the sheet's widgets as well, yet no label is allowed to hold more
    // than one line's worth of it.
    EXPECT_LE(longestLabel(sheet.get()), MNTextPieces::oneLineCharacters + 1);

    MNRealMessageCard *card = cardFor(sheet.get(), u"a1"_s);
    ASSERT_TRUE(card);
    auto *text = card->findChild<MNLongTextView *>(u"mn-message-text"_s);
    ASSERT_TRUE(text);
    // EXPECT_TRUE on == is used instead of EXPECT_EQ, which would print both five-megabyte strings
    // on a failure.
    EXPECT_TRUE(text->text() == log) << "the whole text, verbatim";
    auto *heading = sheet->findChild<MNLongTextView *>(u"mn-message-sheet-title"_s);
    ASSERT_TRUE(heading);
    // The heading holds the whole title, but it is laid out only in part, so it stays under 200
    // pixels high.
    EXPECT_EQ(heading->text().size(), title.size());
    EXPECT_LT(heading->height(), 200) << "the title stays a few lines high";

    // Resizing the window: each new width costs a bounded number of characters.
    for (const int width : {640, 820, 500, 700}) {
        // The cost of each resize is measured as the growth of the running total, so earlier
        // layouts do not count against it.
        const qsizetype before = charactersLaidOut(sheet.get());
        sheet->resize(width, 900);
        drain();
        sheet->grab();
        EXPECT_LE(charactersLaidOut(sheet.get()) - before, 12 * perQuery) << width;
    }

    // The message after the long one is reachable.
    MNLazyCardColumn *column = columnOf(sheet.get());
    // The long card is tall, so reaching u2 can take several scrolls to the end; five tries are
    // allowed.
    for (int i = 0; i < 5 && !cardFor(sheet.get(), u"u2"_s); ++i) {
        column->verticalScrollBar()->setValue(column->verticalScrollBar()->maximum());
        drain();
    }
    EXPECT_TRUE(cardFor(sheet.get(), u"u2"_s));
    EXPECT_LE(longestLabel(sheet.get()), MNTextPieces::oneLineCharacters + 1);
}

// Opening lays out each drawn card's text once, at the width it is drawn at:
// not first at a new widget's width, a hidden column's, or a size hint's.
TEST_F(MNRealMessageSheetTest, OpeningLaysOutEachCardsTextOnceAtItsDrawnWidth)
{
    const QString paragraph = MNArchiveFixture::paragraph(600);
    {
        MNArchiveFixture f(MNDataPaths::archiveDatabasePath());
        f.begin();
        f.addConversation(u"c"_s, u"Paragraphs"_s);
        // Forty chained messages that all carry the same paragraph.
        f.addChain(u"c"_s, 40, paragraph);
        f.commit();
    }
    auto sheet = showSheet(u"c"_s);
    sheet->grab();
    MNLazyCardColumn *column = columnOf(sheet.get());
    ASSERT_GT(column->builtCount(), 2);
    for (qsizetype i = 0; i < column->builtCount(); ++i) {
        auto *text = column->cardAt(i)->findChild<MNLongTextView *>(u"mn-message-text"_s);
        ASSERT_TRUE(text);
        // Each built card's layout has handled exactly one paragraph's worth of characters. A
        // second layout at another width would make this count a multiple of paragraph.size().
        EXPECT_EQ(text->textLayout().charactersLaidOut(), paragraph.size()) << "card " << i;
    }
}

// A long conversation opens with a few cards: only the records of the cards
// built are parsed, and scrolling on builds and parses more.
TEST_F(MNRealMessageSheetTest, OnlyTheDrawnNodesAreParsed)
{
    {
        MNArchiveFixture f(MNDataPaths::archiveDatabasePath());
        f.begin();
        f.addConversation(u"long"_s, u"Long"_s);
        std::optional<QString> parent;
        for (int i = 0; i < 3000; ++i) {
            const QString id = u"n%1"_s.arg(i);
            f.addMessage(u"long"_s, id, parent, i % 2 ? u"assistant"_s : u"user"_s, u"message number %1"_s.arg(i));
            parent = id;
        }
        f.commit();
    }
    auto sheet = showSheet(u"long"_s);
    const qsizetype built = columnOf(sheet.get())->builtCount();
    ASSERT_GT(built, 0);
    EXPECT_LT(built, 200);
    EXPECT_EQ(sheet->model()->nodes().size(), 3000);
    // textsRead equals the built count: one text read per built card and none for the other 2999
    // minus built nodes, while nodes() still holds all 3000.
    EXPECT_EQ(sheet->model()->textsRead(), built);
    ASSERT_TRUE(cardFor(sheet.get(), u"n1"_s));
    EXPECT_EQ(textOf(cardFor(sheet.get(), u"n1"_s), u"mn-message-text"_s), u"message number 1"_s);

    QScrollBar *scroll = columnOf(sheet.get())->verticalScrollBar();
    // Five scrolls to the end, each followed by a drain, so that several further batches are
    // built.
    for (int step = 0; step < 5; ++step) {
        scroll->setValue(scroll->maximum());
        drain();
    }
    EXPECT_GT(columnOf(sheet.get())->builtCount(), built);
    // Texts read keep pace with the cards built; scrolling reads exactly the new cards' texts.
    EXPECT_EQ(sheet->model()->textsRead(), columnOf(sheet.get())->builtCount());
}

namespace {

// Notes, at the first paint of any message card, how many cards were built and
// where the last batch of them began.
class FirstCardPaintWatch : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the first paint of a message card is recorded: builtAtPaint stays -1 until then.
        if (event->type() == QEvent::Paint && builtAtPaint < 0 && qobject_cast<MNRealMessageCard *>(watched)) {
            MNLazyCardColumn *column = nullptr;
            // Walks up the parent chain until it finds a lazy column or runs out of parents.
            for (QObject *up = watched->parent(); up && !column; up = up->parent())
                column = qobject_cast<MNLazyCardColumn *>(up);
            if (column) {
                builtAtPaint = column->builtCount();
                // Rounds the index of the last built card down to a multiple of batchSize, which
                // gives the first card of the last batch. If batchSize were 20 and 45 cards were
                // built, (45 - 1) / 20 * 20 gives 40.
                const qsizetype lastBatch = (builtAtPaint - 1) / MNLazyCardColumn::batchSize * MNLazyCardColumn::batchSize;
                // The top of that card in the column. If it lies below visibleHeight, a batch was
                // built beyond the visible part before the first paint.
                lastBatchTop = column->cardAt(lastBatch)->y();
                visibleHeight = column->viewport()->height();
            }
        }
        // The event is never consumed, so the paint itself goes ahead.
        return false;
    }
    // Stays -1 until a message card inside a lazy column paints; the test loop and its assertion
    // test for this value.
    qsizetype builtAtPaint = -1;
    int lastBatchTop = 0;
    int visibleHeight = 0;
};

} // namespace

// Opening builds the cards of the visible part before the first paint and no
// batch beyond it; the viewport below is built right after that paint.
TEST_F(MNRealMessageSheetTest, TheVisibleCardsArePaintedBeforeTheCardsBelowAreBuilt)
{
    {
        MNArchiveFixture f(MNDataPaths::archiveDatabasePath());
        f.begin();
        f.addConversation(u"c"_s, u"Short lines"_s);
        f.addChain(u"c"_s, 300, u"a short line"_s);
        f.commit();
    }
    FirstCardPaintWatch watch;
    // An application-wide filter sees the paint events of every card, whenever the card is
    // created.
    qApp->installEventFilter(&watch);
    auto sheet = showSheet(u"c"_s);
    // If the show and drain did not bring a card paint, up to five forced repaints are tried.
    for (int i = 0; i < 5 && watch.builtAtPaint < 0; ++i) {
        sheet->repaint();
        drain();
    }
    qApp->removeEventFilter(&watch);
    ASSERT_GT(watch.builtAtPaint, 0);
    EXPECT_LT(watch.lastBatchTop, watch.visibleHeight) << "a batch built below the visible part before the paint";
    MNLazyCardColumn *column = columnOf(sheet.get());
    // After the first paint more cards have been built.
    EXPECT_GT(column->builtCount(), watch.builtAtPaint);
    QWidget *last = column->cardAt(column->builtCount() - 1);
    // The last built card reaches at least two viewport heights down, so the viewport below the
    // visible part is built too.
    EXPECT_GE(last->geometry().bottom(), 2 * column->viewport()->height());
}

namespace {

// A chain of `count` messages whose records come to more than the sheet judges
// at once; the last record is `lastRecord` when given.
void buildLongConversation(int count, const QByteArray &lastRecord = {})
{
    // Message length is judgedAtOnceBytes / count * 2, so the count messages together come to
    // about twice the bytes the sheet judges at once. The division comes first, in integers, so it
    // rounds down before doubling.
    MNArchiveFixture f(MNDataPaths::archiveDatabasePath());
    f.begin();
    f.addConversation(u"long"_s, u"Long"_s);
    const QString text = MNArchiveFixture::paragraph(
        MNRealMessageSheetModel::judgedAtOnceBytes / count * 2);
    std::optional<QString> parent;
    for (int i = 0; i < count; ++i) {
        const QString id = u"n%1"_s.arg(i);
        // The last node, when a record is given, is stored as that raw record instead of a
        // generated message.
        if (i == count - 1 && !lastRecord.isEmpty())
            f.addNode(u"long"_s, id, parent, u"user"_s, lastRecord);
        else
            f.addMessage(u"long"_s, id, parent, i % 2 ? u"assistant"_s : u"user"_s, text);
        parent = id;
    }
    f.commit();
}

bool waitForSheet(const std::function<bool()> &done)
{
    // Polls up to 1000 times, 10 ms each plus a drain, so about ten seconds. The final done() is
    // returned so that a condition first met on the last wait still counts.
    for (int i = 0; i < 1000 && !done(); ++i) {
        QTest::qWait(10);
        drain();
    }
    return done();
}

} // namespace

// A long conversation shows its first cards having judged only their records;
// the others are judged in the background, and nothing about the cards changes.
TEST_F(MNRealMessageSheetTest, ALongConversationJudgesOnlyTheRecordsOfItsFirstCardsFirst)
{
    buildLongConversation(2000);
    auto sheet = showSheet(u"long"_s);
    MNRealMessageSheetModel *model = sheet->model();
    const qsizetype built = columnOf(sheet.get())->builtCount();
    ASSERT_GT(built, 0);
    EXPECT_LT(built, 100);
    // At most the built cards' records (the background may have judged some).
    EXPECT_LE(model->recordsJudgedHere(), built);
    EXPECT_GT(model->recordsJudgedHere(), 0);
    EXPECT_EQ(model->nodes().size(), 2000);

    // The rest of the records are judged in the background; the test waits for that to finish
    // before checking the result.
    ASSERT_TRUE(waitForSheet([&] { return model->isJudged(); }));
    EXPECT_FALSE(model->failure());
    // Even after the background finishes, the records judged on this thread stay no more than the
    // cards built.
    EXPECT_LE(model->recordsJudgedHere(), columnOf(sheet.get())->builtCount());
    EXPECT_TRUE(columnOf(sheet.get())->isVisible());
    // The background judgement leaves the branch as it was shown, still starting at n0.
    EXPECT_EQ(shownIds(sheet.get()).first(), u"n0"_s);
}

// A malformed record far down a long conversation fails the sheet as soon as
// the background judgement meets it: the failure block, no cards.
TEST_F(MNRealMessageSheetTest, AMalformedRecordFarDownALongConversationFailsTheSheet)
{
    // Only n1999, far past the first cards, carries the malformed '[1]' record.
    buildLongConversation(2000, "[1]");
    auto sheet = showSheet(u"long"_s);
    auto *failure = sheet->findChild<QWidget *>(u"mn-message-failure"_s);
    ASSERT_TRUE(failure);
    ASSERT_TRUE(waitForSheet([&] { return failure->isVisible(); }));
    EXPECT_EQ(sheet->model()->failure(), QString::fromLatin1(MNRealMessageSheetModel::unreadableFailure));
    // A failure also clears the nodes and leaves isJudged false, so nothing from the partial read
    // stays on screen.
    EXPECT_TRUE(sheet->model()->nodes().isEmpty());
    EXPECT_FALSE(columnOf(sheet.get())->isVisible());
    EXPECT_FALSE(sheet->model()->isJudged());
}

