// A stand-in for the tunnel client, for the tests and for trying the tunnel
// section by hand. It speaks the command line the connections script writes:
//
//     tunnel-client serve --health 127.0.0.1:<port> -- <local command...>
//
// with OPENAI_TUNNEL_ID and OPENAI_API_KEY in its environment. It starts the
// local command (without the key in its environment), checks that it answers
// an MCP "initialize", then answers GET /healthz on the health address with
// {"status":"ready","tunnel_id":...} until it is asked to end. It reaches no
// network beyond 127.0.0.1. MNEMORA_STANDIN_HEALTH=off keeps the health
// address closed, as a client that never becomes ready.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern char **environ;

namespace {

// Set by onEnd on SIGTERM or SIGINT and checked by readLine and the main loop; volatile
// sig_atomic_t makes the handler's write visible to them.
volatile std::sig_atomic_t ending = 0;

void onEnd(int)
{
    ending = 1;
}

// Accepts 1 to 200 ASCII letters, digits, '_' or '-'; the id is pasted unescaped into the JSON
// health reply, so no quote or backslash may get through.
bool safeId(std::string_view id)
{
    if (id.empty() || id.size() > 200)
        return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

struct Child
{
    pid_t pid = -1;
    int in = -1;   // its standard input
    int out = -1;  // its standard output
};

// Runs argv[0] by path through execve, with no PATH search, on two pipes for its standard input
// and output and with every environment entry except OPENAI_API_KEY; the child exits 127 if execve
// fails, and a failed pipe or fork returns a Child with pid -1.
Child spawn(const std::vector<char *> &command)
{
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0)
        return {};
    std::vector<char *> environment;
    for (char **entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "OPENAI_API_KEY=", 15) != 0)
            environment.push_back(*entry);
    }
    environment.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Closing all four originals after dup2 leaves the child only fds 0 and 1, so it sees end
        // of input once the parent closes its writing end.
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[0]);
        close(toChild[1]);
        close(fromChild[0]);
        close(fromChild[1]);
        std::vector<char *> argv(command);
        argv.push_back(nullptr);
        execve(argv[0], argv.data(), environment.data());
        _exit(127);
    }
    // The parent drops the child's ends so that reading child.out hits end of file when the child
    // exits, which ends the main loop.
    close(toChild[0]);
    close(fromChild[1]);
    if (pid < 0)
        return {};
    return {pid, toChild[1], fromChild[0]};
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t written = write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// One line from fd within the time-out, or an empty string.
std::string readLine(int fd, int timeoutMs)
{
    std::string line;
    char c;
    // Reads one byte at a time so nothing past the newline is taken from the pipe; a line reaching
    // 1 << 20 bytes returns empty.
    while (line.size() < 1 << 20) {
        pollfd watched{fd, POLLIN, 0};
        const int ready = poll(&watched, 1, timeoutMs);
        // The time-out counts for each byte, not for the whole line; a time-out, a poll error or a
        // pending end all give an empty string.
        if (ready <= 0 || ending)
            return {};
        const ssize_t got = read(fd, &c, 1);
        if (got <= 0)
            return {};
        if (c == '\n')
            return line;
        line += c;
    }
    return {};
}

// Sends an MCP initialize request as one line, waits up to 20 seconds for a reply line containing
// "result" (its id is not checked), then sends the initialized notification.
bool handshake(const Child &child)
{
    if (!writeAll(child.in, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"tunnel-client-standin","version":"1"}}})"
                            "\n"))
        return false;
    const std::string reply = readLine(child.out, 20000);
    if (reply.find("\"result\"") == std::string::npos)
        return false;
    return writeAll(child.in, R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                              "\n");
}

