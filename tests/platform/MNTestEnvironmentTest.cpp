#include "support/MNTestEnvironment.h"

#include <QDir>

#include <gtest/gtest.h>

TEST(TestEnvironment, HomeIsATemporaryFolder)
{
    EXPECT_TRUE(QDir(MNTestEnvironment::home()).exists());
    EXPECT_EQ(qEnvironmentVariable("HOME"), MNTestEnvironment::home());
    EXPECT_NE(MNTestEnvironment::home(), QDir::homePath() + QStringLiteral("/../root"));
}
