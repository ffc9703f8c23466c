#pragma once

#include "app/MNEngineControl.h"
#include "platform/MNPlatformServices.h"
#include "platform/MNSettings.h"

#include <QCoreApplication>
#include <QList>
#include <QStringList>
#include <QUrl>

// An engine the tests drive by hand: it records start and stop in a shared log
// and becomes ready only when told to.
class MNFakeEngine : public MNEngineControl
{
public:
    explicit MNFakeEngine(QStringList *log = nullptr) : m_log(log) {}

    void start() override
    {
        ++starts;
        if (m_log)
            m_log->append(QStringLiteral("engine.start"));
        if (!running) {
            running = true;
            ++launches;
        }
    }
    void stop() override
    {
        ++stops;
        if (m_log)
            m_log->append(QStringLiteral("engine.stop"));
        running = false;
        ready = false;
        service.reset();
    }
    bool isReady() const override { return ready; }
    MnemoraDemoPhase phase() const override { return ready ? MnemoraDemoPhase::ready : MnemoraDemoPhase::idle; }
    MNOptionalServiceConnection connection() const override { return service; }

    void becomeReady(int port = 41000, const QString &token = QStringLiteral("tok"))
    {
        service = MNServiceConnection{port, token};
        ready = true;
    }

    bool running = false;
    bool ready = false;
    MNOptionalServiceConnection service;
    int starts = 0;
    int stops = 0;
    int launches = 0;

private:
    QStringList *m_log;
};

// An open panel that counts how often it was shown and is always cancelled.
class MNCountingPanels : public MNFilePanels
{
public:
    QStringList chooseFiles(QWidget *, const MNOpenPanelOptions &options) override
    {
        ++opened;
        last = options;
        return {};
    }
    QString chooseSaveFile(QWidget *, const MNSavePanelOptions &) override { return {}; }

    int opened = 0;
    MNOpenPanelOptions last;
};

// A link opener that records what it was asked to open.
class MNRecordingLinks : public MNLinkOpener
{
public:
    bool open(const QUrl &url) override
    {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

inline void mnResetWindowSettings()
{
    auto &settings = MNSettings::shared();
    settings.remove(MNSettings::Key::Appearance);
    settings.remove(MNSettings::Key::FirstRunWelcomeSeen);
    settings.remove(MNSettings::Key::ConnectionsGuideSeen);
}

// Lets queued reactions run.
inline void mnDrainEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