void answer(int client, const std::string &tunnelId)
{
    std::string request;
    char buffer[1024];
    // Reads until the blank line that ends the headers, 8192 bytes, a 2-second pause or end of
    // input, whichever comes first.
    while (request.size() < 8192 && request.find("\r\n\r\n") == std::string::npos) {
        pollfd watched{client, POLLIN, 0};
        if (poll(&watched, 1, 2000) <= 0)
            break;
        const ssize_t got = read(client, buffer, sizeof buffer);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<size_t>(got));
    }
    std::string status = "404 Not Found";
    std::string body = R"({"error":"not_found"})";
    // A prefix test: the trailing space makes "GET /healthz?x" or "GET /healthzz" fall to 404.
    if (request.rfind("GET /healthz ", 0) == 0) {
        status = "200 OK";
        body = R"({"status":"ready","tunnel_id":")" + tunnelId + R"("})";
    }
    const std::string reply = "HTTP/1.1 " + status
        + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
    writeAll(client, reply);
}

int usage()
{
    std::fputs("usage: tunnel-client serve --health 127.0.0.1:PORT -- COMMAND [ARG...]\n", stderr);
    return 64;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::puts("tunnel-client (Mnemora test stand-in) 1.0");
        return 0;
    }
    // At least six arguments: serve, --health, the address, -- and one word of command, taken from
    // argv[5] on.
    if (argc < 6 || std::string_view(argv[1]) != "serve" || std::string_view(argv[2]) != "--health"
        || std::string_view(argv[4]) != "--")
        return usage();
    const std::string_view address = argv[3];
    constexpr std::string_view host = "127.0.0.1:";
    if (address.substr(0, host.size()) != host)
        return usage();
    const int port = std::atoi(std::string(address.substr(host.size())).c_str());
    if (port <= 0 || port > 65535)
        return usage();

    const char *tunnelId = std::getenv("OPENAI_TUNNEL_ID");
    const char *key = std::getenv("OPENAI_API_KEY");
    if (!tunnelId || !safeId(tunnelId) || !key || !*key) {
        std::fputs("tunnel-client: OPENAI_TUNNEL_ID and OPENAI_API_KEY are required\n", stderr);
        return 2;
    }

    // sa_flags stay zero, so without SA_RESTART a signal interrupts poll with EINTR; ignoring
    // SIGPIPE turns a write to a closed socket or pipe into an error instead of an exit.
    struct sigaction action {};
    action.sa_handler = onEnd;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const Child child = spawn(std::vector<char *>(argv + 5, argv + argc));
    if (child.pid < 0)
        return 3;
    int status = 0;
    const bool healthOff = std::getenv("MNEMORA_STANDIN_HEALTH")
        && std::string_view(std::getenv("MNEMORA_STANDIN_HEALTH")) == "off";

    int listener = -1;
    // With a failed handshake or health off, no listener is opened, yet the loop still runs until
    // a signal arrives or the child ends.
    if (handshake(child) && !healthOff) {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<uint16_t>(port));
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed bind or listen leaves listener at -1, and the loop runs without a health
        // address.
        if (bind(listener, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0
            || listen(listener, 8) != 0) {
            close(listener);
            listener = -1;
        }
    }

    // Serve until asked to end or until the local command ends.
    while (!ending) {
        std::vector<pollfd> watched{{child.out, POLLIN, 0}};
        if (listener >= 0)
            watched.push_back({listener, POLLIN, 0});
        if (poll(watched.data(), watched.size(), 1000) < 0 && errno != EINTR)
            break;
        // Any event on the child's output, including a hang-up, is read and thrown away; end of
        // file or an error ends the loop.
        if (watched[0].revents) {
            char drain[4096];
            if (read(child.out, drain, sizeof drain) <= 0)
                break;
        }
        if (listener >= 0 && watched.size() > 1 && (watched[1].revents & POLLIN)) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                answer(client, tunnelId);
                close(client);
            }
        }
    }
    if (listener >= 0)
        close(listener);
    close(child.in);
    kill(child.pid, SIGTERM);
    waitpid(child.pid, &status, 0);
    // Returns 0 only when a signal ended the loop, and 1 when the child's output closed or poll
    // failed.
    return ending ? 0 : 1;
}
