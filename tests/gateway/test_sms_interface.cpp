/*
 * Tests drive TSmsInterface's static login, balance, send, report, reply and password calls
 * against the gateway simulator that GatewayModuleTest runs with the accounts in kConfig. Most
 * tests log in through the login helper, call one operation and then check two things: the last
 * request the simulator logged (method, path and the decoded form fields from SimProcess::FormOf),
 * and what the interface kept afterwards. Admin posts to /admin/fault set how the named operation
 * answers next: a chosen body, a status code or a transport failure. Report and reply queries fill
 * temporary tables, which column() reads back. Every call returns error text, and an empty string
 * means success.
 */
#include "core/uDatabase.h"
#include "gateway/uHttpTransport.h"
#include "gateway/uSmsInterface.h"
#include "support/GatewayFixture.h"

#include <QDate>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Demo's two products, with balances 5000 and 800, are the numbers the balance checks count down
// from. The second account puts form characters (&, =, +, % and a blank) into both credentials, so
// encoding is checked on the login request itself.
const QByteArray kConfig = R"({
  "accounts": [
    {"account": "demo", "password": "demo123",
     "products": [{"id": "1001", "name": "行业短信", "balance": 5000},
                  {"id": "1002", "name": "营销短信", "balance": 800}]},
    {"account": "a&b=c", "password": "p+w%d &x",
     "products": [{"id": "7", "name": "P", "balance": 10}]}
  ]
})";

class SmsInterfaceTest : public GatewayModuleTest {
protected:
    // The simulator serves only the accounts described in kConfig, so logins and balances below
    // depend on it.
    SmsInterfaceTest() : GatewayModuleTest(kConfig) {}

    // Returns the interface's error text, empty on success, and always points it at this test's
    // simulator address.
    QString login(const QString& account = "demo", const QString& pswd = "demo123") {
        return TSmsInterface::Login(account, pswd, sim.BaseUrl());
    }
    // A failed ASSERT here returns from this helper only; gtest records the failure, but the
    // calling test goes on.
    void fault(const QByteArray& json) {
        ASSERT_FALSE(sim.AdminPost("/admin/fault", json).isNull()) << json.toStdString();
    }
    // The simulator logs each request it receives, and the last entry is the request made by the
    // most recent call.
    QJsonObject lastRequest() const { return sim.Log().last().toObject(); }
    // Collects the first column of every row, as text and in the order the statement steps through
    // them.
    QStringList column(const QString& sql) {
        QStringList out;
        db::Statement q(dm->UniConnection1, sql);
        while (q.step())
            out << q.text(0);
        return out;
    }
};

// Login itself sends the balance query, and the product list comes from that query's reply.
// LoadProducts replaces the list it is given, so "stale" is gone. GetSmsRemainCount gives 0 for an
// index outside the list at either end.
TEST_F(SmsInterfaceTest, LoginFillsProductsAndSendsTheBalanceQuery) {
    ASSERT_EQ(login(), "");
    EXPECT_TRUE(TSmsInterface::IsLoggedIn());
    ASSERT_EQ(TSmsInterface::Products().size(), 2u);
    EXPECT_EQ(TSmsInterface::GetProducts(), "行业短信，余量5000条；营销短信，余量800条");
    QStringList names = {"stale"};
    TSmsInterface::LoadProducts(names);
    EXPECT_EQ(names, QStringList({"行业短信", "营销短信"}));
    EXPECT_EQ(TSmsInterface::GetSmsRemainCount(0), 5000);
    EXPECT_EQ(TSmsInterface::GetSmsRemainCount(1), 800);
    EXPECT_EQ(TSmsInterface::GetSmsRemainCount(2), 0);
    EXPECT_EQ(TSmsInterface::GetSmsRemainCount(-1), 0);

    // Login's request is a GET with account then pswd, the same form that a later QueryBalance
    // sends.
    const QJsonObject req = lastRequest();
    EXPECT_EQ(req["method"].toString(), "GET");
    EXPECT_EQ(req["path"].toString(), "/msg/QueryBalanceNew");
    EXPECT_EQ(SimProcess::FormOf(req), QStringList({"account=demo", "pswd=demo123"}));
}

