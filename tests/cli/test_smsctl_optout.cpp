// smsctl's opt-out list and replies, run as a child process against the
// simulator over a temporary application folder.

#include "CtlSupport.h"
#include "core/uDatabase.h"
#include "gateway/uSmsInterface.h"
#include "gateway/uUserAccounts.h"
#include "support/SimProcess.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Simulator setup with a single account, demo, holding one product with a balance of 5000.
const QByteArray kConfig = R"({
  "accounts": [
    {"account": "demo", "password": "demo-pw", "products": [
      {"id": "1001", "name": "行业短信", "balance": 5000}]}
  ]
})";

class SmsCtlOptOut : public ::testing::Test {
protected:
    // Each test gets a fresh simulator and application folder, and stops at once if the simulator
    // does not start.
    void SetUp() override {
        sim = std::make_unique<SimProcess>(kConfig);
        ASSERT_TRUE(sim->Started());
        LogInDemo(home, *sim);
    }
    CtlRun run(const QStringList& args) {
        QProcess p;
        StartCtl(p, args);
        return FinishCtl(p);
    }
    // Flattens each entry to number|source|note and sorts them, so tests compare lists without
    // depending on their order.
    QStringList listed() {
        const CtlRun r = run({"optout", "list", "--json"});
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
        QStringList out;
        for (const QJsonValue& v : r.Json()["numbers"].toArray())
            out << v["number"].toString() + "|" + v["source"].toString() + "|" +
                       v["note"].toString();
        out.sort();
        return out;
    }
    // Makes the simulator deliver an inbound message from the given number to the demo account,
    // stamped with the current local time.
    void reply(const QString& from, const QString& text) {
        const QJsonObject body{{"account", "demo"},
                               {"from", from},
                               {"to", "106900001"},
                               {"text", text},
                               {"time", QDateTime::currentDateTime().toString("yyyyMMddHHmmss")}};
        ASSERT_FALSE(
            sim->AdminPost("/admin/reply", QJsonDocument(body).toJson(QJsonDocument::Compact))
                .isNull());
    }

    TempHome home;
    std::unique_ptr<SimProcess> sim;
};

TEST_F(SmsCtlOptOut, ListAddRemoveAndTheSendLeavesListedNumbersOut) {
    // Both prefixed and separated forms are stored as the bare 11-digit number, with the note on
    // each.
    CtlRun r = run({"optout", "add", "+86 138-0000-1001", "0086 13800001002", "--note", "投诉"});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(listed(), QStringList({"13800001001|manual|投诉", "13800001002|manual|投诉"}));

    // One bad number and nothing is added.
    r = run({"optout", "add", "13800001003", "abc"});
    // Adding is all or nothing: the bad "abc" fails the command with exit 1, so 13800001003 is not
    // listed either.
    EXPECT_EQ(r.Exit, 1);
    EXPECT_TRUE(r.Err.contains("号码“abc”无效！")) << r.Err.toStdString();
    r = run({"optout", "drop", "13800001003"});
    EXPECT_EQ(r.Exit, 1);
    r = run({"optout", "add"});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(listed().size(), 2);

    const QString numbers = home.File("numbers.txt");
    // Of the three CRLF lines, 13800001001 and 8613800001002 match listed numbers, so 2 are
    // skipped and only 1 is sent.
    ASSERT_TRUE(writeFile(numbers, "13800001001\r\n13800001003\r\n8613800001002\r\n"));
    r = run({"send", "--json", "--numbers", numbers, "--message", "hi"});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Json()["skippedOptOut"].toInt(), 2);
    EXPECT_EQ(r.Json()["total"].toInt(), 1);
    EXPECT_TRUE(r.Json()["summary"].toString().endsWith("\n已跳过2个退订号码。"));
    // Gathers the mobile= field from every send request the simulator logged, to prove only the
    // unlisted number reached it.
    QStringList mobiles;
    for (const QJsonValue& e : sim->Log())
        if (e["op"].toString() == "send")
            for (const QString& f : SimProcess::FormOf(e))
                if (f.startsWith("mobile="))
                    mobiles << f.mid(7);
    EXPECT_EQ(mobiles, QStringList("13800001003"));

    // "138 0000 1001" matches a listed number after normalising, while 13900000000 was never
    // listed, so removed is 1.
    r = run({"optout", "remove", "138 0000 1001", "13900000000", "--json"});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Json()["removed"].toInt(), 1);
    EXPECT_EQ(listed(), QStringList("13800001002|manual|投诉"));
}

// Plain T and full-width ＴＤ！ are added with source reply and the text as note, "不要退订" is only
// marked possible, and an ordinary reply gets an empty optOut. The +86 sender keeps its form in
// the reply but is listed as 13900000004.
TEST_F(SmsCtlOptOut, RepliesApplyTheRule) {
    reply("13900000001", "T");
    reply("13900000002", "不要退订");
    reply("13900000003", "好的，谢谢");
    reply("+8613900000004", "ＴＤ！");
    const CtlRun r = run({"replies", "--json"});
    ASSERT_EQ(r.Exit, 0) << r.Err.toStdString();
    QStringList seen;
    for (const QJsonValue& v : r.Json()["replies"].toArray())
        seen << v["from"].toString() + "|" + v["text"].toString() + "|" + v["optOut"].toString();
    seen.sort();
    EXPECT_EQ(seen, QStringList({"+8613900000004|ＴＤ！|added", "13900000001|T|added",
                                 "13900000002|不要退订|possible", "13900000003|好的，谢谢|"}));
    EXPECT_EQ(listed(), QStringList({"13900000001|reply|T", "13900000004|reply|ＴＤ！"}));

    // Text output says what each did.
    const CtlRun text = run({"replies"});
    EXPECT_EQ(text.Exit, 0);
    EXPECT_TRUE(text.Out.contains("13900000002\t")) << text.Out.toStdString();
    EXPECT_TRUE(text.Out.contains("\t可能退订\t不要退订"));

    // Month 13 is not a valid date, so the command fails with exit 1.
    const CtlRun bad = run({"replies", "--from", "2026-13-01"});
    EXPECT_EQ(bad.Exit, 1);
}

} // namespace
