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
#include "archive/MNMessageSearchIndexWriter.h"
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
    if (MNMessageSearchIndexWriter::update(archive) == MNMessageSearchIndexWriter::Result::failed) {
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

    // Each query: the program's own search, then a server started for it (the
    // first call of a session, as a client that starts the server per session
    // meets it) and the same call again; medians of interleaved runs. Without
    // the index means its check record moved aside: neither side may use the
    // file then, and the file itself stays as it is.
    const QString checkPath = MNMessageSearchIndex::checkPathFor(archive);
    const QString checkAside = checkPath + u".aside"_s;
    constexpr int runs = 3;
    for (const bool withIndex : {true, false}) {
        if (!withIndex && !QFile::rename(checkPath, checkAside)) {
            std::fprintf(stderr, "could not move the index's check record aside\n");
            return 1;
        }
        std::printf("\n-- %s (medians of %d runs)\n",
                    withIndex ? "message-search index current" : "no usable message-search index", runs);
        for (const QString &query : {u"quokkaberry"_s, u"the"_s, u"ŻÓŁĆ"_s, u"gęślą jaźń"_s}) {
            QList<double> program;
            QList<double> first;
            QList<double> again;
            qint64 total = -1;
            qsizetype programFound = -1;
            for (int run = 0; run < runs; ++run) {
                QElapsedTimer timer;
                timer.start();
                const auto found = MNRealContentSearch::find(query, archive);
                program << timer.nsecsElapsed() / 1e6;
                Server server(dataHome);
                server.initialize();
                const auto [firstMs, firstTotal] = serverSearch(server, query);
                const auto [againMs, againTotal] = serverSearch(server, query);
                if (!found || firstTotal < 0 || againTotal != firstTotal || (total >= 0 && total != firstTotal)) {
                    std::fprintf(stderr, "search failed\n");
                    QFile::rename(checkAside, checkPath);
                    return 1;
                }
                total = firstTotal;
                programFound = found->size();
                first << firstMs;
                again << againMs;
            }
            const double programMs = median(program);
            const auto times = [programMs](double ms) {
                return u"%1x the program's search"_s.arg(ms / std::max(programMs, 0.001), 0, 'f', 2);
            };
            report(qPrintable(u"server search \"%1\", first call of a session"_s.arg(query)), median(first),
                   u"%1 conversations (titles and messages); %2"_s.arg(total).arg(times(median(first))));
            report("  the same call again", median(again), times(median(again)));
            report("  baseline: the program's message search", programMs,
                   u"%1 conversations (messages only)"_s.arg(programFound));
        }
    }
    QFile::rename(checkAside, checkPath);
    return 0;
}
