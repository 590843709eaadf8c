// smsctl run as a child process against the simulator, over a temporary
// application folder and lock folder.

#include "CtlSupport.h"
#include "core/uAppEnv.h"
#include "core/uDatabase.h"
#include "core/uSingleInstance.h"
#include "gateway/uSmsInterface.h"
#include "gateway/uUserAccounts.h"
#include "sending/uSendJournal.h"
#include "support/SimProcess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// "shop" has no remembered password; "demo" is logged in once with "保存密码".
const QByteArray kConfig = R"({
  "accounts": [
    {"account": "demo", "password": "demo-pw", "products": [
      {"id": "1001", "name": "行业短信", "balance": 5000},
      {"id": "1002", "name": "营销短信", "balance": 3}]},
    {"account": "shop", "password": "shop-pw", "products": [
      {"id": "7", "name": "P", "balance": 100}]}
  ]
})";
// Every password the simulator knows, plus the one used for the failing login; start() checks each
// argument for every one of them, as a substring.
const QStringList kPasswords = {"demo-pw", "shop-pw", "wrong-pw"};

// Each test gets its own TempHome and simulator, so the books, lock folders and gateway logs of
// different tests never meet.
class SmsCtl : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<SimProcess>(kConfig);
        ASSERT_TRUE(sim->Started());
        // LogInDemo runs before any test body, so smsctl finds "demo" with a remembered password
        // and the simulator's log starts empty. Setting SmsSendNumberCountNormal to 2 gives the
        // batches of two numbers that the send tests count on. For example, 3 numbers make 2
        // requests and 6 make 3.
        LogInDemo(home, *sim,
                  [](TDataModule1& dm) { dm.SetSystemParam("SmsSendNumberCountNormal", "2"); });
    }

    // Starts smsctl; no argument ever carries a password.
    void start(QProcess& p, const QStringList& args, const QByteArray& input = {}) {
        // A match fails the test fatally and returns from start() before the process is launched.
        for (const QString& a : args)
            for (const QString& pw : kPasswords)
                ASSERT_FALSE(a.contains(pw)) << "password in the arguments";
        // No environment is set, so smsctl inherits this process's. Variables that a test changes
        // with qputenv or qunsetenv therefore reach the next run, as the lock test relies on.
        p.setProgram(QStringLiteral(SMSCTL_PATH));
        p.setArguments(args);
        p.start();
        ASSERT_TRUE(p.waitForStarted(5000));
        // Closing the write channel gives smsctl end-of-file on standard input. With empty input,
        // a run that would read a password there reads nothing, which is the "no password" case.
        p.write(input);
        p.closeWriteChannel();
    }
    // Each call uses a fresh QProcess and waits for it to finish, so runs never overlap. A crashed
    // run reports Exit -1 through FinishCtl.
    CtlRun run(const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        start(p, args, input);
        return FinishCtl(p);
    }

    // Starts "send --json" to count numbers (two a batch) and returns once the
    // simulator holds its request nth for delayMs before answering.
    void startHeldSend(QProcess& p, int count, int nth, int delayMs) {
        // The fault is posted before smsctl starts, so it is already in place when the nth send
        // request arrives.
        ASSERT_FALSE(
            sim->AdminPost(
                   "/admin/fault",
                   QString(R"({"op":"send","nth":%1,"delayMs":%2})").arg(nth).arg(delayMs).toUtf8())
                .isNull());
        start(p, {"send", "--json", "--numbers", numbersFile(count), "--message", "hi"});
        // The loop polls for up to 20 seconds. On return the simulator has received request nth
        // and is holding its answer, so smsctl is blocked inside that batch. For example, count 6
        // with nth 2 leaves batch 1 answered, batch 2 pending and batch 3 not yet sent.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            const QJsonArray faults = sim->AdminGet("/admin/fault").array();
            // "seen" counts the matching requests the simulator has received; only the first fault
            // entry is read.
            if (!faults.isEmpty() && faults[0].toObject()["seen"].toInt() >= nth)
                return;
            QThread::msleep(20);
        }
        // FAIL() only returns from this helper. Callers wrap it in ASSERT_NO_FATAL_FAILURE so that
        // the test stops too.
        FAIL() << "the simulator never held the request";
    }

    // A failed write is only an expectation failure; the path is returned anyway, and the run that
    // uses it shows the effect.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = home.File(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    // Numbers are "1380000" followed by 1000+i, one per CRLF line. For count 3 that gives
    // 13800001001, 13800001002 and 13800001003. The file name is fixed, so a later call overwrites
    // the earlier list.
    QString numbersFile(int count) {
        QByteArray text;
        for (int i = 1; i <= count; ++i)
            text += QByteArray("1380000") + QByteArray::number(1000 + i) + "\r\n";
        return file("numbers.txt", text);
    }
    // The op filter defaults to "send"; other tests pass "balance", "sendVar" and so on to count
    // other kinds of request.
    QJsonArray sends(const char* op = "send") {
        QJsonArray out;
        for (const QJsonValue& e : sim->Log())
            if (e.toObject()["op"].toString() == QLatin1String(op))
                out.append(e);
        return out;
    }
    // Each call opens its own data module, so it reads what smsctl committed. If the book cannot
    // be opened, the returned {"no database"} makes the comparison fail with a readable value.
    QStringList tableRows(const QString& sql) {
        auto dm = OpenDataModule(home);
        return dm ? column(dm->UniConnection1, sql) : QStringList{"no database"};
    }

    TempHome home;
    std::unique_ptr<SimProcess> sim;
};

