#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

// The program's user settings: one typed wrapper over an INI QSettings file.
// Every window listens to changed() so that a change made in one follows in all.
class MNSettings : public QObject
{
    Q_OBJECT
public:
    enum class Key {
        Appearance,            // "pl.telvik.mnemora.appearance", text, "dark"
        FirstRunWelcomeSeen,   // "pl.telvik.mnemora.first-run-welcome-seen", flag, false
        ConnectionsGuideSeen,  // "pl.telvik.mnemora.connections-guide-seen", flag, false
    };
    Q_ENUM(Key)

    static MNSettings &shared();

    // Tests point the shared instance at a throw-away file.
    static void useFileForTests(const QString &iniPath);

    static QString storedName(Key key);
    static QVariant defaultValue(Key key);

    QVariant value(Key key) const;
    void setValue(Key key, const QVariant &value);
    void remove(Key key);

    QString appearance() const;
    void setAppearance(const QString &appearance);
    bool flag(Key key) const;
    void setFlag(Key key, bool on);

signals:
    void changed(MNSettings::Key key);

private:
    explicit MNSettings(std::unique_ptr<QSettings> settings);
    void sync();
    ~MNSettings() override;

    std::unique_ptr<QSettings> m_settings;
};
