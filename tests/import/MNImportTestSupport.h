#pragma once

#include "archive/MNRealCatalogReader.h"
#include "import/ExportInspection.h"
#include "platform/MNPlatformServices.h"
#include "platform/MNScriptRunner.h"

#include "support/MNFakeResources.h"
#include "support/MNTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTest>
#include <QUrl>

#include <functional>

#include <gtest/gtest.h>

// Open panels answered in advance: each call takes the next answer (an empty
// list stands for a cancelled panel) and records the options it was shown with.
class MNScriptedPanels final : public MNFilePanels
{
public:
    MNScriptedPanels() { MNPlatformServices::setPanelsForTests(this); }
    ~MNScriptedPanels() override { MNPlatformServices::setPanelsForTests(nullptr); }

    QStringList chooseFiles(QWidget *, const MNOpenPanelOptions &options) override
    {
        shown << options;
        return answers.isEmpty() ? QStringList() : answers.takeFirst();
    }
    // Save panels take the next of saveAnswers (empty: cancelled).
    QString chooseSaveFile(QWidget *, const MNSavePanelOptions &options) override
    {
        saveShown << options;
        return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
    }

    QList<QStringList> answers;
    QList<MNOpenPanelOptions> shown;
    QStringList saveAnswers;
    QList<MNSavePanelOptions> saveShown;
};

// Alerts answered in advance (button index and check box); every alert shown is
// recorded. An alert without a prepared answer is dismissed with Escape.
class MNScriptedAlerts final : public MNAlerts
{
public:
    MNScriptedAlerts() { MNPlatformServices::setAlertsForTests(this); }
    ~MNScriptedAlerts() override { MNPlatformServices::setAlertsForTests(nullptr); }

    MNAlertAnswer ask(QWidget *, const MNAlert &alert) override
    {
        shown << alert;
        if (answers.isEmpty())
            return {alert.cancelIndex, false};
        return answers.takeFirst();
    }

    QList<MNAlertAnswer> answers;
    QList<MNAlert> shown;
};

// A browser that accepts or refuses each link as told (accepts when nothing
// is prepared), recording every link asked for.
class MNScriptedLinks final : public MNLinkOpener
{
public:
    MNScriptedLinks() { MNPlatformServices::setLinksForTests(this); }
    ~MNScriptedLinks() override { MNPlatformServices::setLinksForTests(nullptr); }

    bool open(const QUrl &url) override
    {
        asked << url;
        return results.isEmpty() ? true : results.takeFirst();
    }

    QList<bool> results;
    QList<QUrl> asked;
};

// A pasteboard that records every text put on it.
class MNRecordingPasteboard final : public MNPasteboard
{
public:
    MNRecordingPasteboard() { MNPlatformServices::setPasteboardForTests(this); }
    ~MNRecordingPasteboard() override { MNPlatformServices::setPasteboardForTests(nullptr); }
    void setText(const QString &text) override { texts << text; }
    QString text() const override { return texts.isEmpty() ? QString() : texts.last(); }
    QStringList texts;
};

// A fake interpreter in a throw-away resource root: it records its argument
// vector, prints the prepared report and exits with the prepared status (or is
// killed by a signal), after an optional delay. The importer script exists but
// is never run. An uncounted run (runAfterTheLast) ends only once the process of
// the last counted run has been reaped.
class MNFakeImporter
{
public:
    MNFakeImporter()
    {
        m_resources.writeScript(QStringLiteral("managed_import"), "# stands for the importer\n");
        QDir().mkpath(control());
        m_resources.writeInterpreter(QStringLiteral(
            "dir='%1'\n"
            "if [ \"$4\" = --after-last ]; then\n"
            "  while kill -0 \"$(cat \"$dir/pid\" 2>/dev/null)\" 2>/dev/null; do sleep 0.01; done\n"
            "  exit 0\n"
            "fi\n"
            "echo $$ > \"$dir/pid\"\n"
            "printf '%s\\0' \"$@\" > \"$dir/args\"\n"
            "echo run >> \"$dir/runs\"\n"
            "if [ -e \"$dir/delay\" ]; then sleep \"$(cat \"$dir/delay\")\"; fi\n"
            "cat \"$dir/report\"\n"
            "echo done >> \"$dir/finished\"\n"
            "if [ -e \"$dir/crash\" ]; then kill -KILL $$; fi\n"
            "exit \"$(cat \"$dir/code\")\"\n").arg(control()));
        answer("{}");
    }

    void answer(const QByteArray &report, int exitCode = 0, bool crash = false)
    {
        write(QStringLiteral("report"), report);
        write(QStringLiteral("code"), QByteArray::number(exitCode));
        if (crash)
            write(QStringLiteral("crash"), "1");
        else
            QFile::remove(control() + QStringLiteral("/crash"));
    }
    void delay(const QByteArray &seconds) { write(QStringLiteral("delay"), seconds); }
    void removeInterpreter() { QFile::remove(m_resources.path(QStringLiteral("runtime/bin/python3"))); }

    // What the last run received after the interpreter.
    QStringList lastArguments() const
    {
        QFile file(control() + QStringLiteral("/args"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList arguments = QString::fromUtf8(file.readAll()).split(QChar(0));
        arguments.removeLast();
        return arguments;
    }
    // Returns once a run started now through the same runner has come back: the
    // last counted run's end has been delivered (or dropped) by then.
    void runAfterTheLast() const
    {
        QObject context;
        bool done = false;
        MNScriptRequest marker;
        marker.script = QStringLiteral("managed_import");
        marker.arguments = {QStringLiteral("--after-last")};
        MNScriptRunner::run(marker, &context, [&](const MNScriptResult &) { done = true; });
        if (!QTest::qWaitFor([&] { return done; }, 15000))
            ADD_FAILURE() << "the run after the last did not come back";
    }
    int runs() const { return lines(QStringLiteral("runs")); }
    int finished() const { return lines(QStringLiteral("finished")); }
    QString scriptPath() const { return m_resources.path(QStringLiteral("engine/managed_import.py")); }

private:
    QString control() const { return m_resources.path(QStringLiteral("fake")); }
    void write(const QString &name, const QByteArray &content)
    {
        QFile file(control() + u'/' + name);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
    }
    int lines(const QString &name) const
    {
        QFile file(control() + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return int(file.readAll().count('\n'));
    }

    MNFakeResources m_resources;
};

// A complete accepted import report; `updated` is spliced in as raw JSON text.
inline QByteArray importReportJson(const QByteArray &updated = "1", const QByteArray &extra = {})
{
    return "{\"status\":\"managed_import_completed\",\"added\":2,\"updated\":" + updated
        + ",\"skipped_deleted\":0,\"restored_deleted\":0,\"nodes_written\":9" + extra + "}";
}

inline bool waitForImport(const ExportInspection &model)
{
    return QTest::qWaitFor([&] { return !model.importRunning(); }, 15000);
}

inline bool waitForInspection(const ExportInspection &model)
{
    return QTest::qWaitFor([&] { return !model.running(); }, 15000);
}

// Consent given, with or without the restore check box (then confirmed).
inline QList<MNAlertAnswer> consent(bool restore = false)
{
    if (restore)
        return {{0, true}, {0, false}};
    return {{0, false}};
}

// Titles of the archive's catalogue in the test's data folder; empty when it
// cannot be read.
inline QStringList catalogueTitles()
{
    QStringList titles;
    const auto catalogue = MNRealCatalogReader::load();
    if (!catalogue)
        return titles;
    for (const MNRealEntry &entry : *catalogue)
        titles << entry.title;
    return titles;
}