// With batches of two, 3 numbers go as two requests: the first holds 1001 and 1002, the second
// holds 1003. The record row reads SendType 1, total 3, sent 3.
TEST_F(SmsCtl, SendsFromANumberFileAndReportsTheSummary) {
    const QString numbers = numbersFile(3);
    const CtlRun r = run({"send", "--numbers", numbers, "--message", "今晚特价"});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, "发送完成！\n共提交3条，成功3条，失败0条。\n");
    EXPECT_TRUE(r.Err.contains("正在发送第1/2批...")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("正在发送第2/2批..."));
    const QJsonArray log = sends();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(SimProcess::FormOf(log[0]).contains("mobile=13800001001,13800001002"));
    EXPECT_TRUE(SimProcess::FormOf(log[1]).contains("mobile=13800001003"));
    EXPECT_TRUE(SimProcess::FormOf(log[1]).contains("msg=今晚特价"));
    EXPECT_EQ(tableRows("select SendType||':'||TotalCount||':'||SendCount from SmsRecords"),
              QStringList{"1:3:3"});

    // The same with --json, from a workbook, timed, as a survey on the second product.
    const QString sheet = home.File("numbers.xlsx");
    ASSERT_TRUE(
        WriteXlsx(sheet, {{"姓名", "手机"}, {"张三", "13800002001"}, {"李四", "13800002002"}}));
    // Tomorrow at 08:00 is always in the future. For the gateway, at.left(10) with its dashes
    // removed plus "080000" gives the form "yyyyMMdd080000".
    const QString at = QDateTime::currentDateTime().addDays(1).toString("yyyy-MM-dd 08:00:00");
    const CtlRun j = run({"send", "--json", "--numbers", sheet, "--message", "hi", "--product",
                          "1002", "--at", at, "--survey", "是", "--add-optout"});
    EXPECT_EQ(j.Exit, 0) << j.Err.toStdString();
    const QJsonObject o = j.Json();
    EXPECT_TRUE(o["ok"].toBool());
    EXPECT_EQ(o["exit"].toInt(), 0);
    EXPECT_EQ(o["total"].toInt(), 2);
    EXPECT_EQ(o["accepted"].toInt(), 2);
    EXPECT_EQ(o["end"].toString(), "completed");
    EXPECT_GT(o["record_id"].toInt(), 0);
    // Product 1002 starts at 3; two numbers take two messages, so the JSON reports the balance
    // after the send as "1".
    EXPECT_EQ(o["products"].toArray()[1].toObject()["balance"].toString(), "1");
    const QStringList form = SimProcess::FormOf(sends().last());
    EXPECT_TRUE(form.contains("product=1002"));
    EXPECT_TRUE(form.contains("mobile=13800002001,13800002002"));
    EXPECT_TRUE(form.contains("sendTime=" + at.left(10).remove('-') + "080000"));
    // A timed survey send is stored with SendType 3. TimerTime holds the --at text unchanged, and
    // InvestReplys holds the survey keyword.
    EXPECT_EQ(tableRows("select SendType||':'||TimerTime||':'||InvestReplys from SmsRecords "
                        "order by ID desc limit 1"),
              QStringList{"3:" + at + ":是"});
}

// Each check of the send page, with its message, changes nothing.
TEST_F(SmsCtl, SendRefusals) {
    const QString numbers = numbersFile(3);
    // One minute in the past, so the time check refuses it.
    const QString past = QDateTime::currentDateTime().addSecs(-60).toString("yyyy-MM-dd HH:mm:ss");
    // Inside the marketing hours, so the balance is what refuses the marketing product.
    const QString tomorrow =
        QDateTime::currentDateTime().addDays(1).toString("yyyy-MM-dd 10:00:00");
    // Each case is run as "send" plus its args. Refusals of the arguments exit 1, and unreadable
    // files exit 4.
    struct Case {
        const char* name;
        QStringList args;
        int exit;
        QString message;
    } cases[] = {
        {"no numbers", {"--message", "hi"}, 1, "警告：请设置接收短信的手机号码！"},
        {"empty message", {"--numbers", numbers, "--message", "  "}, 1, "警告：请输入短信内容！"},
        {"unknown product",
         {"--numbers", numbers, "--message", "hi", "--product", "9"},
         1,
         "警告：请选择产品！"},
        {"time past",
         {"--numbers", numbers, "--message", "hi", "--at", past},
         1,
         "警告：设置的定时发送时间无效！"},
        {"time unreadable",
         {"--numbers", numbers, "--message", "hi", "--at", "tomorrow"},
         1,
         "警告：设置的定时发送时间无效！"},
        {"survey without keywords",
         {"--numbers", numbers, "--message", "hi", "--survey", ""},
         1,
         "提示：请设置调查短信回复关键字！"},
        {"balance too small",
         {"--numbers", numbers, "--message", QString(71, 'x') + "退订", "--product", "1002", "--at",
          tomorrow},
         1,
         "警告：短信余量不足！"},
        {"numbers file missing",
         {"--numbers", home.File("none.txt"), "--message", "hi"},
         4,
         "警告：无法打开文件！"},
        {"message file missing",
         {"--numbers", numbers, "--message-file", home.File("none.txt")},
         4,
         "错误：无法打开文件“" + home.File("none.txt") + "”！"},
        {"unknown option",
         {"--numbers", numbers, "--message", "hi", "--fast"},
         1,
         "警告：Unknown option 'fast'."},
        {"wait for the server not a count",
         {"--numbers", numbers, "--message", "hi", "--db-wait", "1m"},
         1,
         "警告：--db-wait 应为 0 到 86400 之间的秒数"},
        {"wait for the server negative",
         {"--numbers", numbers, "--message", "hi", "--db-wait", "-1"},
         1,
         "警告：--db-wait 应为 0 到 86400 之间的秒数"},
    };
    // Every case must leave standard output empty; all text goes to standard error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CtlRun r = run(QStringList{"send"} + c.args);
        EXPECT_EQ(r.Exit, c.exit);
        EXPECT_TRUE(r.Err.contains(c.message)) << r.Err.toStdString();
        EXPECT_TRUE(r.Out.isEmpty());
    }
    // After all twelve refusals the gateway has seen no send and the book holds no record, so no
    // check leaves a trace.
    EXPECT_TRUE(sends().isEmpty());
    EXPECT_EQ(tableRows("select count(*) from SmsRecords"), QStringList{"0"});

    // With --json the refusal is an object too.
    const CtlRun j = run({"send", "--json", "--message", "hi"});
    // The JSON message text lacks the "警告：" prefix that standard error shows for the same refusal.
    EXPECT_EQ(j.Exit, 1);
    const QJsonObject o = j.Json();
    EXPECT_FALSE(o["ok"].toBool());
    EXPECT_EQ(o["exit"].toInt(), 1);
    EXPECT_EQ(o["messages"].toArray()[0].toObject()["text"].toString(),
              "请设置接收短信的手机号码！");
}

