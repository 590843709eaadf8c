/*
 * Runs RunNormalSend end to end against a simulated gateway process and a data module kept in a
 * temporary home. Each test then checks three things: the messages and progress the recording view
 * received, the requests the simulator logged, and the rows written to SmsRecords and
 * SmsRecordDetails. Before each test the fixture starts the simulator with one demo account
 * holding two products, opens the data module, attaches it to the static TSmsInterface and logs
 * in. The clock and TSmsInterface are process-wide, so TearDown clears the fixed time, resets the
 * interface and detaches the module before the next test runs.
 */
#include "RecordingSendView.h"
#include "RefuseDetailRow.h"
#include "core/uClock.h"
#include "core/uDataModule.h"
#include "gateway/uSmsInterface.h"
#include "sending/uNormalSend.h"
#include "support/SimProcess.h"
#include "support/TestSupport.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Builds count consecutive numbers starting at first; for example numbers(3) gives 13800000000,
// 13800000001 and 13800000002. qint64 is needed because these 11-digit values do not fit in a
// 32-bit int.
QStringList numbers(int count, qint64 first = 13800000000) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString::number(first + i);
    return out;
}

class NormalSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Started());
        open();
        ASSERT_EQ(TSmsInterface::Login("demo", "demo123", sim.BaseUrl()), "");
    }
    void TearDown() override {
        Clock::SetFixed(std::nullopt);
        TSmsInterface::Reset();
        TSmsInterface::Attach(nullptr);
    }
    // The old module is dropped before the same home is opened again, so only one module is live
    // at a time. Tests call this again after changing a system parameter that is read only when
    // the module opens.
    void open() {
        dm.reset();
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        dm->UserId = 1;
        TSmsInterface::Attach(dm.get());
    }
    // Sets the balance of product 1001 for the demo account through the simulator's admin
    // endpoint; a null reply fails the test.
    void setBalance(int balance) {
        ASSERT_FALSE(
            sim.AdminPost("/admin/balance",
                          QStringLiteral(R"({"account":"demo","product":"1001","balance":%1})")
                              .arg(balance)
                              .toUtf8())
                .isNull());
    }
    QList<QJsonObject> sends() const { return RequestsTo(sim, "/msg/HttpBatchSendSM"); }
    static QString field(const QJsonObject& req, const QString& key) { return FormField(req, key); }
    // Gives a valid input for the cases to vary: product index 0 (1001, the well-funded product),
    // a short message, no timer and no survey.
    TNormalSendInput input(const QStringList& nums, const QString& msg = "您好") {
        TNormalSendInput in;
        in.Numbers = nums;
        in.Message = msg;
        in.ProductIndex = 0;
        return in;
    }

    TempHome home;
    // Product 1001 holds enough balance that even the 120000-number batch test never runs short.
    SimProcess sim{R"({"accounts":[{"account":"demo","password":"demo123","products":[
        {"id":"1001","name":"行业短信","balance":1000000},{"id":"1002","name":"营销短信","balance":5}]}]})"};
    std::unique_ptr<TDataModule1> dm;
    RecordingView view;
};

// Each case changes one field of an otherwise valid input. The single message it produces, with
// its kind, text and focus, therefore shows exactly which check refused it.
TEST_F(NormalSendTest, ChecksInOrderChangeNothing) {
    const QDateTime now(QDate(2026, 12, 13), QTime(10, 0, 0));
    Clock::SetFixed(now);
    struct Case {
        const char* name;
        std::function<void(TNormalSendInput&)> change;
        QString kind;
        QString text;
        TNormalSendFocus focus;
    } cases[] = {
        {"no numbers", [](TNormalSendInput& i) { i.Numbers.clear(); }, "warn",
         "请设置接收短信的手机号码！", TNormalSendFocus::Numbers},
        {"blank lines only",
         [](TNormalSendInput& i) {
             i.Numbers = {"", " \t"};
         },
         "warn", "请设置接收短信的手机号码！", TNormalSendFocus::Numbers},
        {"blank message", [](TNormalSendInput& i) { i.Message = " \r\n\t "; }, "warn",
         "请输入短信内容！", TNormalSendFocus::Message},
        {"no product", [](TNormalSendInput& i) { i.ProductIndex = -1; }, "warn", "请选择产品！",
         TNormalSendFocus::Product},
        {"timer a minute ago",
         [&](TNormalSendInput& i) {
             i.Timer = true;
             i.TimerAt = now.addSecs(-60);
         },
         "warn", "设置的定时发送时间无效！", TNormalSendFocus::TimerDate},
        {"timer this second",
         [&](TNormalSendInput& i) {
             i.Timer = true;
             i.TimerAt = now.addMSecs(-1);
         },
         "warn", "设置的定时发送时间无效！", TNormalSendFocus::TimerDate},
        {"survey without keywords", [](TNormalSendInput& i) { i.Invest = true; }, "info",
         "请设置调查短信回复关键字！", TNormalSendFocus::InvestReplys},
    };
    // Counted before the loop, so the comparison after it shows that no case reached the simulator
    // at all.
    const int requestsBefore = sim.Log().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that the size check counts only this case's messages.
        view.Log.clear();
        TNormalSendInput in = input(numbers(2));
        c.change(in);
        const TNormalSendResult r = RunNormalSend(*dm, in, view);
        EXPECT_FALSE(r.Sent);
        ASSERT_EQ(view.Log.size(), 1u);
        EXPECT_EQ(view.Log[0].Kind, c.kind);
        EXPECT_EQ(view.Log[0].Text, c.text);
        EXPECT_EQ(view.Log[0].Focus, c.focus);
    }
    EXPECT_EQ(sim.Log().size(), requestsBefore); // not even the balance was asked
    EXPECT_TRUE(view.Progress.isEmpty());
    EXPECT_EQ(column(dm->UniConnection1, "select count(*) from SmsRecords"), QStringList("0"));
}

