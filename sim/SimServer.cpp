/*
 * Serves the simulated gateway over HTTP. Requests under /admin/ inspect or change state through a
 * JSON API. Paths configured for gateway operations are parsed as forms and answered by Gateway or
 * by the location table, and every other path gets 404. Before a gateway operation runs, Faults
 * can add a delay and replace the answer with an HTTP error, an empty or garbage body, a body cut
 * off midway or a custom body. Each gateway request, including refused ones, is logged with its
 * decoded form, the fault applied, the status code and the HTTP status.
 */
#include "SimServer.h"

#include <QJsonDocument>
#include <QStringEncoder>
#include <chrono>
#include <thread>

namespace sim {

namespace {

constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr const char* kJsonType = "application/json; charset=utf-8";
// Reads as a reply without a status line.
constexpr const char* kGarbage = "<html><body>Service Temporarily Unavailable</body></html>";

// Arrays are written as arrays and anything else goes through toObject, so a scalar value would be
// written as an empty object.
void sendJson(httplib::Response& res, int status, const QJsonValue& value) {
    res.status = status;
    const QJsonDocument doc =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    res.set_content(doc.toJson(QJsonDocument::Compact).toStdString(), kJsonType);
}

void sendError(httplib::Response& res, int status, const QString& message) {
    sendJson(res, status, QJsonObject{{"error", message}});
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The query part of the raw request target, still encoded.
std::string_view rawQuery(const std::string& target) {
    // Returns everything after the first '?', or an empty view when the target has none.
    const size_t q = target.find('?');
    return q == std::string::npos ? std::string_view() : std::string_view(target).substr(q + 1);
}

// POST is accepted for every operation; GET is accepted only for these operations, which change no
// balances or passwords.
bool getAllowed(Operation op) {
    return op == Operation::Balance || op == Operation::Report || op == Operation::Reply ||
           op == Operation::Location;
}

// Gives the name written to the log entry's fault field.
const char* actionName(FaultAction a) {
    switch (a) {
    case FaultAction::None:
        return "none";
    case FaultAction::Status:
        return "status";
    case FaultAction::Http500:
        return "http500";
    case FaultAction::Http:
        return "http";
    case FaultAction::Cut:
        return "cut";
    case FaultAction::Empty:
        return "empty";
    case FaultAction::Garbage:
        return "garbage";
    case FaultAction::Body:
        return "body";
    }
    return "none";
}

} // namespace

// gateway_ is built from config_, which is declared before it and so is already initialized.
SimServer::SimServer(SimConfig config) : config_(std::move(config)), gateway_(config_) {
    installConfigFaults();
    // One catch-all per method: the gateway paths come from the config, and a
    // pre-routing handler would run before a POST body has been read.
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        route(req, res);
    };
    http_.Get(".*", handler);
    // The packaged library refuses form bodies over 8 KB before a plain handler
    // runs; a batch of 50,000 numbers is far larger, so POST bodies are read here.
    http_.Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) {
        // The request is copied so that its body can be filled from the reader; route then sees a
        // POST like any other method.
        httplib::Request full = req;
        full.body.clear();
        reader([&](const char* data, size_t length) {
            full.body.append(data, length);
            return true;
        });
        route(full, res);
    });
    http_.Put(".*", handler);
    http_.Delete(".*", handler);
}

bool SimServer::openLog(const std::string& path) {
    return log_.open(path);
}

int SimServer::bind(const std::string& host, int port) {
    // The library's default adds SO_REUSEPORT, with which a second simulator on
    // a busy port binds as well and takes half of the requests. SO_REUSEADDR
    // alone still refuses a port that someone listens on.
    http_.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // With port 0 the library's return value, the chosen port or -1, is passed straight through.
    if (port == 0)
        return http_.bind_to_any_port(host);
    return http_.bind_to_port(host, port) ? port : -1;
}

bool SimServer::run() {
    return http_.listen_after_bind();
}

void SimServer::stop() {
    http_.stop();
}

bool SimServer::isRunning() const {
    return http_.is_running();
}

void SimServer::installConfigFaults() {
    for (const Fault& f : config_.faults)
        faults_.add(f);
}

void SimServer::route(const httplib::Request& req, httplib::Response& res) {
    // The admin prefix is tested first, so a gateway path configured under /admin/ is handled as
    // an admin request.
    if (req.path.starts_with("/admin/")) {
        adminRequest(req, res);
        return;
    }
    // The first operation whose configured path equals the request path wins.
    for (Operation op : kAllOperations) {
        if (req.path == config_.path(op)) {
            gatewayRequest(op, req, res);
            return;
        }
    }
    res.status = 404;
    res.set_content("not found", kTextType);
}

