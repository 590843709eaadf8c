/*
 * Exercises a running SMS gateway simulator over HTTP through the GatewayTest fixture, which
 * supplies the client, the request helpers and the seeded accounts (acme with P1 at 1000 and P2 at
 * 10, plus sym and other). Each test sends gateway requests and checks three things: the status
 * code in the reply's first line, the product lines that follow, and side effects read back
 * through admin endpoints such as balances, state, log and faults. The fixture-based tests depend
 * on the seeded starting state. Tests that loop over cases and need that state again call
 * /admin/reset before each case. A few tests start their own RunningSim from a modified testConfig
 * to check configured faults, moved paths and the log file.
 */
#include "SimFixture.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <set>

namespace simtest {
namespace {

using Clock = std::chrono::steady_clock;

// Local calendar date shifted by offset days, in the yyyyMMdd form the report and reply queries
// take; day(-1) is yesterday.
std::string day(int offset) {
    return QDate::currentDate().addDays(offset).toString("yyyyMMdd").toStdString();
}

// A run of n ASCII letters, so the text length in characters equals n.
std::string letters(int n) {
    return std::string(static_cast<size_t>(n), 'a');
}

// n copies of one Chinese character; each is three UTF-8 bytes but one character, which lets the
// tests tell byte counting from character counting.
std::string han(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "好";
    return s;
}

// Comma-separated list of n numbers, each the prefix followed by the index padded to four digits,
// e.g. numbers(2) gives "13800000000,13800000001"; with the 7-digit default prefix every entry has
// 11 digits as long as n stays below 10000.
std::string numbers(int n, const char* prefix = "1380000") {
    std::string s;
    for (int i = 0; i < n; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%04d", prefix, i);
        if (!s.empty())
            s += ',';
        s += buf;
    }
    return s;
}

TEST_F(GatewayTest, BalanceReplyIsStatusLineThenOneLinePerProduct) {
    const Reply r = balanceQuery();
    EXPECT_EQ(r.http, 200);
    EXPECT_EQ(r.status, "0");
    // The status line carries a yyyyMMddHHmmss stamp before the status; it must parse and lie
    // within a minute of the local clock.
    const QDateTime stamp = QDateTime::fromString(QString::fromStdString(r.time), "yyyyMMddHHmmss");
    ASSERT_TRUE(stamp.isValid()) << r.time;
    EXPECT_LE(std::abs(stamp.secsTo(QDateTime::currentDateTime())), 60);
    // One line per product in configured order: name, remaining balance, label.
    EXPECT_EQ(r.lines, (std::vector<std::string>{"P1,1000,普通", "P2,10,会员"}));
}

// Crosses every user-facing operation with each bad-credential form; account problems give 101 and
// password problems give 102, whatever the operation.
TEST_F(GatewayTest, EveryOperationChecksAccountAndPassword) {
    struct Op {
        const char* path;
        bool isGet;
        Pairs rest;
    } ops[] = {
        {"/msg/HttpBatchSendSM", false, {{"mobile", "13800000001"}, {"msg", "hi"}}},
        {"/msg/HttpVarSM", false, {{"params", "13800000001,x"}, {"msg", "{$var}"}}},
        {"/msg/QueryBalanceNew", true, {}},
        {"/msg/ChangePswd", false, {{"newPswd", "changed"}}},
        {"/msg/QueryReport", true, {{"startDate", day(0)}, {"endDate", day(0)}}},
        {"/msg/QueryMo", true, {{"startDate", "20240301"}, {"endDate", "20240331"}}},
    };
    // A missing key is treated like an empty or unknown value, and the password is compared
    // exactly, so a trailing blank is not trimmed.
    struct Credentials {
        const char* name;
        Pairs pairs;
        const char* status;
    } credentials[] = {
        {"unknown account", {{"account", "nobody"}, {"pswd", "s3cret"}}, "101"},
        {"empty account", {{"account", ""}, {"pswd", "s3cret"}}, "101"},
        {"no account key", {{"pswd", "s3cret"}}, "101"},
        {"password of another account", {{"account", "acme"}, {"pswd", "pw"}}, "102"},
        {"password with a trailing blank", {{"account", "acme"}, {"pswd", "s3cret "}}, "102"},
        {"no password key", {{"account", "acme"}}, "102"},
    };
    for (const Op& op : ops) {
        for (const Credentials& c : credentials) {
            SCOPED_TRACE(std::string(op.path) + ": " + c.name);
            // Credentials go first and the operation's own fields after, so the same form works
            // for GET and POST.
            Pairs form = c.pairs;
            form.insert(form.end(), op.rest.begin(), op.rest.end());
            const Reply r = op.isGet ? get(op.path, form) : post(op.path, form);
            EXPECT_EQ(r.http, 200);
            EXPECT_EQ(r.status, c.status);
            EXPECT_TRUE(r.lines.empty());
        }
    }
    // None of the refused requests may charge a send or change the password.
    EXPECT_EQ(balance("acme", "P1"), 1000);
    EXPECT_EQ(adminGet("/admin/state")["accounts"][0]["password"].toString(), "s3cret");
}

TEST_F(GatewayTest, CredentialsAreFormDecoded) {
    // The password holds a blank, '&', '=', '+', '%' and a Chinese character.
    const Reply r = balanceQuery("sym", "a b&c=d+e%f你");
    EXPECT_EQ(r.status, "0");
    EXPECT_EQ(r.lines, std::vector<std::string>{"S1,100,符号"});
    EXPECT_EQ(post("/msg/HttpBatchSendSM", {{"account", "sym"},
                                            {"pswd", "a b&c=d+e%f你"},
                                            {"mobile", "13800000001"},
                                            {"msg", "hi"}})
                  .status,
              "0");
    // The send bills sym's first product, S1, which drops from 100 to 99.
    EXPECT_EQ(balance("sym", "S1"), 99);
}

// Parts are billed per recipient: up to 70 characters is one part and longer texts split into
// several, so parts equals recipients times parts per text.
TEST_F(GatewayTest, NormalSendBillsEveryRecipientByTheTextLength) {
    struct Case {
        const char* name;
        std::string msg;
        int recipients;
        int parts;
    } cases[] = {
        {"70 letters", letters(70), 3, 3},
        {"71 letters", letters(71), 3, 6},
        {"135 letters", letters(135), 1, 3},
        {"70 Chinese", han(70), 2, 2},
        {"69 Chinese, CR LF and one more", han(69) + "\r\n" + han(1), 2, 4},
        {"blanks and signs", "1 + 1 & 2 = 100%", 5, 5},
    };
    // Reset restores the 1000 on P1 before each case so the expected balance is absolute.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(adminPost("/admin/reset", ""), 200);
        const Reply r = send({{"mobile", numbers(c.recipients)},
                              {"msg", c.msg},
                              {"needstatus", "false"},
                              {"product", "P1"}});
        EXPECT_EQ(r.status, "0");
        // A successful send answers with exactly one line after the status, the batch id.
        ASSERT_EQ(r.lines.size(), 1u); // the batch id
        // Example: 71 letters need two parts, so three recipients cost 6; 135 letters need three.
        // The CR LF case counts as two characters: 69 + 2 + 1 = 72 characters, two parts, times
        // two recipients gives 4.
        EXPECT_EQ(balance("acme", "P1"), 1000 - c.parts);
        const Reply after = balanceQuery();
        ASSERT_FALSE(after.lines.empty());
        // The public balance query reflects the same deduction as the admin view.
        EXPECT_EQ(after.lines[0], "P1," + std::to_string(1000 - c.parts) + ",普通");
    }
}

TEST_F(GatewayTest, SendChargesTheNamedProductOrElseTheFirst) {
    // The named product is charged, so P2 drops to 9 and P1 stays at 1000.
    EXPECT_EQ(send({{"mobile", "13800000001"}, {"msg", "hi"}, {"product", "P2"}}).status, "0");
    EXPECT_EQ(balance("acme", "P2"), 9);
    EXPECT_EQ(balance("acme", "P1"), 1000);
    // Without a product key the first configured product, P1, is charged.
    EXPECT_EQ(send({{"mobile", "13800000001"}, {"msg", "hi"}}).status, "0");
    EXPECT_EQ(balance("acme", "P1"), 999);
    EXPECT_EQ(balance("acme", "P2"), 9);
}

// Every validation failure must leave the balances untouched and return no lines after the status.
TEST_F(GatewayTest, RefusedSendsChargeNothing) {
    struct Case {
        const char* name;
        Pairs form;
        // Codes: 103 product, 104 balance, 105 mobile list, 106 message, 108 too many numbers, 109
        // send time.
        const char* status;
    } cases[] = {
        {"no message key", {{"mobile", "13800000001"}}, "106"},
        {"empty message", {{"mobile", "13800000001"}, {"msg", ""}}, "106"},
        {"no mobile key", {{"msg", "hi"}}, "105"},
        {"empty mobile list", {{"mobile", ""}, {"msg", "hi"}}, "105"},
        {"ten digits", {{"mobile", "1380000000"}, {"msg", "hi"}}, "105"},
        {"letter in a number", {{"mobile", "13800000001,1380000000x"}, {"msg", "hi"}}, "105"},
        {"trailing comma", {{"mobile", "13800000001,"}, {"msg", "hi"}}, "105"},
        {"blank before a number", {{"mobile", " 13800000001"}, {"msg", "hi"}}, "105"},
        {"semicolon separated", {{"mobile", "13800000001;13800000002"}, {"msg", "hi"}}, "105"},
        {"unknown product", {{"mobile", "13800000001"}, {"msg", "hi"}, {"product", "NOPE"}}, "103"},
        {"empty product", {{"mobile", "13800000001"}, {"msg", "hi"}, {"product", ""}}, "103"},
        {"product of another account",
         {{"mobile", "13800000001"}, {"msg", "hi"}, {"product", "Q1"}},
         "103"},
        {"balance one short", {{"mobile", numbers(11)}, {"msg", "hi"}, {"product", "P2"}}, "104"},
        {"balance short by the second part",
         {{"mobile", numbers(6)}, {"msg", letters(71)}, {"product", "P2"}},
         "104"},
        {"too many numbers", {{"mobile", numbers(101)}, {"msg", "hi"}}, "108"},
        {"send time too short",
         {{"mobile", "13800000001"}, {"msg", "hi"}, {"sendTime", "202401011200"}},
         "109"},
        {"send time in month 13",
         {{"mobile", "13800000001"}, {"msg", "hi"}, {"sendTime", "20241301120000"}},
         "109"},
        {"send time with separators",
         {{"mobile", "13800000001"}, {"msg", "hi"}, {"sendTime", "2024-01-01 12:00"}},
         "109"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = send(c.form);
        EXPECT_EQ(r.http, 200);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.lines.empty());
    }
    EXPECT_EQ(balance("acme", "P1"), 1000);
    EXPECT_EQ(balance("acme", "P2"), 10);
    // Exactly the balance is enough.
    EXPECT_EQ(send({{"mobile", numbers(10)}, {"msg", "hi"}, {"product", "P2"}}).status, "0");
    EXPECT_EQ(balance("acme", "P2"), 0);
}

// Each entry's values fill the {$var} markers of the template in order, and each filled text is
// billed by its own length.
TEST_F(GatewayTest, VariableSendBillsEachFilledText) {
    // "尊敬的" + name + "：" + filler: the short name fills to 70, the long one to 71.
    const std::string templ = "尊敬的{$var}：" + letters(64);
    const Reply r = sendVar({{"params", "13800000001,张三;13800000002,欧阳三"},
                             {"msg", templ},
                             {"needstatus", "false"},
                             {"product", "P1"}});
    EXPECT_EQ(r.status, "0");
    // Three parts are billed to P1.
    EXPECT_EQ(balance("acme", "P1"), 1000 - 3);

    // No markers: every entry is a number and a lone comma.
    EXPECT_EQ(sendVar({{"params", "13800000001,;13800000002,"}, {"msg", "通知"}}).status, "0");
    EXPECT_EQ(balance("acme", "P1"), 1000 - 5);

    // The same value twice is sent twice.
    EXPECT_EQ(sendVar({{"params", "13800000001,李四,李四"}, {"msg", "{$var}{$var}" + letters(67)}})
                  .status,
              "0");
    EXPECT_EQ(balance("acme", "P1"), 1000 - 5 - 2);
}

// Each refused variable send must leave both balances as seeded; 107 means the number of values
// does not match the markers.
TEST_F(GatewayTest, RefusedVariableSendsChargeNothing) {
    struct Case {
        const char* name;
        Pairs form;
        const char* status;
    } cases[] = {
        {"no template", {{"params", "13800000001,a"}}, "106"},
        {"no params", {{"msg", "{$var}"}}, "105"},
        {"bad number", {{"params", "1380000000,a"}, {"msg", "{$var}"}}, "105"},
        {"trailing semicolon", {{"params", "13800000001,a;"}, {"msg", "{$var}"}}, "105"},
        {"too few values", {{"params", "13800000001,a"}, {"msg", "{$var}{$var}"}}, "107"},
        {"comma inside a value", {{"params", "13800000001,a,b"}, {"msg", "{$var}"}}, "107"},
        {"no comma after the number", {{"params", "13800000001"}, {"msg", "hi"}}, "107"},
        {"placeholder not turned into a marker",
         {{"params", "13800000001,张三"}, {"msg", "{姓名}您好"}},
         "107"},
        {"too many entries",
         {{"params", "13800000001,;13800000002,;13800000003,;13800000004,"}, {"msg", "hi"}},
         "108"},
        {"unknown product",
         {{"params", "13800000001,a"}, {"msg", "{$var}"}, {"product", "X"}},
         "103"},
        {"insufficient balance",
         {{"params", "13800000001,a"}, {"msg", "{$var}" + letters(700)}, {"product", "P2"}},
         "104"},
        {"bad send time",
         {{"params", "13800000001,a"}, {"msg", "{$var}"}, {"sendTime", "x"}},
         "109"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sendVar(c.form).status, c.status);
    }
    EXPECT_EQ(balance("acme", "P1"), 1000);
    EXPECT_EQ(balance("acme", "P2"), 10);
}

// The two operations that change state, send and password change, accept only POST and answer 405
// to GET; the queries take both methods.
TEST_F(GatewayTest, SendsOnlyByPostQueriesByEither) {
    const Reply viaGet =
        get("/msg/HttpBatchSendSM",
            {{"account", "acme"}, {"pswd", "s3cret"}, {"mobile", "13800000001"}, {"msg", "hi"}});
    EXPECT_EQ(viaGet.http, 405);
    EXPECT_EQ(
        get("/msg/ChangePswd", {{"account", "acme"}, {"pswd", "s3cret"}, {"newPswd", "x"}}).http,
        405);
    // The refused GET send charged nothing.
    EXPECT_EQ(balance("acme", "P1"), 1000);

    const Reply viaPost = post("/msg/QueryBalanceNew", {{"account", "acme"}, {"pswd", "s3cret"}});
    EXPECT_EQ(viaPost.status, "0");
    EXPECT_EQ(viaPost.lines.size(), 2u);
    // A POST reads its body, not the query string.
    const auto mixed = client_->Post("/msg/QueryBalanceNew?account=acme&pswd=s3cret", "",
                                     "application/x-www-form-urlencoded");
    EXPECT_EQ(toReply(mixed).status, "101");
}

// The report gives one line per day holding sends of the asking account: date, total parts,
// delivered, failed and not yet due.
TEST_F(GatewayTest, ReportHasDailyTotalsOfThisAccountsSends) {
    const std::string yesterday = day(-1) + "120000";
    const std::string tomorrow = day(1) + "090000";
    // Today: 2 + 2 parts delivered, 1 part to a failing number.
    ASSERT_EQ(send({{"mobile", "13800000001,13800000002"}, {"msg", "hi"}}).status, "0");
    ASSERT_EQ(send({{"mobile", "13800000003"}, {"msg", letters(71)}}).status, "0");
    // 13900000009 is the number whose delivery fails in the seeded setup.
    ASSERT_EQ(send({{"mobile", "13900000009"}, {"msg", "hi"}}).status, "0");
    // Refused and other accounts' sends are not counted.
    ASSERT_EQ(send({{"mobile", numbers(11)}, {"msg", "hi"}, {"product", "P2"}}).status, "104");
    ASSERT_EQ(post("/msg/HttpBatchSendSM",
                   {{"account", "other"}, {"pswd", "pw"}, {"mobile", "13800000001"}, {"msg", "x"}})
                  .status,
              "0");
    // Timed sends count on their day; one not yet due has no outcome.
    ASSERT_EQ(send({{"mobile", "13800000001"}, {"msg", "hi"}, {"sendTime", yesterday}}).status,
              "0");
    // Due tomorrow, so both of its parts count as not yet due, including the one to the failing
    // number.
    ASSERT_EQ(
        send({{"mobile", "13800000001,13900000009"}, {"msg", "hi"}, {"sendTime", tomorrow}}).status,
        "0");
    // Variable sends count too: today totals 2 + 2 + 1 + 1 = 6 parts, 5 delivered and 1 failed.
    ASSERT_EQ(sendVar({{"params", "13800000001,a"}, {"msg", "{$var}"}}).status, "0");

    const auto report = [&](const std::string& from, const std::string& to) {
        return get("/msg/QueryReport",
                   {{"account", "acme"}, {"pswd", "s3cret"}, {"startDate", from}, {"endDate", to}});
    };
    Reply r = report(day(0), day(0));
    EXPECT_EQ(r.status, "0");
    EXPECT_EQ(r.lines, std::vector<std::string>{day(0) + ",6,5,1,0"});

    // Days are listed in ascending order, and only days that have sends appear.
    r = report(day(-1), day(1));
    EXPECT_EQ(r.status, "0");
    EXPECT_EQ(r.lines, (std::vector<std::string>{day(-1) + ",1,1,0,0", day(0) + ",6,5,1,0",
                                                 day(1) + ",2,0,0,2"}));

    r = report(day(-30), day(-2));
    EXPECT_EQ(r.status, "0");
    // A range with no sends gives status 0 and no lines, not zero rows.
    EXPECT_TRUE(r.lines.empty());
}

// Both range queries answer 110 unless both dates are given as valid 8-digit days with start not
// after end.
TEST_F(GatewayTest, DateRangesAreChecked) {
    struct Case {
        const char* name;
        Pairs dates;
    } cases[] = {
        {"hyphens", {{"startDate", "2024-03-01"}, {"endDate", "2024-03-31"}}},
        {"no end date", {{"startDate", "20240301"}}},
        {"start after end", {{"startDate", "20240302"}, {"endDate", "20240301"}}},
        {"30 February", {{"startDate", "20240230"}, {"endDate", "20240301"}}},
        {"date and time", {{"startDate", "20240301000000"}, {"endDate", "20240301235959"}}},
    };
    for (const char* path : {"/msg/QueryReport", "/msg/QueryMo"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path) + ": " + c.name);
            Pairs form{{"account", "acme"}, {"pswd", "s3cret"}};
            form.insert(form.end(), c.dates.begin(), c.dates.end());
            EXPECT_EQ(get(path, form).status, "110");
        }
    }
}

