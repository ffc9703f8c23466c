#include "app/MnemoraEngine.h"

#include "core/MNReportJson.h"
#include "platform/MNLoopbackHttp.h"
#include "platform/MNResources.h"
#include "platform/MNServiceProcess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int requestTimeoutMs = 3000;

struct Handshake
{
    int port = 0;
    QString token;
};

// The bytes before the first line feed (all of them without one) as one JSON
// object with an integral "port" in 1..65535 and a string "token" (possibly
// empty). Other members are ignored.
std::optional<Handshake> parseHandshake(const QByteArray &chunk)
{
    const qsizetype lineFeed = chunk.indexOf('\n');
    const auto handshake = MNReportJson::parse(lineFeed < 0 ? chunk : chunk.left(lineFeed));
    if (!handshake)
        return std::nullopt;
    const auto port = handshake->integer(u"port");
    const auto token = handshake->text(u"token");
    if (!port || *port < 1 || *port > 65535 || !token)
        return std::nullopt;
    return Handshake{static_cast<int>(*port), *token};
}

// Titles of "/api/conversations": accepted only as a whole, when every member of
// every conversation object is a string.
std::optional<QStringList> parseConversationTitles(const QByteArray &body)
{
    const auto reply = MNReportJson::parse(body);
    if (!reply || reply->text(u"source") != u"synthetic-sqlite"_s)
        return std::nullopt;
    const QJsonValue conversations = reply->object().value("conversations"_L1);
    if (!conversations.isArray())
        return std::nullopt;
    QStringList titles;
    for (const QJsonValue &entry : conversations.toArray()) {
        if (!entry.isObject())
            return std::nullopt;
        const QJsonObject conversation = entry.toObject();
        for (auto member = conversation.begin(); member != conversation.end(); ++member) {
            if (!member.value().isString())
                return std::nullopt;
        }
        if (conversation.contains("title"_L1))
            titles.append(conversation.value("title"_L1).toString());
    }
    return titles;
}

std::optional<MnemoraDemoReport> parseDemoReport(const QByteArray &body)
{
    const auto report = MNReportJson::parse(body);
    if (!report || report->text(u"status") != u"demo-import-ok"_s
        || report->boolean(u"is_import_result") != true || report->boolean(u"synthetic_only") != true) {
        return std::nullopt;
    }
    // Only these five keys enter the map, whatever else the reply holds.
    return report->counts({u"source_conversations"_s, u"conversations"_s, u"messages"_s,
                           u"duplicates_skipped"_s, u"rejected_records"_s});
}

} // namespace

MnemoraEngine::MnemoraEngine(QObject *parent)
    : QObject(parent)
{
}

MnemoraEngine::~MnemoraEngine()
{
    if (m_child) {
        m_child->disconnect(this);
        m_child->terminate();
        m_child.reset();
    }
}

std::optional<qint64> MnemoraEngine::serviceProcessId() const
{
    if (!m_child)
        return std::nullopt;
    return m_child->processId();
}

void MnemoraEngine::start()
{
    if (m_child)
        return;
    const auto interpreter = MNResources::interpreter();
    const auto script = MNResources::script(u"fixture_server"_s);
    if (!interpreter || !script) {
        setPhase(MnemoraDemoPhase::missingRuntime);
        return;
    }
    std::unique_ptr<MNServiceProcess> child = MNServiceProcess::launch(*interpreter, *script);
    if (!child) {
        setPhase(MnemoraDemoPhase::launchFailed);
        return;
    }
    ++m_generation;
    m_child = std::move(child);
    // stop() disconnects and destroys the child at once, so its signals come
    // only from the launch that is current: they need no generation.
    connect(m_child.get(), &MNServiceProcess::handshakeChunk, this, &MnemoraEngine::handleHandshake);
    connect(m_child.get(), &MNServiceProcess::exited, this, &MnemoraEngine::handleServiceExit);
    // The HTTP transport loads while the service starts, not when its handshake arrives.
    MNLoopbackHttp::preload();
    setPhase(MnemoraDemoPhase::starting);
}

