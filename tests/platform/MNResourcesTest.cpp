/*
 * Checks how MNResources resolves files under its root folder. The fixture points the root at a
 * fresh temporary folder before each test and restores the test environment's resources
 * afterwards, and each test writes only the files it needs. A found resource comes back as its
 * full path. A missing file, a dangling link, or a name that leaves its folder gives a false
 * result.
 */
#include "platform/MNResources.h"

#include "support/MNTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Creates any missing parent folders, then writes one byte. A failed ASSERT only returns from this
// helper, not from the test.
void writeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

class ResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // Must be set before any lookup. TearDown undoes it so that later tests, including the
        // build-tree test, see the default root.
        MNResources::setRootForTests(m_root.path());
    }
    void TearDown() override { MNTestEnvironment::resetResources(); }
    QString path(const QString &relative) const { return m_root.path() + u'/' + relative; }

    QTemporaryDir m_root;
};

} // namespace

TEST_F(ResourcesTest, FindsPresentResourcesInTheirFolders)
{
    writeFile(path(u"runtime/bin/python3"_s));
    writeFile(path(u"engine/fixture_server.py"_s));
    writeFile(path(u"brand/TELVIK-logotyp-na-jasnym.svg"_s));

    EXPECT_EQ(MNResources::root(), m_root.path());
    EXPECT_EQ(MNResources::interpreter(), path(u"runtime/bin/python3"_s));
    EXPECT_EQ(MNResources::script(u"fixture_server"_s), path(u"engine/fixture_server.py"_s));
    EXPECT_EQ(MNResources::brandArtwork(u"TELVIK-logotyp-na-jasnym"_s),
              path(u"brand/TELVIK-logotyp-na-jasnym.svg"_s));
    // Unlike the other lookups, iconPath returns a path even though no icon file was written.
    EXPECT_EQ(MNResources::iconPath(u"sun.max"_s), path(u"icons/sun.max.svg"_s));
}

TEST_F(ResourcesTest, MissingResourcesAreAbsent)
{
    EXPECT_FALSE(MNResources::interpreter());
    EXPECT_FALSE(MNResources::script(u"managed_import"_s));
    EXPECT_FALSE(MNResources::brandArtwork(u"TELVIK-logotyp-na-ciemnym"_s));
}

TEST_F(ResourcesTest, DanglingInterpreterLinkCountsAsMissing)
{
    QDir().mkpath(path(u"runtime/bin"_s));
    // python3 becomes a link to a target that does not exist.
    ASSERT_TRUE(QFile::link(path(u"runtime/bin/gone"_s), path(u"runtime/bin/python3"_s)));
    EXPECT_FALSE(MNResources::interpreter());
}

TEST_F(ResourcesTest, NamesThatLeaveTheirFolderAreRefused)
{
    writeFile(path(u"secret.py"_s));
    writeFile(path(u"engine/ok.py"_s));
    // "../secret" would reach root/secret.py, outside engine. It is refused, as is an empty name,
    // while a plain name inside engine is found.
    EXPECT_FALSE(MNResources::script(u"../secret"_s));
    EXPECT_FALSE(MNResources::script(QString()));
    EXPECT_TRUE(MNResources::script(u"ok"_s));
}

// Not a fixture test, so it sees the root the test binary starts with.
TEST(Resources, TestBinariesUseTheBuildTree)
{
    EXPECT_EQ(MNResources::root(), MNTestEnvironment::buildResources());
    EXPECT_TRUE(MNResources::interpreter());
}
