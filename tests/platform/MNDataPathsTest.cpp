/*
 * Tests how MNDataPaths derives its folders from XDG_DATA_HOME and HOME. EnvironmentGuard restores
 * both variables when the test ends. Each case sets the environment and then checks the support
 * folder and the data folder beneath it.
 */
#include "platform/MNDataPaths.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Restores one environment variable when the test ends.
class EnvironmentGuard
{
public:
    // Records whether the variable was set at all, so an unset variable is unset again rather than
    // restored as empty.
    explicit EnvironmentGuard(const char *name)
        : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_saved = qgetenv(name);
    }
    ~EnvironmentGuard()
    {
        if (m_saved)
            qputenv(m_name, *m_saved);
        else
            qunsetenv(m_name);
    }
    // std::nullopt unsets the variable. Any other value, including an empty one, is set as given.
    void set(const std::optional<QByteArray> &value) const
    {
        if (value)
            qputenv(m_name, *value);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    std::optional<QByteArray> m_saved;
};

struct FolderCase
{
    std::optional<QByteArray> xdgDataHome;
    QByteArray home;
    QString expectedSupport;
};

} // namespace

TEST(DataPaths, FolderRuleWithAndWithoutXdgDataHome)
{
    const EnvironmentGuard xdg("XDG_DATA_HOME");
    const EnvironmentGuard home("HOME");
    // Per these cases, a trailing slash is dropped. An unset, empty or relative XDG_DATA_HOME
    // falls back to HOME plus .local/share.
    const FolderCase cases[] = {
        {QByteArray("/srv/data"), "/home/ala", u"/srv/data"_s},
        {QByteArray("/srv/data/"), "/home/ala", u"/srv/data"_s},
        {std::nullopt, "/home/ala", u"/home/ala/.local/share"_s},
        {QByteArray(""), "/home/ala", u"/home/ala/.local/share"_s},
        {QByteArray("relative/data"), "/home/ala", u"/home/ala/.local/share"_s},
    };
    for (const FolderCase &c : cases) {
        xdg.set(c.xdgDataHome);
        home.set(c.home);
        SCOPED_TRACE(c.xdgDataHome.value_or("<unset>").toStdString());
        EXPECT_EQ(MNDataPaths::applicationSupportFolder(), c.expectedSupport);
        EXPECT_EQ(MNDataPaths::dataFolder(), c.expectedSupport + u"/pl.telvik.mnemora.beta"_s);
    }
}

TEST(DataPaths, DatabaseFilesLiveInTheDataFolder)
{
    // This test runs with whatever environment the process has, so only the file names relative to
    // the data folder are fixed.
    const QString folder = MNDataPaths::dataFolder();
    EXPECT_EQ(MNDataPaths::archiveDatabasePath(), folder + u"/managed_messages.sqlite"_s);
    EXPECT_EQ(MNDataPaths::notesDatabasePath(), folder + u"/claude-memory.sqlite"_s);
    EXPECT_EQ(MNDataPaths::cleanupDatabasePath(), folder + u"/cleanup-decisions.sqlite"_s);
}