void MnemoraEngine::stop()
{
    ++m_generation;
    const bool wasReady = std::exchange(m_isReady, false);
    if (m_child) {
        // The child may be the sender of the signal being handled: it tolerates
        // being destroyed there, and its destructor never waits for the process.
        m_child->disconnect(this);
        m_child->terminate();
        m_child.reset();
    }
    m_port.reset();
    m_token.reset();
    const bool hadTitles = !std::exchange(m_conversationTitles, {}).isEmpty();
    const bool hadReport = !std::exchange(m_demoReport, {}).isEmpty();
    // Observers are told only once the whole stop has been applied.
    if (wasReady)
        emit isReadyChanged(false);
    if (hadTitles)
        emit conversationTitlesChanged(m_conversationTitles);
    if (hadReport)
        emit demoReportChanged(m_demoReport);
}

void MnemoraEngine::handleHandshake(const QByteArray &chunk)
{
    const auto handshake = parseHandshake(chunk);
    if (!handshake) {
        setPhase(MnemoraDemoPhase::handshakeFailed);
        stop();
        return;
    }
    m_port = handshake->port;
    m_token = handshake->token;
    checkHealth();
}

void MnemoraEngine::handleServiceExit()
{
    // A start still under way can no longer succeed; say where it broke off.
    if (m_phase == MnemoraDemoPhase::starting)
        setPhase(m_port ? MnemoraDemoPhase::checkFailed : MnemoraDemoPhase::handshakeFailed);
    stop();
}

std::optional<MNHttpRequest> MnemoraEngine::serviceRequest(const QString &path) const
{
    if (!m_port || !m_token)
        return std::nullopt;
    MNHttpRequest request;
    request.port = *m_port;
    request.token = *m_token;
    request.path = path;
    request.timeoutMs = requestTimeoutMs;
    return request;
}

void MnemoraEngine::checkHealth()
{
    const auto request = serviceRequest(u"/api/status"_s);
    if (!request)
        return;
    const quint64 generation = m_generation;
    MNLoopbackHttp::send(*request, this, [this, generation](const MNHttpReply &reply) {
        if (generation != m_generation)
            return;
        const bool readinessChanged = std::exchange(m_isReady, reply.ok) != reply.ok;
        setPhase(reply.ok ? MnemoraDemoPhase::ready : MnemoraDemoPhase::checkFailed);
        if (readinessChanged)
            emit isReadyChanged(m_isReady);
        if (reply.ok) {
            loadFixtures();
            loadDemoReport();
        }
    });
}

void MnemoraEngine::loadFixtures()
{
    fetchDemoData(u"/api/conversations"_s, [this](const QByteArray &body) {
        const auto titles = parseConversationTitles(body);
        if (!titles || *titles == m_conversationTitles)
            return;
        m_conversationTitles = *titles;
        emit conversationTitlesChanged(m_conversationTitles);
    });
}

void MnemoraEngine::loadDemoReport()
{
    fetchDemoData(u"/api/demo-report"_s, [this](const QByteArray &body) {
        const auto report = parseDemoReport(body);
        if (!report || *report == m_demoReport)
            return;
        m_demoReport = *report;
        emit demoReportChanged(m_demoReport);
    });
}

void MnemoraEngine::fetchDemoData(const QString &path, const std::function<void(const QByteArray &)> &apply)
{
    const auto request = serviceRequest(path);
    if (!request)
        return;
    const quint64 generation = m_generation;
    MNLoopbackHttp::send(*request, this, [this, generation, apply](const MNHttpReply &reply) {
        if (generation == m_generation && reply.ok && !reply.body.isEmpty())
            apply(reply.body);
    });
}

void MnemoraEngine::setPhase(MnemoraDemoPhase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged(phase);
}
