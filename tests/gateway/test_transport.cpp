/*
 * Tests cover the gateway transport layer beneath TSmsInterface: form encoding, status-line
 * checks, error texts from errmsgs.ini, body decoding, and the wire-exchange hook that answers
 * Request without any network. Request's failure codes are also checked against raw sockets and
 * ScriptedServer peers that stay silent, hang up, stream without end or drip. Request fills an
 * HttpResult whose Failure, Status, Body and BodySent fields feed CheckReply, OutcomeUnknown and
 * IsRefusal. Transport timeouts and the hook are both global: tests save and restore the timeouts,
 * and a scoped Reset clears the hook.
 */
#include "gateway/uHttpTransport.h"
#include "support/ScriptedServer.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using gateway::HttpResult;

// Text is encoded as UTF-8 percent escapes in uppercase hex, with a blank written as "+". Letters,
// digits and !$'()*-.@_ stay as they are. For example, "你" becomes %E4%BD%A0, and "+" becomes %2B
// so it is not read back as a blank.
TEST(FormEncode, EncodesLikeAFormDecoderExpects) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"你好 1+1", "%E4%BD%A0%E5%A5%BD+1%2B1"},
        {"AZaz09!$'()*-.@_", "AZaz09!$'()*-.@_"},
        {"a&b=c", "a%26b%3Dc"},
        {"line1\r\nline2", "line1%0D%0Aline2"},
        {"~/:,?+%", "%7E%2F%3A%2C%3F%2B%25"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(gateway::FormEncode(QString::fromUtf8(c.in)), c.out);
    }
}

