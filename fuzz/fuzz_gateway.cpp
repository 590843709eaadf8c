// Every gateway operation's reply handling: the transport's decoding and reply
// check, the balance, report and reply lines, and the rows stored from them.
// Input: byte 0 picks the operation, byte 1 the HTTP status, byte 2 the
// Content-Type (low four bits) and how often the body comes over (high four:
// once, a few dozen times, or without end as far as the reply cap cares); the
// rest is the reply body. No network: the transport's wire exchange answers
// every request with that reply. Run with a memory limit: a reply held past
// its cap is growth, and a finding.

#include "core/uDataModule.h"
#include "core/uDatabase.h"
#include "gateway/uHttpTransport.h"
#include "gateway/uSmsInterface.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

const char* const kContentTypes[] = {
    "",
    "text/plain; charset=utf-8",
    "text/plain;charset=GBK",
    "text/html; charset=\"gb18030\"",
    "text/plain; charset=ISO-8859-1",
    "text/plain; charset=UTF-16",
    "text/plain; charset=utf-16le",
    "text/plain; charset=utf-32be",
    "text/plain; charset=big5",
    "text/plain; Charset = Shift_JIS",
    "text/plain; charset=no-such-set",
    "text/plain; charset=",
    "application/json",
    "text/plain; charset=\"utf-8",
    "text/plain; charset=windows-1252; format=flowed",
    "text/plain; charset=UTF-7",
};
const int kOtherStatuses[] = {204, 302, 404, 500};

// What the stand-in gateway answers, and the last request it saw.
gateway::WireReply g_reply;
QByteArray g_lastData;
// The body as the client reads it, when within the cap.
QByteArray g_whole;
// Past the cap every operation fails with the same message.
bool g_tooLarge = false;

// 1; 16 to 112; or 2^28 and more, past the cap with any body at all.
qint64 repeatOf(uint8_t byte) {
    const int k = byte >> 4;
    return k == 0 ? 1 : k < 8 ? k * 16 : qint64(1) << (k + 20);
}

gateway::WireReply answer(const QByteArray&, const QByteArray& data, bool) {
    g_lastData = data;
    return g_reply;
}

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}
void check(bool ok, const char* what) {
    if (!ok)
        fail(what);
}

struct Env {
    int argc = 1;
    char name[16] = "fuzz_gateway";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    QTemporaryDir dir;
    std::unique_ptr<TDataModule1> dm;