TEST_F(SmsCtl, GatewayFailures) {
    const QString numbers = numbersFile(3);
    // The balance query of the send fails (the login was the first).
    ASSERT_FALSE(
        sim->AdminPost("/admin/fault", R"({"op":"balance","nth":2,"action":"http500"})").isNull());
    // The login's balance query was the first, so nth 2 hits the query this send makes. An HTTP
    // 500 there exits 2 before any send request.
    CtlRun r = run({"send", "--numbers", numbers, "--message", "hi"});
    EXPECT_EQ(r.Exit, 2);
    EXPECT_TRUE(r.Err.contains("警告：无法获取短信余量>>")) << r.Err.toStdString();
    EXPECT_TRUE(sends().isEmpty());

    // The second batch is refused: the first stays sent.
    ASSERT_FALSE(sim->AdminPost("/admin/reset", "{}").isNull());
    // Status 104 on the second request: batch one (two numbers) is accepted and batch two (one
    // number) is refused. That gives accepted 2, end "failed" and the summary "3 submitted, 2
    // succeeded, 1 failed".
    ASSERT_FALSE(
        sim->AdminPost("/admin/fault", R"({"op":"send","nth":2,"action":"status","status":"104"})")
            .isNull());
    r = run({"send", "--json", "--numbers", numbers, "--message", "hi"});
    EXPECT_EQ(r.Exit, 2);
    EXPECT_TRUE(r.Err.contains("错误：发送短信失败>>")) << r.Err.toStdString();
    const QJsonObject o = r.Json();
    EXPECT_EQ(o["end"].toString(), "failed");
    EXPECT_EQ(o["accepted"].toInt(), 2);
    EXPECT_EQ(o["summary"].toString(), "发送完成！\n共提交3条，成功2条，失败1条。");

    // A wrong password is the gateway's refusal.
    const QString pw = file("pw.txt", "wrong-pw\n");
    // Limited to owner read and write, the file is read and the login reaches the gateway. Exit 2
    // and errno 102 then come from the gateway's answer to the wrong password.
    ASSERT_TRUE(QFile::setPermissions(pw, QFile::ReadOwner | QFile::WriteOwner));
    r = run({"balance", "--password-file", pw});
    EXPECT_EQ(r.Exit, 2);
    EXPECT_TRUE(r.Err.startsWith("警告：")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("(errno: 102)"));
}

// The request reached the gateway and the connection broke before an answer.
TEST_F(SmsCtl, UnknownOutcome) {
    QProcess p;
    // Two numbers make a single batch, held for 30 seconds.
    ASSERT_NO_FATAL_FAILURE(startHeldSend(p, 2, 1, 30000));
    // Destroying the simulator breaks the connection while that request waits. Exit 3 is the run's
    // way of saying the batch's fate is unknown.
    sim.reset();
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 3) << err.toStdString();
    // The expected text is built with CRLF line ends; standard error carries LF, so they are
    // replaced before comparing.
    EXPECT_TRUE(err.contains(UnknownOutcomeText(1, 2).replace("\r\n", "\n"))) << err.toStdString();
}

// A timer's SIGTERM stops the send after the batch under way.
TEST_F(SmsCtl, TerminatedSendStopsAfterTheBatchUnderWay) {
    QProcess p;
    // Six numbers are three batches; the first is held for 1.5 seconds.
    ASSERT_NO_FATAL_FAILURE(startHeldSend(p, 6, 1, 1500));
    // SIGTERM arrives while batch one waits. The run finishes that batch (accepted 2), skips the
    // other four numbers, and exits normally with code 4, not by the signal.
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 4);
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    EXPECT_EQ(o["end"].toString(), "stopped");
    EXPECT_EQ(o["accepted"].toInt(), 2);
    EXPECT_EQ(o["failed"].toInt(), 0);
    EXPECT_EQ(o["not_sent"].toInt(), 4);
    EXPECT_EQ(o["summary"].toString(), "发送已停止！\n共6个号码：已提交2个（2条），未发送4个。\n"
                                       "未发送的号码可在“短信记录”中用“短信重发”再次发送。");
    // Only the batch under way reached the gateway.
    EXPECT_EQ(sends().size(), 1);
}

// SIGTERM while the send's balance check waits for its answer: the send stops
// before its first request. Nothing failed; every number is not sent, and the
// history says so.
TEST_F(SmsCtl, TerminatedDuringTheBalanceCheckSendsNothing) {
    // The login's balance query is the first; the send's is the second.
    ASSERT_FALSE(
        sim->AdminPost("/admin/fault", R"({"op":"balance","nth":2,"delayMs":1500})").isNull());
    QProcess p;
    start(p, {"send", "--json", "--numbers", numbersFile(3), "--message", "hi"});
    QElapsedTimer t;
    t.start();
    bool held = false;
    while (!held && t.elapsed() < 20000) {
        const QJsonArray faults = sim->AdminGet("/admin/fault").array();
        // Count 2 means the send's own balance query has arrived and is being held.
        held = !faults.isEmpty() && faults[0].toObject()["seen"].toInt() >= 2;
        if (!held)
            QThread::msleep(20);
    }
    ASSERT_TRUE(held) << "the simulator never held the balance query";
    // Terminated before any send request: accepted and failed stay 0 and all 3 numbers are not
    // sent. A record is still made, and its id is read below.
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 4);
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    EXPECT_EQ(o["end"].toString(), "stopped");
    EXPECT_EQ(o["accepted"].toInt(), 0);
    EXPECT_EQ(o["failed"].toInt(), 0);
    EXPECT_EQ(o["not_sent"].toInt(), 3);
    EXPECT_EQ(o["numbers"].toInt(), 3);
    EXPECT_EQ(o["accepted_numbers"].toInt(), 0);
    EXPECT_EQ(o["summary"].toString(), "发送已停止！\n共3个号码：已提交0个（0条），未发送3个。\n"
                                       "未发送的号码可在“短信记录”中用“短信重发”再次发送。");
    EXPECT_TRUE(sends().isEmpty());

    // The record's details confirm that the stopped send was saved with each number marked as
    // never sent.
    const CtlRun r =
        run({"history", "--json", "--details", QString::number(o["record_id"].toInt())});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    const QJsonObject h = r.Json();
    EXPECT_EQ(h["never_sent_numbers"].toInt(), 3);
    const QJsonArray details = h["details"].toArray();
    ASSERT_EQ(details.size(), 3);
    for (const QJsonValue& d : details) {
        EXPECT_EQ(d.toObject()["status"].toString(), "未发送");
        EXPECT_TRUE(d.toObject()["not_sent"].toBool());
        EXPECT_FALSE(d.toObject()["success"].toBool());
    }
}