void SimServer::gatewayRequest(Operation op, const httplib::Request& req, httplib::Response& res) {
    const QDateTime now = QDateTime::currentDateTime();
    const bool isPost = req.method == "POST";
    // POST forms come from the body and other methods from the still-encoded query, so both get
    // the same decoding. The form is parsed before the method check, so refused requests are
    // logged with it too.
    const FormFields form = parseForm(isPost ? std::string_view(req.body) : rawQuery(req.target));

    QJsonArray fields;
    for (const auto& [key, value] : form)
        fields.append(QJsonArray{qs(key), qs(value)});
    QJsonObject entry{{"time", now.toString(Qt::ISODateWithMs)},
                      {"method", qs(req.method)},
                      {"path", qs(req.path)},
                      {"op", operationName(op)},
                      {"form", fields}};
    if (isPost)
        entry["contentType"] = qs(req.get_header_value("Content-Type"));

    // PUT and DELETE on a gateway path, and GET on an operation such as Send, get 405 without
    // reaching the fault list or the gateway.
    if (!isPost && !(req.method == "GET" && getAllowed(op))) {
        res.status = 405;
        res.set_content("method not allowed", kTextType);
    } else {
        const std::optional<Fault> fault = faults_.onRequest(op);
        // The delay comes before the fault's action, so a fault can slow down a normal answer as
        // well as a broken one.
        if (fault && fault->delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
        const FaultAction action = fault ? fault->action : FaultAction::None;
        if (action != FaultAction::None)
            entry["fault"] = actionName(action);

        switch (action) {
        case FaultAction::None:
            if (op == Operation::Location) {
                answerLocation(form, res);
            } else {
                const Answer answer = gateway_.handle(op, form, now);
                res.set_content(answer.body, kTextType);
                entry["status"] = qs(answer.status);
            }
            break;
        // Returns only a status line with the fault's code; the gateway is not called, so no
        // balance changes.
        case FaultAction::Status:
            res.set_content(statusLine(now, fault->status), kTextType);
            entry["status"] = qs(fault->status);
            break;
        case FaultAction::Http500:
            res.status = 500;
            res.set_content("Internal Server Error", kTextType);
            break;
        case FaultAction::Http:
            // The status comes from the fault, with a small HTML page of the kind a proxy might
            // return.
            res.status = fault->http;
            res.set_content("<html><body>" + std::to_string(fault->http) +
                                " from a proxy</body></html>",
                            "text/html");
            break;
        case FaultAction::Cut: {
            // The operation is carried out; its answer announces its full length
            // and the connection closes after the first half.
            std::string full;
            if (op == Operation::Location) {
                answerLocation(form, res);
                full = res.body;
            } else {
                const Answer answer = gateway_.handle(op, form, now);
                full = answer.body;
                entry["status"] = qs(answer.status);
            }
            res.body.clear();
            const std::size_t sent = full.size() / 2;
            // Example: a 21-byte answer declares a length of 21 and writes the first 10 bytes. The
            // next call comes at offset 10, writes nothing and returns false, which ends the
            // response short. full is captured by value because the provider runs after this
            // function has returned.
            res.set_content_provider(
                full.size(), kTextType,
                [full, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset < sent)
                        sink.write(full.data() + offset, sent - offset);
                    return offset < sent;
                });
            break;
        }
        case FaultAction::Empty:
            res.set_content("", kTextType);
            break;
        case FaultAction::Garbage:
            res.set_content(kGarbage, "text/html");
            break;
        case FaultAction::Body: {
            std::string bytes = fault->body;
            // Only "gbk" re-encodes the configured text; any other encoding sends its UTF-8 bytes
            // unchanged.
            if (fault->encoding == "gbk") {
                QStringEncoder gbk("GBK");
                const QByteArray encoded = gbk.encode(QString::fromStdString(fault->body));
                bytes.assign(encoded.constData(), static_cast<std::size_t>(encoded.size()));
            }
            // An empty contentType falls back to UTF-8 plain text.
            res.set_content(bytes,
                            fault->contentType.empty() ? kTextType : fault->contentType.c_str());
            break;
        }
        }
    }
    // An unset status of -1 means the library sends 200, so 200 is what gets logged.
    if (res.status == -1)
        res.status = 200;
    entry["http"] = res.status;
    log_.append(entry);
}

