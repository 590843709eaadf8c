#pragma once

#include "SimServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace simtest {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Encodes the way the client does: a few marks stay, a space is '+', every
// other byte is %XX in upper case.
std::string encodeForm(const Pairs& pairs);

// A server on an ephemeral loopback port, served from a thread of its own.
class RunningSim {
public:
    explicit RunningSim(sim::SimConfig config, const std::string& logPath = {});
    ~RunningSim();
    RunningSim(const RunningSim&) = delete;
    RunningSim& operator=(const RunningSim&) = delete;

    int port() const { return port_; }
    std::unique_ptr<httplib::Client> client() const;

private:
    sim::SimServer server_;
    std::thread thread_;
    int port_ = -1;
};

struct Reply {
    int http = 0;
    std::string body;
    std::string time;   // first field of the status line
    std::string status; // second field
    std::vector<std::string> lines;
};

Reply toReply(const httplib::Result& result);

// Accounts: "acme"/"s3cret" with products P1 (1000, "普通") and P2 (10, "会员");
// "other"/"pw" with Q1 (100); "sym" whose password needs encoding. 13900000009
// is reported as failed; at most 100 numbers and 3 variable entries a request.
sim::SimConfig testConfig();

class GatewayTest : public ::testing::Test {
protected:
    GatewayTest();

    Reply post(const std::string& path, const Pairs& form);
    Reply get(const std::string& path, const Pairs& form);
    Reply send(const Pairs& extra);
    Reply sendVar(const Pairs& extra);
    Reply balanceQuery(const std::string& account = "acme", const std::string& pswd = "s3cret");

    QJsonObject adminGet(const std::string& path);
    QJsonArray adminGetArray(const std::string& path);
    int adminPost(const std::string& path, const std::string& json);
    std::int64_t balance(const std::string& account, const std::string& product);
    QJsonArray log() { return adminGetArray("/admin/log"); }

    RunningSim sim_;
    std::unique_ptr<httplib::Client> client_;
};

} // namespace simtest