// Killed while the second of three batches waits for its answer: the history
// afterwards knows the first batch went, the second is unknown, the third never went.
TEST_F(SmsCtl, KilledMidwayAndTheHistoryAfterwards) {
    QProcess p;
    // Six numbers, batch two held for 30 seconds. SIGKILL gives smsctl no chance to write anything
    // more.
    ASSERT_NO_FATAL_FAILURE(startHeldSend(p, 6, 2, 30000));
    p.kill();
    ASSERT_TRUE(p.waitForFinished(5000));

    // The next run finds the unfinished send, says so on standard error and reports it in
    // interrupted_sends. Batch one is confirmed (2), batch two is unknown (2), and batch three
    // never went (2).
    CtlRun r = run({"history", "--json"});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("上次的短信发送没有完成。")) << r.Err.toStdString();
    QJsonObject o = r.Json();
    const QJsonObject told = o["interrupted_sends"].toArray()[0].toObject();
    EXPECT_EQ(told["confirmed"].toInt(), 2);
    EXPECT_EQ(told["unknown"].toInt(), 2);
    EXPECT_EQ(told["never_sent"].toInt(), 2);
    const QJsonArray records = o["records"].toArray();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].toObject()["accepted"].toInt(), 2);
    const int id = records[0].toObject()["id"].toInt();

    r = run({"history", "--details", QString::number(id)});
    EXPECT_EQ(r.Exit, 0);
    // Told once only.
    EXPECT_FALSE(r.Err.contains("上次的短信发送没有完成。"));
    QStringList status;
    // mid(1) drops the header line. Field 0 is the status and field 2 is the number.
    for (const QString& line : r.Out.split('\n', Qt::SkipEmptyParts).mid(1))
        status << line.section('\t', 0, 0) + ":" + line.section('\t', 2, 2);
    EXPECT_EQ(status,
              QStringList({"发送成功:13800001001", "发送成功:13800001002", "结果未知:13800001003",
                           "结果未知:13800001004", "未发送:13800001005", "未发送:13800001006"}));

    // An id 100 past the only record finds nothing.
    r = run({"history", "--json", "--details", QString::number(id + 100)});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_TRUE(r.Err.contains("找不到短信记录")) << r.Err.toStdString();
    // The 30th of February is not a date, so it is refused before any query.
    r = run({"history", "--from", "2026-02-30"});
    EXPECT_EQ(r.Exit, 1);
    // An end date before the start date is refused with its own message.
    r = run({"history", "--from", "2026-03-02", "--to", "2026-03-01"});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_TRUE(r.Err.contains("结束日期应大于等于起始日期！"));
}

TEST_F(SmsCtl, VariableSendFromASheet) {
    const QString sheet = home.File("vars.xlsx");
    ASSERT_TRUE(
        WriteXlsx(sheet, {{"手机", "姓名"}, {"13800003001", "张三"}, {"13800003002", "李四"}}));
    // The first column must be the phone. The placeholder becomes "{$var}" in msg, and params
    // carries number,value pairs joined by ';'.
    CtlRun r = run({"send-var", "--json", "--sheet", sheet, "--template", "{姓名}您好"});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Json()["accepted"].toInt(), 2);
    const QJsonArray log = sends("sendVar");
    ASSERT_EQ(log.size(), 1);
    const QStringList form = SimProcess::FormOf(log[0]);
    EXPECT_TRUE(form.contains("params=13800003001,张三;13800003002,李四"));
    EXPECT_TRUE(form.contains("msg={$var}您好"));

    const QString bad = home.File("bad.xlsx");
    // The phone is in the second column, so the sheet is refused.
    ASSERT_TRUE(WriteXlsx(bad, {{"姓名", "手机"}, {"张三", "13800003001"}}));
    r = run({"send-var", "--sheet", bad, "--template", "hi"});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_TRUE(r.Err.contains("警告：文件的第一列必须为手机号码！")) << r.Err.toStdString();
    r = run({"send-var", "--template", "hi"});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_TRUE(r.Err.contains("请设置接收短信的手机号码！"));
    // Only the first, valid variable send reached the gateway.
    EXPECT_EQ(sends("sendVar").size(), 1);
}

TEST_F(SmsCtl, ImportAndExportCustomers) {
    // Header plus four rows: two valid, one short number and one repeat of the first. Hence total
    // 4, imported 2, invalid 1, duplicates 1.
    const QString source = file("book.txt", QString("手机号码\t姓名\r\n"
                                                    "13800004001\t张三\r\n"
                                                    "1380000\t短号\r\n"
                                                    "13800004002\t李四\r\n"
                                                    "13800004001\t重复张三\r\n")
                                                .toUtf8());
    CtlRun r =
        run({"import-customers", "--json", "--group", "客户", "--layout", "std-text", source});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    QJsonObject o = r.Json();
    EXPECT_EQ(o["imported"].toInt(), 2);
    EXPECT_EQ(o["total"].toInt(), 4);
    EXPECT_EQ(o["invalid"].toInt(), 1);
    EXPECT_EQ(o["duplicates"].toInt(), 1);
    // Refused rows go to a file beside the source, named after it with "_未导入" added.
    const QString refused = o["refused_file"].toString();
    EXPECT_EQ(QFileInfo(refused).fileName(), "book_未导入.txt");
    const QString refusedText = QString::fromUtf8(readFile(refused));
    EXPECT_TRUE(refusedText.contains("短号")) << refusedText.toStdString();
    EXPECT_TRUE(refusedText.contains("重复张三"));

    // A second import keeps the first list of refused rows.
    r = run({"import-customers", "--group", "客户", "--layout", "std-text", source});
    EXPECT_EQ(r.Exit, 0);
    EXPECT_TRUE(r.Out.startsWith("导入成功！0条记录被导入")) << r.Out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(refused));
    EXPECT_EQ(QDir(home.Dir()).entryList({"book_未导入*"}).size(), 2);

    // All three are argument errors and exit 1; the message is matched as a substring.
    const struct {
        const char* name;
        QStringList args;
        QString message;
    } refusals[] = {
        {"unknown group",
         {"--group", "客户/VIP", "--layout", "std-text", source},
         "找不到客户分组“客户/VIP”！"},
        {"no layout", {"--group", "客户", source}, "--layout"},
        {"no file", {"--group", "客户", "--layout", "std-text"}, "参数不对"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        r = run(QStringList{"import-customers"} + c.args);
        EXPECT_EQ(r.Exit, 1);
        EXPECT_TRUE(r.Err.contains(c.message)) << r.Err.toStdString();
    }
    // A workbook that cannot be opened exits 4, unlike the argument refusals.
    r = run(
        {"import-customers", "--group", "客户", "--layout", "std-excel", home.File("none.xlsx")});
    EXPECT_EQ(r.Exit, 4);
    EXPECT_TRUE(r.Err.contains("错误：打开文件失败！")) << r.Err.toStdString();

    const QString out = home.File("out.txt");
    r = run({"export-customers", "--group", "客户", out});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, "导出文件完成！\n");
    const QString exported = QString::fromUtf8(readFile(out));
    EXPECT_TRUE(exported.contains("13800004001\t张三")) << exported.toStdString();
    EXPECT_TRUE(exported.contains("13800004002\t李四"));
    // Without --group the export takes every customer; the JSON names the file written.
    r = run({"export-customers", "--json", home.File("all.xlsx")});
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Json()["file"].toString(), home.File("all.xlsx"));
    EXPECT_TRUE(QFileInfo(home.File("all.xlsx")).size() > 0);
    // The .csv target and the book's own file name are both refused with exit 1.
    r = run({"export-customers", home.File("out.csv")});
    EXPECT_EQ(r.Exit, 1);
    r = run({"export-customers", home.File("corvane.db")});
    EXPECT_EQ(r.Exit, 1);
}