// The simulator answers a wrong password with code 102. errmsgs.ini has no text for it, so the
// message is the default text followed by the code.
TEST_F(SmsInterfaceTest, FailedLoginClearsAccountAndPassword) {
    EXPECT_EQ(login("demo", "wrong"), "未知错误(errno: 102)");
    EXPECT_FALSE(TSmsInterface::IsLoggedIn());
    EXPECT_TRUE(TSmsInterface::Products().empty());
    EXPECT_EQ(TSmsInterface::GetProducts(), "");
    // The gateway address survives a failed first login, while the account, password and products
    // do not.
    EXPECT_EQ(TSmsInterface::BaseUrl(), sim.BaseUrl());
    // The next request still goes out, with empty credentials.
    TSmsInterface::QueryBalance();
    EXPECT_EQ(SimProcess::FormOf(lastRequest()), QStringList({"account=", "pswd="}));
}

// A later login that fails (and is cancelled) must not log the operator out.
TEST_F(SmsInterfaceTest, FailedLaterLoginKeepsTheEarlierOne) {
    // The credentials and products of the successful first login stay in place after the second
    // login fails, and later queries still use them.
    ASSERT_EQ(login(), "");
    EXPECT_NE(login("demo", "wrong"), "");
    EXPECT_EQ(TSmsInterface::Account(), "demo");
    EXPECT_EQ(TSmsInterface::GetSmsRemainCount(0), 5000);
    EXPECT_EQ(TSmsInterface::QueryBalance(), "");
    EXPECT_EQ(SimProcess::FormOf(lastRequest()), QStringList({"account=demo", "pswd=demo123"}));
}