// Reply lines are: service number, sender's mobile, received time, text; the March 2024 entries
// come from the seeded state.
TEST_F(GatewayTest, ReplyQueryListsRepliesOfTheRange) {
    const auto replies = [&](const std::string& from, const std::string& to) {
        return get("/msg/QueryMo",
                   {{"account", "acme"}, {"pswd", "s3cret"}, {"startDate", from}, {"endDate", to}});
    };
    Reply r = replies("20240301", "20240302");
    EXPECT_EQ(r.status, "0");
    EXPECT_EQ(r.lines, (std::vector<std::string>{"10690001,13800000001,20240301093000,好的",
                                                 "10690001,13800000003,202403011200,时间短"}));
    // A comma in the reply text is sent as it is.
    r = replies("20240305", "20240305");
    // The text is the last column and is not escaped, so a reader must split on the first three
    // commas only.
    EXPECT_EQ(r.lines, std::vector<std::string>{"10690001,13800000002,20240305120000,不要,谢谢"});
    EXPECT_TRUE(replies("20240306", "20240331").lines.empty());

    // An injected reply is stamped with the current time and belongs only to the named account.
    ASSERT_EQ(adminPost("/admin/reply",
                        R"({"account":"acme","from":"13800000009","to":"1069","text":"收到"})"),
              200);
    r = replies(day(0), day(0));
    ASSERT_EQ(r.lines.size(), 1u);
    // The "to" field becomes the first column and the "from" field the second, followed by today's
    // date and a 6-digit time.
    const QRegularExpression line("^1069,13800000009," + QString::fromStdString(day(0)) +
                                  "\\d{6},收到$");
    EXPECT_TRUE(line.match(QString::fromStdString(r.lines[0])).hasMatch()) << r.lines[0];
    // Other accounts do not see it.
    EXPECT_TRUE(
        get("/msg/QueryMo",
            {{"account", "other"}, {"pswd", "pw"}, {"startDate", day(0)}, {"endDate", day(0)}})
            .lines.empty());
    // Injecting a reply for an unknown account answers 404.
    EXPECT_EQ(adminPost("/admin/reply", R"({"account":"nobody","text":"x"})"), 404);
}

