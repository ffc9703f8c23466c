// The start-up clean-up of what an interrupted import left, with the importer
// script the program ships: it starts only after the window's first frame, runs
// in the background, and removes the leftovers, but nothing while an import holds
// the lock.
#include "import/MNInterruptedImportCleanUp.h"

#include "platform/MNDataPaths.h"
#include "platform/MNImportLock.h"

#include "support/MNArchiveFixture.h"
#include "support/MNTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString superJournal = u"managed_messages.sqlite-mj1A2B3C9D4"_s;
const QString orphanDigest = u"ab"_s + QString(62, u'c');

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
    file.close();
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

class InterruptedImportCleanUpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MNTestEnvironment::resetResources();
        QDir(MNTestEnvironment::dataHome()).removeRecursively();
        const QString archive = MNDataPaths::archiveDatabasePath();
        {
            MNArchiveFixture fixture(archive);
            fixture.addConversation(u"c1"_s, u"Kept"_s);
        }
        // What a merge killed during its commit leaves: a journal whose header was
        // never written, the super-journal naming it, the staging database, and a
        // copied file the attachment index never recorded.
        const QString folder = MNTestEnvironment::dataHome();
        writeFile(archive + u"-journal"_s, QByteArray(512, '\0'));
        writeFile(folder + u'/' + superJournal, QFile::encodeName(archive + u"-journal"_s) + '\0');
        writeFile(folder + u"/import-staging.sqlite"_s, "SQLite format 3");
        ASSERT_TRUE(QDir().mkpath(folder + u"/media-files/ab"_s));
        writeFile(folder + u"/media-files/ab/"_s + orphanDigest, "not in the index");
    }
    void TearDown() override { QDir(MNTestEnvironment::dataHome()).removeRecursively(); }

    static QStringList leftovers()
    {
        const QString folder = MNTestEnvironment::dataHome();
        QStringList found;
        const QStringList names{u"managed_messages.sqlite-journal"_s, superJournal, u"import-staging.sqlite"_s,
                                u"media-files/ab/"_s + orphanDigest};
        for (const QString &name : names)
            if (QFile::exists(folder + u'/' + name))
                found << name;
        return found;
    }
};

// Counts the paints of the widget it watches.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

TEST_F(InterruptedImportCleanUpTest, RunsAfterTheFirstFrameAndRemovesTheLeftovers)
{
    ASSERT_EQ(leftovers().size(), 4);
    QWidget window;
    window.resize(300, 200);
    PaintCounter counter;
    window.installEventFilter(&counter);
    MNInterruptedImportCleanUp cleanUp;
    int paintsWhenStarted = -1;
    QObject::connect(&cleanUp, &MNInterruptedImportCleanUp::runStarted, &window,
                     [&] { paintsWhenStarted = counter.paints; });
    cleanUp.startAfterFirstFrame(&window);
    EXPECT_FALSE(cleanUp.started()) << "nothing runs before the window is drawn";
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cleanUp.finished(); }, 60000));
    EXPECT_GE(paintsWhenStarted, 1) << "the run starts after the first frame";
    EXPECT_EQ(leftovers(), QStringList{});
    // The archive itself is as it was committed.
    EXPECT_TRUE(QFile::exists(MNDataPaths::archiveDatabasePath()));

    // Once per process: a later frame starts nothing more.
    QSignalSpy started(&cleanUp, &MNInterruptedImportCleanUp::runStarted);
    cleanUp.startAfterFirstFrame(&window);
    window.update();
    QTest::qWait(50);
    EXPECT_EQ(started.count(), 0);
}

TEST_F(InterruptedImportCleanUpTest, ARunningImportKeepsEverything)
{
    const MNImportLock lock = MNImportLock::tryAcquire(MNTestEnvironment::dataHome());
    ASSERT_TRUE(lock.isValid());
    QWidget window;
    MNInterruptedImportCleanUp cleanUp;
    cleanUp.startAfterFirstFrame(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cleanUp.finished(); }, 60000));
    EXPECT_EQ(leftovers().size(), 4);
}
