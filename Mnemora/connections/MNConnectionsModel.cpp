/*
 * Runs each connections action as one script run and folds its reply into the page state.
 * perform(), performConfirmed() and performStatusCheck() go through start(), which marks the model
 * busy, clears what the action will replace and launches the script. The run's callback passes
 * readOutcome() to apply(), which writes the state and result texts and may start a follow-up: a
 * scan after a successful change, or a diagnose after the scan that follows a verified tunnel
 * move. After that a waiting confirmed action may start. Each entry point snapshots the state
 * first and calls publish() once with that snapshot.
 */
#include "connections/MNConnectionsModel.h"

#include "connections/MNConnectionErrorCopy.h"
#include "core/MNText.h"
#include "platform/MNScriptRunner.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The Mac-ready text says "this computer" instead of the Mac.
QString preparedText(bool isPL)
{
    return MNText{u"Konfiguracja komputera jest gotowa. Teraz włącz automatyczne uruchamianie tunelu.",
                  u"Setup on this computer is ready. Next, enable automatic tunnel startup."}.in(isPL);
}

bool tunnelVerified(const std::optional<MNTunnelInfo> &tunnel)
{
    // All three must hold; an absent tunnel, or one whose state is anything but "tunnel_ready", is
    // unverified.
    return tunnel && tunnel->state == u"tunnel_ready" && tunnel->target_matches_current_app
        && tunnel->local_ready;
}

} // namespace

MNConnectionsModel::MNConnectionsModel(QObject *parent)
    : QObject(parent)
{
}

QString MNConnectionsModel::missingModuleText()
{
    return u"Brak modułu połączeń AI w aplikacji."_s;
}

QString MNConnectionsModel::unreadableReplyText()
{
    return u"Nieczytelna odpowiedź modułu połączeń."_s;
}

QString MNConnectionsModel::errorCopy(const std::optional<QString> &code, bool isPL)
{
    return MNConnectionErrorCopy::text(code, isPL);
}

MNScriptRequest MNConnectionsModel::request(const QStringList &action,
                                            const std::optional<QByteArray> &stdinData)
{
    MNScriptRequest request;
    request.script = u"mcp_connections"_s;
    // The action name travels as the first argument, followed by the action's own arguments.
    request.arguments = action;
    request.flags = MNInterpreterFlags::IThenB;
    request.standardInput = stdinData;
    return request;
}

MNConnectionsModel::Outcome MNConnectionsModel::readOutcome(const MNScriptResult &run)
{
    switch (run.outcome) {
    case MNScriptResult::Outcome::MissingResource:
        return {std::nullopt, missingModuleText()};
    case MNScriptResult::Outcome::LaunchFailed:
        return {std::nullopt, run.launchError.isEmpty() ? u"Process failed to start"_s
                                                        : run.launchError};
    // A crashed run is still read: if it printed a whole reply, that reply counts.
    case MNScriptResult::Outcome::Finished:
    case MNScriptResult::Outcome::Crashed:
        break;
    }
    // The exit status plays no part; only a complete JSON object on standard output counts as a
    // reply.
    std::optional<MNConnectionReply> reply = MNConnectionReply::decode(run.standardOutput);
    if (!reply)
        return {std::nullopt, unreadableReplyText()};
    return {std::move(reply), QString()};
}

QByteArray MNConnectionsModel::tunnelPrepareInput(const QString &tunnelId, const QString &apiKey,
                                                  const QString &clientFile)
{
    // The id and key are trimmed of surrounding whitespace, the client file path is passed as
    // given, and Compact keeps the object on one line.
    const QJsonObject input{
        {u"tunnel_id"_s, tunnelId.trimmed()},
        {u"api_key"_s, apiKey.trimmed()},
        {u"client_file"_s, clientFile},
    };
    return QJsonDocument(input).toJson(QJsonDocument::Compact);
}

void MNConnectionsModel::perform(const QStringList &action, bool isPL,
                                 const std::optional<QByteArray> &stdinData)
{
    // The snapshot is taken before start() so that publish() sees the busy flag go up. A dropped
    // request (busy, or an empty action) publishes nothing.
    const State before = m_state;
    if (start(action, isPL, stdinData))
        publish(before);
}

