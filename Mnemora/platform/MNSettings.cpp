#include "platform/MNSettings.h"

#include "platform/MNFileSafety.h"

#include <QFileInfo>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<QSettings> userSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       u"pl.telvik"_s, u"mnemora"_s);
}

} // namespace

MNSettings::MNSettings(std::unique_ptr<QSettings> settings)
    : m_settings(std::move(settings))
{
}

MNSettings::~MNSettings() = default;

MNSettings &MNSettings::shared()
{
    static MNSettings instance(userSettings());
    return instance;
}

void MNSettings::useFileForTests(const QString &iniPath)
{
    MNSettings &settings = shared();
    settings.m_settings->sync();
    settings.m_settings = std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
}

QString MNSettings::storedName(Key key)
{
    switch (key) {
    case Key::Appearance:
        return u"pl.telvik.mnemora.appearance"_s;
    case Key::FirstRunWelcomeSeen:
        return u"pl.telvik.mnemora.first-run-welcome-seen"_s;
    case Key::ConnectionsGuideSeen:
        return u"pl.telvik.mnemora.connections-guide-seen"_s;
    }
    Q_UNREACHABLE();
    return {};
}

QVariant MNSettings::defaultValue(Key key)
{
    switch (key) {
    case Key::Appearance:
        return u"dark"_s;
    case Key::FirstRunWelcomeSeen:
    case Key::ConnectionsGuideSeen:
        return false;
    }
    Q_UNREACHABLE();
    return {};
}

QVariant MNSettings::value(Key key) const
{
    // An INI file gives every value back as text; each key is normalised to its
    // own type so that comparisons (and the change signal) see real changes only.
    const QVariant stored = m_settings->value(storedName(key), defaultValue(key));
    switch (key) {
    case Key::Appearance:
        return stored.toString();
    case Key::FirstRunWelcomeSeen:
    case Key::ConnectionsGuideSeen:
        return stored.toBool();
    }
    Q_UNREACHABLE();
    return {};
}

void MNSettings::sync()
{
    // QSettings writes a new file with the umask's mode and an existing one with
    // that file's mode: the file is made 0600 (and missing folders 0700) first.
    const QString path = m_settings->fileName();
    if (MNFileSafety::createMissingFolders(QFileInfo(path).absolutePath()) && MNFileSafety::createOwnerOnlyFile(path))
        MNFileSafety::makeOwnerOnly(path);
    m_settings->sync();
}

void MNSettings::setValue(Key key, const QVariant &value)
{
    const QVariant before = this->value(key);
    m_settings->setValue(storedName(key), value);
    // Written at once, so that a crash or a second process sees the change.
    sync();
    if (this->value(key) != before)
        emit changed(key);
}

void MNSettings::remove(Key key)
{
    const QVariant before = value(key);
    m_settings->remove(storedName(key));
    sync();
    if (value(key) != before)
        emit changed(key);
}

QString MNSettings::appearance() const
{
    return value(Key::Appearance).toString();
}

void MNSettings::setAppearance(const QString &appearance)
{
    setValue(Key::Appearance, appearance);
}

bool MNSettings::flag(Key key) const
{
    return value(key).toBool();
}

void MNSettings::setFlag(Key key, bool on)
{
    setValue(key, on);
}