// Login's errors are looked up in the Func_QueryBalance section because login is a balance query.
// The message keeps the form "text(errno: code)".
TEST_F(SmsInterfaceTest, GatewayMessagesComeFromTheMessageFile) {
    QFile ini(home.File("errmsgs.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Func_QueryBalance]\n102=密码错误\n");
    ini.close();
    EXPECT_EQ(login("demo", "wrong"), "密码错误(errno: 102)");
}

// FormOf returns decoded values, so the credentials coming back byte for byte means each special
// character was escaped on the way out. The balance of 10 comes from the second account's only
// product.
TEST_F(SmsInterfaceTest, CredentialsWithFormCharactersArriveIntact) {
    ASSERT_EQ(login("a&b=c", "p+w%d &x"), "");
    EXPECT_EQ(SimProcess::FormOf(lastRequest()), QStringList({"account=a&b=c", "pswd=p+w%d &x"}));
    EXPECT_EQ(TSmsInterface::GetSmsRemainCount(0), 10);
}

// The message mixes a blank, "+", "&", "=", CR LF and CJK text, and each of these must survive the
// form encoding. Index -1 and index 2 (demo has only two products) both leave out the product key.
// A valid index adds that product's id, and sendTime is added only when it is not empty. Keys
// always go in the order account, pswd, mobile, msg, needstatus, product, sendTime.
TEST_F(SmsInterfaceTest, NormalSendRequestKeysAndEncoding) {
    ASSERT_EQ(login(), "");
    const QString msg = "你好 1+1&x=y\r\n第二行";
    struct Case {
        const char* name;
        int product;
        QString sendTime;
        bool needstatus;
        QStringList tail;
    } cases[] = {
        {"no product, no time", -1, "", false, {"needstatus=false"}},
        {"product out of range", 2, "", true, {"needstatus=true"}},
        {"product and time",
         1,
         "20261213150000",
         false,
         {"needstatus=false", "product=1002", "sendTime=20261213150000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(TSmsInterface::SendSmsNormal(c.product, "13800000001,13800000002", msg,
                                               c.sendTime, c.needstatus),
                  "");
        const QJsonObject req = lastRequest();
        EXPECT_EQ(req["method"].toString(), "POST");
        EXPECT_EQ(req["path"].toString(), "/msg/HttpBatchSendSM");
        EXPECT_TRUE(req["contentType"].toString().startsWith("application/x-www-form-urlencoded"));
        // Comparing the whole list also checks that the fields arrive in this order.
        EXPECT_EQ(SimProcess::FormOf(req),
                  QStringList({"account=demo", "pswd=demo123", "mobile=13800000001,13800000002",
                               "msg=" + msg}) +
                      c.tail);
    }
    // Two numbers, one part each, three sends: the first two from product 1001.
    TSmsInterface::QueryBalance();
    // QueryBalance refreshes the cached products. Without it the counts would still be the 5000
    // and 800 read at login.
    EXPECT_EQ(TSmsInterface::GetSmsRemainCount(0), 5000 - 4);
    EXPECT_EQ(TSmsInterface::GetSmsRemainCount(1), 800 - 2);
}

// 3000 numbers go out as one request and are not split into several. Each is billed one part, so
// 5000 - 3000 leaves 2000.
TEST_F(SmsInterfaceTest, LargeBatchGoesThroughWhole) {
    ASSERT_EQ(login(), "");
    QStringList numbers;
    for (int i = 0; i < 3000; ++i)
        numbers << QString::number(13000000000LL + i);
    ASSERT_EQ(TSmsInterface::SendSmsNormal(0, numbers.join(','), "hi", "", false), "");
    // Field 2 is mobile, the third field after account and pswd.
    EXPECT_EQ(SimProcess::FormOf(lastRequest()).at(2), "mobile=" + numbers.join(','));
    TSmsInterface::QueryBalance();
    EXPECT_EQ(TSmsInterface::GetSmsRemainCount(0), 2000);
}

// params holds one group per recipient, separated by ";". Each group is a number and then one
// value per {$var}. Index 0 sends product=1001, placed after needstatus.
TEST_F(SmsInterfaceTest, VariableSendSendsProductAfterNeedstatus) {
    ASSERT_EQ(login(), "");
    const QString params = "13800000001,张三,100;13800000002,李四,200";
    const QString msg = "{$var}您好，余额{$var}元";
    ASSERT_EQ(TSmsInterface::SendSmsVar(0, params, msg, "", true), "");
    const QJsonObject req = lastRequest();
    EXPECT_EQ(req["path"].toString(), "/msg/HttpVarSM");
    EXPECT_EQ(SimProcess::FormOf(req),
              QStringList({"account=demo", "pswd=demo123", "params=" + params, "msg=" + msg,
                           "needstatus=true", "product=1001"}));
    // A wrong value count is refused under the normal send's message section.
    EXPECT_EQ(TSmsInterface::SendSmsVar(0, "13800000001,张三", msg, "", false),
              "未知错误(errno: 107)");
}

// A balance line becomes a product only when it has at least three comma fields: id, balance, then
// name. The "1,2" and "3,4" lines are dropped, so the list ends up empty while the query still
// succeeds. Each query replaces the list, and lines may end in LF or CR LF.
TEST_F(SmsInterfaceTest, BalanceRepliesAreParsedLineByLine) {
    ASSERT_EQ(login(), "");
    fault(R"({"op":"balance","action":"body","body":"t,0\r\n1,2\r\n3,4"})");
    EXPECT_EQ(TSmsInterface::QueryBalance(), "");
    EXPECT_TRUE(TSmsInterface::Products().empty());

    // Fields past the third are ignored. A balance that is empty or not a number is stored as 0.
    fault(R"({"op":"balance","action":"body","body":"t,0\n9,abc,坏余额,extra\r\n8,,空余额"})");
    EXPECT_EQ(TSmsInterface::QueryBalance(), "");
    ASSERT_EQ(TSmsInterface::Products().size(), 2u);
    EXPECT_EQ(TSmsInterface::Products()[0].Name, "坏余额");
    EXPECT_EQ(TSmsInterface::GetSmsRemainCount(0), 0); // not a number: 0, no error
    EXPECT_EQ(TSmsInterface::GetSmsRemainCount(1), 0);
}

// The 'old' row shows that a successful report query empties the table before filling it. Of the
// body lines, only 20240501 (all counts given) and 20240502 (empty counts read as 0) are kept.
// Lines are dropped for a dashed date, too few fields, the impossible date 20240230, or a
// non-digit in the date.
TEST_F(SmsInterfaceTest, ReportFillsTheTemporaryTable) {
    ASSERT_EQ(login(), "");
    dm->UniConnection1.exec("insert into tmpQueryReport (SumDate) values('old')");
    fault(
        R"({"op":"report","action":"body","body":)"
        R"("t,0\r\n20240501,10,9,1,0\r\n2024-05-01,1,1,0,0\r\n20240502,,3,,\r\nshort,1\r\n20240503,1,1)"
        R"(\r\n20240230,5,5,0,0\r\n2024050x,5,5,0,0"})");
    // Only the dates are sent, as yyyyMMdd, so 08:00 on the first day is lost.
    EXPECT_EQ(TSmsInterface::QueryReport(QDateTime(QDate(2024, 5, 1), QTime(8, 0)),
                                         QDateTime(QDate(2024, 5, 31), QTime(0, 0))),
              "");
    EXPECT_EQ(column("select SumDate||'|'||TotalCount||'|'||SendCount||'|'||FailCount||'|'||"
                     "UnknownCount from tmpQueryReport order by ID"),
              QStringList({"2024-05-01|10|9|1|0", "2024-05-02|0|3|0|0"}));
    const QJsonObject req = lastRequest();
    EXPECT_EQ(req["path"].toString(), "/msg/QueryReport");
    EXPECT_EQ(SimProcess::FormOf(req), QStringList({"account=demo", "pswd=demo123",
                                                    "startDate=20240501", "endDate=20240531"}));
    // Products are left alone by the report query.
    EXPECT_EQ(TSmsInterface::Products().size(), 2u);

    // A refused query leaves the table as it was; a status line alone empties it.
    fault(R"({"op":"report","action":"status","status":"110"})");
    // Status 110 leaves the two rows from before in place. A reply that holds only a status line
    // succeeds and leaves the table empty.
    EXPECT_EQ(
        TSmsInterface::QueryReport(QDateTime::currentDateTime(), QDateTime::currentDateTime()),
        "未知错误(errno: 110)");
    EXPECT_EQ(column("select count(*) from tmpQueryReport"), QStringList("2"));
    fault(R"({"op":"report","action":"body","body":"t,0"})");
    EXPECT_EQ(
        TSmsInterface::QueryReport(QDateTime::currentDateTime(), QDateTime::currentDateTime()), "");
    EXPECT_EQ(column("select count(*) from tmpQueryReport"), QStringList("0"));
}