// A new password must be non-empty and at most 32 characters, otherwise 111; a successful change
// replaces the old password at once.
TEST_F(GatewayTest, PasswordChange) {
    const auto change = [&](const std::string& pswd, const Pairs& rest) {
        Pairs form{{"account", "acme"}, {"pswd", pswd}};
        form.insert(form.end(), rest.begin(), rest.end());
        return post("/msg/ChangePswd", form);
    };
    struct Case {
        const char* name;
        Pairs rest;
    } refused[] = {
        {"no new password", {}},
        {"empty new password", {{"newPswd", ""}}},
        {"33 characters", {{"newPswd", letters(33)}}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(change("s3cret", c.rest).status, "111");
    }
    // The refused changes left the password as it was.
    EXPECT_EQ(balanceQuery().status, "0");

    // The new password holds a blank, '&' and a Chinese character, which must survive form
    // decoding.
    EXPECT_EQ(change("s3cret", {{"newPswd", "新 pass&1"}}).status, "0");
    EXPECT_EQ(balanceQuery().status, "102");
    EXPECT_EQ(balanceQuery("acme", "新 pass&1").status, "0");
    // The old password now fails with 102 even for another change.
    EXPECT_EQ(change("s3cret", {{"newPswd", "again"}}).status, "102");
    EXPECT_EQ(adminGet("/admin/state")["accounts"][0]["password"].toString(),
              QStringLiteral("新 pass&1"));
}

// The location endpoint looks up the longest matching prefix of an 11-digit number: 404 when no
// prefix matches and 400 when the number is malformed.
TEST_F(GatewayTest, LocationLookup) {
    struct Case {
        const char* number;
        int http;
        const char* province;
        const char* city;
        const char* sp;
    } cases[] = {
        {"13800001234", 200, "北京", "北京", "中国移动"}, // longest prefix wins over "138"
        {"13812345678", 200, "某省", "某市", "某运营商"},
        {"18800001111", 200, "四川", "成都", "中国移动"},
        {"15000000000", 404, nullptr, nullptr, nullptr},
        {"1380000123", 400, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const auto res = client_->Get((std::string("/phonearea.php?number=") + c.number).c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.http);
        const QJsonObject doc =
            QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
        // Error answers are not checked for content.
        if (c.http != 200)
            continue;
        const QJsonObject data = doc["data"].toObject();
        EXPECT_EQ(data["province"].toString(), QString::fromUtf8(c.province));
        EXPECT_EQ(data["city"].toString(), QString::fromUtf8(c.city));
        EXPECT_EQ(data["sp"].toString(), QString::fromUtf8(c.sp));
    }
}

// One expected answer to a request while a fault is installed.
struct Outcome {
    int http;
    std::string body; // a regular expression over the whole body
};

TEST_F(GatewayTest, FaultsAnswerTheChosenRequests) {
    // Normal balance answer: 14-digit stamp, status 0, then the product lines, joined by CR LF.
    const std::string ok = "\\d{14},0\r\nP1,1000,普通\r\nP2,10,会员";
    struct Case {
        const char* name;
        const char* fault;
        // Faults match an operation ("*" for any). nth picks the first matching request they hit,
        // and count says how many matching requests they hit, with 0 meaning every one from nth
        // on; the cases show the defaults as the first request and one hit.
        std::vector<Outcome> outcomes;
    } cases[] = {
        {"refuse the second",
         R"({"op":"balance","nth":2,"action":"status","status":"104"})",
         {{200, ok}, {200, "\\d{14},104"}, {200, ok}}},
        {"HTTP 500 twice",
         R"({"op":"balance","count":2,"action":"http500"})",
         {{500, ".*"}, {500, ".*"}, {200, ok}}},
        {"a proxy's 504",
         R"({"op":"balance","action":"http","http":504})",
         {{504, "<html>.*504.*</html>"}, {200, ok}}},
        {"empty body", R"({"op":"balance","action":"empty"})", {{200, ""}, {200, ok}}},
        {"garbage", R"({"op":"balance","action":"garbage"})", {{200, "[^,\r\n]+"}, {200, ok}}},
        {"set body", R"({"op":"balance","action":"body","body":"0"})", {{200, "0"}, {200, ok}}},
        {"other operation", R"({"op":"send","action":"http500"})", {{200, ok}, {200, ok}}},
        {"any operation from the third on",
         R"({"op":"*","nth":3,"count":0,"action":"status","status":"1"})",
         {{200, ok}, {200, ok}, {200, "\\d{14},1"}, {200, "\\d{14},1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset clears any fault left from the previous case before the new one is installed.
        ASSERT_EQ(adminPost("/admin/reset", ""), 200);
        ASSERT_EQ(adminPost("/admin/fault", c.fault), 200);
        for (size_t i = 0; i < c.outcomes.size(); ++i) {
            SCOPED_TRACE("request " + std::to_string(i + 1));
            const Reply r = balanceQuery();
            EXPECT_EQ(r.http, c.outcomes[i].http);
            const QRegularExpression re(
                QRegularExpression::anchoredPattern(QString::fromStdString(c.outcomes[i].body)));
            EXPECT_TRUE(re.match(QString::fromStdString(r.body)).hasMatch()) << r.body;
        }
    }
}

// A location service of an older kind answers in GBK without naming it.
TEST_F(GatewayTest, BodyFaultCanAnswerInGbkWithItsOwnContentType) {
    // A body fault can re-encode its body and set a content type of its own, so a client's charset
    // handling can be tested.
    ASSERT_EQ(
        adminPost("/admin/fault",
                  R"({"op":"location","action":"body","body":"{\"data\":{\"city\":\"杭州\"}}",)"
                  R"("encoding":"gbk","contentType":"application/json"})"),
        200);
    const Reply r = get("/phonearea.php", {{"number", "13905710000"}});
    EXPECT_EQ(r.http, 200);
    QStringDecoder gbk("GBK");
    EXPECT_EQ(QString(gbk.decode(QByteArray::fromStdString(r.body))),
              "{\"data\":{\"city\":\"杭州\"}}");
    // The bytes on the wire differ from the UTF-8 form of the text, so re-encoding did happen.
    EXPECT_NE(r.body, std::string("{\"data\":{\"city\":\"杭州\"}}"));
    // An encoding the simulator does not know rejects the fault with 400.
    EXPECT_EQ(adminPost("/admin/fault", R"({"action":"body","encoding":"latin9"})"), 400);
}

// A status fault answers without carrying out the send, and the log entry names both the fault and
// the code returned.
TEST_F(GatewayTest, RefusedByFaultChargesNothingAndIsLogged) {
    ASSERT_EQ(adminPost("/admin/fault", R"({"op":"send","action":"status","status":"104"})"), 200);
    EXPECT_EQ(send({{"mobile", "13800000001"}, {"msg", "hi"}}).status, "104");
    EXPECT_EQ(balance("acme", "P1"), 1000);
    const QJsonArray entries = log();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]["fault"].toString(), "status");
    EXPECT_EQ(entries[0]["status"].toString(), "104");
    // The fault was used up by one request, so the next send goes through and is charged.
    EXPECT_EQ(send({{"mobile", "13800000001"}, {"msg", "hi"}}).status, "0");
    EXPECT_EQ(balance("acme", "P1"), 999);
}

// The send is carried out and billed; its answer breaks off half-way.
TEST_F(GatewayTest, CutAnswerBillsTheSendAndBreaksOff) {
    ASSERT_EQ(adminPost("/admin/fault", R"({"op":"send","action":"cut"})"), 200);
    const auto res = client_->Post(
        "/msg/HttpBatchSendSM",
        encodeForm(
            {{"account", "acme"}, {"pswd", "s3cret"}, {"mobile", "13800000001"}, {"msg", "hi"}}),
        "application/x-www-form-urlencoded");
    EXPECT_FALSE(res);
    // The send was billed although the client never got the answer.
    EXPECT_EQ(balance("acme", "P1"), 999);
    const QJsonArray entries = log();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]["fault"].toString(), "cut");
    // The log keeps the real status of the send as well as the cut fault.
    EXPECT_EQ(entries[0]["status"].toString(), "0");
}

// A delay fault sleeps inside one request only; other requests are served in the meantime.
TEST_F(GatewayTest, DelayHoldsOnlyTheDelayedRequest) {
    ASSERT_EQ(adminPost("/admin/fault", R"({"op":"balance","delayMs":400})"), 200);
    // Written by the request thread and read by the test thread, hence atomic.
    std::atomic<bool> delayedDone = false;
    Reply delayed;
    const auto start = Clock::now();
    std::thread t([&] {
        // Each thread uses a client of its own instead of sharing the fixture's.
        auto c = sim_.client();
        delayed = toReply(c->Get("/msg/QueryBalanceNew?account=acme&pswd=s3cret"));
        delayedDone = true;
    });
    // Gives the delayed request time to reach the server before the send starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A send meanwhile is not held up by the sleeping request.
    EXPECT_EQ(send({{"mobile", "13800000001"}, {"msg", "hi"}}).status, "0");
    // The send finished while the delayed query was still sleeping.
    EXPECT_FALSE(delayedDone);
    t.join();
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_EQ(delayed.status, "0");
    EXPECT_EQ(delayed.lines.size(), 2u);

    const auto second = Clock::now();
    EXPECT_EQ(balanceQuery().status, "0");
    // The delay was used up by one request, so a second query is answered well under the delay.
    EXPECT_LT(Clock::now() - second, std::chrono::milliseconds(300));
}

// Installing faults is all or nothing: any invalid entry, unknown op, bad JSON or HTTP code out of
// range rejects the whole request with 400.
TEST_F(GatewayTest, FaultAdministration) {
    EXPECT_EQ(adminPost("/admin/fault", R"({"op":"nosuch"})"), 400);
    EXPECT_EQ(adminPost("/admin/fault", "not json"), 400);
    EXPECT_EQ(adminPost("/admin/fault", R"({"action":"http","http":99})"), 400);
    // All or nothing: the valid first fault is not installed either.
    EXPECT_EQ(adminPost("/admin/fault", R"([{"op":"send"},{"action":"explode"}])"), 400);
    // GET lists the installed faults as an array; it stays empty after the rejected list.
    EXPECT_TRUE(adminGetArray("/admin/fault").isEmpty());

    EXPECT_EQ(adminPost("/admin/fault", R"([{"op":"send","action":"empty"},
                                            {"op":"report","action":"http500"}])"),
              200);
    // Installed faults are listed in the order they were posted.
    const QJsonArray installed = adminGetArray("/admin/fault");
    ASSERT_EQ(installed.size(), 2);
    EXPECT_EQ(installed[0]["op"].toString(), "send");
    EXPECT_EQ(installed[1]["action"].toString(), "http500");

    // DELETE removes every installed fault.
    ASSERT_TRUE(client_->Delete("/admin/fault"));
    EXPECT_TRUE(adminGetArray("/admin/fault").isEmpty());
    EXPECT_EQ(send({{"mobile", "13800000001"}, {"msg", "hi"}}).status, "0");
}

