/*
 * Tests the platform services: the replaceable link opener, the pasteboard, alerts and the open
 * and save panels. Alerts and panels are modal and block the test, so each dialog test first calls
 * whenShown, which arms a timer that runs inside the dialog's own event loop, finds the shown
 * window, answers it and then removes itself once the window closes. whenShown must therefore be
 * called before the blocking ask or choose call. The link tests use MNUrlRecorder to see which
 * URLs reach the desktop handlers.
 */
#include "platform/MNPlatformServices.h"

#include "MNUrlRecorder.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Calls answer with the first visible top-level widget of type T once it is shown
// (the modal call that shows it blocks the test until it is answered), again every
// few milliseconds while it stays open (a file dialog may not have read its folder
// yet), and closes it with a failure if it is still open after a few seconds.
template <typename T>
void whenShown(std::function<void(T *)> answer)
{
    // The timer has no parent and deletes itself through deleteLater once its window is gone. It
    // only fires inside an event loop, which the modal call provides.
    auto *timer = new QTimer;
    timer->setInterval(20);
    // Bound to the first window found, so that a later test's window is never
    // answered with this test's (by then dangling) answer.
    auto target = std::make_shared<QPointer<T>>();
    // Counts the answers tried. Zero means no window is bound yet, so the search below runs only
    // until the first match.
    auto attempts = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer, target, attempts] {
        if (*attempts == 0) {
            // Each visible match overwrites target, so if several are open the last one in the
            // list is bound.
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *found = qobject_cast<T *>(widget); found && found->isVisible())
                    *target = found;
            }
            // No window yet: the tick is not counted, so the timer keeps waiting as long as the
            // modal call takes to show its window.
            if (!*target)
                return;
        }
        T *shown = target->data();
        // A cleared QPointer (window destroyed) or a hidden window means the modal call has
        // returned.
        if (!shown || !shown->isVisible()) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        // 250 tries at 20 ms each is about five seconds.
        if (++*attempts > 250) {
            ADD_FAILURE() << "the modal window did not take the answer";
            shown->hide();  // ends the modal loop even without a cancel button
            // The next tick finds the hidden window and removes the timer.
            return;
        }
        // The answer may run on many ticks for one window, so answers must tolerate repeats, as
        // the file dialog answer does by returning early.
        answer(shown);
    });
    timer->start();
}

// Two-button warning in which Delete (index 0) is destructive and Cancel (index 1) answers Escape.
// Tests change fields on their copy.
MNAlert confirmation()
{
    MNAlert alert;
    alert.style = MNAlert::Style::Warning;
    alert.title = u"Delete permanently?"_s;
    alert.message = u"This cannot be undone."_s;
    alert.buttons = {u"Delete"_s, u"Cancel"_s};
    alert.destructiveIndex = 0;
    alert.cancelIndex = 1;
    return alert;
}

// Link opener that records every URL it is given and reports success, so no real opener is
// involved.
class FakeLinks final : public MNLinkOpener
{
public:
    bool open(const QUrl &url) override
    {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

} // namespace

// Passing nullptr must restore the very same desktop opener, compared by address.
TEST(PlatformServices, TestServicesReplaceTheDesktopOnesUntilReset)
{
    MNLinkOpener *desktop = &MNPlatformServices::links();
    FakeLinks fake;
    MNPlatformServices::setLinksForTests(&fake);
    EXPECT_TRUE(MNPlatformServices::links().open(QUrl(u"https://example.org/help"_s)));
    EXPECT_EQ(fake.opened.size(), 1);
    // Reset before fake leaves scope, so that later tests never reach the destroyed local through
    // links().
    MNPlatformServices::setLinksForTests(nullptr);
    EXPECT_EQ(&MNPlatformServices::links(), desktop);
}

TEST(PlatformServices, DesktopLinksRefuseSchemesThatCouldStartPrograms)
{
    // The desktop's handlers are replaced, so what reaches them is seen here and
    // the result does not depend on the opener this machine has.
    MNUrlRecorder handlers({u"file"_s, u"javascript"_s, u"x-custom"_s, u"https"_s, u"mailto"_s});
    // A file URL, a javascript URL, a custom scheme and an empty URL must all be refused, even
    // though handlers are registered for the first three.
    for (const QString &url : {u"file:///usr/bin/xterm"_s, u"javascript:alert(1)"_s,
                               u"x-custom:run"_s, QString()}) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_FALSE(MNPlatformServices::links().open(QUrl(url)));
    }
    // No handler saw anything, so the refusal happens before dispatch to the desktop.
    EXPECT_TRUE(handlers.received.isEmpty());

    EXPECT_TRUE(MNPlatformServices::links().open(QUrl(u"https://example.org/help"_s)));
    EXPECT_TRUE(MNPlatformServices::links().open(QUrl(u"mailto:kontakt@example.org"_s)));
    // received keeps the URLs in the order they were opened.
    EXPECT_EQ(handlers.received,
              (QList<QUrl>{QUrl(u"https://example.org/help"_s), QUrl(u"mailto:kontakt@example.org"_s)}));
}

TEST(PlatformServices, PasteboardRoundTrip)
{
    // The text contains a non-ASCII dash, which must survive the round trip unchanged.
    MNPlatformServices::pasteboard().setText(u"Mnemora – raport"_s);
    EXPECT_EQ(MNPlatformServices::pasteboard().text(), u"Mnemora – raport"_s);
}

