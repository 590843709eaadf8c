/*
 * Runs the built gateway-sim executable as a child process and checks what it shows to whoever
 * starts it. The checks cover the port on the first stdout line, exit codes and stderr messages
 * for bad arguments, refusal of a port that is already listened on, and exit when its standard
 * input closes. Child owns the process and the parent's ends of three pipes. firstLine reads the
 * port, exitCode waits for the end, and stderrText kills a running child before reading so the
 * read reaches end of file. The destructor terminates and reaps whatever still runs.
 */
#include "SimFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The test's own environment, passed on unchanged to posix_spawn.
extern char** environ;

namespace simtest {
namespace {

// gateway-sim as a child process, its stdin, stdout and stderr on pipes.
class Child {
public:
    explicit Child(std::vector<std::string> args) {
        int in[2], out[2], err[2];
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child gets the read end of in as fd 0 and the write ends of out and err as fds 1 and
        // 2. The parent's ends are closed in the child, so only the parent holds them.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        // argv[0] is the executable path. The char pointers point into args, which outlives the
        // spawn call.
        args.insert(args.begin(), GATEWAY_SIM_EXE);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, GATEWAY_SIM_EXE, &actions, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "cannot start " << GATEWAY_SIM_EXE;
            // Setting -1 keeps the destructor and exitCode from signalling or waiting on a pid
            // that was never started.
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its copies of the child's ends. While it held a write end of out or
        // err, reads there would never see end of file, and closeStdin would not close the child's
        // stdin.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }

    ~Child() {
        if (pid_ > 0) {
            // SIGTERM, then a blocking waitpid, so the child is reaped before its pipes are
            // closed.
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        closeStdin();
        close(out_);
        close(err_);
    }

    // As the kernel does when the starter ends, however it ends.
    void closeStdin() {
        if (in_ >= 0)
            close(in_);
        in_ = -1;
    }

    // The first line of stdout, waiting at most five seconds.
    std::string firstLine() {
        std::string line;
        char c;
        // Reads one byte at a time, so nothing after the first line is used up. A poll timeout,
        // end of file or read error returns what was gathered so far, without a newline.
        while (line.find('\n') == std::string::npos) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0 || read(out_, &c, 1) != 1)
                return line;
            line += c;
        }
        // Drops the newline, so "8089\n" returns "8089".
        line.pop_back();
        return line;
    }

    // Waits for the child to end; its exit status, or -1.
    int exitCode() {
        int status = 0;
        // 500 tries 10 ms apart, about five seconds. An exit by signal, or a timeout, returns -1;
        // on timeout pid_ is kept for the destructor.
        for (int i = 0; i < 500; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10000);
        }
        return -1;
    }