// A 500 from the balance query ends the send with the gateway's errno in the warning, before any
// batch request is made.
TEST_F(NormalSendTest, RefusedBalanceQueryStopsTheSend) {
    ASSERT_FALSE(sim.AdminPost("/admin/fault", R"({"op":"balance","action":"http500"})").isNull());
    const TNormalSendResult r = RunNormalSend(*dm, input(numbers(2)), view);
    EXPECT_FALSE(r.Sent);
    EXPECT_EQ(view.Texts(), QStringList("warn:无法获取短信余量>>请求服务器失败(errno: 500)"));
    EXPECT_TRUE(sends().isEmpty());
}

// With the default batch size the 120000 numbers go out as 50000, 50000 and 20000, labelled 1/3 to
// 3/3.
TEST_F(NormalSendTest, LargeListGoesInBatchesStampedBeforeEach) {
    view.Clock = true;
    view.ClockStart = QDateTime(QDate(2026, 12, 13), QTime(9, 0, 0));
    Clock::SetFixed(view.ClockStart);
    const QStringList list = numbers(120000);
    const TNormalSendResult r = RunNormalSend(*dm, input(list), view);
    ASSERT_TRUE(r.Sent);
    EXPECT_EQ(view.Batches, QStringList({"1/3", "2/3", "3/3"}));
    // The progress display is shown once and hidden once for the whole send, not once per batch.
    EXPECT_EQ(view.Progress, QList<bool>({true, false}));
    const auto requests = sends();
    ASSERT_EQ(requests.size(), 3);
    QList<int> sizes;
    for (const QJsonObject& req : requests)
        sizes << field(req, "mobile").split(',').size();
    EXPECT_EQ(sizes, QList<int>({50000, 50000, 20000}));
    // The last number of the final batch is the last number of the list, so order is kept and
    // nothing is dropped at the tail.
    EXPECT_EQ(field(requests[2], "mobile").split(',').last(), list.last());

    db::Database& d = dm->UniConnection1;
    // One record covers the whole send. The short message costs one part per number, so 120000
    // parts were submitted and all of them sent.
    EXPECT_EQ(column(d, "select TotalCount||'|'||SendCount||'|'||SendType from SmsRecords"),
              QStringList("120000|120000|1"));
    // Grouping detail rows by SendTime shows that each batch got its own stamp: IDs 1-50000 at
    // 09:01, 50001-100000 at 09:02 and 100001-120000 at 09:03, with every row marked successful.
    EXPECT_EQ(
        column(d, "select min(ID)||'-'||max(ID)||' '||SendTime||' '||sum(Success) from "
                  "(select ID, SendTime, Success from SmsRecordDetails) d group by SendTime "
                  "order by SendTime"),
        QStringList({"1-50000 2026-12-13 09:01:00 50000", "50001-100000 2026-12-13 09:02:00 50000",
                     "100001-120000 2026-12-13 09:03:00 20000"}));
    EXPECT_EQ(view.Texts().last(), "info:发送完成！\r\n共提交120000条，成功120000条，失败0条。");
    // The view is refreshed once, after all batches.
    EXPECT_EQ(view.Refreshes, 1);
}

// Ten numbers with a 71-character message cost two parts each, 20 in all, which is one more than
// the balance of 19. The send therefore stops after the balance query, which is why progress is
// shown and hidden, and it writes no record and makes no batch request.
TEST_F(NormalSendTest, TooSmallBalanceWritesNoRecord) {
    setBalance(19);
    const TNormalSendResult r = RunNormalSend(*dm, input(numbers(10), QString(71, 'x')), view);
    EXPECT_FALSE(r.Sent);
    EXPECT_EQ(r.Total, 20);
    ASSERT_EQ(view.Log.size(), 1u);
    EXPECT_EQ(view.Log[0].Text, "短信余量不足！");
    EXPECT_EQ(view.Log[0].Focus, TNormalSendFocus::Message);
    EXPECT_EQ(view.Progress, QList<bool>({true, false}));
    EXPECT_EQ(column(dm->UniConnection1, "select count(*) from SmsRecords"), QStringList("0"));
    EXPECT_TRUE(sends().isEmpty());
}

