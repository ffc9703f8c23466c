/*
 * Exercises the object MNSettings::shared() returns: its defaults, the INI keys it writes, values
 * read back from a file another writer filled, when its changed signal fires, and the modes of the
 * file and folders it creates. Every test starts from MNTestEnvironment::resetSettings(), and
 * tests that need a particular file call MNSettings::useFileForTests before using shared().
 */
#include "platform/MNSettings.h"

#include "support/MNTestEnvironment.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

class SettingsTest : public ::testing::Test
{
protected:
    // Runs before every test, because all of them share one settings object and each expects to
    // start with nothing stored.
    void SetUp() override { MNTestEnvironment::resetSettings(); }
};

TEST_F(SettingsTest, DefaultsWhenNothingIsStored)
{
    MNSettings &settings = MNSettings::shared();
    EXPECT_EQ(settings.appearance(), u"dark"_s);
    EXPECT_FALSE(settings.flag(MNSettings::Key::FirstRunWelcomeSeen));
    EXPECT_FALSE(settings.flag(MNSettings::Key::ConnectionsGuideSeen));
}

TEST_F(SettingsTest, ValuesAreStoredUnderTheirKeysInTheIniFile)
{
    MNSettings &settings = MNSettings::shared();
    settings.setAppearance(u"light"_s);
    settings.setFlag(MNSettings::Key::FirstRunWelcomeSeen, true);

    QSettings file(MNTestEnvironment::settingsFile(), QSettings::IniFormat);
    // Keys are the Key names in lowercase with hyphens behind a "pl.telvik.mnemora." prefix, e.g.
    // FirstRunWelcomeSeen becomes pl.telvik.mnemora.first-run-welcome-seen.
    EXPECT_EQ(file.value(u"pl.telvik.mnemora.appearance"_s).toString(), u"light"_s);
    EXPECT_TRUE(file.value(u"pl.telvik.mnemora.first-run-welcome-seen"_s).toBool());
    // A flag that was never set leaves no entry at all, rather than a stored false.
    EXPECT_FALSE(file.contains(u"pl.telvik.mnemora.connections-guide-seen"_s));
}

TEST_F(SettingsTest, ValuesWrittenByAnotherProcessAreReadWithTheirTypes)
{
    {
        // The inner scope destroys this QSettings, which writes it to disk, before MNSettings
        // reads the file.
        QSettings file(MNTestEnvironment::settingsFile(), QSettings::IniFormat);
        // Written as the string "true", since an INI file keeps no types, so flag() must turn the
        // text into a bool.
        file.setValue(u"pl.telvik.mnemora.connections-guide-seen"_s, u"true"_s);
        file.setValue(u"pl.telvik.mnemora.appearance"_s, u"sepia"_s);
    }
    MNSettings::useFileForTests(MNTestEnvironment::settingsFile());
    MNSettings &settings = MNSettings::shared();
    EXPECT_TRUE(settings.flag(MNSettings::Key::ConnectionsGuideSeen));
    EXPECT_EQ(settings.appearance(), u"sepia"_s);
}

TEST_F(SettingsTest, ChangedIsSignalledOnlyForRealChanges)
{
    MNSettings &settings = MNSettings::shared();
    QSignalSpy spy(&settings, &MNSettings::changed);

    settings.setAppearance(u"dark"_s);  // equals the default
    EXPECT_EQ(spy.count(), 0);

    settings.setAppearance(u"light"_s);
    ASSERT_EQ(spy.count(), 1);
    // The signal's one argument carries the Key that changed.
    EXPECT_EQ(spy.at(0).at(0).value<MNSettings::Key>(), MNSettings::Key::Appearance);

    settings.setAppearance(u"light"_s);
    EXPECT_EQ(spy.count(), 1);

    settings.setFlag(MNSettings::Key::FirstRunWelcomeSeen, true);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).value<MNSettings::Key>(), MNSettings::Key::FirstRunWelcomeSeen);

    // Removing a stored value signals once and brings back the default.
    settings.remove(MNSettings::Key::Appearance);
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(settings.appearance(), u"dark"_s);

    settings.remove(MNSettings::Key::ConnectionsGuideSeen);  // nothing stored
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(SettingsTest, TheFileIsOwnerOnlyAndMissingFoldersPrivateWhateverTheUmask)
{
    // lstat reads the entry itself without following links; masking with 07777 keeps the
    // permission, setuid, setgid and sticky bits and drops the file type.
    const auto posixMode = [](const QString &path) {
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        return unsigned(info.st_mode & 07777);
    };
    // 000 gives others everything QSettings asks for; 0277 takes from the owner
    // what a create's own mode keeps, so only an explicit chmod restores it.
    for (const mode_t mask : {mode_t(0), mode_t(0277)}) {
        // Labels any failure with the umask in use, since the same checks run once per mask.
        SCOPED_TRACE(mask);
        QTemporaryDir root;
        const QString iniPath = root.path() + u"/config/pl.telvik/mnemora.ini"_s;
        // The umask is process-wide, so it is set only around the two writes and put back before
        // the checks.
        const mode_t previous = ::umask(mask);
        MNSettings::useFileForTests(iniPath);
        MNSettings::shared().setAppearance(u"light"_s);
        MNSettings::shared().setFlag(MNSettings::Key::FirstRunWelcomeSeen, true);
        ::umask(previous);
        // Everything made on the way, the file and whatever QSettings left beside it.
        QStringList made{root.path() + u"/config"_s};
        // Hidden and system entries are listed too, so a lock or temporary file left beside the
        // INI file makes the list longer than the three entries expected.
        QDirIterator entries(made.first(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext())
            made.append(entries.next());
        EXPECT_EQ(made, (QStringList{root.path() + u"/config"_s, root.path() + u"/config/pl.telvik"_s, iniPath}));
        for (const QString &path : made)
            EXPECT_EQ(posixMode(path), QFileInfo(path).isDir() ? 0700u : 0600u) << path.toStdString();
        EXPECT_EQ(QSettings(iniPath, QSettings::IniFormat).value(u"pl.telvik.mnemora.appearance"_s).toString(),
                  u"light"_s);

        // A file an older version left readable by others is made owner-only on the next write.
        ASSERT_EQ(::chmod(QFile::encodeName(iniPath).constData(), 0644), 0);
        MNSettings::shared().setAppearance(u"dark"_s);
        EXPECT_EQ(posixMode(iniPath), 0600u);
        // A folder on the way that was there already is not the program's to change.
        EXPECT_EQ(posixMode(root.path()), 0700u);
        // Resets at the end of each pass so the next mask starts with nothing stored.
        MNTestEnvironment::resetSettings();
    }
}