void MNConnectionsModel::performConfirmed(const QStringList &action, bool isPL)
{
    // Only one confirmed action waits; storing a new one overwrites the earlier one.
    if (m_state.isBusy) {
        m_confirmed = Confirmed{action, isPL};
        return;
    }
    perform(action, isPL);
}

void MNConnectionsModel::performStatusCheck(bool isPL)
{
    const State before = m_state;
    // The final true is keepsResultLine, so the result line is neither cleared now nor overwritten
    // later if it already holds a text.
    if (start({u"tunnel_status"_s}, isPL, std::nullopt, true))
        publish(before);
}

void MNConnectionsModel::showResult(const QString &text, bool isError)
{
    const State before = m_state;
    m_state.message = text;
    m_state.messageIsError = isError;
    publish(before);
}

bool MNConnectionsModel::start(const QStringList &action, bool isPL,
                               const std::optional<QByteArray> &stdinData, bool keepsResultLine)
{
    // Requests made while busy are dropped here, not queued; only performConfirmed() keeps its
    // action for later.
    if (m_state.isBusy || action.isEmpty())
        return false;
    m_state.isBusy = true;

    const QString &name = action.first();
    // A scan keeps the line because it mostly runs as a follow-up, and the text the previous
    // action just wrote must survive it.
    if (name != u"scan" && !keepsResultLine) {
        m_state.message.reset();
        m_state.messageIsError = false;
    }
    // Only the part that this action will refill is cleared, so the page does not show a stale
    // bridge result, report or migration line during the run.
    if (name == u"test")
        m_state.bridgeResult.reset();
    else if (name == u"diagnose")
        m_state.diagnostics.reset();
    else if (name == u"tunnel_upgrade") {
        m_state.tunnelMigrationMessage.reset();
        m_state.tunnelMigrationIsError = false;
    }

    // Delivered only while this model exists: a page that is gone has nothing
    // to show the outcome on, while the script itself still runs to its end.
    MNScriptRunner::run(request(action, stdinData), this,
                        [this, action, isPL, keepsResultLine](const MNScriptResult &run) {
                            // The snapshot still has isBusy true, so a follow-up that apply()
                            // starts keeps busyChanged from firing between the two runs.
                            const State before = m_state;
                            apply(action, isPL, readOutcome(run), keepsResultLine);
                            // A confirmed action waits until apply() has started no follow-up. It
                            // then runs with no standard input and is allowed to write the result
                            // line.
                            if (!m_state.isBusy && m_confirmed) {
                                const Confirmed confirmed = *std::exchange(m_confirmed, std::nullopt);
                                start(confirmed.action, confirmed.isPL, std::nullopt);
                            }
                            publish(before);
                        });
    return true;
}

