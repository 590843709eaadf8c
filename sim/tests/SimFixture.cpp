/*
 * Test support for the gateway simulator. encodeForm builds request bodies and query strings,
 * RunningSim runs a SimServer on a kernel-chosen loopback port in a background thread, toReply
 * splits the gateway's CRLF text replies into a status line and further lines, and testConfig
 * supplies fixed accounts and limits. GatewayTest ties these together, building sim_ before
 * client_ (their declaration order) so the client is made for a port that is already bound. Its
 * send helpers post the gateway forms, and the admin helpers read JSON from the /admin endpoints
 * to check state.
 */
#include "SimFixture.h"

#include <QJsonDocument>
#include <chrono>
#include <cstdio>

namespace simtest {

// Pairs are joined with '&' in the given order, and duplicates are kept. Bytes are encoded one at
// a time, so a UTF-8 character becomes one %XX per byte. For example, "a b&c" encodes to
// "a+b%26c".
std::string encodeForm(const Pairs& pairs) {
    auto enc = [](const std::string& s) {
        std::string out;
        for (unsigned char c : s) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                std::string_view("!$'()*-.@_").find(static_cast<char>(c)) !=
                    std::string_view::npos) {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                char buf[4];
                // Four bytes hold '%', two hex digits and the terminator. Because c is unsigned, a
                // byte such as 0xE4 prints as "%E4" and not as a sign-extended value.
                std::snprintf(buf, sizeof buf, "%%%02X", c);
                out += buf;
            }
        }
        return out;
    };
    std::string data;
    for (const auto& [k, v] : pairs) {
        if (!data.empty())
            data += '&';
        data += enc(k) + "=" + enc(v);
    }
    return data;
}

