#pragma once

#include "Billing.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim {

enum class Operation { Send, SendVar, Balance, ChangePassword, Report, Reply, Location };
inline constexpr std::array kAllOperations{
    Operation::Send,   Operation::SendVar, Operation::Balance,  Operation::ChangePassword,
    Operation::Report, Operation::Reply,   Operation::Location,
};

// Names used in the config, the admin endpoints and the request log.
const char* operationName(Operation op);
std::optional<Operation> operationFromName(std::string_view name);

struct Product {
    std::string id;
    std::string name;
    std::int64_t balance = 0; // billed parts
};

struct MoReply {
    std::string from;
    std::string to;
    std::string time; // yyyyMMddHHmmss
    std::string text;
};

struct Account {
    std::string name;
    std::string password;
    std::vector<Product> products;
    std::vector<MoReply> replies;
};

struct Location {
    std::string prefix;
    std::string province;
    std::string city;
    std::string sp;
};

enum class FaultAction { None, Status, Http500, Http, Empty, Garbage, Body, Cut };

struct Fault {
    std::optional<Operation> op; // empty: every operation
    int nth = 1;                 // first affected request, counted from 1 since installed
    int count = 1;               // affected requests from nth on; 0 means all
    FaultAction action = FaultAction::None;
    std::string status; // for Status
    std::string body;   // for Body
    // For Body: the Content-Type header (default text/plain; charset=utf-8)
    // and "gbk" to send the body's bytes in GBK, as old services do.
    std::string contentType;
    std::string encoding;
    int http = 502; // for Http: the HTTP status, as a proxy in front would answer
    int delayMs = 0;
};

struct SimConfig {
    std::vector<Account> accounts;
    BillingRule billing;
    std::array<std::string, kAllOperations.size()> paths; // URL paths, with leading '/'
    std::vector<Location> locations;
    std::vector<Fault> faults;
    std::set<std::string> failNumbers; // accepted and billed, reported as failed
    int maxNumbersPerSend = 50000;
    int maxEntriesPerVarSend = 50000;

    const std::string& path(Operation op) const { return paths[static_cast<size_t>(op)]; }
};

// The built-in demo account, default paths and a few location prefixes.
SimConfig defaultConfig();

// Fields absent from the JSON keep their defaults; "accounts" replaces the demo
// account, "locations" adds to (or overrides) the built-in prefixes.
std::optional<SimConfig> parseConfig(const QByteArray& json, QString& error);
std::optional<Fault> parseFault(const QJsonObject& object, QString& error);
QJsonObject faultToJson(const Fault& fault);

} // namespace sim