TEST(PlatformServices, AlertEscapeAnswersTheCancelButton)
{
    QWidget window;
    window.show();
    Qt::WindowModality modality = Qt::NonModal;
    QString destructiveText;
    // The answer only records what it sees; the checks run after ask returns. Escape is then
    // expected to pick cancelIndex.
    whenShown<QMessageBox>([&](QMessageBox *box) {
        modality = box->windowModality();
        // Each button's object name carries its index in MNAlert::buttons; the destructive one
        // carries a "destructive" property.
        if (auto *button = box->findChild<QPushButton *>(u"mn-alert-button-0"_s);
            button && button->property("destructive").toBool())
            destructiveText = button->text();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    // With a parent window the alert is expected to be window-modal, not application-modal.
    const MNAlertAnswer answer = MNPlatformServices::alerts().ask(&window, confirmation());
    EXPECT_EQ(answer.button, 1);
    // No checkBoxText is set, so checked stays false.
    EXPECT_FALSE(answer.checked);
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_EQ(destructiveText, u"Delete"_s);
}

TEST(PlatformServices, AlertReportsTheClickedButtonAndTheCheckBox)
{
    MNAlert alert = confirmation();
    alert.checkBoxText = u"Do not ask again"_s;
    whenShown<QMessageBox>([](QMessageBox *box) {
        // The check box exists only because checkBoxText is set; it is found by its fixed object
        // name.
        box->findChild<QCheckBox *>(u"mn-alert-check-box"_s)->setChecked(true);
        QTest::mouseClick(box->findChild<QPushButton *>(u"mn-alert-button-0"_s), Qt::LeftButton);
    });
    // With no parent window the alert still runs and reports the clicked button.
    const MNAlertAnswer answer = MNPlatformServices::alerts().ask(nullptr, alert);
    EXPECT_EQ(answer.button, 0);
    EXPECT_TRUE(answer.checked);
}

TEST(PlatformServices, WithoutACancelButtonEscapeChoosesNothing)
{
    MNAlert alert = confirmation();
    // -1 means no button answers Escape.
    alert.cancelIndex = -1;
    whenShown<QMessageBox>([](QMessageBox *box) {
        QTest::keyClick(box, Qt::Key_Escape);
        // Escape must leave the box open. The click then ends it with index 1, which is reported
        // even though that button is labelled Cancel.
        EXPECT_TRUE(box->isVisible());
        QTest::mouseClick(box->findChild<QPushButton *>(u"mn-alert-button-1"_s), Qt::LeftButton);
    });
    EXPECT_EQ(MNPlatformServices::alerts().ask(nullptr, alert).button, 1);
}

TEST(PlatformServices, OpenPanelReturnsTheChosenFilesOrNothing)
{
    QTemporaryDir dir;
    // Two empty files are enough, because the panel only needs them to exist.
    for (const char *name : {"a.json", "b.zip"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    MNOpenPanelOptions options;
    options.title = u"Choose export files"_s;
    options.prompt = u"Import"_s;
    options.message = u"Select a ZIP/JSON export."_s;
    options.nameFilters = {u"JSON / ZIP (*.json *.zip)"_s};
    // Multiple selection is expected to map to the ExistingFiles mode checked below.
    options.allowsMultipleSelection = true;

    whenShown<QFileDialog>([&](QFileDialog *dialog) {
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        // The title stays the title; the message is a line a person reads inside the panel.
        EXPECT_EQ(dialog->windowTitle(), u"Choose export files"_s);
        const auto *message = dialog->findChild<QLabel *>(u"mn-open-panel-message"_s);
        EXPECT_TRUE(message && message->isVisible() && message->text() == u"Select a ZIP/JSON export."_s);
        // The message label must sit above the file name field: its bottom edge is above the
        // field's top in dialog coordinates.
        EXPECT_TRUE(message && message->geometry().bottom() < dialog->findChild<QLineEdit *>(u"fileNameEdit"_s)->mapTo(dialog, QPoint(0, 0)).y());
        // The options set no folder, so the dialog may start elsewhere. The answer moves it and
        // returns, relying on whenShown to call it again.
        if (dialog->directory().absolutePath() != QDir(dir.path()).absolutePath()) {
            dialog->setDirectory(dir.path());
            return;  // the folder is read in the background; answer on a later try
        }
        if (auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s))
            name->setText(u"\"a.json\" \"b.zip\""_s);
        // accept is reached through the meta-object, and the chosen files are taken from the
        // field's text.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QStringList chosen = MNPlatformServices::panels().chooseFiles(nullptr, options);
    // Sorted because the order of the returned files is not part of the check.
    chosen.sort();
    EXPECT_EQ(chosen, (QStringList{dir.filePath(u"a.json"_s), dir.filePath(u"b.zip"_s)}));

    // A second, rejected panel must return an empty list.
    whenShown<QFileDialog>([](QFileDialog *dialog) { dialog->reject(); });
    EXPECT_TRUE(MNPlatformServices::panels().chooseFiles(nullptr, options).isEmpty());
}

TEST(PlatformServices, SavePanelStartsWithTheSuggestedName)
{
    QTemporaryDir dir;
    MNSavePanelOptions options;
    options.title = u"Save report"_s;
    // The suggested name is a full path inside the temporary folder, so accepting without typing
    // must return exactly that path.
    options.suggestedName = dir.filePath(u"Mnemora-diagnostyka.txt"_s);
    whenShown<QFileDialog>([](QFileDialog *dialog) {
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(MNPlatformServices::panels().chooseSaveFile(nullptr, options),
              dir.filePath(u"Mnemora-diagnostyka.txt"_s));
}
