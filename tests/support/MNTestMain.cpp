// GoogleTest main for every suite: offscreen Qt, a throw-away data folder and
// settings file, the build tree's resources and a fake clock for polls. No test
// touches the real user's folders.
#include "support/MNFakePollClock.h"
#include "support/MNTestEnvironment.h"

#include "archive/MNMessageSearchIndexer.h"
#include "platform/MNDesktopDialogs.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

// A case whose catalogue asked for a message-search index build waits for it
// before the next case begins: no build outlives its case, reads a folder the
// case removes, or runs beside another case's environment changes.
class IndexBuildsEndWithTheirCase : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo &) override { MNMessageSearchIndexer::waitForIdle(); }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    MNTestEnvironment::prepareProcess();
    QApplication app(argc, argv);
    MNTestEnvironment::prepareApplication();
    MNDesktopDialogs::install();
    MNFakePollClock::install();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new IndexBuildsEndWithTheirCase);
    const int rc = RUN_ALL_TESTS();
    MNTestEnvironment::cleanup();
    return rc;
}