// No fault is set, so the simulator's own totals come back. Three numbers and an 80-character
// message report TotalCount 6, which is two parts per number as the simulator counts them. The
// date is stored as yyyy-MM-dd.
TEST_F(SmsInterfaceTest, RealDailyTotalsFromTheSimulator) {
    ASSERT_EQ(login(), "");
    ASSERT_EQ(TSmsInterface::SendSmsNormal(0, "13800000001,13800000002,13800000003",
                                           QString(80, 'x'), "", false),
              "");
    const QDateTime today = QDateTime::currentDateTime();
    ASSERT_EQ(TSmsInterface::QueryReport(today, today), "");
    EXPECT_EQ(column("select SumDate||'|'||TotalCount from tmpQueryReport"),
              QStringList(today.toString("yyyy-MM-dd") + "|6"));
}

// The first three fields are trimmed. Everything after the third comma becomes the note, trimmed
// only at its ends, so its inner blank and commas stay. A 12-digit time is stored as an empty
// ToTime, and the three-field line is dropped. New rows have Checked = 0.
TEST_F(SmsInterfaceTest, RepliesFillTheTemporaryTable) {
    ASSERT_EQ(login(), "");
    fault(R"({"op":"reply","action":"body","body":)"
          R"("t,0\r\n 13800000001 , 10690 ,20240301093000, 收到 ,ignored\r\n)"
          R"(13900000002,10690,202403010930,退订,再见\r\nbad,line,only"})");
    EXPECT_EQ(TSmsInterface::QueryReply(QDateTime::currentDateTime(), QDateTime::currentDateTime()),
              "");
    EXPECT_EQ(column("select FromNumber||'|'||ToNumber||'|'||ToTime||'|'||Note||'|'||Checked "
                     "from tmpQueryReply order by ID"),
              QStringList({"13800000001|10690|2024-03-01 09:30:00|收到 ,ignored|0",
                           "13900000002|10690||退订,再见|0"}));
    EXPECT_EQ(lastRequest()["path"].toString(), "/msg/QueryMo");
    EXPECT_EQ(TSmsInterface::Products().size(), 2u);
    EXPECT_EQ(TSmsInterface::FormatReplyTime("20240301093000"), "2024-03-01 09:30:00");
    // A time that is none is not stored as one.
    for (const char* none : {" 0240301093000", "2024030109300", "20240230093000", "20240301246000",
                             "2024030109300x", "２０２４0301093000"})
        EXPECT_EQ(TSmsInterface::FormatReplyTime(QString::fromUtf8(none)), "") << none;
}

