#include "gateway/uHttpTransport.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using gateway::HttpResult;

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
    EXPECT_EQ(gateway::GetRequestErrMsg(-1), "未知错误(errno: -1)");
    EXPECT_EQ(gateway::GetRequestErrMsg(-2), "请求服务器失败(errno: -2)");
}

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
    static gateway::WireReply answer;
    static int requests = 0;
    struct Reset {
        ~Reset() { gateway::SetWireExchange(nullptr); }
    } reset;
    gateway::SetWireExchange([](const QByteArray& url, const QByteArray& data, bool post) {
        ++requests;
        EXPECT_EQ(url, post ? QByteArray("http://127.0.0.1:1/p") : "http://127.0.0.1:1/p?a=b");
        EXPECT_EQ(data, "a=b");
        return answer;
    });
    const QString url = QStringLiteral("http://127.0.0.1:1/p");
    answer = {200, "text/plain; charset=GBK", encoded(QStringLiteral("x,0\r\n好"), "GBK")};
    HttpResult r = gateway::Request(url, "a=b", false);
    EXPECT_EQ(r.Failure, 0);
    EXPECT_EQ(r.Body, QStringLiteral("x,0\r\n好"));
    answer = {500, "text/plain", "x,0"};
    r = gateway::Request(url, "a=b", true);
    EXPECT_EQ(r.Failure, 500);
    EXPECT_TRUE(r.Body.isEmpty());
    answer = {200, "text/plain; charset=UTF-16", QByteArray("\xff\xfe", 2)};
    EXPECT_EQ(gateway::Request(url, "a=b", true).Failure, gateway::kFailEmptyReply);
    EXPECT_EQ(requests, 3);
}

// A listening socket that never answers, and a port nobody listens on.
struct SilentServer {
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
    ~SilentServer() { close(fd); }
    int fd;
    int port;
};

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

} // namespace
