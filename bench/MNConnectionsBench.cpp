// The MCP server of the connections script ("mcp_connections.py serve") on the
// archive benchmark's archive (100,000 conversations, 1,000,000 nodes): time
// from start to the answer of `initialize` (and of the `tools/list` after it),
// beside the interpreter's own start and its start importing json and sqlite3,
// with the compiled scripts the build leaves beside them and without them; and
// a search through `tools/call`, beside the program's own message search on the
// same archive in the same run, with and without the message-search index.
//
//   MNConnectionsBench [data-home]   (default: $TMPDIR/mnemora-connections-bench)
//   MNConnectionsBench --start-only  (the start figures alone, no archive needed)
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
#include <QTemporaryDir>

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
    // `flags` go to the interpreter before the script.
    explicit Server(const QString &dataHome, const QStringList &flags = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, dataHome);
        m_process.setProcessEnvironment(env);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(interpreter, QStringList{u"-I"_s, u"-B"_s} + flags + QStringList{script, u"serve"_s});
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


// One start of the server: milliseconds to the answer of initialize and to
// that of the tools/list that follows it; negative when either fails.
std::pair<double, double> serverStart(const QString &dataHome, const QStringList &flags)
{
    QElapsedTimer timer;
    timer.start();
    Server server(dataHome, flags);
    const bool initialized = server.initialize().contains(u"result"_s);
    const double initializeMs = timer.nsecsElapsed() / 1e6;
    const bool listed = server.request(u"tools/list"_s, {}).value(u"result"_s).toObject().contains(u"tools"_s);
    const double listedMs = timer.nsecsElapsed() / 1e6;
    return initialized && listed ? std::pair{initializeMs, listedMs} : std::pair{-1.0, -1.0};
}

double timedRun(const QStringList &arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess::execute(interpreter, arguments);
    return timer.nsecsElapsed() / 1e6;
}

// Start figures: the server as the build leaves it (its scripts compiled beside
// them), the server compiling its scripts at start (a compiled-file folder of
// its own that is empty), and the bare interpreter, interleaved run by run.
bool reportStart(const QString &dataHome)
{
    QTemporaryDir noCompiledFiles;
    const QStringList sourcesOnly{u"-X"_s, u"pycache_prefix="_s + noCompiledFiles.path()};
    QList<double> bare, imports, initialized, listed, initializedFromSources, listedFromSources;
    for (int run = 0; run < 21; ++run) {
        bare << timedRun({u"-I"_s, u"-B"_s, u"-c"_s, u"pass"_s});
        imports << timedRun({u"-I"_s, u"-B"_s, u"-c"_s, u"import json, sqlite3"_s});
        const auto [initializeMs, listMs] = serverStart(dataHome, {});
        const auto [sourcesInitializeMs, sourcesListMs] = serverStart(dataHome, sourcesOnly);
        if (initializeMs < 0 || sourcesInitializeMs < 0) {
            std::fprintf(stderr, "initialize failed\n");
            return false;
        }
        initialized << initializeMs;
        listed << listMs;
        initializedFromSources << sourcesInitializeMs;
        listedFromSources << sourcesListMs;
    }
    const double baseline = median(imports);
    const double bareMs = median(bare);
    const auto times = [baseline, bareMs](double ms) {
        return u"%1x the bare interpreter (goal within 1.5x), %2x it importing json and sqlite3"_s
            .arg(ms / bareMs, 0, 'f', 2)
            .arg(ms / baseline, 0, 'f', 2);
    };
    report("server start to the answer of initialize (median)", median(initialized),
           times(median(initialized)));
    report("  then the answer of tools/list", median(listed), times(median(listed)));
    report("  to initialize, compiling its scripts at start", median(initializedFromSources),
           times(median(initializedFromSources)));
    report("  then the answer of tools/list", median(listedFromSources), times(median(listedFromSources)));
    report("  baseline: interpreter importing json and sqlite3", baseline, u"21 runs each, interleaved"_s);
    report("  baseline: interpreter start and exit", bareMs, QString());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments == QStringList{u"--start-only"_s}) {
        QTemporaryDir empty;
        return reportStart(empty.path()) ? 0 : 1;
    }
    const QString dataHome = !arguments.isEmpty() ? arguments.first()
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
    if (!reportStart(dataHome))
        return 1;

    // Each query: the program's own search, then a server started for it (the
    // first call of a session, as a client that starts the server per session
    // meets it: from the process's start through initialize to the first
    // search's answer, and that search alone) and the same call again; medians
    // of interleaved runs. Without
    // the index means its check record moved aside: neither side may use the
    // file then, and the file itself stays as it is.
    const QString checkPath = MNMessageSearchIndex::checkPathFor(archive);
    const QString checkAside = checkPath + u".aside"_s;
    constexpr int runs = 5;
    for (const bool withIndex : {true, false}) {
        if (!withIndex && !QFile::rename(checkPath, checkAside)) {
            std::fprintf(stderr, "could not move the index's check record aside\n");
            return 1;
        }
        std::printf("\n-- %s (medians of %d runs)\n",
                    withIndex ? "message-search index current" : "no usable message-search index", runs);
        for (const QString &query : {u"quokkaberry"_s, u"the"_s, u"ŻÓŁĆ"_s, u"gęślą jaźń"_s}) {
            QList<double> program;
            QList<double> started;
            QList<double> first;
            QList<double> again;
            qint64 total = -1;
            qsizetype programFound = -1;
            for (int run = 0; run < runs; ++run) {
                QElapsedTimer timer;
                timer.start();
                const auto found = MNRealContentSearch::find(query, archive);
                program << timer.nsecsElapsed() / 1e6;
                timer.restart();
                Server server(dataHome);
                const bool initialized = server.initialize().contains(u"result"_s);
                const auto [firstMs, firstTotal] = serverSearch(server, query);
                const double startedMs = timer.nsecsElapsed() / 1e6;
                const auto [againMs, againTotal] = serverSearch(server, query);
                if (!found || !initialized || firstTotal < 0 || againTotal != firstTotal || (total >= 0 && total != firstTotal)) {
                    std::fprintf(stderr, "search failed\n");
                    QFile::rename(checkAside, checkPath);
                    return 1;
                }
                total = firstTotal;
                programFound = found->size();
                started << startedMs;
                first << firstMs;
                again << againMs;
            }
            const double programMs = median(program);
            const auto times = [programMs](double ms) {
                return u"%1x the program's search"_s.arg(ms / std::max(programMs, 0.001), 0, 'f', 2);
            };
            report(qPrintable(u"server \"%1\": start, initialize, first search"_s.arg(query)), median(started),
                   u"%1 conversations (titles and messages); %2"_s.arg(total).arg(times(median(started))));
            report("  the first search of the session alone", median(first), times(median(first)));
            report("  the same call again", median(again), times(median(again)));
            report("  baseline: the program's message search", programMs,
                   u"%1 conversations (messages only)"_s.arg(programFound));
        }
    }
    QFile::rename(checkAside, checkPath);
    return 0;
}