void MNConnectionsModel::apply(const QStringList &action, bool isPL, const Outcome &outcome,
                               bool keepsResultLine)
{
    // Cleared first so that apply() itself can start a follow-up through start().
    m_state.isBusy = false;
    const QString &name = action.first();
    // A background check writes the result line only where it is empty.
    const bool mayWriteMessage = !keepsResultLine || !m_state.message;

    if (!outcome.reply) {
        // A background check that fails while the line holds a text changes nothing at all.
        if (!mayWriteMessage)
            return;
        // A failed tunnel_upgrade reports on the migration line of the tunnel section, not on the
        // shared result line.
        if (name == u"tunnel_upgrade") {
            m_state.tunnelMigrationMessage = outcome.failure;
            m_state.tunnelMigrationIsError = true;
        } else {
            m_state.message = outcome.failure;
            m_state.messageIsError = true;
        }
        return;
    }
    const MNConnectionReply &reply = *outcome.reply;

    // appLocationOK is taken only together with a client list and becomes false when the list
    // arrives without it.
    if (reply.clients) {
        m_state.clients = *reply.clients;
        m_state.appLocationOK = reply.app_location_ok.value_or(false);
    }
    // A report or tunnel is only ever replaced, never cleared, by a reply. A reply without them
    // leaves the earlier values in place.
    if (reply.diagnostics)
        m_state.diagnostics = reply.diagnostics;
    if (reply.tunnel)
        m_state.tunnel = reply.tunnel;
    // A bridge result needs both counts; a reply with only one of them leaves the earlier result.
    if (reply.conversations && reply.nodes)
        m_state.bridgeResult = BridgeResult{*reply.conversations, *reply.nodes};

    if (name == u"tunnel_upgrade") {
        if (!reply.ok) {
            m_state.tunnelMigrationIsError = true;
            m_state.tunnelMigrationMessage = errorCopy(reply.error, isPL);
        } else if (tunnelVerified(reply.tunnel)) {
            m_state.tunnelMigrationMessage = reply.changed.value_or(false)
                ? MNText{u"Tunel przepięty na tę aplikację. Lokalnie gotowy; sprawdź get_sync_status w ChatGPT.",
                         u"Tunnel moved to this app. Locally ready; verify get_sync_status in ChatGPT."}.in(isPL)
                : MNText{u"Tunel już korzysta z tej aplikacji — nie trzeba nic zmieniać.",
                         u"The tunnel already uses this app — no changes needed."}.in(isPL);
            // The old report describes the tunnel before the move, so it is dropped and the flag
            // has the next scan run diagnose again.
            m_state.diagnostics.reset();
            m_refreshDiagnosticsAfterMigration = true;
        } else {
            m_state.tunnelMigrationIsError = true;
            m_state.tunnelMigrationMessage = MNText{u"Tunel nie został potwierdzony jako gotowy. Sprawdź status, niczego nie ponawiaj automatycznie.",
                                                    u"Tunnel readiness not verified. Check status; do not retry automatically."}.in(isPL);
        }
    } else if (!reply.ok) {
        // For a tunnel_status check with a text already on the line, an error code is not shown.
        if (mayWriteMessage) {
            m_state.messageIsError = true;
            m_state.message = errorCopy(reply.error, isPL);
        }
    } else if (name == u"test" && !(reply.conversations && reply.nodes)) {
        // A test is confirmed only by the counts the server returned.
        m_state.messageIsError = true;
        m_state.message = errorCopy(u"bridge_test_failed"_s, isPL);
    } else if (name == u"disconnect" && reply.restart_client.value_or(false)) {
        // Nothing was saved: the registration is gone once the client restarts.
        m_state.message = MNText{u"Połączenie usunięte. Uruchom ponownie klienta AI, aby zastosować zmianę.",
                                 u"Connection removed. Restart the AI client to apply the change."}.in(isPL);
    } else if (name == u"tunnel_prepare") {
        m_state.message = preparedText(isPL);
    } else if (name != u"scan" && name != u"tunnel_status") {
        m_state.message = reply.restart_client.value_or(false)
            ? MNText{u"Połączenie zapisane. Uruchom ponownie klienta AI, aby je aktywować.",
                     u"Connection saved. Restart the AI client to activate it."}.in(isPL)
            : MNText{u"Operacja zakończona pomyślnie.",
                     u"Operation completed successfully."}.in(isPL);
    }

    // A follow-up starts from here, so the model goes straight from one busy
    // period to the next.
    if (name == u"scan") {
        // For example: a verified tunnel_upgrade sets the flag, its ok reply starts a scan, and
        // that scan's reply starts diagnose, all within one busy period.
        if (m_refreshDiagnosticsAfterMigration) {
            m_refreshDiagnosticsAfterMigration = false;
            start({u"diagnose"_s}, isPL, std::nullopt);
        }
        return;
    }
    if (name == u"test" || name == u"tunnel_status")
        return;
    // Only a successful change rescans the clients; a refused action (ok false) leaves the list as
    // it is.
    if (reply.ok)
        start({u"scan"_s}, isPL, std::nullopt);
}

void MNConnectionsModel::publish(const State &before)
{
    // Each signal is compared on its own against the snapshot, so one publish may emit several
    // signals or none.
    if (before.clients != m_state.clients)
        emit clientsChanged();
    if (before.isBusy != m_state.isBusy)
        emit busyChanged();
    if (before.appLocationOK != m_state.appLocationOK)
        emit appLocationOKChanged();
    if (before.message != m_state.message || before.messageIsError != m_state.messageIsError)
        emit messageChanged();
    if (before.bridgeResult != m_state.bridgeResult)
        emit bridgeResultChanged();
    if (before.diagnostics != m_state.diagnostics)
        emit diagnosticsChanged();
    if (before.tunnel != m_state.tunnel)
        emit tunnelChanged();
    if (before.tunnelMigrationMessage != m_state.tunnelMigrationMessage
        || before.tunnelMigrationIsError != m_state.tunnelMigrationIsError)
        emit tunnelMigrationMessageChanged();
}