// Faults given in the configuration are installed at start, used up like posted ones, and
// installed again by reset.
TEST(GatewayConfigFaults, AreArmedAgainByReset) {
    sim::SimConfig config = testConfig();
    sim::Fault refuse;
    refuse.op = sim::Operation::Balance;
    refuse.action = sim::FaultAction::Status;
    refuse.status = "102";
    config.faults.push_back(refuse);
    RunningSim sim(config);
    auto client = sim.client();
    const auto query = [&] {
        return toReply(client->Get("/msg/QueryBalanceNew?account=acme&pswd=s3cret")).status;
    };
    EXPECT_EQ(query(), "102");
    EXPECT_EQ(query(), "0");
    ASSERT_TRUE(client->Post("/admin/reset", "", "application/json"));
    EXPECT_EQ(query(), "102");
}

TEST(GatewayConfigPaths, OperationsMoveWithTheirPaths) {
    sim::SimConfig config = testConfig();
    // paths is indexed by the Operation value, so replacing an entry moves that operation to the
    // new path.
    config.paths[static_cast<size_t>(sim::Operation::Balance)] = "/api/balance";
    RunningSim sim(config);
    auto client = sim.client();
    EXPECT_EQ(toReply(client->Get("/api/balance?account=acme&pswd=s3cret")).status, "0");
    const auto old = client->Get("/msg/QueryBalanceNew?account=acme&pswd=s3cret");
    ASSERT_TRUE(old);
    // The old path is no longer served.
    EXPECT_EQ(old->status, 404);
}

