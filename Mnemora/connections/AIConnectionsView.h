#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class MNClientRow;
class MNConnectionsModel;
class MNDiagnosticsSection;
class MNTunnelSection;
class MNTintedSymbol;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The AI connections page: the assistant clients with their registrations,
// the local MCP test, the history import, the diagnostics and the ChatGPT
// tunnel's place. The page owns its model, asks before any change to a
// client's settings and scans the clients when it is built. It neither starts
// nor stops the local-service engine.
class AIConnectionsView : public QWidget
{
    Q_OBJECT
public:
    struct PendingAction
    {
        QString client;
        QString action;
    };

    AIConnectionsView(bool isPL, std::function<void()> onImport, QWidget *parent = nullptr);
    ~AIConnectionsView() override;

    bool isPL() const { return m_isPL; }
    void setIsPL(bool isPL);

    MNConnectionsModel &model() { return *m_model; }
    MNDiagnosticsSection *diagnostics() const { return m_diagnostics; }
    // Where the ChatGPT tunnel section goes, between the diagnostics and the
    // result line.
    QVBoxLayout *tunnelSlot() const { return m_tunnelSlot; }
    MNTunnelSection *tunnel() const { return m_tunnel; }

    // Asks for confirmation of a change, then performs it ("connect",
    // "repair", "disconnect" with a client id; "tunnel_upgrade").
    void confirm(const PendingAction &pending);

    static QString alertTitle(const std::optional<PendingAction> &pending, bool isPL);
    static QString alertMessage(const std::optional<PendingAction> &pending, bool isPL);

private:
    void buildTexts();
    void rebuildRows();
    void refreshState();
    void refreshMessage();
    void refreshBridgeResult();

    bool m_isPL;
    std::function<void()> m_onImport;
    MNConnectionsModel *m_model;
    std::optional<PendingAction> m_confirmAction;

    QScrollArea *m_scroll;
    QLabel *m_title;
    QLabel *m_subtitle;
    QFrame *m_banner;
    QLabel *m_bannerText;
    QLabel *m_clientsHeading;
    QLabel *m_clientsAbout;
    QVBoxLayout *m_rows;
    QWidget *m_checking;
    QLabel *m_checkingText;
    QPushButton *m_rescan;
    QLabel *m_testHeading;
    QLabel *m_testAbout;
    QPushButton *m_test;
    QLabel *m_bridgeResult;
    QLabel *m_importHeading;
    QLabel *m_importAbout;
    QPushButton *m_importButton;
    MNDiagnosticsSection *m_diagnostics;
    QVBoxLayout *m_tunnelSlot;
    MNTunnelSection *m_tunnel;
    QWidget *m_result;
    MNTintedSymbol *m_resultSymbol;
    QLabel *m_resultText;
};