// An empty feed is no good one: a script sees the dialog's refusal and exit 1.
TEST_F(SmsCtl, ImportOfAFileWithoutDataIsRefused) {
    const QString headerOnly = home.File("header.xlsx");
    ASSERT_TRUE(WriteXlsx(headerOnly, {{"手机号码", "姓名"}}));
    const struct {
        const char* name;
        QString file;
        const char* layout;
    } cases[] = {
        {"empty text", file("empty.txt", ""), "std-text"},
        {"one byte", file("one.txt", "\n"), "std-text"},
        {"header only", file("header.txt", "手机号码\t姓名\r\n"), "std-text"},
        {"header-only sheet", headerOnly, "std-excel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CtlRun r =
            run({"import-customers", "--json", "--group", "客户", "--layout", c.layout, c.file});
        EXPECT_EQ(r.Exit, 1) << r.Out.toStdString();
        EXPECT_TRUE(r.Err.contains("选择的文件无数据！")) << r.Err.toStdString();
        const QJsonObject o = r.Json();
        EXPECT_FALSE(o["ok"].toBool());
        EXPECT_FALSE(o.contains("imported"));
    }
    EXPECT_TRUE(QDir(home.Dir()).entryList({"*_未导入*"}).isEmpty());
}

TEST_F(SmsCtl, BalanceAndBackup) {
    CtlRun r = run({"balance", "--json"});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    // The book it used, the server's URI or the file's path.
    const QJsonObject database = r.Json()["database"].toObject();
    EXPECT_EQ(database["engine"].toString(), home.OnServer() ? "server" : "file");
    EXPECT_EQ(database["name"].toString(),
              home.OnServer() ? home.DatabaseUrl() : home.File("corvane.db"));
    const QJsonArray products = r.Json()["products"].toArray();
    ASSERT_EQ(products.size(), 2);
    EXPECT_EQ(products[0].toObject()["id"].toString(), "1001");
    EXPECT_EQ(products[0].toObject()["balance"].toString(), "5000");
    r = run({"balance"});
    // The text form is a tab-separated table, header first, one line per product.
    EXPECT_EQ(r.Out, "产品编号\t产品名称\t余量\n1001\t行业短信\t5000\n1002\t营销短信\t3\n");

    const QString target = home.File("nightly.db");
    r = run({"backup", target});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, "备份完成！ " + target + "\n");
    {
        // Opening the copy with the test key and finding "demo" shows the backup is a complete,
        // readable book.
        db::Database copy;
        ASSERT_TRUE(copy.open(target, TestKey()));
        EXPECT_EQ(column(copy, "select UserName from SysUserInfo"), QStringList{"demo"});
    }
    // Without a target, the backup file is made under the home folder and its path is returned in
    // "file".
    r = run({"backup", "--json"});
    EXPECT_EQ(r.Exit, 0);
    const QString made = r.Json()["file"].toString();
    EXPECT_TRUE(made.startsWith(home.Dir())) << made.toStdString();
    EXPECT_TRUE(QFileInfo(made).size() > 0);
    // A server book's backup is a file like any other; the live file is
    // never written over.
    r = run({"backup", home.File("corvane.db")});
    // On a server book, corvane.db is just a free file name and the backup goes there. On a file
    // book it is the live book, so the backup is refused with exit 4.
    if (home.OnServer()) {
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
        db::Database copy;
        ASSERT_TRUE(copy.open(home.File("corvane.db"), TestKey()));
        EXPECT_EQ(column(copy, "select UserName from SysUserInfo"), QStringList{"demo"});
    } else {
        EXPECT_EQ(r.Exit, 4);
        EXPECT_TRUE(r.Err.contains("错误：备份失败！"));
    }
}

