#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

// What the program asks of the desktop: open and save panels, the clipboard,
// opening links, and modal alerts. Each is a small interface with a desktop
// implementation; tests install their own to answer in advance.
struct MNOpenPanelOptions
{
    QString title;
    QString prompt;                 // accept-button text
    QString message;                // what to choose: a line at the top of the panel
    QStringList nameFilters;        // e.g. "JSON / ZIP (*.json *.zip)"
    bool allowsMultipleSelection = false;
};

struct MNSavePanelOptions
{
    QString title;
    QString suggestedName;
    QStringList nameFilters;
};

// A panel or question belongs to the `parent` window its view names, or to the
// window in front when that is null.
class MNFilePanels
{
public:
    virtual ~MNFilePanels() = default;
    // Empty when cancelled. Never returns folders.
    virtual QStringList chooseFiles(QWidget *parent, const MNOpenPanelOptions &options) = 0;
    // Empty when cancelled.
    virtual QString chooseSaveFile(QWidget *parent, const MNSavePanelOptions &options) = 0;
};

class MNPasteboard
{
public:
    virtual ~MNPasteboard() = default;
    virtual void setText(const QString &text) = 0;
    virtual QString text() const = 0;
};

class MNLinkOpener
{
public:
    virtual ~MNLinkOpener() = default;
    // True when the desktop accepted the link.
    virtual bool open(const QUrl &url) = 0;
};

// One modal question or notice. Buttons are listed in order; the result is the
// index of the chosen button, or cancelIndex when the user dismisses (Escape).
struct MNAlert
{
    enum class Style { Information, Warning, Critical };
    Style style = Style::Information;
    QString title;
    QString message;
    QStringList buttons;            // in order
    int defaultIndex = 0;           // button Return triggers (a question that destroys
                                    // something defaults to its cancel button)
    int cancelIndex = -1;           // button Escape triggers; -1 none
    int destructiveIndex = -1;      // drawn as destructive; -1 none
    QString checkBoxText;           // optional check box below the message
};

struct MNAlertAnswer
{
    int button = -1;
    bool checked = false;
};

class MNAlerts
{
public:
    virtual ~MNAlerts() = default;
    virtual MNAlertAnswer ask(QWidget *parent, const MNAlert &alert) = 0;
};

// The installed services. Defaults are the desktop ones: the clipboard and the
// desktop's link handler, and the panels and alerts MNDesktopDialogs installs
// (before that, every panel is cancelled and every question answered by its
// cancel button). set*ForTests replaces one (ownership stays with the caller;
// pass null to restore the default).
class MNPlatformServices
{
public:
    static MNFilePanels &panels();
    static MNPasteboard &pasteboard();
    static MNLinkOpener &links();
    static MNAlerts &alerts();

    // The desktop's panels and alerts; they must outlive every use.
    static void setDesktopDialogs(MNFilePanels &panels, MNAlerts &alerts);

    static void setPanelsForTests(MNFilePanels *panels);
    static void setPasteboardForTests(MNPasteboard *pasteboard);
    static void setLinksForTests(MNLinkOpener *links);
    static void setAlertsForTests(MNAlerts *alerts);
};