// Rows that cannot be stored are a failure, never the empty text of a
// query that worked: a screen would show the rows of the one before.
TEST_F(SmsInterfaceTest, ReportAndReplyTellWhyTheirRowsWereNotStored) {
    // After one good report, a body whose later line has "x" as a count fails as a whole. The
    // valid 20240502 line before it is not stored, and the earlier row stays as it was.
    ASSERT_EQ(login(), "");
    const QDateTime now = QDateTime::currentDateTime();
    fault(R"({"op":"report","action":"body","body":"t,0\r\n20240501,10,9,1,0"})");
    ASSERT_EQ(TSmsInterface::QueryReport(now, now), "");
    fault(
        R"({"op":"report","action":"body","body":"t,0\r\n20240502,1,1,0,0\r\n20240503,x,1,0,0"})");
    const QString unreadable = TSmsInterface::QueryReport(now, now);
    EXPECT_TRUE(unreadable.startsWith("保存查询结果失败：")) << unreadable.toStdString();
    EXPECT_TRUE(unreadable.contains("x"));
    // The earlier rows stay whole.
    EXPECT_EQ(column("select SumDate from tmpQueryReport"), QStringList("2024-05-01"));

    // With the table gone, the storage error names tmpQueryReply, so the caller learns why no rows
    // were stored.
    ASSERT_TRUE(dm->UniConnection1.exec("drop table tmpQueryReply"));
    fault(R"({"op":"reply","action":"body","body":"t,0\r\n1069,13800000001,20240301093000,a"})");
    const QString storage = TSmsInterface::QueryReply(now, now);
    EXPECT_TRUE(storage.startsWith("保存查询结果失败：")) << storage.toStdString();
    EXPECT_TRUE(storage.contains("tmpQueryReply")) << storage.toStdString();
}

TEST_F(SmsInterfaceTest, PasswordChange) {
    ASSERT_EQ(login(), "");
    // A wrong old password gets code 102, which is the same default text as a failed login because
    // errmsgs.ini has no entry for it.
    EXPECT_EQ(TSmsInterface::ModifyPassword("wrong", "new&pass"), "未知错误(errno: 102)");
    ASSERT_EQ(TSmsInterface::ModifyPassword("demo123", "new&pass"), "");
    // The request carries the logged-in account and pswd along with newPswd. After it succeeds,
    // the interface stores the new password.
    const QJsonObject req = lastRequest();
    EXPECT_EQ(req["path"].toString(), "/msg/ChangePswd");
    EXPECT_EQ(SimProcess::FormOf(req),
              QStringList({"account=demo", "pswd=demo123", "newPswd=new&pass"}));
    // The login state follows the change: the next query uses the new password.
    EXPECT_EQ(TSmsInterface::QueryBalance(), "");
    EXPECT_EQ(SimProcess::FormOf(lastRequest()), QStringList({"account=demo", "pswd=new&pass"}));
}

