/*
 * Test support for the connections page: a fake script that records its runs, builders for the
 * JSON replies it prints, and waits on the model's busy state. The object writes reply and hold
 * files that the interpreter script reads, and reads back the run log that the script writes.
 * Tests set replies, hold or release actions, advance the page, then read the results through
 * actions(), count() and standardInput().
 */
#pragma once

#include "connections/AIConnectionsView.h"
#include "connections/MNConnectionsModel.h"
#include "support/MNFakeResources.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// A fake connections script behind the page: every run is numbered and its
// action and standard input recorded; it prints "reply.<action>" (else
// "reply"). While "hold.<action>" exists the run waits, so a test can keep an
// action running for as long as it needs (at most 30 seconds).
class MNFakeConnectionsScript
{
public:
    // The interpreter takes the action name from its fourth argument and starts the run count at
    // zero when no count file exists. Each hold check waits 0.1 s, so 300 checks cap a held run at
    // 30 seconds. By default, any action answers {"ok":true}, and a scan answers with no tunnel
    // member.
    MNFakeConnectionsScript()
    {
        m_resources.writeInterpreter(QStringLiteral(R"(dir=$(dirname "$0")
n=$(( $(cat "$dir/count" 2>/dev/null || echo 0) + 1 ))
echo $n > "$dir/count"
echo "$4" >> "$dir/actions"
cat > "$dir/stdin.$n"
i=0
while [ -f "$dir/hold.$4" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
if [ -f "$dir/reply.$4" ]; then cat "$dir/reply.$4"; else cat "$dir/reply"; fi
)"));
        m_resources.writeScript(QStringLiteral("mcp_connections"), "# stand-in\n");
        setReply(QByteArrayLiteral(R"({"ok":true})"));
        setReply(QStringLiteral("scan"), scanReply(std::nullopt));
    }

    // The state text is placed between quotes as it is, so it must not contain a quote or
    // backslash. One flag sets both autostart fields, and the last two fields are always fixed.
    static QByteArray tunnel(const QByteArray &state, bool configured, bool clientInstalled,
                             bool autostartActive, bool localReady)
    {
        auto flag = [](bool value) { return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"); };
        return "{\"state\":\"" + state + "\",\"configured\":" + flag(configured)
            + ",\"client_installed\":" + flag(clientInstalled) + ",\"autostart_installed\":"
            + flag(autostartActive) + ",\"autostart_active\":" + flag(autostartActive)
            + ",\"local_ready\":" + flag(localReady)
            + ",\"target_matches_current_app\":true,\"chatgpt_tool_call_verified\":false}";
    }
    // The reply always lists one installed, connected "claude" client. For example,
    // scanReply(std::nullopt) gives {"ok":true,"app_location_ok":true,"clients":[...]} with no
    // "tunnel" key.
    static QByteArray scanReply(const std::optional<QByteArray> &tunnel, bool locationOK = true)
    {
        QByteArray reply = "{\"ok\":true,\"app_location_ok\":"
            + (locationOK ? QByteArrayLiteral("true") : QByteArrayLiteral("false"))
            + ",\"clients\":[{\"id\":\"claude\",\"installed\":true,\"state\":\"connected\"}]";
        if (tunnel)
            reply += ",\"tunnel\":" + *tunnel;
        return reply + "}";
    }
    static QByteArray statusReply(const QByteArray &tunnel)
    {
        return "{\"ok\":true,\"tunnel\":" + tunnel + "}";
    }

    void setReply(const QByteArray &reply) { write(QStringLiteral("reply"), reply); }
    void setReply(const QString &action, const QByteArray &reply)
    {
        write(QStringLiteral("reply.") + action, reply);
    }
    // An empty file is enough, because the script only tests whether the hold file exists. Once
    // release() removes it, a waiting run goes on within about 0.1 s.
    void hold(const QString &action) { write(QStringLiteral("hold.") + action, {}); }
    void release(const QString &action)
    {
        QFile::remove(m_resources.path(QStringLiteral("runtime/bin/hold.") + action));
    }

    // The log has one line per run in start order. A missing log gives an empty list, and count()
    // counts exact matches only.
    QStringList actions() const
    {
        return QString::fromUtf8(read(QStringLiteral("actions"))).split(u'\n', Qt::SkipEmptyParts);
    }
    qsizetype count(const QString &action) const { return actions().count(action); }
    QByteArray standardInput(int run) const { return read(QStringLiteral("stdin.") + QString::number(run)); }
    // A missing count file reads as empty, which converts to 0.
    int runs() const { return read(QStringLiteral("count")).trimmed().toInt(); }

    // Idle, with every queued reaction to the last outcome run.
    static bool settle(MNConnectionsModel &model)
    {
        // Delivering pending events first lets a run that was just scheduled mark the model busy
        // before the wait checks it. The result is false if the model is still busy after 30
        // seconds.
        QCoreApplication::processEvents();
        const bool idle = QTest::qWaitFor([&] { return !model.isBusy(); }, 30000);
        QCoreApplication::processEvents();
        return idle;
    }
    // Waits for the model to start an action (a run the poll or a test began).
    static bool busy(MNConnectionsModel &model)
    {
        return QTest::qWaitFor([&] { return model.isBusy(); }, 30000);
    }

private:
    void write(const QString &name, const QByteArray &content)
    {
        m_resources.writeFile(QStringLiteral("runtime/bin/") + name, content);
    }
    // A missing or unreadable file reads as an empty array, so counts and the log start empty.
    QByteArray read(const QString &name) const
    {
        QFile file(m_resources.path(QStringLiteral("runtime/bin/") + name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    MNFakeResources m_resources;
};