// Every gateway request is logged with its method, path, operation, status, HTTP code, content
// type, ISO time and the decoded form fields as ordered pairs, duplicate keys included.
TEST_F(GatewayTest, LogRecordsDecodedFieldsInReceivedOrder) {
    const Pairs form{{"account", "acme"},      {"pswd", "s3cret"},      {"mobile", "13800000001"},
                     {"msg", "你好 1+1&\r\n"}, {"needstatus", "false"}, {"product", "P1"},
                     {"product", "P2"}};
    ASSERT_EQ(post("/msg/HttpBatchSendSM", form).status, "0");
    ASSERT_EQ(balanceQuery().status, "0");
    // The result is ignored; the call only proves that admin requests are left out of the log.
    adminGet("/admin/state"); // admin requests are not logged

    const QJsonArray entries = log();
    ASSERT_EQ(entries.size(), 2);
    const QJsonObject sendEntry = entries[0].toObject();
    EXPECT_EQ(sendEntry["method"].toString(), "POST");
    EXPECT_EQ(sendEntry["path"].toString(), "/msg/HttpBatchSendSM");
    EXPECT_EQ(sendEntry["op"].toString(), "send");
    EXPECT_EQ(sendEntry["status"].toString(), "0");
    EXPECT_EQ(sendEntry["http"].toInt(), 200);
    EXPECT_EQ(sendEntry["contentType"].toString(), "application/x-www-form-urlencoded");
    EXPECT_TRUE(QDateTime::fromString(sendEntry["time"].toString(), Qt::ISODateWithMs).isValid());
    const QJsonArray fields = sendEntry["form"].toArray();
    ASSERT_EQ(fields.size(), static_cast<qsizetype>(form.size()));
    for (size_t i = 0; i < form.size(); ++i) {
        SCOPED_TRACE(form[i].first);
        EXPECT_EQ(fields[i][0].toString().toStdString(), form[i].first);
        EXPECT_EQ(fields[i][1].toString().toStdString(), form[i].second);
    }
    // The first of two product keys counts.
    EXPECT_EQ(balance("acme", "P1"), 1000 - 1);
    EXPECT_EQ(balance("acme", "P2"), 10);

    const QJsonObject getEntry = entries[1].toObject();
    EXPECT_EQ(getEntry["method"].toString(), "GET");
    EXPECT_EQ(getEntry["op"].toString(), "balance");
    // For a GET the fields come from the query string.
    EXPECT_EQ(getEntry["form"].toArray(),
              (QJsonArray{QJsonArray{"account", "acme"}, QJsonArray{"pswd", "s3cret"}}));
}

