/*
 * These tests drive the tunnel status poll of the connections page with a fake poll clock and a
 * fake connections script. Each test builds a page and lets its first scan settle. It then
 * advances the clock and reads how many "tunnel_status" runs the script recorded. The tests check
 * when the poll asks and when it stops, that it skips its request while another action is busy,
 * which result-line messages it may replace, and that it ends with the page.
 */
#include "connections/MNTunnelStatusPoll.h"

#include "connections/AIConnectionsView.h"
#include "connections/MNConnectionsModel.h"
#include "connections/MNTunnelSection.h"
#include "connections/MNTunnelTestSupport.h"
#include "import/MNImportTestSupport.h"
#include "support/MNFakePollClock.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A tunnel that reports the starting state and is not yet locally ready; the poll keeps asking
// while it sees this.
const QByteArray starting = MNFakeConnectionsScript::tunnel("tunnel_starting_or_unavailable", true,
                                                            true, true, false);
// A tunnel in the ready state with every flag true; a status reply built from it ends the poll.
const QByteArray ready = MNFakeConnectionsScript::tunnel("tunnel_ready", true, true, true, true);

class TunnelStatusPoll : public ::testing::Test
{
protected:
    // Builds and shows a page, then waits for the scan it starts on creation, so each test begins
    // idle with the poll in its first interval.
    std::unique_ptr<AIConnectionsView> page()
    {
        auto view = std::make_unique<AIConnectionsView>(false, [] {});
        view->resize(900, 1000);
        view->show();
        EXPECT_TRUE(MNFakeConnectionsScript::settle(view->model()));  // the first scan
        return view;
    }
    static MNTunnelStatusPoll &poll(AIConnectionsView &view) { return view.tunnel()->statusPoll(); }

    // One pass of the poll, and the status request it may have started.
    void step(AIConnectionsView &view, int milliseconds = MNTunnelStatusPoll::intervalMs)
    {
        // Advancing the fake clock fires the poll if a pass is due, and settling waits for any
        // request it started, so script counts are read only after that run has finished and its
        // outcome has been handled.
        MNFakePollClock::advance(milliseconds);
        EXPECT_TRUE(MNFakeConnectionsScript::settle(view.model()));
    }

    MNFakeConnectionsScript m_script;
};

} // namespace

// The default scan reply carries no tunnel member, so no status is known and every pass sends a
// request until the pass limit ends the poll.
TEST_F(TunnelStatusPoll, AsksEveryTwoSecondsFifteenTimesWhileNoStatusIsKnown)
{
    auto view = page();
    ASSERT_FALSE(view->model().tunnel());
    ASSERT_TRUE(poll(*view).isRunning());

    // At 1999 ms nothing has been sent, and one more millisecond reaches the first pass, so the
    // first request comes exactly one interval after the page opens.
    step(*view, 1999);
    EXPECT_EQ(m_script.count(u"tunnel_status"_s), 0);
    step(*view, 1);
    EXPECT_EQ(m_script.count(u"tunnel_status"_s), 1);
    for (int pass = 2; pass <= 15; ++pass)
        step(*view);
    EXPECT_EQ(m_script.count(u"tunnel_status"_s), 15);
    EXPECT_FALSE(poll(*view).isRunning());
    EXPECT_EQ(MNFakePollClock::pending(), 0);

    // Thirty seconds on, nothing more is asked.
    step(*view, 30000);
    // Comparing the whole action log shows that no second scan or other action ran beside the
    // fifteen status requests.
    EXPECT_EQ(m_script.actions(), QStringList{u"scan"_s} + QStringList(15, u"tunnel_status"_s));
}

TEST_F(TunnelStatusPoll, StopsAtTheFirstPassThatSeesAStatusThatIsNotStarting)
{
    struct Case
    {
        const char *name;
        QByteArray tunnel;
        // A pass that finds a settled status sends nothing and stops the poll, so the loop always
        // takes one more pass than there are requests.
        int requests;  // status requests sent before the poll stops
    };
    const Case cases[] = {
        {"ready", ready, 0},
        {"setup needed", MNFakeConnectionsScript::tunnel("tunnel_setup_needed", false, false, false, false), 0},
        {"starting, but answering", MNFakeConnectionsScript::tunnel("tunnel_starting_or_unavailable",
                                                                    true, true, true, true), 0},
        {"starting until the third answer", starting, 3},
    };
    // Worked case "starting until the third answer": passes one and two get starting replies, the
    // reply is then switched to ready, pass three gets ready, and pass four sees it and stops,
    // giving 3 requests over 4 passes.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MNFakeConnectionsScript script;
        script.setReply(u"scan"_s, MNFakeConnectionsScript::scanReply(c.tunnel));
        script.setReply(u"tunnel_status"_s, MNFakeConnectionsScript::statusReply(c.tunnel));
        auto view = page();
        int pass = 0;
        // The limit of 20 passes ends the loop even if the poll never stops, so a failure shows up
        // in the expectations below instead of a hang.
        while (poll(*view).isRunning() && pass < 20) {
            if (script.count(u"tunnel_status"_s) == 2)
                script.setReply(u"tunnel_status"_s, MNFakeConnectionsScript::statusReply(ready));
            step(*view);
            ++pass;
        }
        EXPECT_EQ(script.count(u"tunnel_status"_s), c.requests);
        EXPECT_EQ(pass, c.requests + 1);
    }
}

