// The MCP server of the connections script ("mcp_connections.py serve") on the
// archive benchmark's archive (100,000 conversations, 1,000,000 nodes): time
// from start to the answer of `initialize`, beside the interpreter's own start;
// and a search through `tools/call`, beside the program's own message search on
// the same archive in the same run, with and without the message-search index.
//
//   MNConnectionsBench [data-home]   (default: $TMPDIR/mnemora-connections-bench)
//
// The archive lives in <data-home>/pl.telvik.mnemora.beta; when it is missing,
// MNArchiveBench (built beside this program) generates it there, with its index.
#include "archive/MNMessageSearchIndex.h"
#include "archive/MNRealContentSearch.h"
#include "platform/MNDataPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const QString resources = QStringLiteral(MNEMORA_BUILD_RESOURCES);
const QString interpreter = resources + u"/runtime/bin/python3"_s;
const QString script = resources + u"/engine/mcp_connections.py"_s;

void report(const char *what, double ms, const QString &detail)
{
    std::printf("%-52s %9.1f ms   %s\n", what, ms, qPrintable(detail));
    std::fflush(stdout);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

class Server
{
public:
    explicit Server(const QString &dataHome)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, dataHome);
        m_process.setProcessEnvironment(env);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(interpreter, {u"-I"_s, u"-B"_s, script, u"serve"_s});
    }
    ~Server()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }

    QJsonObject request(const QString &method, const QJsonObject &params)
    {
        const QJsonObject message{{u"jsonrpc"_s, u"2.0"_s}, {u"id"_s, ++m_id}, {u"method"_s, method},
                                  {u"params"_s, params}};
        m_process.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(600000))
                return {};
        }
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }

    QJsonObject initialize()
    {
        return request(u"initialize"_s,
                       {{u"protocolVersion"_s, u"2025-11-25"_s},
                        {u"capabilities"_s, QJsonObject{}},
                        {u"clientInfo"_s, QJsonObject{{u"name"_s, u"bench"_s}, {u"version"_s, u"1"_s}}}});
    }

private:
    QProcess m_process;
    int m_id = 0;
};

// Milliseconds of the server's search, and the total it reports (-1 on failure).
std::pair<double, qint64> serverSearch(Server &server, const QString &query)
{
    QElapsedTimer timer;
    timer.start();
    const QJsonObject reply = server.request(
        u"tools/call"_s, {{u"name"_s, u"search_conversations"_s},
                          {u"arguments"_s, QJsonObject{{u"query"_s, query}, {u"limit"_s, 20}}}});
    const double ms = timer.nsecsElapsed() / 1e6;
    const QJsonObject result = reply.value(u"result"_s).toObject();
    if (result.value(u"isError"_s).toBool() || !result.contains(u"structuredContent"_s))
        return {ms, -1};
    return {ms, result.value(u"structuredContent"_s).toObject().value(u"total"_s).toInteger(-1)};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString dataHome = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                      : QDir::tempPath() + u"/mnemora-connections-bench"_s;
    const QString folder = dataHome + u'/' + QString::fromLatin1(MNDataPaths::dataFolderName);
    const QString archive = folder + u"/managed_messages.sqlite"_s;
    if (!QFileInfo::exists(archive)) {
        QDir().mkpath(dataHome);
        const QString generator = QCoreApplication::applicationDirPath() + u"/MNArchiveBench"_s;
        std::printf("generating the archive with %s\n", qPrintable(generator));
        std::fflush(stdout);
        if (QProcess::execute(generator, {folder}) != 0 || !QFileInfo::exists(archive)) {
            std::fprintf(stderr, "could not generate the archive\n");
            return 1;
        }
    }
    if (MNMessageSearchIndex::build(archive) == MNMessageSearchIndex::BuildResult::failed) {
        std::fprintf(stderr, "could not build the message-search index\n");
        return 1;
    }
    std::printf("archive: %s, %.1f MiB\n", qPrintable(archive),
                double(QFileInfo(archive).size()) / (1024.0 * 1024.0));

    // Start: the bare interpreter, then the server up to its answer of initialize.
    QList<double> bare;
    QList<double> started;
    for (int run = 0; run < 11; ++run) {
        QElapsedTimer timer;
        timer.start();
        QProcess::execute(interpreter, {u"-I"_s, u"-B"_s, u"-c"_s, u"pass"_s});
        bare << timer.nsecsElapsed() / 1e6;
        timer.restart();
        Server server(dataHome);
        const QJsonObject answer = server.initialize();
        started << timer.nsecsElapsed() / 1e6;
        if (!answer.contains(u"result"_s)) {
            std::fprintf(stderr, "initialize failed\n");
            return 1;
        }
    }
    report("server start to the answer of initialize (median)", median(started),
           u"goal under 150 ms; 11 runs"_s);
    report("  baseline: interpreter start and exit (median)", median(bare), QString());

    const QString indexPath = MNMessageSearchIndex::pathFor(archive);
    const QString indexAside = indexPath + u".aside"_s;
    for (const bool withIndex : {true, false}) {
        if (!withIndex && !QFile::rename(indexPath, indexAside)) {
            std::fprintf(stderr, "could not move the index aside\n");
            return 1;
        }
        std::printf("\n-- %s\n", withIndex ? "message-search index current" : "no message-search index");
        Server server(dataHome);
        server.initialize();
        for (const QString &query : {u"quokkaberry"_s, u"the"_s, u"ŻÓŁĆ"_s, u"gęślą jaźń"_s}) {
            QElapsedTimer timer;
            timer.start();
            const auto found = withIndex ? MNRealContentSearch::find(query, archive)
                                         : MNRealContentSearch::scanOnly(query, archive);
            const double programMs = timer.nsecsElapsed() / 1e6;
            // The first call of a fresh server also waits for the tables it
            // builds once; the figure is the repeated call.
            const auto [firstMs, firstTotal] = serverSearch(server, query);
            const auto [serverMs, total] = serverSearch(server, query);
            if (!found || total < 0 || firstTotal != total) {
                std::fprintf(stderr, "search failed\n");
                return 1;
            }
            report(qPrintable(u"server search \"%1\""_s.arg(query)), serverMs,
                   u"%1 conversations (titles and messages); %2x the program's search"_s.arg(total)
                       .arg(serverMs / std::max(programMs, 0.001), 0, 'f', 2));
            report("  the same call first in this server", firstMs, QString());
            report("  baseline: the program's message search", programMs,
                   u"%1 conversations (messages only)"_s.arg(found->size()));
        }
    }
    QFile::rename(indexAside, indexPath);
    return 0;
}