// With a file path given, each log entry is also written to the file as one JSON object per line,
// in the same form /admin/log serves.
TEST(GatewayLogFile, HoldsTheSameEntriesOnePerLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("requests.jsonl");
    RunningSim sim(testConfig(), path.toStdString());
    auto client = sim.client();
    ASSERT_TRUE(client->Get("/msg/QueryBalanceNew?account=acme&pswd=bad"));
    ASSERT_TRUE(client->Get("/phonearea.php?number=13800001234"));
    // A GET to the send path gives 405 but is still logged.
    ASSERT_TRUE(client->Get("/msg/HttpBatchSendSM"));

    const auto res = client->Get("/admin/log");
    ASSERT_TRUE(res);
    const QJsonArray served = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).array();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Splitting text that ends with a line break yields one extra empty item.
    ASSERT_EQ(lines.size(), 4); // three lines and the empty text after the last break
    EXPECT_TRUE(lines[3].isEmpty());
    ASSERT_EQ(served.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(QJsonDocument::fromJson(lines[i]).object(), served[i].toObject());
    // The bad password gave 102, the location lookup is logged under its own operation, and the
    // refused GET logs its 405.
    EXPECT_EQ(served[0]["status"].toString(), "102");
    EXPECT_EQ(served[1]["op"].toString(), "location");
    EXPECT_EQ(served[2]["http"].toInt(), 405);
}

