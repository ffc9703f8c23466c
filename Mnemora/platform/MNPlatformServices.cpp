/*
 * Holds the desktop and fallback implementations of the platform services and the lookup that
 * picks among them. Each accessor returns the test override if one is set, else the desktop object
 * installed by setDesktopDialogs (panels and alerts only), else a built-in fallback. Only raw
 * pointers are stored, so the caller keeps every installed object alive.
 */
#include "platform/MNPlatformServices.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace {

class DesktopPasteboard final : public MNPasteboard
{
public:
    void setText(const QString &text) override { QGuiApplication::clipboard()->setText(text); }
    QString text() const override { return QGuiApplication::clipboard()->text(); }
};

class DesktopLinks final : public MNLinkOpener
{
public:
    bool open(const QUrl &url) override
    {
        // Only web and mail links are handed to the desktop: a file or custom-scheme
        // URL could start a program.
        const QString scheme = url.scheme().toLower();
        // The scheme is lower-cased first, so "HTTPS" passes. An invalid URL, or any other scheme,
        // returns false without reaching the desktop.
        if (!url.isValid() || (scheme != u"https"_s && scheme != u"http"_s && scheme != u"mailto"_s))
            return false;
        return QDesktopServices::openUrl(url);
    }
};

// Until the GUI installs the desktop's panels and alerts: every panel is
// cancelled and every question answered by its cancel button.
class NoPanels final : public MNFilePanels
{
public:
    QStringList chooseFiles(QWidget *, const MNOpenPanelOptions &) override { return {}; }
    QString chooseSaveFile(QWidget *, const MNSavePanelOptions &) override { return {}; }
};

class NoAlerts final : public MNAlerts
{
public:
    // Answers with cancelIndex, which is -1 when the alert has no cancel button, and with the
    // check box unchecked.
    MNAlertAnswer ask(QWidget *, const MNAlert &alert) override { return {alert.cancelIndex, false}; }
};

// Null means unset. The pointers are read on every accessor call, so a change applies from the
// next lookup.
MNFilePanels *panelsOverride = nullptr;
MNPasteboard *pasteboardOverride = nullptr;
MNLinkOpener *linksOverride = nullptr;
MNAlerts *alertsOverride = nullptr;
MNFilePanels *desktopPanels = nullptr;
MNAlerts *desktopAlerts = nullptr;

// There is one fallback per Desktop type, a function-local static built on the first call of that
// instantiation, even when an override is set.
template <typename Desktop, typename Service>
Service &installed(Service *override, Service *desktop = nullptr)
{
    static Desktop fallback;
    // The override beats the desktop object, which beats the fallback. While a test override is
    // installed, setDesktopDialogs has no visible effect until the override is cleared with null.
    return override ? *override : desktop ? *desktop : fallback;
}

} // namespace

MNFilePanels &MNPlatformServices::panels()
{
    return installed<NoPanels>(panelsOverride, desktopPanels);
}

MNPasteboard &MNPlatformServices::pasteboard()
{
    // There is no desktop slot here: without an override, the Qt clipboard implementation is used
    // directly.
    return installed<DesktopPasteboard>(pasteboardOverride);
}

MNLinkOpener &MNPlatformServices::links()
{
    return installed<DesktopLinks>(linksOverride);
}

MNAlerts &MNPlatformServices::alerts()
{
    return installed<NoAlerts>(alertsOverride, desktopAlerts);
}

void MNPlatformServices::setDesktopDialogs(MNFilePanels &panels, MNAlerts &alerts)
{
    // Only addresses are kept, and nothing clears them, so both objects must stay valid for the
    // rest of the program.
    desktopPanels = &panels;
    desktopAlerts = &alerts;
}

void MNPlatformServices::setPanelsForTests(MNFilePanels *panels)
{
    panelsOverride = panels;
}

void MNPlatformServices::setPasteboardForTests(MNPasteboard *pasteboard)
{
    pasteboardOverride = pasteboard;
}

void MNPlatformServices::setLinksForTests(MNLinkOpener *links)
{
    linksOverride = links;
}

void MNPlatformServices::setAlertsForTests(MNAlerts *alerts)
{
    alertsOverride = alerts;
}