// A pass that comes while the model is busy sends no request but still counts toward the fifteen,
// so only fourteen requests follow.
TEST_F(TunnelStatusPoll, SkipsItsRequestWhileAnotherActionRunsAndCountsThePass)
{
    m_script.setReply(u"scan"_s, MNFakeConnectionsScript::scanReply(starting));
    m_script.setReply(u"tunnel_status"_s, MNFakeConnectionsScript::statusReply(starting));
    auto view = page();

    // Holding the test action keeps its script run waiting, so the model stays busy through the
    // next pass.
    m_script.hold(u"test"_s);
    view->model().perform({u"test"_s}, false);
    ASSERT_TRUE(view->model().isBusy());
    // The clock is advanced without settling, because settling would wait on the held action.
    MNFakePollClock::advance(MNTunnelStatusPoll::intervalMs);
    EXPECT_EQ(poll(*view).passes(), 1);
    m_script.release(u"test"_s);
    ASSERT_TRUE(MNFakeConnectionsScript::settle(view->model()));
    EXPECT_EQ(m_script.count(u"tunnel_status"_s), 0);

    for (int pass = 2; pass <= 15; ++pass)
        step(*view);
    EXPECT_EQ(m_script.count(u"tunnel_status"_s), 14);
    EXPECT_FALSE(poll(*view).isRunning());
}

// The result line from a connect that asks for a client restart must survive later status checks,
// whether they answer, fail or return unreadable output.
TEST_F(TunnelStatusPoll, LeavesAnUnreadResultLineAsItIs)
{
    m_script.setReply(u"scan"_s, MNFakeConnectionsScript::scanReply(starting));
    m_script.setReply(u"connect"_s, R"({"ok":true,"restart_client":true})");
    auto view = page();
    MNConnectionsModel &model = view->model();

    model.perform({u"connect"_s, u"claude"_s}, false);
    ASSERT_TRUE(MNFakeConnectionsScript::settle(model));  // the connect and its scan
    const QString saved = u"Connection saved. Restart the AI client to activate it."_s;
    ASSERT_EQ(model.message(), saved);

    // Neither an answer nor a failure of the background check replaces it.
    m_script.setReply(u"tunnel_status"_s, MNFakeConnectionsScript::statusReply(starting));
    step(*view);
    m_script.setReply(u"tunnel_status"_s, R"({"ok":false,"error":"tunnel_command_failed"})");
    step(*view);
    m_script.setReply(u"tunnel_status"_s, "not json");
    step(*view);
    EXPECT_EQ(m_script.count(u"tunnel_status"_s), 3);
    EXPECT_EQ(model.message(), saved);
    EXPECT_FALSE(model.messageIsError());

}

// With no message on the result line, a failed status check puts its error there and marks it as
// an error.
TEST_F(TunnelStatusPoll, ShowsAFailedCheckWhereTheResultLineIsEmpty)
{
    m_script.setReply(u"scan"_s, MNFakeConnectionsScript::scanReply(starting));
    m_script.setReply(u"tunnel_status"_s, R"({"ok":false,"error":"tunnel_command_failed"})");
    auto view = page();
    ASSERT_FALSE(view->model().message());
    step(*view);
    EXPECT_EQ(view->model().message(), u"Operation could not complete: tunnel_command_failed");
    EXPECT_TRUE(view->model().messageIsError());
    EXPECT_TRUE(poll(*view).isRunning());  // the poll goes on regardless
}

// A disconnect confirmed while a status request is running must still run once that request ends,
// followed by its own scan.
TEST_F(TunnelStatusPoll, AChangeConfirmedWhileTheCheckRunsIsNotLost)
{
    m_script.setReply(u"scan"_s, MNFakeConnectionsScript::scanReply(starting));
    m_script.setReply(u"tunnel_status"_s, MNFakeConnectionsScript::statusReply(starting));
    m_script.setReply(u"disconnect"_s, R"({"ok":true})");
    MNScriptedAlerts alerts;
    // The scripted alert answers the single confirmation dialog that the disconnect shows.
    alerts.answers << MNAlertAnswer{1, false};
    auto view = page();

    m_script.hold(u"tunnel_status"_s);
    MNFakePollClock::advance(MNTunnelStatusPoll::intervalMs);
    ASSERT_TRUE(view->model().isBusy());
    view->confirm({u"claude"_s, u"disconnect"_s});
    ASSERT_EQ(alerts.shown.size(), 1);
    m_script.release(u"tunnel_status"_s);

    // The disconnect can only start after the released status run ends, so the test waits for it
    // before settling.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_script.count(u"disconnect"_s) == 1; }, 30000));
    ASSERT_TRUE(MNFakeConnectionsScript::settle(view->model()));
    EXPECT_EQ(m_script.actions(),
              (QStringList{u"scan"_s, u"tunnel_status"_s, u"disconnect"_s, u"scan"_s}));
    EXPECT_EQ(view->model().message(), u"Operation completed successfully.");
}

// The page holds one pending poll timer, and destroying the page removes it, so a later interval
// sends nothing.
TEST_F(TunnelStatusPoll, EndsWithThePage)
{
    auto view = page();
    ASSERT_EQ(MNFakePollClock::pending(), 1);
    view.reset();
    EXPECT_EQ(MNFakePollClock::pending(), 0);
    MNFakePollClock::advance(MNTunnelStatusPoll::intervalMs);
    EXPECT_EQ(m_script.count(u"tunnel_status"_s), 0);
}