// The timer carries 900 milliseconds, and both the gateway's sendTime and the stored TimerTime
// drop them rather than rounding up. The \n in the message goes out, and is stored, as \r\n.
TEST_F(NormalSendTest, TimedSendAndSurvey) {
    const QDateTime now(QDate(2026, 12, 13), QTime(10, 0, 0));
    Clock::SetFixed(now);
    TNormalSendInput in = input(numbers(1), "调查：满意回1\n不满意回2");
    in.Timer = true;
    in.TimerAt = QDateTime(QDate(2026, 12, 14), QTime(8, 30, 5, 900));
    in.Invest = true;
    in.InvestReplys = "1,2";
    ASSERT_TRUE(RunNormalSend(*dm, in, view).Sent);
    const auto requests = sends();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(field(requests[0], "sendTime"), "20261214083005");
    EXPECT_EQ(field(requests[0], "msg"), "调查：满意回1\r\n不满意回2");
    EXPECT_EQ(
        column(dm->UniConnection1,
               "select SendType||'|'||TimerTime||'|'||InvestReplys||'|'||SmsNote from SmsRecords"),
        QStringList("3|2026-12-14 08:30:05|1,2|调查：满意回1\r\n不满意回2"));
}

// With a batch size of 2 the five numbers form batches of 2, 2 and 1. The simulator refuses the
// second batch with status 104, so only the first batch's 2 numbers × 2 parts = 4 of the 10 parts
// are accepted, and the third batch never goes out.
TEST_F(NormalSendTest, RefusedBatchRecordsWhatWasAccepted) {
    dm->SetSystemParam("SmsSendNumberCountNormal", "2");
    open(); // the batch size is read at start
    ASSERT_FALSE(
        sim.AdminPost("/admin/fault", R"({"op":"send","nth":2,"action":"status","status":"104"})")
            .isNull());
    const TNormalSendResult r = RunNormalSend(*dm, input(numbers(5), QString(71, 'y')), view);
    // The send still counts as sent because part of it was accepted; the error for the refused
    // batch comes before the summary.
    ASSERT_TRUE(r.Sent);
    EXPECT_EQ(r.Total, 10);
    EXPECT_EQ(r.Accepted, 4);
    EXPECT_EQ(view.Texts(), QStringList({"err:发送短信失败>>未知错误(errno: 104)",
                                         "info:发送完成！\r\n共提交10条，成功4条，失败6条。"}));
    EXPECT_EQ(sends().size(), 2); // the third batch never went out
    db::Database& d = dm->UniConnection1;
    EXPECT_EQ(column(d, "select TotalCount||'|'||SendCount from SmsRecords"), QStringList("10|4"));
    // Only the first batch's two numbers are marked successful, and every detail row still records
    // its two parts.
    EXPECT_EQ(
        column(
            d,
            "select MobileNumber||':'||Success||':'||SmsCount from SmsRecordDetails order by ID"),
        QStringList({"13800000000:1:2", "13800000001:1:2", "13800000002:0:2", "13800000003:0:2",
                     "13800000004:0:2"}));
    // The simulator charged exactly the accepted parts.
    TSmsInterface::QueryBalance();
    EXPECT_EQ(TSmsInterface::GetSmsRemainCount(0), 1000000 - 4);
}

// The detail table is prepared and made to refuse one row, so saving the five detail rows fails.
// The send then stops with a save error before any batch request and leaves no SmsRecords row.
TEST_F(NormalSendTest, IncompleteDetailRowsStopBeforeAnythingIsSent) {
    dm->CreateTmpSmsRecordDetails();
    ASSERT_TRUE(RefuseDetailRow(dm->UniConnection1, 3));
    const TNormalSendResult r = RunNormalSend(*dm, input(numbers(5)), view);
    EXPECT_FALSE(r.Sent);
    EXPECT_EQ(view.Texts(), QStringList("err:保存短信记录失败！"));
    EXPECT_TRUE(sends().isEmpty());
    EXPECT_EQ(column(dm->UniConnection1, "select count(*) from SmsRecords"), QStringList("0"));
}

// Single quotes in the message are stored exactly as written. The second send opens record 2,
// whose detail rows point to it, while record 1 keeps its own rows.
TEST_F(NormalSendTest, ApostrophesAndRepeatedSends) {
    ASSERT_TRUE(RunNormalSend(*dm, input(numbers(2), "It's 'quoted'"), view).Sent);
    ASSERT_TRUE(RunNormalSend(*dm, input(numbers(3, 13900000000)), view).Sent);
    EXPECT_EQ(column(dm->UniConnection1, "select SmsNote from SmsRecords order by ID"),
              QStringList({"It's 'quoted'", "您好"}));
    EXPECT_EQ(column(dm->UniConnection1,
                     "select RecordId||':'||MobileNumber from SmsRecordDetails order by ID"),
              QStringList({"1:13800000000", "1:13800000001", "2:13900000000", "2:13900000001",
                           "2:13900000002"}));
}

} // namespace