// Each failing balance query empties the product list. HTTP 500 and an empty 200 reply show the
// "request failed" text, while unparsable replies show -1. A code written as " 0" counts as a
// failure, and its blank is kept in the text.
TEST_F(SmsInterfaceTest, TransportFaults) {
    ASSERT_EQ(login(), "");
    struct Case {
        const char* fault;
        QString expected;
    } cases[] = {
        {R"({"op":"balance","action":"http500"})", "请求服务器失败(errno: 500)"},
        {R"({"op":"balance","action":"empty"})", "请求服务器失败(errno: -6)"},
        {R"({"op":"balance","action":"garbage"})", "未知错误(errno: -1)"},
        {R"({"op":"balance","action":"body","body":"0"})", "未知错误(errno: -1)"},
        {R"({"op":"balance","action":"body","body":"t, 0"})", "未知错误(errno:  0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        fault(c.fault);
        EXPECT_EQ(TSmsInterface::QueryBalance(), c.expected);
        EXPECT_TRUE(TSmsInterface::Products().empty());
    }

    // The timeouts are global, so they are saved here and restored at the end of the test. The
    // simulator's 6 s delay outlasts the shortened limits, and the send ends with the -4 text.
    const auto saved = gateway::Timeouts();
    gateway::SetTimeouts({2000, 1});
    fault(R"({"op":"send","action":"none","delayMs":6000})");
    EXPECT_EQ(TSmsInterface::SendSmsNormal(0, "13800000001", "x", "", false),
              "请求服务器失败(errno: -4)");
    gateway::SetTimeouts(saved);
}

// Once a send's body went out whole, only a status line tells what became of
// it: whatever else comes back, the gateway may have taken the batch.
TEST_F(SmsInterfaceTest, SendOutcomeFollowsTheStatusLine) {
    ASSERT_EQ(login(), "");
    const auto saved = gateway::Timeouts();
    gateway::SetTimeouts({2000, 1});
    struct Case {
        const char* fault; // null: none
        TSendOutcome outcome;
        bool billed; // the simulator carried the send out
    } cases[] = {
        {nullptr, TSendOutcome::Accepted, true},
        {R"({"op":"send","action":"status","status":"104"})", TSendOutcome::Failed, false},
        {R"({"op":"send","action":"http","http":502})", TSendOutcome::Unknown, false},
        {R"({"op":"send","action":"http","http":504})", TSendOutcome::Unknown, false},
        {R"({"op":"send","action":"http500"})", TSendOutcome::Unknown, false},
        {R"({"op":"send","action":"empty"})", TSendOutcome::Unknown, false},
        {R"({"op":"send","action":"garbage"})", TSendOutcome::Unknown, false},
        {R"({"op":"send","action":"cut"})", TSendOutcome::Unknown, true},
        {R"({"op":"send","delayMs":2500})", TSendOutcome::Unknown, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "no fault");
        ASSERT_FALSE(sim.AdminPost("/admin/reset", "{}").isNull());
        if (c.fault)
            fault(c.fault);
        // It starts as Accepted, so the cases that expect a different outcome show that the call
        // writes it.
        TSendOutcome outcome = TSendOutcome::Accepted;
        const QString error =
            TSmsInterface::SendSmsNormal(0, "13800000001", "x", "", false, &outcome);
        EXPECT_EQ(outcome, c.outcome);
        // The error text is empty exactly when the outcome is Accepted.
        EXPECT_EQ(error.isEmpty(), c.outcome == TSendOutcome::Accepted);
        // The simulator answers a delayed request after the client left.
        for (int i = 0;
             i < 300 && c.billed && sim.AdminGet("/admin/state").object()["sends"].toInt() == 0;
             ++i)
            QThread::msleep(10);
        // The loop above waits up to 300 × 10 ms = 3 s for the delayed or cut-off sends to be
        // counted. Exactly one billed send shows that the simulator carried out what the client
        // reported as Unknown.
        EXPECT_EQ(sim.AdminGet("/admin/state").object()["sends"].toInt(), c.billed ? 1 : 0);
    }

    // Nothing reached a gateway that was not there: a failed login keeps its
    // address for the next request.
    int closedPort = 0;
    {
        // The SimProcess is destroyed at the end of this block, so nothing is listening on its
        // port any more.
        SimProcess gone;
        closedPort = gone.Port();
    }
    // Reset clears what the earlier logins left behind. The send then depends only on the address
    // that the failed login kept.
    TSmsInterface::Reset();
    const QString closed = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort);
    EXPECT_NE(TSmsInterface::Login("demo", "demo123", closed), "");
    TSendOutcome outcome = TSendOutcome::Accepted;
    // The connection is refused, code -3, and no body ever went out, so the outcome is Failed
    // rather than Unknown.
    EXPECT_EQ(TSmsInterface::SendSmsVar(-1, "13800000001,a", "{$var}", "", false, &outcome),
              "请求服务器失败(errno: -3)");
    EXPECT_EQ(outcome, TSendOutcome::Failed);
    gateway::SetTimeouts(saved);
}

} // namespace
