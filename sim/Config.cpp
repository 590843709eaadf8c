/*
 * Builds the simulator's configuration. defaultConfig supplies a demo account, each operation's
 * default URL path and a few location prefixes, and parseConfig lays a JSON object over these
 * defaults, stopping at the first invalid member with error set. Operation names and default paths
 * come from one table indexed by the enum's value. Fault action names come from a second table
 * that parseFault and faultToJson both search, so a fault is written with the same names it is
 * read by.
 */
#include "Config.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace sim {

namespace {

struct OpInfo {
    Operation op;
    const char* name;
    const char* defaultPath;
};

// Entries must stay in enum order, because operationName indexes this array by the enum's value
// and defaultConfig fills paths from it.
constexpr std::array<OpInfo, kAllOperations.size()> kOps{{
    {Operation::Send, "send", "/msg/HttpBatchSendSM"},
    {Operation::SendVar, "sendVar", "/msg/HttpVarSM"},
    {Operation::Balance, "balance", "/msg/QueryBalanceNew"},
    {Operation::ChangePassword, "changePassword", "/msg/ChangePswd"},
    {Operation::Report, "report", "/msg/QueryReport"},
    {Operation::Reply, "reply", "/msg/QueryMo"},
    {Operation::Location, "location", "/phonearea.php"},
}};

// A JSON number becomes its integer text, so 1001 and "1001" give the same id; a bool, null, array
// or object gives an empty string.
std::string str(const QJsonValue& v) {
    if (v.isDouble())
        return QString::number(v.toInteger()).toStdString();
    return v.toString().toStdString();
}

// Reads an integer member; false (with error set) when present but not whole.
bool readInt(const QJsonObject& o, const char* key, std::int64_t& out, QString& error) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return true;
    // A string or other non-number fails isDouble, 2.5 fails the floor test, and 3.0 passes as 3.
    const double d = v.toDouble(std::nan(""));
    if (!v.isDouble() || std::floor(d) != d) {
        error = QStringLiteral("\"%1\" must be a whole number").arg(QLatin1String(key));
        return false;
    }
    out = static_cast<std::int64_t>(d);
    return true;
}

bool readInt(const QJsonObject& o, const char* key, int& out, QString& error) {
    // Starting from out's current value lets an absent member keep its default before the result
    // is converted to int.
    std::int64_t v = out;
    if (!readInt(o, key, v, error))
        return false;
    out = static_cast<int>(v);
    return true;
}

// Returns nullopt at the first account without a name, product without an id, or balance that is
// not whole. Products and replies may be absent; a reply that is not an object adds a reply with
// empty fields.
std::optional<Account> parseAccount(const QJsonObject& o, QString& error) {
    Account a;
    a.name = str(o.value("account"));
    a.password = str(o.value("password"));
    if (a.name.empty()) {
        error = QStringLiteral("an account needs \"account\"");
        return std::nullopt;
    }
    for (const QJsonValue& pv : o.value("products").toArray()) {
        const QJsonObject p = pv.toObject();
        Product product{str(p.value("id")), str(p.value("name")), 0};
        if (product.id.empty()) {
            error = QStringLiteral("a product of %1 needs \"id\"").arg(a.name.c_str());
            return std::nullopt;
        }
        if (!readInt(p, "balance", product.balance, error))
            return std::nullopt;
        a.products.push_back(std::move(product));
    }
    for (const QJsonValue& rv : o.value("replies").toArray()) {
        const QJsonObject r = rv.toObject();
        a.replies.push_back(
            {str(r.value("from")), str(r.value("to")), str(r.value("time")), str(r.value("text"))});
    }
    return a;
}

// The exact JSON name of each FaultAction, searched in both directions by parseFault and
// faultToJson.
const std::array<std::pair<const char*, FaultAction>, 8> kActions{{
    {"none", FaultAction::None},
    {"status", FaultAction::Status},
    {"http500", FaultAction::Http500},
    {"http", FaultAction::Http},
    {"empty", FaultAction::Empty},
    {"garbage", FaultAction::Garbage},
    {"body", FaultAction::Body},
    {"cut", FaultAction::Cut},
}};

} // namespace