// The book moved to the other engine as it is, without a login; never onto
// a book that holds data, never leaving a file behind when it fails.
TEST_F(SmsCtl, DbCopyMovesTheBookToTheOtherEngine) {
    ServerScratch server;
    // Without a scratch server there is no second engine to copy to.
    if (server.Url().isEmpty())
        GTEST_SKIP() << "no test server named";
    // The source is the fixture's book and the target is the other engine: a file when the book is
    // on the server, the server otherwise.
    const QString book = home.OnServer() ? home.DatabaseUrl() : home.File("corvane.db");
    const QString other = home.OnServer() ? home.File("moved.db") : server.Url();
    const QString accountsSql = "select UserName||':'||SavePass from SysUserInfo order by ID";
    const QStringList accounts = tableRows(accountsSql);
    ASSERT_FALSE(accounts.isEmpty());
    // Opens the target with the engine it belongs to and lists its accounts, or returns {"cannot
    // open"} so the comparison fails visibly.
    auto otherAccounts = [&] {
        db::Database moved;
        const bool open = home.OnServer() ? moved.open(other, TestKey()) : moved.openServer(other);
        return open ? column(moved, accountsSql) : QStringList{"cannot open"};
    };

    const CtlRun r = run({"db-copy", "--json", "--from", book, "--to", other});
    ASSERT_EQ(r.Exit, 0) << r.Err.toStdString();
    const QJsonObject o = r.Json();
    EXPECT_EQ(o["from"].toObject()["engine"].toString(), home.OnServer() ? "server" : "file");
    EXPECT_EQ(o["from"].toObject()["name"].toString(), book);
    EXPECT_EQ(o["to"].toObject()["engine"].toString(), home.OnServer() ? "file" : "server");
    EXPECT_EQ(o["to"].toObject()["name"].toString(), other);
    EXPECT_GT(o["rows"].toInt(), 0);
    EXPECT_EQ(otherAccounts(), accounts);
    // An empty simulator log shows that db-copy never logged in.
    EXPECT_TRUE(sim->Log().isEmpty());

    struct Case {
        const char* Name;
        QStringList Args;
        int Exit;
        const char* Message;
    };
    // The first case repeats the copy onto the target just filled, so it meets data already there.
    // Only the wrong scheme and the missing source exit 4.
    const Case cases[] = {
        {"a target holding data", {"--from", book, "--to", other}, 1, "中已有数据"},
        {"no target", {"--from", book}, 1, "请用 --from 和 --to"},
        {"the same book", {"--from", book, "--to", book}, 1, "同一个数据库"},
        {"an address of another kind",
         {"--from", "mysql://shop@db/book", "--to", home.File("never.db")},
         4,
         "postgresql://"},
        {"a missing source",
         {"--from", home.File("none.db"), "--to", home.File("never.db")},
         4,
         "无法打开来源数据库"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const CtlRun refused = run(QStringList{"db-copy"} + c.Args);
        EXPECT_EQ(refused.Exit, c.Exit) << refused.Err.toStdString();
        EXPECT_TRUE(refused.Err.contains(QString::fromUtf8(c.Message)))
            << refused.Err.toStdString();
    }
    // Neither failing copy left a file at the target name or created the missing source.
    EXPECT_FALSE(QFileInfo::exists(home.File("never.db")));
    EXPECT_FALSE(QFileInfo::exists(home.File("none.db")));
    // Both books still hold the same accounts after all the refusals.
    EXPECT_EQ(otherAccounts(), accounts);
    EXPECT_EQ(tableRows(accountsSql), accounts);
}

// The remembered password, one from standard input or a file, never one in the arguments.
TEST_F(SmsCtl, Login) {
    // The password file ends in CRLF, which the login must not take as part of the password.
    const QString pw = file("shop.pw", "shop-pw\r\n");
    struct Case {
        const char* name;
        QStringList args;
        QByteArray input;
        int exit;
        QString message;
    } cases[] = {
        {"remembered", {"balance", "--account", "demo"}, {}, 0, {}},
        {"standard input", {"balance", "--account", "shop"}, "shop-pw\n", 0, {}},
        {"forced standard input",
         {"balance", "--account", "shop", "--password-stdin"},
         "shop-pw",
         0,
         {}},
        {"password file", {"balance", "--account", "shop", "--password-file", pw}, {}, 0, {}},
        {"no password", {"balance", "--account", "shop"}, {}, 1, "警告：请输入密码！"},
        {"missing password file",
         {"balance", "--password-file", home.File("none")},
         {},
         4,
         "无法读取密码文件"},
        {"password argument", {"balance", "--password=x"}, {}, 1, "密码不能作为参数给出"},
        {"password argument apart", {"balance", "--password", "x"}, {}, 1, "密码不能作为参数给出"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CtlRun r = run(c.args, c.input);
        EXPECT_EQ(r.Exit, c.exit) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains(c.message)) << r.Err.toStdString();
    }
    // A password given on a run is not remembered unless it was before.
    EXPECT_EQ(tableRows("select UserName||':'||SavePass from SysUserInfo order by ID"),
              QStringList({"demo:1", "shop:0"}));
    // Only the runs with a password asked the gateway.
    EXPECT_EQ(sends("balance").size(), 4);
}

// While another copy holds the lock, smsctl says so and changes nothing.
TEST_F(SmsCtl, RefusedWhileTheProgramRuns) {
    // The lock is taken in the same folder that smsctl reads from the inherited
    // SMSCLIENT_LOCK_DIR, so each run finds it held.
    TSingleInstance other(qEnvironmentVariable("SMSCLIENT_LOCK_DIR"), kProgramInstanceName);
    ASSERT_EQ(other.Acquire(), TSingleInstance::Result::Acquired);
    // A byte-for-byte snapshot shows below that neither refused run touched the book file.
    const QByteArray before = readFile(home.File("corvane.db"));
    const QString numbers = numbersFile(2);
    for (const QStringList& args : {QStringList{"send", "--numbers", numbers, "--message", "hi"},
                                    QStringList{"backup", "--json"}}) {
        SCOPED_TRACE(args.front().toStdString());
        const CtlRun r = run(args);
        EXPECT_EQ(r.Exit, 4);
        EXPECT_TRUE(r.Err.contains("警告：系统已运行！")) << r.Err.toStdString();
    }
    EXPECT_TRUE(sim->Log().isEmpty());
    EXPECT_EQ(readFile(home.File("corvane.db")), before);
    // The refused backup must not have put a file in dbbacks.
    EXPECT_FALSE(QDir(home.File("dbbacks")).exists() && !QDir(home.File("dbbacks")).isEmpty());
    // Once the lock is released, the same kind of run goes through.
    other.Release();
    EXPECT_EQ(run({"balance"}).Exit, 0);
}

// A password typed into the arguments is refused and never repeated: not on
// standard error, not in the JSON messages, not letter by letter.
TEST_F(SmsCtl, PasswordLikeArgumentsAreRefusedWithoutBeingRepeated) {
    const QString secret = "Zq7Secret";
    const QList<QStringList> cases = {
        {"balance", "-p" + secret},
        {"balance", "-P" + secret},
        {"balance", "-p", secret},
        {"-p" + secret, "balance"},
        {"balance", "--password=" + secret},
        {"balance", "--pass", secret},
        {"balance", "--passwd=" + secret},
        {"balance", "--pwd=" + secret},
        {"balance", "--PSWD:" + secret},
        {"balance", "-password=" + secret},
        {"balance", "/p:" + secret},
        {"balance", "/password:" + secret},
        {"history", "--details", "1", "-p" + secret},
        {"backup", "--account", "demo", "-p" + secret},
    };
    // Each case runs twice, plain and with --json, and the secret may appear in neither output.
    for (const QStringList& args : cases) {
        for (bool json : {false, true}) {
            SCOPED_TRACE(args.join(' ').toStdString() + (json ? " --json" : ""));
            const CtlRun r = run(json ? args + QStringList("--json") : args);
            EXPECT_EQ(r.Exit, 1);
            EXPECT_TRUE(r.Err.contains("密码不能作为参数给出")) << r.Err.toStdString();
            for (const QString& text : {r.Err, r.Out}) {
                EXPECT_FALSE(text.contains(secret)) << text.toStdString();
                // Guards against the secret reaching the output split into a comma-separated list
                // of its letters.
                EXPECT_FALSE(text.contains("q, 7")) << text.toStdString();
            }
            if (json) {
                // Even when refused, the JSON form carries exit 1.
                EXPECT_EQ(r.Json()["exit"].toInt(), 1) << r.Out.toStdString();
            }
        }
    }
    // No refused run contacted the gateway.
    EXPECT_TRUE(sim->Log().isEmpty());
}

// Unknown single-dash words are not spelled out either; an option's value
// that begins with "-p" is a value, and the long option names stay usable.
TEST_F(SmsCtl, UnknownShortOptionsAreNotSpelledOut) {
    for (const QString& word : {QString("-xZq7Secret"), QString("-json")}) {
        SCOPED_TRACE(word.toStdString());
        // "-json" is refused too, although "--json" is accepted in the same run.
        const CtlRun r = run({"balance", "--json", word});
        EXPECT_EQ(r.Exit, 1);
        for (const QString& text : {r.Err, r.Out}) {
            EXPECT_FALSE(text.contains(word.mid(1))) << text.toStdString();
            // ", " must appear nowhere in either output.
            EXPECT_FALSE(text.contains(", ")) << text.toStdString(); // no letter list
        }
        EXPECT_TRUE(r.Err.contains("不接受以单个“-”开头的选项")) << r.Err.toStdString();
    }
    // "-p1" is the value of --details, so it is taken as a record id that does not exist, not as a
    // password.
    const CtlRun value = run({"history", "--details", "-p1"});
    EXPECT_EQ(value.Exit, 1);
    EXPECT_TRUE(value.Err.contains("找不到短信记录“-p1”")) << value.Err.toStdString();
    // --password-file begins like a password option but is a real one. A missing file exits 4 with
    // no argument refusal.
    const CtlRun file = run({"balance", "--password-file", home.File("none")});
    EXPECT_EQ(file.Exit, 4);
    EXPECT_FALSE(file.Err.contains("密码不能作为参数给出"));
}

// The window program's desktop session and a cron job differ in their
// runtime folder, or have none: both find the lock in the application folder.
TEST_F(SmsCtl, LockIsFoundWhateverTheRuntimeFolder) {
    // With SMSCLIENT_LOCK_DIR unset, smsctl and this process both derive the lock folder through
    // appenv::LockDir.
    EnvGuard env{"SMSCLIENT_LOCK_DIR", "XDG_RUNTIME_DIR"};
    qunsetenv("SMSCLIENT_LOCK_DIR");
    QTemporaryDir window, cron;
    // The lock is taken under one runtime folder, as a desktop session would have.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(window.path()));
    TSingleInstance running(appenv::LockDir(), kProgramInstanceName);
    ASSERT_EQ(running.Acquire(), TSingleInstance::Result::Acquired);
    // Each run sees another runtime folder, or none, and must still find the lock taken.
    for (const QString& runtime : {cron.path(), QString()}) {
        SCOPED_TRACE(runtime.toStdString());
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const CtlRun r = run({"balance"});
        EXPECT_EQ(r.Exit, 4);
        EXPECT_TRUE(r.Err.contains("警告：系统已运行！")) << r.Err.toStdString();
    }
    EXPECT_TRUE(sim->Log().isEmpty());
    running.Release();
    EXPECT_EQ(run({"balance"}).Exit, 0);
}

// Neither through a link nor through a second name of the file.
TEST_F(SmsCtl, ExportNeverReplacesTheDatabase) {
    // Links to the database file exist only when the book is a file.
    if (TestOnServer())
        GTEST_SKIP() << "names of the database file: the book is on the server";
    const QString database = home.File("corvane.db");
    const QString hard = home.File("customers.txt");
    // Two more names for the book: a hard link with a text extension and a symbolic link with a
    // workbook extension, both valid export targets by name.
    ASSERT_EQ(::link(QFile::encodeName(database).constData(), QFile::encodeName(hard).constData()),
              0);
    ASSERT_TRUE(QFile::link(database, home.File("customers.xlsx")));
    const QStringList accounts = tableRows("select UserName from SysUserInfo order by ID");
    ASSERT_FALSE(accounts.isEmpty());
    for (const QString& target : {hard, home.File("customers.xlsx")}) {
        SCOPED_TRACE(target.toStdString());
        const CtlRun r = run({"export-customers", target});
        // Both exports are refused with exit 4 before writing.
        EXPECT_EQ(r.Exit, 4);
        EXPECT_TRUE(r.Err.contains("不能覆盖数据库文件")) << r.Err.toStdString();
    }
    // Still the one database (the run's login writes to it), both names on it.
    EXPECT_EQ(tableRows("select UserName from SysUserInfo order by ID"), accounts);
    EXPECT_TRUE(QFileInfo(home.File("customers.xlsx")).isSymLink());
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(::stat(QFile::encodeName(database).constData(), &a), 0);
    ASSERT_EQ(::stat(QFile::encodeName(hard).constData(), &b), 0);
    // The hard link still shares the database's inode, so the book was not replaced through that
    // name.
    EXPECT_EQ(a.st_ino, b.st_ino);
}

// The history beside the gateway's daily report: exit 0 when every day
// agrees, 1 when one differs, 2 when the report cannot be had; the JSON
// gives each day's figures.
TEST_F(SmsCtl, ReconcileComparesTheHistoryWithTheReport) {
    {
        auto dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        const QString user =
            column(dm->UniConnection1, "select ID from SysUserInfo where UserName='demo'").value(0);
        ASSERT_FALSE(user.isEmpty());
        const auto exec = [&](const QString& sql) {
            ASSERT_TRUE(dm->UniConnection1.exec(sql)) << sql.toStdString();
        };
        // Three records on three days: the first has 3 numbers with 2 sent, the second 1 with 1,
        // the third 2 with 2.
        exec("insert into SmsRecords (ID,UserId,SendType,TimerTime,SendTime,TotalCount,SendCount,"
             "SmsNote) values (1," +
             user + ",'1','','2024-05-10 10:00:00',3,2,'a'),(2," + user +
             ",'1','','2024-05-11 09:00:00',1,1,'b'),(3," + user +
             ",'1','','2024-05-12 09:00:00',2,2,'c')");
        // Batch 2 of the first record (one message) is marked unknown, so the history's 2 and the
        // gateway's 3 differ by that one.
        exec("insert into SmsSendBatches (RecordId,BatchNo,FirstDetailId,LastDetailId,SmsCount,"
             "State,Closed) values (1,2,3,3,1,'unknown','1')");
        TSmsInterface::Attach(dm.get());
        TSmsInterface::Reset();
        ASSERT_EQ(TSmsInterface::Login("demo", "demo-pw", sim->BaseUrl()), "");
        // The gateway is given sends of 3, 1 and 2 numbers on those days, plus 2 on a fourth day
        // with no record.
        for (const auto& [numbers, at] : std::vector<std::pair<QString, QString>>{
                 {"13800000001,13800000002,13800000003", "20240510100000"},
                 {"13800000001", "20240511090000"},
                 {"13800000001,13800000002", "20240512090000"},
                 {"13800000005,13800000006", "20240514080000"}})
            ASSERT_EQ(TSmsInterface::SendSmsNormal(0, numbers, "hi", at, false), "");
        TSmsInterface::Reset();
        TSmsInterface::Attach(nullptr);
    }
    CtlRun r = run({"reconcile", "--json", "--from", "2024-05-10", "--to", "2024-05-14"});
    EXPECT_EQ(r.Exit, 1) << r.Err.toStdString();
    QStringList days;
    for (const QJsonValue& v : r.Json()["days"].toArray()) {
        const QJsonObject d = v.toObject();
        // Each day is reduced to date|history|gateway|unknown|differs; differs must be a real JSON
        // bool.
        days << QString("%1|%2|%3|%4|%5")
                    .arg(d["date"].toString())
                    .arg(d["history"].toInteger())
                    .arg(d["gateway"].toInteger())
                    .arg(d["unknown"].toInteger())
                    .arg(d["differs"].isBool() ? d["differs"].toBool() ? "true" : "false"
                                               : "not a bool");
    }
    // The first day (2 against 3, one unknown) and the fourth (0 against 2) differ, so the whole
    // run exits 1.
    EXPECT_EQ(days, QStringList({"2024-05-10|2|3|1|true", "2024-05-11|1|1|0|false",
                                 "2024-05-12|2|2|0|false", "2024-05-14|0|2|0|true"}));

    // Only the agreeing days are in range, so the run exits 0.
    r = run({"reconcile", "--from", "2024-05-11", "--to", "2024-05-12"});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, "日期\t记录条数\t网关条数\t结果未知\t说明\n2024-05-11\t1\t1\t0\t一致\n"
                     "2024-05-12\t2\t2\t0\t一致\n");
    r = run({"reconcile", "--from", "2024-05-10", "--to", "2024-05-10"});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_TRUE(r.Out.contains("不一致：记录2条，网关3条，其中结果未知1条")) << r.Out.toStdString();

    r = run({"reconcile", "--from", "2024-05-12", "--to", "2024-05-11"});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_TRUE(r.Err.contains("结束日期应大于等于起始日期！"));
    // Month 13 is refused as invalid before the gateway is asked.
    r = run({"reconcile", "--to", "2024-13-01"});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_TRUE(r.Err.contains("无效")) << r.Err.toStdString();
    // Once the report query fails, exit 2 marks a report that cannot be had.
    ASSERT_FALSE(
        sim->AdminPost("/admin/fault", R"({"op":"report","action":"status","status":"110"})")
            .isNull());
    r = run({"reconcile", "--from", "2024-05-11", "--to", "2024-05-12"});
    EXPECT_EQ(r.Exit, 2);
    EXPECT_TRUE(r.Err.contains("查询失败>>")) << r.Err.toStdString();
}

} // namespace

