#pragma once

#include "connections/MNClientInfo.h"
#include "connections/MNConnectionReply.h"
#include "connections/MNDiagnosticReport.h"
#include "connections/MNTunnelInfo.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

struct MNScriptRequest;
struct MNScriptResult;

// The AI connections page's model. Every action is delegated to the connections
// script, one run per action and one action at a time: a request while one runs
// is dropped. The reply is turned into the published state below and into result
// texts in the language of the request; most successful actions rescan the
// clients by themselves. Signals are emitted once the whole change is made, and
// only for what really changed. Lives on the main thread.
class MNConnectionsModel : public QObject
{
    Q_OBJECT
public:
    struct BridgeResult
    {
        qint64 conversations = 0;
        qint64 nodes = 0;
        friend bool operator==(const BridgeResult &, const BridgeResult &) = default;
    };

    // The outcome of one run: the reply, or the text that explains the failure.
    struct Outcome
    {
        std::optional<MNConnectionReply> reply;
        QString failure;
    };

    explicit MNConnectionsModel(QObject *parent = nullptr);

    const QList<MNClientInfo> &clients() const { return m_state.clients; }
    bool isBusy() const { return m_state.isBusy; }
    bool appLocationOK() const { return m_state.appLocationOK; }
    const std::optional<QString> &message() const { return m_state.message; }
    bool messageIsError() const { return m_state.messageIsError; }
    const std::optional<BridgeResult> &bridgeResult() const { return m_state.bridgeResult; }
    const std::optional<MNDiagnosticReport> &diagnostics() const { return m_state.diagnostics; }
    const std::optional<MNTunnelInfo> &tunnel() const { return m_state.tunnel; }
    const std::optional<QString> &tunnelMigrationMessage() const
    {
        return m_state.tunnelMigrationMessage;
    }
    bool tunnelMigrationIsError() const { return m_state.tunnelMigrationIsError; }
    bool refreshDiagnosticsAfterMigration() const { return m_refreshDiagnosticsAfterMigration; }

    // `action` is the action name followed by its arguments ("scan";
    // "connect", "<client id>"; ...). Texts are Polish when `isPL`.
    void perform(const QStringList &action, bool isPL,
                 const std::optional<QByteArray> &stdinData = std::nullopt);
    // A change the user confirmed in an alert: it runs now, or, when an action
    // (a background status check, say) runs, as soon as that action and its
    // follow-ups have ended. It is never dropped; a later confirmation
    // replaces one still waiting.
    void performConfirmed(const QStringList &action, bool isPL);
    // The background status check of the tunnel section: "tunnel_status" that
    // leaves the result line as it is (a text the user may not have read yet)
    // and shows its own failure only where the line is empty.
    void performStatusCheck(bool isPL);

    // A result line of the page's own making (the report's save), shown like
    // an action's.
    void showResult(const QString &text, bool isError);

    // The run of the connections script for one action.
    static MNScriptRequest request(const QStringList &action,
                                   const std::optional<QByteArray> &stdinData);
    // What a finished run means. The exit status is not looked at.
    static Outcome readOutcome(const MNScriptResult &run);
    // The standard input of "tunnel_prepare": one compact JSON object. The key is
    // passed on only here, never as an argument.
    static QByteArray tunnelPrepareInput(const QString &tunnelId, const QString &apiKey,
                                         const QString &clientFile);
    static QString errorCopy(const std::optional<QString> &code, bool isPL);

    // The program's own failures, in Polish whatever the language.
    static QString missingModuleText();
    static QString unreadableReplyText();

signals:
    void clientsChanged();
    void busyChanged();
    void appLocationOKChanged();
    void messageChanged();  // message or messageIsError
    void bridgeResultChanged();
    void diagnosticsChanged();
    void tunnelChanged();
    void tunnelMigrationMessageChanged();  // tunnelMigrationMessage or tunnelMigrationIsError

private:
    struct State
    {
        QList<MNClientInfo> clients;
        bool isBusy = false;
        bool appLocationOK = true;
        std::optional<QString> message;
        bool messageIsError = false;
        std::optional<BridgeResult> bridgeResult;
        std::optional<MNDiagnosticReport> diagnostics;
        std::optional<MNTunnelInfo> tunnel;
        std::optional<QString> tunnelMigrationMessage;
        bool tunnelMigrationIsError = false;
    };

    struct Confirmed
    {
        QStringList action;
        bool isPL = false;
    };

    // Both change state without publishing; their caller publishes once.
    bool start(const QStringList &action, bool isPL, const std::optional<QByteArray> &stdinData,
               bool keepsResultLine = false);
    void apply(const QStringList &action, bool isPL, const Outcome &outcome, bool keepsResultLine);
    void publish(const State &before);

    State m_state;
    bool m_refreshDiagnosticsAfterMigration = false;
    std::optional<Confirmed> m_confirmed;
};