    // Everything it wrote to stderr; a child still running is ended first, so
    // that the read ends.
    std::string stderrText() {
        if (pid_ > 0) {
            // SIGKILL ends the child, so its end of err closes and the loop below stops at end of
            // file instead of blocking.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        std::string text;
        char buf[512];
        ssize_t n;
        while ((n = read(err_, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<size_t>(n));
        return text;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
};

TEST(GatewaySimProcess, PrintsItsPortAndServesTheDemoConfig) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string logPath = dir.filePath("sim.jsonl").toStdString();
    // Port 0 makes the child print the port the kernel chose.
    Child child({"--port", "0", "--host", "127.0.0.1", "--config", SIM_SOURCE_DIR "/demo.json",
                 "--log", logPath});
    const std::string line = child.firstLine();
    const int port = std::atoi(line.c_str());
    ASSERT_GT(port, 0) << "first line: " << line;
    // The round trip through to_string shows that the line holds the number and nothing else.
    EXPECT_EQ(std::to_string(port), line);

    httplib::Client client("127.0.0.1", port);
    const Reply r = toReply(client.Get("/msg/QueryBalanceNew?account=demo&pswd=demo123"));
    EXPECT_EQ(r.status, "0");
    EXPECT_EQ(r.lines.size(), 2u);

    QFile log(QString::fromStdString(logPath));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    // One balance request makes one log line. The split gives two elements because that line ends
    // in '\n'. Reading right after the reply shows the line is already written by then.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(lines[0])["op"].toString(), "balance");
}

TEST(GatewaySimProcess, RefusesBadArguments) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string badConfig = dir.filePath("bad.json").toStdString();
    QFile f(QString::fromStdString(badConfig));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"accounts": [{"password": "x"}]})");
    f.close();

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {"unknown option", {"--verbose", "1"}, 2, "unknown option"},
        {"port out of range", {"--port", "70000"}, 2, "invalid port"},
        {"port not a number", {"--port", "80a"}, 2, "invalid port"},
        {"missing value", {"--port"}, 2, "missing value"},
        {"missing config", {"--port", "0", "--config", "/nonexistent/sim.json"}, 1, "cannot read"},
        {"invalid config", {"--port", "0", "--config", badConfig}, 1, "needs \"account\""},
        {"unwritable log",
         {"--port", "0", "--log", "/nonexistent/dir/log.jsonl"},
         1,
         "cannot open log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Child child(c.args);
        EXPECT_EQ(child.exitCode(), c.code);
        EXPECT_NE(child.stderrText().find(c.message), std::string::npos);
    }
}

// Another listener on the port keeps it: two servers on one port would split
// the requests between them.
TEST(GatewaySimProcess, RefusesAPortThatIsTaken) {
    Child first({"--port", "0"});
    const int port = std::atoi(first.firstLine().c_str());
    ASSERT_GT(port, 0);

    // Another program's socket, opened as permissively as Linux allows.
    const int other = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(other, 0);
    const int yes = 1;
    setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(other, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Value-initialization leaves sin_port at 0, so the kernel picks a port, which getsockname
    // reads back.
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(other, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(other, reinterpret_cast<sockaddr*>(&addr), &len);
    const int otherPort = ntohs(addr.sin_port);

    struct Case {
        const char* name;
        int port;
    } cases[] = {{"another simulator", port}, {"another program", otherPort}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Child second({"--port", std::to_string(c.port)});
        // Each second instance must give up with exit 1 and the listen message instead of sharing
        // the port.
        EXPECT_EQ(second.exitCode(), 1);
        EXPECT_NE(second.stderrText().find("cannot listen"), std::string::npos);
    }
    close(other);

    // The first one still answers every request.
    httplib::Client client("127.0.0.1", port);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(toReply(client.Get("/msg/QueryBalanceNew?account=demo&pswd=demo123")).status,
                  "0");
}

// Started with a pipe, the simulator ends with its starter, whatever ends that.
TEST(GatewaySimProcess, EndsWhenItsStandardInputCloses) {
    // With the flag set, closing the pipe must end the process with status 0, even while a request
    // is held by a 30-second delay posted to /admin/fault.
    Child child({"--port", "0", "--until-stdin-closes"});
    const int port = std::atoi(child.firstLine().c_str());
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    EXPECT_EQ(toReply(client.Get("/msg/QueryBalanceNew?account=demo&pswd=demo123")).status, "0");
    // A request held for a long time does not hold the simulator up.
    ASSERT_EQ(
        client.Post("/admin/fault", R"({"op":"balance","delayMs":30000})", "application/json")
            ->status,
        200);
    std::thread held([port] {
        httplib::Client c("127.0.0.1", port);
        // The 40 s read timeout outlasts the 30 s delay. The request therefore fails because the
        // process ended, not because the client gave up.
        c.set_read_timeout(40, 0);
        EXPECT_FALSE(c.Get("/msg/QueryBalanceNew?account=demo&pswd=demo123"));
    });
    // Gives the held request time to reach the server before stdin closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    child.closeStdin();
    // exitCode waits about five seconds, far less than the delay, so the process must end without
    // waiting for the held request.
    EXPECT_EQ(child.exitCode(), 0);
    held.join();
    // Nothing listens on the port any more, so a new request fails.
    EXPECT_FALSE(client.Get("/msg/QueryBalanceNew?account=demo&pswd=demo123"));
}

} // namespace
} // namespace simtest
