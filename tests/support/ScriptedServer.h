#pragma once
// A loopback HTTP server of a test's own, for replies the simulator cannot
// give: a service that drips, streams without end or declares a huge body.
// Each connection is taken in turn: the request head is read (and its body,
// unless told not to), then the script writes whatever it likes and returns.

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class ScriptedServer {
public:
    using Script = std::function<void(ScriptedServer& server, int fd)>;

    explicit ScriptedServer(Script script, bool readBody = true)
        : m_script(std::move(script)), m_readBody(readBody) {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(m_listen, 8) != 0)
            return;
        socklen_t len = sizeof addr;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~ScriptedServer() {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            close(m_listen);
    }

    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() const { return m_port; }
    QString Url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(QLatin1String(path));
    }
    // Scripts that loop end when this turns true.
    bool Stopping() const { return m_stopping; }
    // Requests taken so far.
    int Requests() const { return m_requests; }

    // False once the client has gone away.
    static bool Send(int fd, std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Sleeps up to ms, shorter when the server stops.
    void Pause(int ms) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!m_stopping && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

private:
    void serve() {
        while (!m_stopping) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++m_requests;
            if (readRequest(fd))
                m_script(*this, fd);
            close(fd);
        }
    }

    bool readRequest(int fd) {
        std::string got;
        char buf[65536];
        size_t need = std::string::npos;
        while (got.size() < need) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0)
                return false;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            got.append(buf, static_cast<size_t>(n));
            const size_t end = got.find("\r\n\r\n");
            if (end == std::string::npos)
                continue;
            if (!m_readBody)
                return true;
            const size_t length = got.find("Content-Length: ");
            need = length != std::string::npos && length < end
                       ? end + 4 + std::stoul(got.substr(length + 16))
                       : end + 4;
        }
        return true;
    }

    Script m_script;
    bool m_readBody;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_requests = 0;
    std::thread m_thread;
};