// Reset undoes sends, password changes, injected replies, balance changes, faults and the log, and
// restores the configured state.
TEST_F(GatewayTest, ResetRestoresTheConfiguredState) {
    ASSERT_EQ(send({{"mobile", "13800000001"}, {"msg", "hi"}}).status, "0");
    ASSERT_EQ(
        post("/msg/ChangePswd", {{"account", "acme"}, {"pswd", "s3cret"}, {"newPswd", "n"}}).status,
        "0");
    ASSERT_EQ(adminPost("/admin/reply", R"({"account":"acme","from":"1","to":"2","text":"t"})"),
              200);
    ASSERT_EQ(adminPost("/admin/balance", R"({"account":"acme","product":"P2","balance":3})"), 200);
    ASSERT_EQ(adminPost("/admin/fault", R"({"op":"report","action":"empty"})"), 200);

    ASSERT_EQ(adminPost("/admin/reset", ""), 200);
    EXPECT_TRUE(log().isEmpty());
    EXPECT_TRUE(adminGetArray("/admin/fault").isEmpty());
    const Reply r = balanceQuery();
    EXPECT_EQ(r.status, "0");
    EXPECT_EQ(r.lines, (std::vector<std::string>{"P1,1000,普通", "P2,10,会员"}));
    // Only the 3 seeded replies remain after the injected one is dropped.
    EXPECT_EQ(adminGet("/admin/state")["accounts"][0]["replies"].toInt(), 3);
    // Today's report is empty because the send was cleared.
    EXPECT_TRUE(
        get("/msg/QueryReport",
            {{"account", "acme"}, {"pswd", "s3cret"}, {"startDate", day(0)}, {"endDate", day(0)}})
            .lines.empty());
}