    Env() {
        if (!dir.isValid())
            fail("no temporary folder");
        qputenv("SMSCLIENT_HOME", QFile::encodeName(dir.path()));
        // Status codes with texts, so that lookups read a real file.
        QFile ini(dir.path() + QStringLiteral("/errmsgs.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            fail("errmsgs.ini");
        ini.write("[Func_QueryBalance]\n101=账号不存在\n102=\n[Func_BatchSendSMNormal]\n"
                  "104=余额不足\n[Func_QueryReport]\n110=日期错误\n[Func_QueryReply]\n"
                  "110=日期错误\n[Func_ChangePswd]\n111=新密码无效\n");
        ini.close();
        dm = std::make_unique<TDataModule1>(
            TDataModuleOptions{dir.path() + QLatin1Char('/'), QByteArray()});
        QString error;
        if (!dm->DataModuleCreate(&error))
            fail("the data module did not open");
        TSmsInterface::Attach(dm.get());
        gateway::SetWireExchange(answer);
    }
    ~Env() {
        TSmsInterface::Attach(nullptr);
        dm.reset();
    }
};

Env& env() {
    static Env e;
    return e;
}

// The status field read anew: status 200, a body, and the second
// comma-separated field of the text before the first line break.
std::optional<QString> statusField(const gateway::WireReply& reply, const QByteArray& body) {
    if (reply.Status != 200)
        return std::nullopt;
    const QString text = gateway::DecodeBody(body, reply.ContentType);
    if (text.isEmpty())
        return std::nullopt;
    qsizetype end = text.size();
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == u'\r' || text[i] == u'\n') {
            end = i;
            break;
        }
    const QStringView first = QStringView(text).left(end);
    const qsizetype comma = first.indexOf(u',');
    if (comma < 0)
        return std::nullopt;
    QStringView second = first.mid(comma + 1);
    const qsizetype next = second.indexOf(u',');
    if (next >= 0)
        second = second.left(next);
    return second.toString();
}

// A gateway's refusal: digits (a minus sign may lead) that are not all 0.
bool isRefusal(const std::optional<QString>& status) {
    if (!status || status->isEmpty())
        return false;
    bool digits = true, nonZero = false;
    for (qsizetype i = 0; i < status->size(); ++i) {
        const QChar c = status->at(i);
        if (i == 0 && c == u'-' && status->size() > 1)
            continue;
        digits = digits && c >= u'0' && c <= u'9';
        nonZero = nonZero || (c >= u'1' && c <= u'9');
    }
    return digits && nonZero;
}

// A reply that is not a success never reads as one; its message ends with
// its code. stores: the operation may still fail after a success (storing rows).
void checkResult(const QString& result, bool success, const char* op, bool stores = false) {
    if (success) {
        check(stores || result.isEmpty(), "a successful reply refused");
        return;
    }
    if (result.isEmpty())
        fail(op);
    check(result.endsWith(QLatin1Char(')')) && result.contains(QStringLiteral("(errno: ")),
          "a failure message without its code");
    check(!g_tooLarge || result == gateway::GetRequestErrMsg(gateway::kFailTooLarge),
          "a reply past the cap without its message");
}

// Logged in as a client is before most operations: two products, so that a
// send can name one.
const gateway::WireReply kBalanceReply{
    200, "text/plain; charset=utf-8",
    QByteArray("20240301093000,0\r\n1001,5000,行业短信\r\n1002,12,营销短信")};

void login() {
    g_reply = kBalanceReply;
    check(TSmsInterface::Login(QStringLiteral("demo"), QStringLiteral("old"),
                               QStringLiteral("http://gw.invalid/"))
              .isEmpty(),
          "the canned login failed");
}

void checkProducts() {
    const auto& products = TSmsInterface::Products();
    for (const TSmsProductInfo& p : products)
        for (const QString* f : {&p.ID, &p.Balance, &p.Name})
            check(!f->contains(QLatin1Char(',')) && !f->contains(QLatin1Char('\r')) &&
                      !f->contains(QLatin1Char('\n')),
                  "a product field holds a separator");
    QStringList names;
    TSmsInterface::LoadProducts(names);
    check(names.size() == qsizetype(products.size()), "LoadProducts lost products");
    check(TSmsInterface::GetProducts().isEmpty() == products.empty(), "GetProducts");
    for (int i = -1; i <= int(products.size()); ++i)
        TSmsInterface::GetSmsRemainCount(i);
    check(TSmsInterface::GetSmsRemainCount(-1) == 0 &&
              TSmsInterface::GetSmsRemainCount(int(products.size())) == 0,
          "a balance for a product that does not exist");
}

qint64 scalar(db::Database& d, const char* sql) {
    db::Statement q(d, QString::fromLatin1(sql));
    if (!q.step())
        fail(sql);
    return q.int64(0);
}

void exec(db::Database& d, const char* sql) {
    if (!d.exec(QString::fromLatin1(sql)))
        fail(sql);
}

// A failed query leaves the table as it was (here: one marker row); a
// successful one replaces it with well-formed rows, at most one per data line.
void runQuery(bool report, bool success) {
    db::Database& d = env().dm->UniConnection1;
    const QDateTime from(QDate(2024, 3, 1), QTime(0, 0));
    const QDateTime to(QDate(2024, 3, 31), QTime(0, 0));
    QString result;
    if (report) {
        exec(d, "delete from tmpQueryReport");
        exec(d, "insert into tmpQueryReport (SumDate,TotalCount,SendCount,FailCount,UnknownCount) "
                "values('marker',-1,-1,-1,-1)");
        result = TSmsInterface::QueryReport(from, to);
    } else {
        exec(d, "delete from tmpQueryReply");
        exec(d, "insert into tmpQueryReply (FromNumber,ToNumber,ToTime,Note) "
                "values('marker','','','')");
        result = TSmsInterface::QueryReply(from, to);
    }
    checkResult(result, success,
                report ? "a report without success stored" : "replies without success stored",
                true);
    const qint64 markers =
        report ? scalar(d, "select count(*) from tmpQueryReport where SumDate='marker'")
               : scalar(d, "select count(*) from tmpQueryReply where FromNumber='marker'");
    const qint64 rows = report ? scalar(d, "select count(*) from tmpQueryReport")
                               : scalar(d, "select count(*) from tmpQueryReply");
    if (!result.isEmpty()) {
        check(markers == 1 && rows == 1, "a failed query changed the table");
        return;
    }
    check(markers == 0, "a successful query kept the earlier rows");
    const qint64 dataLines =
        gateway::ReplyLines(gateway::DecodeBody(g_whole, g_reply.ContentType)).size() - 1;
    check(rows <= dataLines, "more rows than data lines");
    // Read back in full: SQL's length() stops at a NUL, which a reply may hold.
    db::Statement q(d, report ? QStringLiteral("select SumDate,'0' from tmpQueryReport")
                              : QStringLiteral("select ToTime,Checked from tmpQueryReply"));
    while (q.step()) {
        const QString time = q.text(0);
        if (report)
            check(time.size() == 10 && time[4] == u'-' && time[7] == u'-',
                  "a report date not as yyyy-MM-dd");
        else
            check((time.isEmpty() || (time.size() == 19 && time[4] == u'-' && time[13] == u':')) &&
                      q.text(1) == u"0",
                  "a reply row with a bad time or check mark");
    }
    check(q.ok(), "the stored rows cannot be read");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    env();
    TSmsInterface::Reset();
    const int op = data[0] % 7;
    const bool sendFlag = data[0] & 0x80;
    gateway::WireReply reply;
    reply.Status = data[1] < 224 ? 200 : kOtherStatuses[data[1] % 4];
    reply.ContentType = kContentTypes[data[2] % std::size(kContentTypes)];
    reply.Body = QByteArray(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));
    reply.Repeat = repeatOf(data[2]);
    // Past the cap the client keeps nothing and fails with its own code.
    const bool tooLarge =
        !reply.Body.isEmpty() && reply.Body.size() * reply.Repeat > gateway::kMaxGatewayReply;
    g_whole = tooLarge ? QByteArray() : reply.Body.repeated(qsizetype(reply.Repeat));
    const std::optional<QString> status = tooLarge ? std::nullopt : statusField(reply, g_whole);
    const bool success = status == QStringLiteral("0");
    g_tooLarge = tooLarge;