const char* operationName(Operation op) {
    return kOps[static_cast<size_t>(op)].name;
}

std::optional<Operation> operationFromName(std::string_view name) {
    for (const OpInfo& info : kOps) {
        if (name == info.name)
            return info.op;
    }
    return std::nullopt;
}

SimConfig defaultConfig() {
    SimConfig c;
    c.accounts.push_back(
        {"demo", "demo123", {{"1001", "行业短信", 1000}, {"1002", "营销短信", 500}}, {}});
    for (const OpInfo& info : kOps)
        c.paths[static_cast<size_t>(info.op)] = info.defaultPath;
    c.locations = {
        {"1380000", "北京", "北京", "中国移动"},
        {"1390571", "浙江", "杭州", "中国移动"},
        {"1301234", "上海", "上海", "中国联通"},
        {"1331234", "广东", "深圳", "中国电信"},
    };
    return c;
}

std::optional<Fault> parseFault(const QJsonObject& o, QString& error) {
    Fault f;
    const std::string op = str(o.value("op"));
    // An absent op or "*" leaves op empty, so the fault covers every operation; an absent action
    // is read as "none".
    if (!op.empty() && op != "*") {
        f.op = operationFromName(op);
        if (!f.op) {
            error = QStringLiteral("unknown operation \"%1\"").arg(op.c_str());
            return std::nullopt;
        }
    }
    const std::string action = o.contains("action") ? str(o.value("action")) : "none";
    bool known = false;
    for (const auto& [name, value] : kActions) {
        if (action == name) {
            f.action = value;
            known = true;
        }
    }
    if (!known) {
        error = QStringLiteral("unknown action \"%1\"").arg(action.c_str());
        return std::nullopt;
    }
    // Absent members keep Fault's defaults of 1, 1, 0 and 502, all of which pass the range checks
    // below.
    if (!readInt(o, "nth", f.nth, error) || !readInt(o, "count", f.count, error) ||
        !readInt(o, "delayMs", f.delayMs, error) || !readInt(o, "http", f.http, error))
        return std::nullopt;
    f.status = str(o.value("status"));
    f.body = str(o.value("body"));
    f.contentType = str(o.value("contentType"));
    f.encoding = str(o.value("encoding"));
    // Only GBK may be named; an absent encoding leaves the body's bytes in UTF-8.
    if (!f.encoding.empty() && f.encoding != "gbk") {
        error = QStringLiteral("encoding must be \"gbk\" or absent");
        return std::nullopt;
    }
    if (f.nth < 1 || f.count < 0 || f.delayMs < 0 || f.delayMs > 60000) {
        error = QStringLiteral("nth must be >= 1, count >= 0, delayMs 0..60000");
        return std::nullopt;
    }
    if (f.http < 200 || f.http > 599) {
        error = QStringLiteral("http must be 200..599");
        return std::nullopt;
    }
    // The Status action has nothing to send without a status text, so it is rejected here rather
    // than when it fires.
    if (f.action == FaultAction::Status && f.status.empty()) {
        error = QStringLiteral("action \"status\" needs \"status\"");
        return std::nullopt;
    }
    return f;
}

QJsonObject faultToJson(const Fault& f) {
    QJsonObject o;
    // An empty op is written as "*", which parseFault reads back as every operation.
    o["op"] = f.op ? operationName(*f.op) : "*";
    o["nth"] = f.nth;
    o["count"] = f.count;
    for (const auto& [name, value] : kActions) {
        if (f.action == value)
            o["action"] = name;
    }
    if (!f.status.empty())
        o["status"] = QString::fromStdString(f.status);
    if (!f.body.empty())
        o["body"] = QString::fromStdString(f.body);
    if (!f.contentType.empty())
        o["contentType"] = QString::fromStdString(f.contentType);
    if (!f.encoding.empty())
        o["encoding"] = QString::fromStdString(f.encoding);
    // http is written only for the Http action, the only action that uses it.
    if (f.action == FaultAction::Http)
        o["http"] = f.http;
    o["delayMs"] = f.delayMs;
    return o;
}