RunningSim::RunningSim(sim::SimConfig config, const std::string& logPath)
    : server_(std::move(config)) {
    // The log is opened before binding. A failure here is recorded, but setup goes on.
    if (!logPath.empty() && !server_.openLog(logPath))
        ADD_FAILURE() << "cannot open " << logPath;
    port_ = server_.bind("127.0.0.1", 0);
    // With no bound port no thread is started, so thread_ stays unjoinable and the destructor
    // skips stop and join.
    if (port_ <= 0) {
        ADD_FAILURE() << "bind failed";
        return;
    }
    thread_ = std::thread([this] { server_.run(); });
    // stop() only takes effect once the accept loop runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every millisecond for up to five seconds. On timeout the constructor still returns.
    while (!server_.isRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

RunningSim::~RunningSim() {
    // thread_ is joinable only when the constructor started it. stop() comes first so that run()
    // returns and join can finish.
    if (thread_.joinable()) {
        server_.stop();
        thread_.join();
    }
}

std::unique_ptr<httplib::Client> RunningSim::client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    // Ten-second read timeout; each call makes a new client.
    c->set_read_timeout(10, 0);
    // Queries are encoded by encodeForm already; httplib would turn '+' into %2B.
    c->set_url_encode(false);
    return c;
}

Reply toReply(const httplib::Result& result) {
    Reply r;
    // A request that got no response yields a default Reply: http 0, an empty body and no lines.
    if (!result) {
        ADD_FAILURE() << "request failed: " << httplib::to_string(result.error());
        return r;
    }
    r.http = result->status;
    r.body = result->body;
    std::vector<std::string> lines;
    size_t start = 0;
    // Because the loop runs while start <= size, it always yields at least one element, so
    // lines.front() is safe on an empty body. A body ending in CRLF gives a trailing empty line:
    // "T,0\r\nA\r\n" splits into "T,0", "A" and "".
    while (start <= r.body.size()) {
        size_t end = r.body.find("\r\n", start);
        if (end == std::string::npos)
            end = r.body.size();
        lines.push_back(r.body.substr(start, end - start));
        start = end + 2;
    }
    const std::string& first = lines.front();
    // Only the first comma splits. Later commas stay in status, and a first line with no comma
    // leaves time and status empty.
    const size_t comma = first.find(',');
    if (comma != std::string::npos) {
        r.time = first.substr(0, comma);
        r.status = first.substr(comma + 1);
    }
    // Everything after the status line, including any trailing empty line.
    r.lines.assign(lines.begin() + 1, lines.end());
    return r;
}

sim::SimConfig testConfig() {
    // Starts from the defaults, replaces the accounts, sets failNumbers and limits, and adds two
    // locations whose prefixes differ in length. The third reply's time has fewer digits than the
    // others. The sym password holds characters that encodeForm must escape.
    sim::SimConfig c = sim::defaultConfig();
    c.accounts = {
        {"acme", "s3cret", {{"P1", "普通", 1000}, {"P2", "会员", 10}}, {}},
        {"other", "pw", {{"Q1", "其他", 100}}, {}},
        {"sym", "a b&c=d+e%f你", {{"S1", "符号", 100}}, {}},
    };
    c.accounts[0].replies = {
        {"13800000001", "10690001", "20240301093000", "好的"},
        {"13800000002", "10690001", "20240305120000", "不要,谢谢"},
        {"13800000003", "10690001", "202403011200", "时间短"},
    };
    c.failNumbers = {"13900000009"};
    c.maxNumbersPerSend = 100;
    c.maxEntriesPerVarSend = 3;
    c.locations.push_back({"138", "某省", "某市", "某运营商"});
    c.locations.push_back({"1880000", "四川", "成都", "中国移动"});
    return c;
}

GatewayTest::GatewayTest() : sim_(testConfig()), client_(sim_.client()) {}

Reply GatewayTest::post(const std::string& path, const Pairs& form) {
    return toReply(
        client_->Post(path.c_str(), encodeForm(form), "application/x-www-form-urlencoded"));
}

Reply GatewayTest::get(const std::string& path, const Pairs& form) {
    return toReply(client_->Get((path + "?" + encodeForm(form)).c_str()));
}

Reply GatewayTest::send(const Pairs& extra) {
    Pairs form{{"account", "acme"}, {"pswd", "s3cret"}};
    // Credentials come first and the extra fields follow, so a test can append a second account or
    // pswd. Their order and duplicates go to the server as given.
    form.insert(form.end(), extra.begin(), extra.end());
    return post("/msg/HttpBatchSendSM", form);
}

Reply GatewayTest::sendVar(const Pairs& extra) {
    Pairs form{{"account", "acme"}, {"pswd", "s3cret"}};
    form.insert(form.end(), extra.begin(), extra.end());
    return post("/msg/HttpVarSM", form);
}

Reply GatewayTest::balanceQuery(const std::string& account, const std::string& pswd) {
    return get("/msg/QueryBalanceNew", {{"account", account}, {"pswd", pswd}});
}

QJsonObject GatewayTest::adminGet(const std::string& path) {
    auto res = client_->Get(path.c_str());
    // A failed request or a non-200 status records a test failure and returns an empty object. A
    // body that is not a JSON object also gives an empty object.
    if (!res || res->status != 200) {
        ADD_FAILURE() << "GET " << path << " failed";
        return {};
    }
    return QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
}

QJsonArray GatewayTest::adminGetArray(const std::string& path) {
    auto res = client_->Get(path.c_str());
    if (!res || res->status != 200) {
        ADD_FAILURE() << "GET " << path << " failed";
        return {};
    }
    return QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).array();
}

int GatewayTest::adminPost(const std::string& path, const std::string& json) {
    auto res = client_->Post(path.c_str(), json, "application/json");
    // Returns -1 when no response arrived. No failure is recorded, so tests can assert on
    // rejection statuses.
    return res ? res->status : -1;
}

std::int64_t GatewayTest::balance(const std::string& account, const std::string& product) {
    // Finds the account in /admin/state, then the product by id. When either is absent, the test
    // fails and -1 is returned.
    for (const QJsonValue& a : adminGet("/admin/state").value("accounts").toArray()) {
        if (a["account"].toString().toStdString() != account)
            continue;
        for (const QJsonValue& p : a["products"].toArray()) {
            if (p["id"].toString().toStdString() == product)
                return p["balance"].toInteger();
        }
    }
    ADD_FAILURE() << "no product " << product << " for " << account;
    return -1;
}

} // namespace simtest