// TempHome provides the directory that GetErrMsg reads errmsgs.ini from. The entry for 102 is
// empty, and an empty entry falls back to the default text.
TEST(ReplyCheck, StatusLineCases) {
    TempHome home;
    {
        QFile ini(home.File("errmsgs.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Func_QueryBalance]\n101=账号或密码错误\n102=\n");
    }
    auto body = [](const char* text) {
        HttpResult r;
        r.Status = 200;
        r.Body = QString::fromUtf8(text);
        return r;
    };
    // Failure carries the code shown after "errno:": -6 here, the HTTP status for the 500 case,
    // and -3 for a refused connection, which has no status at all.
    HttpResult empty;
    empty.Status = 200;
    empty.Failure = gateway::kFailEmptyReply;
    HttpResult http500;
    http500.Status = 500;
    http500.Failure = 500;
    HttpResult refused;
    refused.Failure = gateway::kFailConnect;

    struct Case {
        const char* name;
        HttpResult reply;
        const char* section;
        QString expected;
    } cases[] = {
        {"success", body("20240501120000,0\n1,100,a"), "Func_QueryBalance", ""},
        {"success with CR LF", body("x,0\r\n"), "Func_QueryBalance", ""},
        {"empty 200 body", empty, "Func_QueryBalance", "请求服务器失败(errno: -6)"},
        {"http 500", http500, "Func_QueryBalance", "请求服务器失败(errno: 500)"},
        {"refused", refused, "Func_QueryBalance", "请求服务器失败(errno: -3)"},
        {"0 without comma", body("0"), "Func_QueryBalance", "未知错误(errno: -1)"},
        {"letter and comma", body("a,"), "Func_QueryBalance", "未知错误(errno: )"},
        {"known code", body("t,101"), "Func_QueryBalance", "账号或密码错误(errno: 101)"},
        {"empty text for code", body("t,102"), "Func_QueryBalance", "未知错误(errno: 102)"},
        {"unknown code", body("t,107"), "Func_QueryBalance", "未知错误(errno: 107)"},
        {"other section", body("t,101"), "Func_QueryReport", "未知错误(errno: 101)"},
        {"blank before 0", body("t, 0"), "Func_QueryBalance", "未知错误(errno:  0)"},
        {"blank after 0", body("t,0 "), "Func_QueryBalance", "未知错误(errno: 0 )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gateway::CheckReply(c.reply, c.section), c.expected);
    }
    // -1 maps to the default unknown-error text, and other negative codes map to the "request
    // failed" text.
    EXPECT_EQ(gateway::GetRequestErrMsg(-1), "未知错误(errno: -1)");
    EXPECT_EQ(gateway::GetRequestErrMsg(-2), "请求服务器失败(errno: -2)");
}

// The file starts with a UTF-8 BOM and contains a ";" comment line. Its section name is lower
// case, yet it is still found. Blanks around "=" are trimmed, commas and semicolons stay in the
// value, and quotes around a value are removed. A code under another section does not count, so
// 104 gets the default text.
TEST(ReplyCheck, MessageTextsAreReadAsWritten) {
    TempHome home;
    ASSERT_TRUE(writeFile(home.File("errmsgs.ini"),
                          "\xEF\xBB\xBF; gateway texts\r\n[func_querybalance]\r\n"
                          "101 = 帐号或密码错误,请重新输入\r\n"
                          "102=余额不足;请充值\r\n"
                          "103=\"a=b\"\r\n"
                          "[Other]\r\n104=x\r\n"));
    struct Case {
        const char* code;
        const char* text;
    } cases[] = {{"101", "帐号或密码错误,请重新输入"},
                 {"102", "余额不足;请充值"},
                 {"103", "a=b"},
                 {"104", "未知错误"},
                 {"105", "未知错误"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(gateway::GetErrMsg("Func_QueryBalance", c.code), QString::fromUtf8(c.text));
    }
    // Files from older Windows tools arrive in GB18030.
    QStringEncoder gb("GB18030");
    ASSERT_TRUE(
        writeFile(home.File("errmsgs.ini"),
                  QByteArray(gb.encode(QStringLiteral("[Func_ChangePswd]\n5=旧密码错误\n")))));
    EXPECT_EQ(gateway::GetErrMsg("Func_ChangePswd", "5"), "旧密码错误");
}

// Nothing is cached: a file written after the first lookup is used by the second one.
TEST(ReplyCheck, MessageFileIsReadOnEveryLookup) {
    TempHome home;
    EXPECT_EQ(gateway::GetErrMsg("Func_ChangePswd", "5"), "未知错误");
    QFile ini(home.File("errmsgs.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Func_ChangePswd]\n5=旧密码错误\n");
    ini.close();
    EXPECT_EQ(gateway::GetErrMsg("Func_ChangePswd", "5"), "旧密码错误");
}

QByteArray encoded(const QString& text, const char* encoding) {
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

// The charset parameter is matched regardless of case and may have blanks or quotes around it.
// With no charset, or one the codec does not know, the body is read as UTF-8 when that is valid
// and as GB18030 otherwise. GBK bytes read correctly that way.
TEST(ReplyBody, DecodedByItsDeclaredCharsetElseUtf8ElseGb18030) {
    const QString text = QStringLiteral("20240301093000,0\r\n1001,5000,行业短信");
    struct Case {
        const char* contentType;
        QByteArray body;
    } cases[] = {
        {"text/plain; charset=utf-8", text.toUtf8()},
        {"text/plain;charset=GBK", encoded(text, "GBK")},
        {"text/plain; Charset = \"gb18030\"; format=flowed", encoded(text, "GB18030")},
        {"text/plain; charset=UTF-16LE", encoded(text, "UTF-16LE")},
        {"", text.toUtf8()},
        {"text/plain", encoded(text, "GBK")},
        {"text/plain; charset=no-such-set", encoded(text, "GB18030")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType);
        EXPECT_EQ(gateway::DecodeBody(c.body, c.contentType), text);
    }
}

// The fuzz targets' stand-in for the network: its answer is read as a reply
// off the wire would be, and nothing is sent.
TEST(ReplyBody, WireExchangeAnswersInsteadOfTheNetwork) {
    // These are static so the capture-free lambda can reach them. Reset's destructor clears the
    // global hook even if an ASSERT ends the test early.
    static gateway::WireReply answer;
    static int requests = 0;
    struct Reset {
        ~Reset() { gateway::SetWireExchange(nullptr); }
    } reset;
    gateway::SetWireExchange([](const QByteArray& url, const QByteArray& data, bool post) {
        ++requests;
        // A GET puts the data into the URL's query string, while a POST hands it over separately.
        // The hook receives the data both ways.
        EXPECT_EQ(url, post ? QByteArray("http://127.0.0.1:1/p") : "http://127.0.0.1:1/p?a=b");
        EXPECT_EQ(data, "a=b");
        return answer;
    });
    const QString url = QStringLiteral("http://127.0.0.1:1/p");
    answer = {200, "text/plain; charset=GBK", encoded(QStringLiteral("x,0\r\n好"), "GBK")};
    HttpResult r = gateway::Request(url, "a=b", false);
    EXPECT_EQ(r.Failure, 0);
    EXPECT_EQ(r.Body, QStringLiteral("x,0\r\n好"));
    // A non-200 status becomes the Failure code, and the body is thrown away.
    answer = {500, "text/plain", "x,0"};
    r = gateway::Request(url, "a=b", true);
    EXPECT_EQ(r.Failure, 500);
    EXPECT_TRUE(r.Body.isEmpty());
    // A UTF-16 body that holds only its byte-order mark decodes to nothing, so it counts as an
    // empty reply.
    answer = {200, "text/plain; charset=UTF-16", QByteArray("\xff\xfe", 2)};
    EXPECT_EQ(gateway::Request(url, "a=b", true).Failure, gateway::kFailEmptyReply);
    // Each Request called the hook exactly once.
    EXPECT_EQ(requests, 3);
}

// A listening socket that never answers, and a port nobody listens on.
struct SilentServer {
    // Binding to port 0 on loopback lets the kernel choose a free port, which getsockname then
    // reads. The socket never calls accept. The kernel still completes connections into the
    // backlog, so a client connects and then waits for a reply that never comes.
    SilentServer() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd, 4);
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    // Once the socket is closed, nothing listens on the port, so a block-scoped instance leaves
    // behind a port that refuses connections.
    ~SilentServer() { close(fd); }
    int fd;
    int port;
};

// Against the silent server the request times out, and HttpGet returns an empty string. Against
// the closed port the connection is refused, which CheckReply reports as -3.
TEST(Transport, TimeoutAndRefusedConnectionAreFailures) {
    const gateway::TransportTimeouts saved = gateway::Timeouts();
    gateway::SetTimeouts({2000, 1});
    {
        SilentServer silent;
        const HttpResult r = gateway::Request(
            QStringLiteral("http://127.0.0.1:%1/msg/QueryBalanceNew").arg(silent.port), "a=b",
            false);
        EXPECT_EQ(r.Failure, gateway::kFailTimeout);
        EXPECT_EQ(gateway::HttpGet(QStringLiteral("http://127.0.0.1:%1/x").arg(silent.port), ""),
                  "");
    }
    int closedPort = 0;
    {
        SilentServer gone;
        closedPort = gone.port;
    }
    const HttpResult r = gateway::Request(
        QStringLiteral("http://127.0.0.1:%1/msg/HttpBatchSendSM").arg(closedPort), "a=b", true);
    EXPECT_EQ(r.Failure, gateway::kFailConnect);
    EXPECT_EQ(gateway::CheckReply(r, "Func_BatchSendSMNormal"), "请求服务器失败(errno: -3)");
    gateway::SetTimeouts(saved);
}

// Takes one request whole, then hangs up without a word.
struct HangUpServer : SilentServer {
    // The worker reads until the headers and Content-Length bytes have arrived, then closes the
    // socket without answering. For example, headers ending at offset 100 with Content-Length: 18
    // give need = 100 + 4 + 18 = 122. Without a Content-Length it reads until the peer closes or
    // recv fails.
    HangUpServer() {
        worker = std::thread([this] {
            const int c = accept(fd, nullptr, nullptr);
            if (c < 0)
                return;
            std::string got;
            char buf[4096];
            size_t need = std::string::npos;
            while (got.size() < need) {
                const ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                got.append(buf, static_cast<size_t>(n));
                const size_t end = got.find("\r\n\r\n");
                const size_t length = got.find("Content-Length: ");
                if (end != std::string::npos && length != std::string::npos && length < end)
                    need = end + 4 + std::stoul(got.substr(length + 16));
            }
            close(c);
        });
    }
    // shutdown wakes a worker still blocked in accept, so join returns. The base destructor closes
    // fd only after this destructor has run.
    ~HangUpServer() {
        shutdown(fd, SHUT_RDWR);
        worker.join();
    }
    std::thread worker;
};

// A send whose body went out whole may have been taken by the gateway even
// though no answer came; one that never got out was not.
TEST(Transport, UnansweredRequestTellsWhetherItsBodyWentOut) {
    const gateway::TransportTimeouts saved = gateway::Timeouts();
    gateway::SetTimeouts({2000, 1});
    SilentServer silent;
    HangUpServer hangUp;
    int closedPort = 0;
    {
        SilentServer gone;
        closedPort = gone.port;
    }
    auto url = [](int port) {
        return QStringLiteral("http://127.0.0.1:%1/msg/HttpBatchSendSM").arg(port);
    };
    // More than the socket buffers of both ends hold.
    const QByteArray large(64 << 20, 'x');
    // BodySent is true only when the whole body was written before the failure. "stalled inside
    // the body" times out because the silent peer never reads, and the GET has no body to send.
    // OutcomeUnknown matches BodySent in every case here.
    struct Case {
        const char* name;
        std::function<HttpResult()> request;
        int failure;
        bool bodySent;
    } cases[] = {
        {"no answer after the body",
         [&] { return gateway::Request(url(silent.port), "a=b", true); }, gateway::kFailTimeout,
         true},
        {"stalled inside the body", [&] { return gateway::Request(url(silent.port), large, true); },
         gateway::kFailTimeout, false},
        {"hung up after the body",
         [&] { return gateway::Request(url(hangUp.port), "mobile=13800000001", true); },
         gateway::kFailTransfer, true},
        {"no connection", [&] { return gateway::Request(url(closedPort), "a=b", true); },
         gateway::kFailConnect, false},
        {"a query without an answer",
         [&] { return gateway::Request(url(silent.port), "a=b", false); }, gateway::kFailTimeout,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResult r = c.request();
        EXPECT_EQ(r.Failure, c.failure);
        EXPECT_EQ(r.BodySent, c.bodySent);
        EXPECT_EQ(gateway::OutcomeUnknown(r), c.bodySent);
    }
    gateway::SetTimeouts(saved);
}

// What a send's reply says of its batch. Unknown: the whole body went out and
// no gateway status line came back, so the gateway may have taken it.
TEST(Transport, OutcomeIsUnknownWithoutAStatusLineAfterTheWholeBody) {
    // Status becomes the failure code when that code is positive, as for an HTTP error, and 200
    // otherwise.
    auto reply = [](int failure, const char* body, bool sent) {
        HttpResult r;
        r.Status = failure > 0 ? failure : 200;
        r.Failure = failure;
        r.Body = QString::fromUtf8(body);
        r.BodySent = sent;
        return r;
    };
    struct Case {
        const char* name;
        HttpResult reply;
        bool unknown;
        bool refusal;
    } cases[] = {
        {"accepted", reply(0, "20240301093000,0\r\n42", true), false, false},
        {"refused", reply(0, "20240301093000,104", true), false, true},
        {"refused with a negative code", reply(0, "t,-1\r\n", true), false, true},
        {"a proxy's 502", reply(502, "", true), true, false},
        {"a proxy's 504", reply(504, "", true), true, false},
        {"empty 200", reply(gateway::kFailEmptyReply, "", true), true, false},
        {"an HTML page", reply(0, "<html><body>busy</body></html>", true), true, false},
        {"a page line with a comma", reply(0, "<p>Sorry, later</p>", true), true, false},
        {"zero with a blank", reply(0, "t, 0", true), true, false},
        {"zero written twice", reply(0, "t,00", true), true, false},
        {"no status after the comma", reply(0, "t,", true), true, false},
        {"cut off", reply(gateway::kFailTransfer, "", true), true, false},
        {"timed out", reply(gateway::kFailTimeout, "", true), true, false},
        {"past the cap", reply(gateway::kFailTooLarge, "", true), true, false},
        {"502 before the body was out", reply(502, "", false), false, false},
        {"time-out before the body was out", reply(gateway::kFailTimeout, "", false), false, false},
        {"no connection", reply(gateway::kFailConnect, "", false), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gateway::OutcomeUnknown(c.reply), c.unknown);
        EXPECT_EQ(gateway::IsRefusal(c.reply), c.refusal);
    }
}

// A service that closes while the body is still going out did not get the
// request: an ordinary failure, whatever it answered first.
TEST(Transport, ClosedInsideTheBodyIsAFailure) {
    // The server answers 502 and closes at once. A 64 MiB body cannot have gone out by then, so
    // BodySent stays false even though a status did arrive.
    ScriptedServer early(
        [](ScriptedServer&, int fd) {
            ScriptedServer::Send(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        },
        false);
    const HttpResult r =
        gateway::Request(early.Url("msg/HttpBatchSendSM"), QByteArray(64 << 20, 'x'), true);
    EXPECT_FALSE(r.BodySent);
    EXPECT_NE(r.Failure, 0);
    EXPECT_FALSE(gateway::OutcomeUnknown(r));
}

// The fields argument must end each line with CR LF. The final CR LF closes the header block.
std::string head(const char* status, const std::string& fields) {
    return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: text/plain\r\n" + fields + "\r\n";
}

// The server thread adds to this count while the test thread reads it, which is why it is atomic.
std::atomic<qint64> g_streamed = 0;

// Writes line after line of a report, chunked, until the client leaves (or,
// when nothing stops it, to twice the cap).
void streamWithoutEnd(ScriptedServer& server, int fd) {
    if (!ScriptedServer::Send(fd, head("200 OK", "Transfer-Encoding: chunked\r\n")))
        return;
    std::string chunk = "20240301093000,0\r\n";
    while (chunk.size() < 60000)
        chunk += "20240301,1,1,0,0\r\n";
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    chunk = size + chunk + "\r\n";
    while (!server.Stopping() && g_streamed < 2 * gateway::kMaxGatewayReply) {
        if (!ScriptedServer::Send(fd, chunk))
            return;
        g_streamed += qint64(chunk.size());
    }
}

// The shipped cap and a deadline that is a total, not a stall limit.
TEST(Transport, ReplyBoundedInSizeAndTime) {
    const gateway::TransportTimeouts saved = gateway::Timeouts();
    // The declared length is one byte over the cap, and the server then pauses for 10 s. Rejecting
    // the reply within the 5 s bound means the length alone is enough to refuse it. The endless
    // headers run to about 100 MB, so headers count toward the cap as well.
    ScriptedServer endless(streamWithoutEnd);
    ScriptedServer declared([](ScriptedServer& server, int fd) {
        ScriptedServer::Send(
            fd, head("200 OK",
                     "Content-Length: " + std::to_string(gateway::kMaxGatewayReply + 1) + "\r\n"));
        server.Pause(10000);
    });
    ScriptedServer endlessHeaders([](ScriptedServer& server, int fd) {
        ScriptedServer::Send(fd, "HTTP/1.1 200 OK\r\n");
        const std::string line = "X-Filler: " + std::string(1000, 'a') + "\r\n";
        for (int i = 0; i < 100000 && !server.Stopping(); ++i)
            if (!ScriptedServer::Send(fd, line))
                return;
    });
    // One byte every 300 ms: never a stall, never an end.
    ScriptedServer drip([](ScriptedServer& server, int fd) {
        ScriptedServer::Send(fd, head("200 OK", "Content-Length: 100000\r\n"));
        for (int i = 0; i < 40 && !server.Stopping(); ++i) {
            if (!ScriptedServer::Send(fd, "x"))
                return;
            server.Pause(300);
        }
    });
    // Only TotalSeconds changes here. The other fields keep the struct's defaults, so the cap is
    // the shipped one.
    gateway::TransportTimeouts timeouts;
    timeouts.TotalSeconds = 2;
    gateway::SetTimeouts(timeouts);

    const QString tooLarge = "请求服务器失败：服务器的应答过大，已停止接收(errno: -7)";
    struct Case {
        const char* name;
        const ScriptedServer& server;
        int failure;
    } cases[] = {
        {"a stream without end", endless, gateway::kFailTooLarge},
        {"a declared length past the cap", declared, gateway::kFailTooLarge},
        {"headers without end", endlessHeaders, gateway::kFailTooLarge},
        {"a drip", drip, gateway::kFailTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        const HttpResult r = gateway::Request(c.server.Url("msg/QueryMo"), "a=b", false);
        EXPECT_EQ(r.Failure, c.failure);
        EXPECT_TRUE(r.Body.isEmpty());
        // Every case must end well before any server finishes on its own.
        EXPECT_LT(clock.elapsed(), 5000);
        if (c.failure == gateway::kFailTooLarge) {
            EXPECT_EQ(gateway::CheckReply(r, "Func_QueryReply"), tooLarge);
        }
    }
    // The client left soon after the cap; the socket buffers took the rest.
    EXPECT_LT(g_streamed, gateway::kMaxGatewayReply + (16 << 20));
    gateway::SetTimeouts(saved);
}

// The cap holds a reply of exactly its size, however it arrives.
TEST(Transport, ReplyCapBoundary) {
    const gateway::TransportTimeouts saved = gateway::Timeouts();
    gateway::TransportTimeouts timeouts;
    timeouts.MaxReplyBytes = 1000;
    gateway::SetTimeouts(timeouts);
    // Static so the capture-free lambda can read them. Each is set before the Request whose answer
    // it shapes.
    static std::string body;
    static bool chunked = false;
    ScriptedServer server([](ScriptedServer&, int fd) {
        if (chunked) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", body.size());
            ScriptedServer::Send(fd, head("200 OK", "Transfer-Encoding: chunked\r\n") + size +
                                         body + "\r\n0\r\n\r\n");
        } else {
            ScriptedServer::Send(
                fd,
                head("200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n") + body);
        }
    });
    struct Case {
        size_t size;
        bool chunked;
        int failure;
    } cases[] = {{1000, false, 0},
                 {1001, false, gateway::kFailTooLarge},
                 {1000, true, 0},
                 {1001, true, gateway::kFailTooLarge}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.chunked ? " chunked" : " declared"));
        // Five status bytes plus size - 5 filler bytes give a body of exactly size bytes. It is
        // all ASCII, so Body's character count equals the byte count.
        body = "x,0\r\n" + std::string(c.size - 5, 'y');
        chunked = c.chunked;
        const HttpResult r = gateway::Request(server.Url("msg/QueryMo"), "a=b", false);
        EXPECT_EQ(r.Failure, c.failure);
        EXPECT_EQ(r.Body.size(), c.failure == 0 ? qsizetype(c.size) : 0);
    }
    gateway::SetTimeouts(saved);
}

// The fuzz targets' repeated body meets the same cap as a reply off the wire.
TEST(Transport, WireExchangeRepeatsItsBodyUpToTheCap) {
    // Static so the capture-free lambda can return it. Reset clears the hook on every exit from
    // the test.
    static gateway::WireReply answer;
    struct Reset {
        ~Reset() { gateway::SetWireExchange(nullptr); }
    } reset;
    gateway::SetWireExchange([](const QByteArray&, const QByteArray&, bool) { return answer; });
    const QString url = QStringLiteral("http://127.0.0.1:1/p");
    // The fourth field is how many times the body repeats, so a count of 3 gives three copies.
    answer = {200, "text/plain", "x,0\r\n", 3};
    EXPECT_EQ(gateway::Request(url, "a=b", false).Body, "x,0\r\nx,0\r\nx,0\r\n");
    // 2^40 repeats go far past the cap. This POST's body counts as sent, so its failure also
    // leaves the outcome unknown.
    answer = {200, "text/plain", "x,0\r\n", qint64(1) << 40};
    HttpResult r = gateway::Request(url, "a=b", true);
    EXPECT_EQ(r.Failure, gateway::kFailTooLarge);
    EXPECT_TRUE(gateway::OutcomeUnknown(r));
}

} // namespace