std::optional<SimConfig> parseConfig(const QByteArray& json, QString& error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // A syntax error is reported with its byte offset; valid JSON that is not an object, such as
    // an array, gets its own message.
    if (!doc.isObject()) {
        error =
            parseError.error != QJsonParseError::NoError
                ? parseError.errorString() + QStringLiteral(" at offset %1").arg(parseError.offset)
                : QStringLiteral("the config must be a JSON object");
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    // Starting from the defaults lets every absent member keep its built-in value.
    SimConfig c = defaultConfig();

    if (root.contains("accounts")) {
        // A present "accounts" replaces the demo account even when it holds no entries, which
        // leaves no accounts at all.
        c.accounts.clear();
        for (const QJsonValue& v : root.value("accounts").toArray()) {
            auto account = parseAccount(v.toObject(), error);
            if (!account)
                return std::nullopt;
            c.accounts.push_back(std::move(*account));
        }
    }

    const QJsonObject billing = root.value("billing").toObject();
    if (!readInt(billing, "singleLength", c.billing.singleLength, error) ||
        !readInt(billing, "multiLength", c.billing.multiLength, error))
        return std::nullopt;
    // Lengths below 1 are rejected, so billedParts never divides by zero.
    if (c.billing.singleLength < 1 || c.billing.multiLength < 1) {
        error = QStringLiteral("billing lengths must be at least 1");
        return std::nullopt;
    }

    const QJsonObject paths = root.value("paths").toObject();
    // Only known operations may be overridden. A path without a leading '/' gets one, so "msg/X"
    // becomes "/msg/X", and an empty or non-string value becomes "/".
    for (auto it = paths.begin(); it != paths.end(); ++it) {
        const auto op = operationFromName(it.key().toStdString());
        if (!op) {
            error = QStringLiteral("unknown operation \"%1\" in paths").arg(it.key());
            return std::nullopt;
        }
        std::string p = it.value().toString().toStdString();
        if (p.empty() || p.front() != '/')
            p.insert(p.begin(), '/');
        c.paths[static_cast<size_t>(*op)] = p;
    }

    for (const QJsonValue& v : root.value("locations").toArray()) {
        const QJsonObject o = v.toObject();
        Location loc{str(o.value("prefix")), str(o.value("province")), str(o.value("city")),
                     str(o.value("sp"))};
        if (loc.prefix.empty()) {
            error = QStringLiteral("a location needs \"prefix\"");
            return std::nullopt;
        }
        // Removes any earlier entry with this prefix, built in or from this array, so the last
        // entry for a prefix wins.
        std::erase_if(c.locations, [&](const Location& l) { return l.prefix == loc.prefix; });
        c.locations.push_back(std::move(loc));
    }

    // Numbers are stored as text, and a JSON number is turned into its digits, so 13800001234 and
    // "13800001234" match alike.
    for (const QJsonValue& v : root.value("failNumbers").toArray())
        c.failNumbers.insert(str(v));

    const QJsonObject limits = root.value("limits").toObject();
    if (!readInt(limits, "maxNumbersPerSend", c.maxNumbersPerSend, error) ||
        !readInt(limits, "maxEntriesPerVarSend", c.maxEntriesPerVarSend, error))
        return std::nullopt;

    // Faults keep their JSON order, which matters because the first fault covering a request
    // decides it.
    for (const QJsonValue& v : root.value("faults").toArray()) {
        auto fault = parseFault(v.toObject(), error);
        if (!fault)
            return std::nullopt;
        c.faults.push_back(std::move(*fault));
    }
    return c;
}

} // namespace sim
