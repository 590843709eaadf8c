/*
 * Parses the command line into port, host, config path and log path, loads the simulator
 * configuration, opens the request log, binds, prints the bound port as the first line of standard
 * output and then serves until run() returns. Argument errors exit with 2 through usageError. An
 * unreadable or invalid config, a log that cannot be opened, a failed bind or a failed run exit
 * with 1. With --until-stdin-closes, a detached thread ends the whole process once standard input
 * reaches end of file.
 */
#include "SimServer.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "usage: gateway-sim [--port N] [--host ADDR] [--config FILE.json] [--log FILE.jsonl]\n"
    "                   [--until-stdin-closes]\n"
    "  --port N     port to listen on (default 8089); 0 picks a free one\n"
    "  --host ADDR  address to listen on (default 127.0.0.1)\n"
    "  --config F   accounts, products, replies, locations and faults (JSON)\n"
    "  --log F      append one JSON line per gateway request to F\n"
    "  --until-stdin-closes\n"
    "               stop when standard input ends: started with a pipe, the\n"
    "               simulator ends with the process that started it\n"
    "The bound port is printed on the first line of standard output. A port that\n"
    "another process listens on is refused.\n";

// Returns 2 so a starter can tell argument errors from the runtime failures below, which return 1.
int usageError(const std::string& message) {
    std::cerr << "gateway-sim: " << message << "\n" << kUsage;
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int port = 8089;
    std::string host = "127.0.0.1";
    std::string configPath;
    std::string logPath;
    bool untilStdinCloses = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--until-stdin-closes") {
            untilStdinCloses = true;
            continue;
        }
        // A trailing option has no value to read, and an unknown last option lands here too, hence
        // the combined message: a lone "--port" is reported this way.
        if (i + 1 >= argc)
            return usageError("unknown option or missing value: " + arg);
        const std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            // The end check refuses partial numbers: for "80a", strtol stops with end on 'a'.
            // "70000" is above 65535 and is refused. An empty value is tested on its own because
            // strtol would read it as 0. Port 0 is accepted and lets bind choose.
            const long p = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || p < 0 || p > 65535)
                return usageError("invalid port: " + value);
            port = static_cast<int>(p);
        } else if (arg == "--host") {
            host = value;
        } else if (arg == "--config") {
            configPath = value;
        } else if (arg == "--log") {
            logPath = value;
        } else {
            return usageError("unknown option: " + arg);
        }
    }

    sim::SimConfig config = sim::defaultConfig();
    if (!configPath.empty()) {
        QFile file(QString::fromStdString(configPath));
        if (!file.open(QIODevice::ReadOnly)) {
            std::cerr << "gateway-sim: cannot read " << configPath << "\n";
            return 1;
        }
        QString error;
        auto parsed = sim::parseConfig(file.readAll(), error);
        if (!parsed) {
            std::cerr << "gateway-sim: " << configPath << ": " << error.toStdString() << "\n";
            return 1;
        }
        config = std::move(*parsed);
    }

    sim::SimServer server(std::move(config));
    // The log is opened before binding, so a log that cannot be opened fails before any port is
    // taken or printed.
    if (!logPath.empty() && !server.openLog(logPath)) {
        std::cerr << "gateway-sim: cannot open log " << logPath << "\n";
        return 1;
    }
    // A negative result means failure. Otherwise it is the port actually listened on, which
    // differs from port when port is 0.
    const int bound = server.bind(host, port);
    if (bound < 0) {
        std::cerr << "gateway-sim: cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    // std::endl flushes, so a starter reading stdout through a pipe gets the port line at once
    // rather than when a buffer fills.
    std::cout << bound << std::endl;
    std::cerr << "gateway-sim listening on http://" << host << ":" << bound << "/\n";
    if (untilStdinCloses) {
        // The starter holds the other end of the pipe; however it ends (a failed
        // assertion, a crash, a kill), the kernel closes it and this read
        // returns. Nobody is left to answer, so requests under way (a delayed
        // one among them) are not waited for; the log is flushed line by line.
        std::thread([] {
            char buf[256];
            while (true) {
                const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
                // Input is read and thrown away. Only end of file (0), or a read error other than
                // EINTR, ends the loop; EINTR is retried.
                if (n == 0 || (n < 0 && errno != EINTR))
                    break;
            }
            std::fflush(nullptr);
            // std::_Exit skips destructors and atexit handlers, so the server owned by main is not
            // torn down while run() still executes on the main thread. The fflush(nullptr) before
            // it pushes out buffered C stdio output.
            std::_Exit(0);
        }).detach();
    }
    return server.run() ? 0 : 1;
}