// Sets one product's balance to a given value; unknown products give 404 and a missing balance
// gives 400.
TEST_F(GatewayTest, AdminBalanceSetsAProduct) {
    EXPECT_EQ(adminPost("/admin/balance", R"({"account":"acme","product":"P2","balance":1})"), 200);
    // Two recipients need 2 parts against a balance of 1, so 104.
    EXPECT_EQ(
        send({{"mobile", "13800000001,13800000002"}, {"msg", "hi"}, {"product", "P2"}}).status,
        "104");
    EXPECT_EQ(send({{"mobile", "13800000001"}, {"msg", "hi"}, {"product", "P2"}}).status, "0");
    EXPECT_EQ(balance("acme", "P2"), 0);
    EXPECT_EQ(adminPost("/admin/balance", R"({"account":"acme","product":"NOPE","balance":1})"),
              404);
    EXPECT_EQ(adminPost("/admin/balance", R"({"account":"acme","product":"P2"})"), 400);
}

// Paths match exactly, so an extra segment is not found, and requests that match no route are not
// logged.
TEST_F(GatewayTest, UnknownPathsAreNotFound) {
    for (const char* path : {"/", "/msg/Nothing", "/msg/QueryBalanceNew/x", "/admin/nothing"}) {
        SCOPED_TRACE(path);
        const auto res = client_->Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404);
    }
    EXPECT_TRUE(log().isEmpty());
}

// 200 concurrent sends must each get a batch id of their own, be charged once and be logged once.
TEST_F(GatewayTest, ConcurrentSendsAreEachChargedOnce) {
    constexpr int kThreads = 8;
    constexpr int kSends = 25;
    // One vector per thread, so threads never write the same container.
    std::vector<std::vector<std::string>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto c = sim_.client();
            for (int i = 0; i < kSends; ++i) {
                const Reply r = toReply(c->Post("/msg/HttpBatchSendSM",
                                                encodeForm({{"account", "acme"},
                                                            {"pswd", "s3cret"},
                                                            {"mobile", "13800000001"},
                                                            {"msg", "hi"}}),
                                                "application/x-www-form-urlencoded"));
                // Only successful replies with a batch id are collected; any failure shows up as a
                // smaller unique count.
                if (r.status == "0" && r.lines.size() == 1)
                    ids[t].push_back(r.lines[0]);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    std::set<std::string> unique;
    for (const auto& v : ids)
        unique.insert(v.begin(), v.end());
    // A set drops duplicates, so 200 distinct ids means no two sends shared one.
    EXPECT_EQ(unique.size(), static_cast<size_t>(kThreads * kSends));
    EXPECT_EQ(balance("acme", "P1"), 1000 - kThreads * kSends);
    EXPECT_EQ(log().size(), kThreads * kSends);
}

} // namespace
} // namespace simtest