namespace {

// A parameter of the test's database, set before smsctl opens it.
void setParam(TempHome& home, const QString& name, const QString& value) {
    // The data module is closed when this function returns, so smsctl opens a book with the
    // parameter already stored.
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    dm->SetSystemParam(name, value);
}

} // namespace

// With no one to ask, a check that would ask refuses unless a flag takes the fix.
TEST_F(SmsCtl, SignatureCheckRefusesUnlessTheFlagAddsIt) {
    // With a signature set, an unsigned message is a question that smsctl cannot ask. Without the
    // flag it refuses with exit 1 and names the flag.
    setParam(home, "SmsSignature", "沐禾");
    const QString numbers = numbersFile(1);
    CtlRun r = run({"send", "--numbers", numbers, "--message", "您好"});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_TRUE(r.Err.contains("短信内容缺少签名，是否在开头加上【沐禾】？"))
        << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("--add-signature"));
    EXPECT_EQ(sends().size(), 0);

    // 67 characters plus the four-character 【沐禾】 make 71, which counts as 2 messages for the
    // single number.
    r = run({"send", "--json", "--numbers", numbers, "--message", QString(67, QChar(0x4E00)),
             "--add-signature"});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Json()["total"].toInt(), 2); // 71 characters once signed
    ASSERT_EQ(sends().size(), 1);
    EXPECT_TRUE(
        SimProcess::FormOf(sends()[0]).contains("msg=【沐禾】" + QString(67, QChar(0x4E00))));

    // A stray bracket has no fix: refused with or without the flag.
    r = run({"send", "--numbers", numbers, "--message", "您好【沐禾】", "--add-signature"});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_TRUE(r.Err.contains("短信签名格式不正确")) << r.Err.toStdString();
    EXPECT_EQ(sends().size(), 1);
}

