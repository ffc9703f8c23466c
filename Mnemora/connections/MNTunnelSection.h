#pragma once

#include "connections/MNTunnelInfo.h"

#include <QString>
#include <QWidget>

#include <functional>

class MNConnectionsModel;
class MNTintedSymbol;
class MNTunnelGuide;
class MNTunnelStatusPoll;
class QLabel;
class QPushButton;

// The ChatGPT section of the AI connections page: the tunnel's status as the
// connections script last reported it, the actions that fit it (start after
// login, migration to this copy, a status check), the provider's pages and
// the first-connection guide. The migration is only asked for here: the page
// confirms it (`onMigrate`). The status poll belongs to the section and ends
// with it.
class MNTunnelSection : public QWidget
{
    Q_OBJECT
public:
    MNTunnelSection(MNConnectionsModel &model, bool isPL, std::function<void()> onMigrate,
                    QWidget *parent = nullptr);

    void setIsPL(bool isPL);
    // Called once each time the page is shown, right after its first scan.
    void startStatusPoll();
    MNTunnelStatusPoll &statusPoll() const { return *m_poll; }
    MNTunnelGuide *guide() const { return m_guide; }
    bool isGuideExpanded() const { return m_guideExpanded; }
    void setGuideExpanded(bool expanded);

    static QString statusText(const MNTunnelInfo &tunnel, bool isPL);
    // The migration is offered to the installed program only: a copy whose
    // file was renamed does not take the tunnel over.
    static bool offersMigration(const MNTunnelInfo &tunnel, const QString &programFileName);
    static bool offersAutostart(const MNTunnelInfo &tunnel);
    static QString autostartButtonText(const MNTunnelInfo &tunnel, bool isPL);
    // The file name of the running program ("mnemora" when installed).
    static QString programFileName();
    static void setProgramFileNameForTests(const QString &name);  // empty: the real one

private:
    void buildTexts();
    void refresh();
    void refreshToggle();

    MNConnectionsModel &m_model;
    bool m_isPL;
    std::function<void()> m_onMigrate;
    bool m_guideExpanded = false;

    QLabel *m_title;
    QLabel *m_description;
    QWidget *m_status;
    MNTintedSymbol *m_statusSymbol;
    QLabel *m_statusText;
    QLabel *m_startingNote;
    QLabel *m_setupNote;
    QLabel *m_disclaimer;
    QPushButton *m_migrate;
    QLabel *m_migrationExplanation;
    QPushButton *m_autostart;
    QWidget *m_migrationResult;
    MNTintedSymbol *m_migrationSymbol;
    QLabel *m_migrationText;
    QPushButton *m_check;
    QPushButton *m_setupLink;
    QPushButton *m_connectorsLink;
    QPushButton *m_toggle;
    MNTunnelGuide *m_guide;
    MNTunnelStatusPoll *m_poll;
};
