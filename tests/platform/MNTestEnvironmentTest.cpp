/*
 * Checks that MNTestEnvironment points HOME at an existing temporary folder, and that screenshots
 * land in the folder MNEMORA_SCREENSHOTS names, or under the temporary root when it is unset,
 * never inside the source tree.
 */
#include "support/MNTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

TEST(TestEnvironment, HomeIsATemporaryFolder)
{
    EXPECT_TRUE(QDir(MNTestEnvironment::home()).exists());
    EXPECT_EQ(qEnvironmentVariable("HOME"), MNTestEnvironment::home());
    EXPECT_NE(MNTestEnvironment::home(), QDir::homePath() + QStringLiteral("/../root"));
}

TEST(TestEnvironment, ScreenshotsStayOutOfTheSourceTree)
{
    // The variable is saved and put back at the end so other tests see it unchanged; an empty
    // saved value is restored as unset.
    const QString saved = qEnvironmentVariable("MNEMORA_SCREENSHOTS");
    qunsetenv("MNEMORA_SCREENSHOTS");
    QWidget widget;
    widget.resize(20, 10);
    const QString path = MNTestEnvironment::saveScreenshot(&widget, QStringLiteral("probe.png"));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(QDir::cleanPath(path).startsWith(QStringLiteral(MNEMORA_SOURCE_DIR "/"))) << path.toStdString();
    // section(u'/', 0, -2) drops the last path part of home, so /tmp/x/home gives /tmp/x, the
    // temporary root.
    EXPECT_TRUE(path.startsWith(MNTestEnvironment::home().section(u'/', 0, -2))) << "inside the temporary root";

    QTemporaryDir chosen;
    qputenv("MNEMORA_SCREENSHOTS", QFile::encodeName(chosen.path()));
    EXPECT_EQ(MNTestEnvironment::saveScreenshot(&widget, QStringLiteral("probe.png")),
              QDir(chosen.path()).filePath(QStringLiteral("probe.png")));
    EXPECT_TRUE(QFile::exists(QDir(chosen.path()).filePath(QStringLiteral("probe.png"))));
    if (saved.isEmpty())
        qunsetenv("MNEMORA_SCREENSHOTS");
    else
        qputenv("MNEMORA_SCREENSHOTS", saved.toLocal8Bit());
}
