// The message-search index after a change of the archive benchmark's archive
// (100,000 conversations, 1,000,000 nodes), in a copy of it: the time from the
// end of a one-conversation import (the real importer, run as the program runs
// it) until the index is current again, beside the import itself; the same
// after a permanent delete of one conversation, beside the delete; and the
// full build that every change used to start.
//
//   MNSearchIndexBench [archive folder]   (default: $TMPDIR/mnemora-archive-bench)
//
// The folder is only read: its managed_messages.sqlite is copied into a
// temporary data folder, which is removed at the end. When the folder holds no
// archive, MNArchiveBench (built beside this program) generates it there.
#include "archive/MNMessageSearchIndex.h"
#include "archive/MNMessageSearchIndexWriter.h"
#include "archive/MNPermanentDeleteEngine.h"
#include "core/MNSqliteConnection.h"
#include "platform/MNDataPaths.h"
#include "platform/MNFileSafety.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void report(const char *what, double ms, const QString &detail = {})
{
    std::printf("%-58s %9.1f ms   %s\n", what, ms, qPrintable(detail));
    std::fflush(stdout);
}

double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// One ChatGPT conversation of a root and two messages, new to the archive.
QByteArray oneConversationExport()
{
    return R"([{"id":"bench-import-1","conversation_id":"bench-import-1","title":"Imported for the benchmark",)"
           R"("create_time":1767225600.0,"update_time":1767225660.0,"current_node":"a","mapping":{)"
           R"("root":{"id":"root","message":null,"parent":null,"children":["q"]},)"
           R"("q":{"id":"q","parent":"root","children":["a"],"message":{"id":"q","author":{"role":"user"},)"
           R"("create_time":1767225600.0,"content":{"content_type":"text","parts":["Where do wombats live?"]}}},)"
           R"("a":{"id":"a","parent":"q","children":[],"message":{"id":"a","author":{"role":"assistant"},)"
           R"("create_time":1767225660.0,"content":{"content_type":"text","parts":["In burrows, in Australia."]}}}}}])";
}

bool runImporter(const QString &dataHome, const QString &exportPath)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_HOME"_s, dataHome);
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral(MNEMORA_BUILD_RESOURCES "/runtime/bin/python3"),
                  {u"-I"_s, u"-B"_s, QStringLiteral(MNEMORA_BUILD_RESOURCES "/engine/managed_import.py"),
                   u"--import-managed"_s, exportPath, u"--i-consent-to-managed-import"_s});
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Until the index is current: what the program's indexer runs after the
// catalogue's reload.
std::pair<double, MNMessageSearchIndexWriter::Result> update(const QString &archive, qsizetype &read)
{
    QElapsedTimer timer;
    timer.start();
    MNMessageSearchIndexWriter::Result result = MNMessageSearchIndexWriter::update(archive, nullptr, &read);
    while (result == MNMessageSearchIndexWriter::Result::archiveChanged)
        result = MNMessageSearchIndexWriter::update(archive, nullptr, &read);
    return {elapsedMs(timer), result};
}

const char *resultName(MNMessageSearchIndexWriter::Result result)
{
    switch (result) {
    case MNMessageSearchIndexWriter::Result::built:
        return "a full build";
    case MNMessageSearchIndexWriter::Result::updated:
        return "an update";
    case MNMessageSearchIndexWriter::Result::alreadyCurrent:
        return "nothing to do";
    default:
        return "a failure";
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString source = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + u"/mnemora-archive-bench"_s;
    if (!QFileInfo::exists(source + u"/managed_messages.sqlite"_s)) {
        const QString generator = QCoreApplication::applicationDirPath() + u"/MNArchiveBench"_s;
        std::printf("generating the archive with %s\n", qPrintable(generator));
        std::fflush(stdout);
        if (QProcess::execute(generator, {source}) != 0) {
            std::fprintf(stderr, "could not generate the archive\n");
            return 1;
        }
    }

    QTemporaryDir home;
    const QString folder = home.path() + u'/' + QString::fromLatin1(MNDataPaths::dataFolderName);
    const QString archive = folder + u"/managed_messages.sqlite"_s;
    if (!MNFileSafety::ensurePrivateFolder(folder) || !QFile::copy(source + u"/managed_messages.sqlite"_s, archive)
        || !MNFileSafety::makeOwnerOnly(archive)) {
        std::fprintf(stderr, "could not copy the archive\n");
        return 1;
    }
    std::printf("archive: a copy of %s/managed_messages.sqlite, %.1f MiB\n", qPrintable(source),
                double(QFileInfo(archive).size()) / (1024.0 * 1024.0));

    // The importer's schema, as its next run would apply it: an archive made
    // before conversation versions gains them here.
    {
        QFile schema(QStringLiteral(MNEMORA_SOURCE_RESOURCES "/engine/managed_messages.sql"));
        MNSqliteConnection db = MNSqliteConnection::open(QFile::encodeName(archive), SQLITE_OPEN_READWRITE);
        if (!schema.open(QIODevice::ReadOnly) || !db.exec(schema.readAll())) {
            std::fprintf(stderr, "could not apply the archive's schema\n");
            return 1;
        }
    }

    qsizetype read = 0;
    const auto [buildMs, built] = update(archive, read);
    if (built != MNMessageSearchIndexWriter::Result::built) {
        std::fprintf(stderr, "could not build the message-search index\n");
        return 1;
    }
    report("full build of the index (what every change used to start)", buildMs,
           u"%1 conversations read, %2 MiB"_s.arg(read).arg(
               double(QFileInfo(MNMessageSearchIndex::pathFor(archive)).size()) / (1024.0 * 1024.0), 0, 'f', 1));

    const QString exportPath = home.path() + u"/conversations.json"_s;
    {
        QFile file(exportPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(oneConversationExport()) < 0) {
            std::fprintf(stderr, "could not write the export\n");
            return 1;
        }
    }
    QElapsedTimer timer;
    timer.start();
    if (!runImporter(home.path(), exportPath)) {
        std::fprintf(stderr, "the import failed\n");
        return 1;
    }
    const double importMs = elapsedMs(timer);
    const bool staleAfterImport = !MNMessageSearchIndex::isCurrent(archive);
    const auto [afterImportMs, afterImport] = update(archive, read);
    report("from the import's end until the index is current", afterImportMs,
           u"%1, %2 conversation(s) read; %3"_s.arg(QString::fromLatin1(resultName(afterImport))).arg(read).arg(
               staleAfterImport ? u"stale before"_s : u"current before (nothing imported?)"_s));
    report("  baseline: the one-conversation import", importMs);

    timer.restart();
    if (!MNPermanentDeleteEngine::purge({u"bench-import-1"_s}, true, archive)) {
        std::fprintf(stderr, "the permanent delete failed\n");
        return 1;
    }
    const double deleteMs = elapsedMs(timer);
    const auto [afterDeleteMs, afterDelete] = update(archive, read);
    report("from a permanent delete until the index is current", afterDeleteMs,
           u"%1, %2 conversation(s) read"_s.arg(QString::fromLatin1(resultName(afterDelete))).arg(read));
    report("  baseline: the permanent delete of one conversation", deleteMs);
    return afterImport == MNMessageSearchIndexWriter::Result::updated
                && afterDelete == MNMessageSearchIndexWriter::Result::updated
            ? 0
            : 1;
}