    switch (op) {
    case 0: { // the login is a balance query
        g_reply = reply;
        const QString r = TSmsInterface::Login(QStringLiteral("demo"), QStringLiteral("pw"),
                                               QStringLiteral("http://gw.invalid/"));
        checkResult(r, success, "a login without success");
        check(TSmsInterface::IsLoggedIn() == r.isEmpty(), "login state after a login");
        check(r.isEmpty() || TSmsInterface::Products().empty(), "products from a failed login");
        checkProducts();
        break;
    }
    case 1: {
        login();
        g_reply = reply;
        const QString r = TSmsInterface::QueryBalance();
        checkResult(r, success, "a balance without success");
        check(r.isEmpty() || TSmsInterface::Products().empty(), "products from a failed query");
        check(TSmsInterface::IsLoggedIn(), "a balance query logged out");
        checkProducts();
        break;
    }
    case 2:
    case 3: {
        login();
        g_reply = reply;
        TSendOutcome outcome = TSendOutcome::Unknown;
        const int product = sendFlag ? 1 : -1;
        const QString r =
            op == 2 ? TSmsInterface::SendSmsNormal(product, QStringLiteral("13800000001"),
                                                   QStringLiteral("你好"), QString(), sendFlag,
                                                   &outcome)
                    : TSmsInterface::SendSmsVar(product, QStringLiteral("13800000001,张三"),
                                                QStringLiteral("{$var}你好"),
                                                QStringLiteral("20240301093000"), false, &outcome);
        checkResult(r, success, "a send without success");
        // The body went out whole: only a refusal in a status line makes it a
        // failure; without a status line the gateway may have taken it.
        check(outcome == (success             ? TSendOutcome::Accepted
                          : isRefusal(status) ? TSendOutcome::Failed
                                              : TSendOutcome::Unknown),
              "the send's outcome disagrees with its reply");
        break;
    }
    case 4:
    case 5:
        login();
        g_reply = reply;
        runQuery(op == 4, success);
        break;
    case 6: {
        login();
        g_reply = reply;
        const QString r =
            TSmsInterface::ModifyPassword(QStringLiteral("old"), QStringLiteral("new"));
        checkResult(r, success, "a password change without success");
        // The next request carries the password the change left in force.
        g_reply = kBalanceReply;
        TSmsInterface::QueryBalance();
        check(g_lastData.contains(r.isEmpty() ? "&pswd=new" : "&pswd=old"),
              "the password in force after a change");
        break;
    }
    }
    return 0;
}