// Answers 400 when the number field is absent or not a mobile number and 404 when no configured
// prefix matches. Otherwise it answers 200 with the province, city and sp of the longest matching
// prefix.
void SimServer::answerLocation(const FormFields& form, httplib::Response& res) {
    const std::string* number = formValue(form, "number");
    if (!number || !isMobileNumber(*number)) {
        sendError(res, 400, QStringLiteral("invalid number"));
        return;
    }
    const Location* loc = findLocation(config_.locations, *number);
    if (!loc) {
        sendError(res, 404, QStringLiteral("unknown number"));
        return;
    }
    sendJson(res, 200,
             QJsonObject{{"number", qs(*number)},
                         {"data", QJsonObject{{"province", qs(loc->province)},
                                              {"city", qs(loc->city)},
                                              {"sp", qs(loc->sp)}}}});
}

void SimServer::adminRequest(const httplib::Request& req, httplib::Response& res) {
    const std::string& path = req.path;
    const std::string& method = req.method;

    QJsonObject body;
    QJsonArray bodyArray;
    // Only POST bodies are parsed. An empty body is accepted and yields an empty object and an
    // empty array. A JSON array leaves body empty, and a JSON object leaves bodyArray empty.
    if (method == "POST") {
        QJsonParseError error;
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &error);
        if (!req.body.empty() && error.error != QJsonParseError::NoError) {
            sendError(res, 400, error.errorString());
            return;
        }
        body = doc.object();
        bodyArray = doc.array();
    }
    const QJsonObject ok{{"ok", true}};

    if (path == "/admin/state" && method == "GET") {
        // Joins the gateway snapshot with the list of installed faults.
        QJsonObject state = gateway_.state();
        state["faults"] = faults_.list();
        sendJson(res, 200, state);
    } else if (path == "/admin/log" && method == "GET") {
        sendJson(res, 200, log_.entries());
    } else if (path == "/admin/reset" && method == "POST") {
        // Returns to the configured starting point: gateway state, faults reinstalled from config,
        // and the in-memory log. The log file keeps its lines.
        gateway_.reset();
        faults_.clear();
        installConfigFaults();
        log_.clear();
        sendJson(res, 200, ok);
    } else if (path == "/admin/fault" && method == "GET") {
        sendJson(res, 200, faults_.list());
    } else if (path == "/admin/fault" && method == "DELETE") {
        faults_.clear();
        sendJson(res, 200, ok);
    } else if (path == "/admin/fault" && method == "POST") {
        // One fault object or an array of them; all or none are installed.
        if (bodyArray.isEmpty())
            bodyArray.append(body);
        // Every entry is parsed before any is added, so the first error answers 400 and installs
        // nothing.
        std::vector<Fault> parsed;
        for (const QJsonValue& v : bodyArray) {
            QString error;
            auto fault = parseFault(v.toObject(), error);
            if (!fault) {
                sendError(res, 400, error);
                return;
            }
            parsed.push_back(std::move(*fault));
        }
        for (Fault& f : parsed)
            faults_.add(std::move(f));
        sendJson(res, 200, ok);
    } else if (path == "/admin/reply" && method == "POST") {
        // A missing time is filled in as now, in yyyyMMddHHmmss form; other missing fields become
        // empty strings.
        QString time = body.value("time").toString();
        if (time.isEmpty())
            time = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
        MoReply reply{body.value("from").toString().toStdString(),
                      body.value("to").toString().toStdString(), time.toStdString(),
                      body.value("text").toString().toStdString()};
        if (gateway_.addReply(body.value("account").toString().toStdString(), std::move(reply)))
            sendJson(res, 200, ok);
        else
            sendError(res, 404, QStringLiteral("unknown account"));
    } else if (path == "/admin/balance" && method == "POST") {
        const QJsonValue balance = body.value("balance");
        // QJsonValue stores JSON numbers as doubles, so isDouble accepts any number and rejects a
        // string such as "100".
        if (!balance.isDouble()) {
            sendError(res, 400, QStringLiteral("\"balance\" must be a number"));
            return;
        }
        const QJsonValue product = body.value("product");
        // A numeric product is turned into its decimal text, so 7 and "7" name the same product
        // id.
        const std::string productId = product.isDouble() ? std::to_string(product.toInteger())
                                                         : product.toString().toStdString();
        if (gateway_.setBalance(body.value("account").toString().toStdString(), productId,
                                balance.toInteger()))
            sendJson(res, 200, ok);
        else
            sendError(res, 404, QStringLiteral("unknown account or product"));
    } else {
        // Known admin paths called with the wrong method also end up here with 404.
        sendError(res, 404, QStringLiteral("no such admin endpoint"));
    }
}

} // namespace sim