TEST_F(SmsCtl, NoSignatureSetOnlyWarns) {
    // No SmsSignature parameter is set, so a missing signature only warns and the send goes.
    const CtlRun r = run({"send", "--numbers", numbersFile(1), "--message", "您好"});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("短信内容缺少签名")) << r.Err.toStdString();
    EXPECT_EQ(sends().size(), 1);
}

TEST_F(SmsCtl, MarketingTextNeedsAnOptOutWay) {
    const QString numbers = numbersFile(1);
    const QString at = QDateTime::currentDateTime().addDays(1).toString("yyyy-MM-dd 10:00:00");
    // Product 1002 is the marketing one. Its text needs the opt-out phrase, and --at tomorrow at
    // 10:00 keeps marketing hours from refusing first.
    CtlRun r = run({"send", "--numbers", numbers, "--message", "【沐禾】特惠", "--product", "1002",
                    "--at", at});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_TRUE(r.Err.contains("回T退订")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("--add-optout"));
    EXPECT_EQ(sends().size(), 0);

    // Not a marketing product: no phrase needed.
    r = run({"send", "--numbers", numbers, "--message", "【沐禾】特惠", "--product", "1001"});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();

    r = run({"send", "--numbers", numbers, "--message", "【沐禾】特惠", "--product", "1002", "--at",
             at, "--add-optout"});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    ASSERT_EQ(sends().size(), 2);
    // --add-optout appends the phrase at the end of the text.
    EXPECT_TRUE(SimProcess::FormOf(sends()[1]).contains("msg=【沐禾】特惠回T退订"));

    // The variable send checks the template.
    const QString sheet = home.File("vars.xlsx");
    ASSERT_TRUE(WriteXlsx(sheet, {{"手机", "姓名"}, {"13800003001", "张三"}}));
    // The variable send checks its template in the same way.
    r = run({"send-var", "--sheet", sheet, "--template", "【沐禾】{姓名}特惠", "--product", "1002",
             "--at", at});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_TRUE(r.Err.contains("--add-optout")) << r.Err.toStdString();
    r = run({"send-var", "--sheet", sheet, "--template", "【沐禾】{姓名}特惠", "--product", "1002",
             "--at", at, "--add-optout"});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    ASSERT_EQ(sends("sendVar").size(), 1);
    EXPECT_TRUE(SimProcess::FormOf(sends("sendVar")[0]).contains("msg=【沐禾】{$var}特惠回T退订"));
}

// smsctl never moves a send by itself: outside the hours only --at inside them sends.
TEST_F(SmsCtl, MarketingHoursRefuseUnlessTimedInside) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime opens = now.addSecs(2 * 3600);
    // The allowed window is set to open in two hours and close in three, so now is outside it.
    setParam(home, "MarketingSendHours",
             opens.toString("HH:mm") + "-" + now.addSecs(3 * 3600).toString("HH:mm"));
    const QString numbers = numbersFile(1);
    const QStringList base = {
        "send", "--numbers", numbers, "--message", "【沐禾】特惠，回T退订", "--product", "1002"};
    CtlRun r = run(base);
    EXPECT_EQ(r.Exit, 1);
    EXPECT_TRUE(r.Err.contains("营销短信允许发送的时段")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("--at"));
    // A time one hour from now is still before the window, so it is refused.
    r = run(base + QStringList{"--at", now.addSecs(3600).toString("yyyy-MM-dd HH:mm:ss")});
    EXPECT_EQ(r.Exit, 1) << r.Err.toStdString();
    EXPECT_EQ(sends().size(), 0);

    // Thirty minutes after the window opens is inside it; the send is accepted and stored with
    // exactly that time.
    const QString inside = opens.addSecs(1800).toString("yyyy-MM-dd HH:mm:ss");
    r = run(base + QStringList{"--at", inside});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(tableRows("select TimerTime from SmsRecords"), QStringList{inside});
}
