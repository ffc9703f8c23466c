// Start as a person meets it: the time from exec until the first frame of the
// first window is on the X server, for the program and, as the baseline, for a
// plain Qt window (MNPlainWindow, built beside this benchmark), exec'd
// alternately under the same X server in the same run.
//
//   MNStartBench [runs] [data-home] [other-build]
//
// other-build, when given, is another build of the program (an older commit's,
// say), started in the same way beside this one for a comparison in one run.
//
// Needs $DISPLAY (for example under xvfb-run -a -s "-screen 0 1600x1000x24").
// The program is started in a throw-away home each time, with the first-run
// settings already set (a returning user): once with an empty data folder and,
// when data-home is given, once more with it as XDG_DATA_HOME (a folder whose
// "pl.telvik.mnemora.beta" holds an archive; a copy of its own, since the
// program may write there).
//
// The first frame is seen from outside: this process watches the X server for
// the child's top-level window to be mapped and then for the first drawing into
// it (the DAMAGE extension), and checks that the window no longer holds only
// its unpainted black. Every child is then asked to close its window as a
// window manager would (WM_DELETE_WINDOW) and waited for.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t atom(xcb_connection_t *x, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return value;
}

class XWatch
{
public:
    bool open()
    {
        m_x = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_x))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_x, &xcb_damage_id);
        if (!damage || !damage->present)
            return false;
        m_damageEvent = damage->first_event;
        free(xcb_damage_query_version_reply(m_x, xcb_damage_query_version(m_x, 1, 1), nullptr));
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_x, m_root, XCB_CW_EVENT_MASK, &mask);
        m_pidAtom = atom(m_x, "_NET_WM_PID");
        m_protocols = atom(m_x, "WM_PROTOCOLS");
        m_delete = atom(m_x, "WM_DELETE_WINDOW");
        xcb_flush(m_x);
        return true;
    }
    ~XWatch()
    {
        if (m_x)
            xcb_disconnect(m_x);
    }

    // Waits for the first frame of a window of `pid` at least minWidth x minHeight;
    // returns that window, or nothing after the deadline.
    std::optional<xcb_window_t> firstFrame(pid_t pid, Clock::time_point deadline, int minWidth, int minHeight)
    {
        std::set<xcb_window_t> candidates;
        std::set<xcb_window_t> damaged;
        while (Clock::now() < deadline) {
            xcb_generic_event_t *event = xcb_poll_for_event(m_x);
            if (!event) {
                pollfd fd{xcb_get_file_descriptor(m_x), POLLIN, 0};
                poll(&fd, 1, 5);
                continue;
            }
            std::unique_ptr<xcb_generic_event_t, decltype(&free)> owned(event, &free);
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
                if (created->parent == m_root) {
                    // Watched from its creation on, so no drawing can come before the watch.
                    const xcb_damage_damage_t damage = xcb_generate_id(m_x);
                    xcb_damage_create(m_x, damage, created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                    m_damages[created->window] = damage;
                    xcb_flush(m_x);
                }
            } else if (type == XCB_MAP_NOTIFY) {
                const auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (windowPid(mapped->window) == pid && big(mapped->window, minWidth, minHeight))
                    candidates.insert(mapped->window);
                if (damaged.count(mapped->window) && candidates.count(mapped->window) && painted(mapped->window))
                    return mapped->window;
            } else if (type == m_damageEvent + XCB_DAMAGE_NOTIFY) {
                const auto *notify = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                damaged.insert(notify->drawable);
                // Each report is taken, so the next drawing is reported again.
                xcb_damage_subtract(m_x, notify->damage, XCB_NONE, XCB_NONE);
                xcb_flush(m_x);
                if (candidates.count(notify->drawable) && painted(notify->drawable))
                    return notify->drawable;
            } else if (type == XCB_DESTROY_NOTIFY) {
                const auto *destroyed = reinterpret_cast<xcb_destroy_notify_event_t *>(event);
                m_damages.erase(destroyed->window);
            }
        }
        return std::nullopt;
    }

    void askToClose(xcb_window_t window)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_protocols;
        message.data.data32[0] = m_delete;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_x, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        xcb_flush(m_x);
    }

    // Events of windows that are gone are dropped between runs.
    void drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_x))
            free(event);
    }

