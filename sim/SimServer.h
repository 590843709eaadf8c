#pragma once

#include "Config.h"
#include "Faults.h"
#include "Gateway.h"
#include "RequestLog.h"

#include <httplib.h>
#include <string>

namespace sim {

class SimServer {
public:
    explicit SimServer(SimConfig config);

    // Appends the request log to path as well; false when it cannot be opened.
    bool openLog(const std::string& path);

    // Port 0 picks a free port. Returns the bound port, or -1.
    int bind(const std::string& host, int port);
    // Serves on the bound socket until stop().
    bool run();
    void stop();
    bool isRunning() const;

private:
    void route(const httplib::Request& req, httplib::Response& res);
    void gatewayRequest(Operation op, const httplib::Request& req, httplib::Response& res);
    void answerLocation(const FormFields& form, httplib::Response& res);
    void adminRequest(const httplib::Request& req, httplib::Response& res);
    void installConfigFaults();

    const SimConfig config_;
    Gateway gateway_;
    Faults faults_;
    RequestLog log_;
    httplib::Server http_;
};

} // namespace sim
