// GoogleTest main for every suite: offscreen Qt, a throw-away data folder and
// settings file, the build tree's resources and a fake clock for polls. No test
// touches the real user's folders.
#include "support/MNFakePollClock.h"
#include "support/MNTestEnvironment.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    MNTestEnvironment::prepareProcess();
    QApplication app(argc, argv);
    MNTestEnvironment::prepareApplication();
    MNFakePollClock::install();
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    MNTestEnvironment::cleanup();
    return rc;
}