private:
    pid_t windowPid(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_x, xcb_get_property(m_x, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = 0;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = pid_t(*static_cast<uint32_t *>(xcb_get_property_value(reply)));
        free(reply);
        return pid;
    }

    bool big(xcb_window_t window, int minWidth, int minHeight)
    {
        xcb_get_geometry_reply_t *reply = xcb_get_geometry_reply(m_x, xcb_get_geometry(m_x, window), nullptr);
        const bool result = reply && reply->width >= minWidth && reply->height >= minHeight;
        free(reply);
        return result;
    }

    // Something other than the unpainted black at a few points of the window.
    bool painted(xcb_window_t window)
    {
        for (const auto &[x, y] : {std::pair{40, 30}, std::pair{400, 300}, std::pair{10, 500}}) {
            xcb_get_image_reply_t *reply = xcb_get_image_reply(
                m_x, xcb_get_image(m_x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x), int16_t(y), 1, 1, ~0u), nullptr);
            bool lit = false;
            if (reply) {
                const uint8_t *data = xcb_get_image_data(reply);
                for (int i = 0; i < xcb_get_image_data_length(reply) && i < 3; ++i)
                    lit = lit || data[i] != 0;
            }
            free(reply);
            if (lit)
                return true;
        }
        return false;
    }

    xcb_connection_t *m_x = nullptr;
    xcb_window_t m_root = 0;
    uint8_t m_damageEvent = 0;
    xcb_atom_t m_pidAtom = 0;
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_delete = 0;
    std::map<xcb_window_t, xcb_damage_damage_t> m_damages;
};

struct Target
{
    std::string label;
    std::string program;
    std::string dataHome;  // empty: an empty data folder in the throw-away home
    std::vector<double> ms;
    int failures = 0;

    double median()
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    double fastest() { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
    double slowest() { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// A home of its own for each start, with the settings of a returning user.
bool prepareHome(const QString &home)
{
    const QString config = home + QStringLiteral("/config/pl.telvik");
    if (!QDir().mkpath(config) || !QDir().mkpath(home + QStringLiteral("/data")))
        return false;
    QFile ini(config + QStringLiteral("/mnemora.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    return ini.write("[General]\npl.telvik.mnemora.first-run-welcome-seen=true\n"
                     "pl.telvik.mnemora.connections-guide-seen=true\n")
        > 0;
}

double startOnce(XWatch &watch, Target &target)
{
    QTemporaryDir home;
    if (!home.isValid() || !prepareHome(home.path()))
        return -1;
    const std::string homePath = home.path().toStdString();
    const std::string dataHome = target.dataHome.empty() ? homePath + "/data" : target.dataHome;
    watch.drain();
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", homePath.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (homePath + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        setenv("XDG_CACHE_HOME", (homePath + "/cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", homePath.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        const int null = ::open("/dev/null", O_RDWR);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(target.program.c_str(), target.program.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    const std::optional<xcb_window_t> window = watch.firstFrame(pid, start + std::chrono::seconds(20), 700, 500);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (window) {
        // Given a moment to settle, as a person would look at it before closing.
        usleep(300 * 1000);
        watch.askToClose(*window);
    }
    int status = 0;
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        usleep(10 * 1000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return window ? ms : -1;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const std::string archive = argc > 2 ? argv[2] : "";
    const std::string otherBuild = argc > 3 ? argv[3] : "";
    if (!getenv("DISPLAY")) {
        std::fprintf(stderr, "needs an X server in $DISPLAY (xvfb-run -a -s \"-screen 0 1600x1000x24\" ...)\n");
        return 1;
    }
    XWatch watch;
    if (!watch.open()) {
        std::fprintf(stderr, "cannot watch the X server (no DAMAGE extension?)\n");
        return 1;
    }
    std::vector<Target> targets = {
        {"baseline: plain Qt window", MNEMORA_PLAIN_WINDOW, ""},
        {"Mnemora, empty data folder", MNEMORA_APP, ""},
    };
    if (!archive.empty())
        targets.push_back({"Mnemora, on the archive of data-home", MNEMORA_APP, archive});
    if (!otherBuild.empty())
        targets.push_back({"other build, empty data folder", otherBuild, ""});

    // A first start of each, not counted: the files come into the page cache.
    for (Target &target : targets)
        startOnce(watch, target);
    for (int run = 0; run < runs; ++run) {
        // Interleaved, each run in another order, so a noisy neighbour spreads over all.
        for (size_t i = 0; i < targets.size(); ++i) {
            Target &target = targets[(i + size_t(run)) % targets.size()];
            const double ms = startOnce(watch, target);
            if (ms < 0)
                ++target.failures;
            else
                target.ms.push_back(ms);
        }
    }

    std::printf("first frame from exec, %d runs each, interleaved\n", runs);
    const double base = targets.front().median();
    for (Target &target : targets) {
        std::printf("  %-36s median %7.1f ms   fastest %7.1f   slowest %7.1f   %5.2fx the baseline%s\n",
                    target.label.c_str(), target.median(), target.fastest(), target.slowest(),
                    base > 0 ? target.median() / base : 0.0,
                    target.failures ? "   (some starts drew no frame)" : "");
    }
    return 0;
}
