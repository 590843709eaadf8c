// Sends that survive a kill, a time-out and a stop: after any of them the
// history, the journal and the simulator's request log agree number by number.

#include "RefuseDetailRow.h"
#include "core/uDataModule.h"
#include "gateway/uHttpTransport.h"
#include "gateway/uSmsInterface.h"
#include "sending/uBatchSend.h"
#include "sending/uNormalSend.h"
#include "sending/uSendJournal.h"
#include "sending/uSmsDetailWriter.h"
#include "support/SimProcess.h"
#include "support/TestSupport.h"

#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

// Collects every text the send shows, prefixed with its kind, and ignores focus and progress.
// StopRequested returns Stop. OnBatch runs as each batch starts, which lets a test stop the send,
// kill it or drop the simulator at a chosen batch.
class QuietView : public INormalSendView {
public:
    void Warn(const QString& t, TNormalSendFocus) override { Texts << "warn:" + t; }
    void Info(const QString& t, TNormalSendFocus) override { Texts << "info:" + t; }
    void Err(const QString& t) override { Texts << "err:" + t; }
    void ShowProgress(bool) override {}
    void BatchStarting(int batch, int) override {
        if (OnBatch)
            OnBatch(batch);
    }
    void Refreshed() override {}
    bool StopRequested() override { return Stop; }
    QStringList Texts;
    bool Stop = false;
    std::function<void(int batch)> OnBatch;
};

// Two billed parts per number, so parts and numbers cannot be mixed up.
const QString kMessage(71, QChar(0x4E2D));

// Consecutive numbers as strings. For example, numbers(3) gives 13800000000, 13800000001 and
// 13800000002.
QStringList numbers(int count, qint64 first = 13800000000) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString::number(first + i);
    return out;
}

// The expected completion notice, counted in billed parts. For example, summary(20, 4) reads
// 共提交20条，成功4条，失败16条.
QString summary(int total, int accepted) {
    return QStringLiteral("info:发送完成！\r\n共提交%1条，成功%2条，失败%3条。")
        .arg(total)
        .arg(accepted)
        .arg(total - accepted);
}

// Kills the process at the nth arrival at step.
std::function<void(const char*)> killAt(const char* step, int nth) {
    // Each returned hook keeps its own counter. SIGKILL ends the process with no cleanup at all,
    // so only what was already written to disk remains. killAt("batch-ended", 2) dies just after
    // the second batch ends.
    return [step, nth, seen = 0](const char* s) mutable {
        if (qstrcmp(s, step) == 0 && ++seen == nth)
            ::raise(SIGKILL);
    };
}

// One account with one product and a large balance, so the balance never limits a send.
const QByteArray kSimConfig = R"({"accounts":[{"account":"demo","password":"demo123",
    "products":[{"id":"1001","name":"行业短信","balance":1000000}]}]})";

// Ten numbers go in five batches of two.
class DurableSendTest : public ::testing::Test {
protected:
    // Writes the batch size of two numbers through a module that is thrown away. open() reads it
    // again, so ten numbers make five batches.
    void SetUp() override {
        ASSERT_TRUE(sim->Started());
        auto dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        dm->SetSystemParam("SmsSendNumberCountNormal", "2");
    }
    // Restores the transport timeouts and detaches the gateway interface, so state shared at class
    // level does not leak into the next test.
    void TearDown() override {
        gateway::SetTimeouts(savedTimeouts);
        TSmsInterface::Reset();
        TSmsInterface::Attach(nullptr);
    }
    // A start of the program: the data module (batch size read now) and a
    // login to the simulator.
    std::unique_ptr<TDataModule1> open(std::function<void(const char*)> onStep = {}) {
        // onStep is the hook the send calls at its named steps. killAt and the in-flight test
        // watch these steps.
        auto dm = OpenDataModule(home, nullptr, nullptr, std::move(onStep));
        if (!dm)
            return nullptr;
        dm->UserId = 1;
        TSmsInterface::Attach(dm.get());
        TSmsInterface::Reset();
        // Login returns error text; any text means the start failed.
        if (!TSmsInterface::Login("demo", "demo123", sim->BaseUrl()).isEmpty())
            return nullptr;
        return dm;
    }
    // ProductIndex 0 is the only product in kSimConfig.
    static TNormalSendInput input(const QStringList& list) {
        TNormalSendInput in;
        in.Numbers = list;
        in.Message = kMessage;
        in.ProductIndex = 0;
        return in;
    }
    // The numbers of the send requests in the simulator's log, in order.
    QStringList simNumbers(bool acceptedOnly) const {
        // Takes the mobile= field of each logged send and splits it on commas, so one batch yields
        // its two numbers. With acceptedOnly, only requests answered with status "0" count.
        QStringList out;
        for (const QJsonValue& v : sim->Log()) {
            const QJsonObject e = v.toObject();
            if (e["op"].toString() != "send" || (acceptedOnly && e["status"].toString() != "0"))
                continue;
            for (const QString& kv : SimProcess::FormOf(e))
                if (kv.startsWith("mobile="))
                    out << kv.mid(7).split(',');
        }
        return out;
    }
    // Until the simulator has logged count send requests (a delayed one is
    // logged when it is answered).
    bool waitForSends(int count) const {
        // Polls up to 500 times, 10 ms apart, about five seconds in all.
        for (int i = 0; i < 500; ++i) {
            int sends = 0;
            for (const QJsonValue& v : sim->Log())
                sends += v.toObject()["op"].toString() == "send";
            if (sends >= count)
                return true;
            QThread::msleep(10);
        }
        return false;
    }
    // The send just made has the highest record ID in this home.
    static int lastRecordId(TDataModule1& dm) {
        return column(dm.UniConnection1, "select max(ID) from SmsRecords").value(0).toInt();
    }
    // One "State:SmsCount:Closed" per batch in batch order. For example, "accepted:4:1" is a
    // closed batch of two numbers at two parts each.
    static QStringList journal(TDataModule1& dm, int recordId) {
        QStringList out;
        db::Statement q(dm.UniConnection1, "select State||':'||SmsCount||':'||Closed from "
                                           "SmsSendBatches where RecordId=? order by BatchNo");
        q.bind(1, recordId);
        while (q.step())
            out << q.text(0);
        return out;
    }
    // "TotalCount|SendCount", both in parts.
    static QString counts(TDataModule1& dm, int recordId) {
        db::Statement q(dm.UniConnection1,
                        "select TotalCount||'|'||SendCount from SmsRecords where ID=?");
        q.bind(1, recordId);
        return q.step() ? q.text(0) : QString();
    }
    // The send of list in a child process that onStep kills.
    void sendInChild(const QStringList& list, std::function<void(const char*)> onStep) {
        // Runs the send in a forked child and expects it to die by SIGKILL. A clean _exit(0) means
        // the hook never fired, and _exit(1) means the start failed; either way the expectation
        // fails.
        EXPECT_EXIT(
            {
                auto dm = open(onStep);
                if (!dm)
                    ::_exit(1);
                QuietView view;
                RunNormalSend(*dm, input(list), view);
                ::_exit(0); // it was never killed
            },
            ::testing::KilledBySignal(SIGKILL), "");
    }
    // After a restart: the history against the simulator's log, the notice of
    // the cut-off send once, and a resend of the numbers never sent that sends
    // none of the others.
    void checkAfterRestart(const QStringList& list, int accepted, int unknown, bool interrupted) {
        // Opening the module again in this process plays the part of the next program start after
        // the child died.
        auto dm = open();
        ASSERT_TRUE(dm);
        const int id = lastRecordId(*dm);
        // For example, ten numbers with accepted 4 and unknown 2 give took = numbers 1–4, pending
        // = 5–6 and never = 7–10.
        const QStringList took = list.mid(0, accepted);
        const QStringList pending = list.mid(accepted, unknown);
        const QStringList never = list.mid(accepted + unknown);
        // The simulator saw and took exactly these; the rest never reached it.
        EXPECT_EQ(simNumbers(false), took + pending);
        // A request whose reply was lost is still taken and billed by the simulator, so pending
        // shows up among the accepted ones.
        EXPECT_EQ(simNumbers(true), took + pending);

        const TRecordNumbers n = GetSmsRecordNumbers(*dm, id);
        EXPECT_EQ(n.All, list);
        EXPECT_EQ(n.Accepted, took);
        EXPECT_EQ(n.Unknown, pending);
        EXPECT_EQ(n.NeverSent, never);
        // For ten numbers with four accepted this expects "20|8".
        EXPECT_EQ(counts(*dm, id), QString("%1|%2").arg(2 * list.size()).arg(2 * accepted));

        // The notice is handed out once; the second call below must return nothing.
        const std::vector<TInterruptedSend> told = TakeInterruptedSends(*dm);
        if (interrupted) {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].RecordId, id);
            EXPECT_EQ(told[0].Confirmed, accepted);
            EXPECT_EQ(told[0].Unknown, unknown);
            EXPECT_EQ(told[0].NeverSent, static_cast<int>(never.size()));
            EXPECT_EQ(told[0].SmsNote, kMessage);
        } else {
            EXPECT_TRUE(told.empty());
        }
        EXPECT_TRUE(TakeInterruptedSends(*dm).empty()) << "told twice";
        // After a restart no batch may be left marked in flight.
        for (const QString& state : journal(*dm, id))
            EXPECT_FALSE(state.startsWith(sendstate::InFlight)) << state.toStdString();

        // The log is cleared first, so the check after the resend sees only the numbers it sent,
        // and none that had already been taken.
        if (never.isEmpty())
            return;
        ASSERT_FALSE(sim->AdminPost("/admin/reset", "{}").isNull());
        QuietView view;
        ASSERT_TRUE(RunNormalSend(*dm, input(n.NeverSent), view).Sent);
        EXPECT_EQ(simNumbers(true), never);
    }

    TempHome home;
    std::unique_ptr<SimProcess> sim = std::make_unique<SimProcess>(kSimConfig);
    const gateway::TransportTimeouts savedTimeouts = gateway::Timeouts();
};

// Each case kills the child at a step and gives the number of numbers accepted by then, two per
// finished batch. When the kill comes after the fifth batch has ended, every number is accepted
// and no notice is expected.
TEST_F(DurableSendTest, KilledAtEachBatchBoundary) {
    struct Case {
        const char* name;
        const char* step;
        int nth;
        int accepted; // numbers
        bool interrupted;
    } cases[] = {
        {"saved, before the first request", "send-saved", 1, 0, true},
        {"after batch 1", "batch-ended", 1, 2, true},
        {"after batch 2", "batch-ended", 2, 4, true},
        {"after batch 3", "batch-ended", 3, 6, true},
        {"after batch 4", "batch-ended", 4, 8, true},
        {"after the last batch", "batch-ended", 5, 10, false},
    };
    const QStringList list = numbers(10);
    // All cases share one home; lastRecordId picks up each case's new record, and the simulator's
    // log is cleared each time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(sim->AdminPost("/admin/reset", "{}").isNull());
        sendInChild(list, killAt(c.step, c.nth));
        checkAfterRestart(list, c.accepted, 0, c.interrupted);
    }
}

TEST_F(DurableSendTest, KilledWhileABatchIsInFlight) {
    // Delays the answer to the third send, so the simulator is holding that request when the child
    // dies.
    ASSERT_FALSE(
        sim->AdminPost("/admin/fault", R"({"op":"send","nth":3,"delayMs":1500})").isNull());
    const QStringList list = numbers(10);
    SimProcess* gateway = sim.get();
    // At the third batch-in-flight step, a thread polls the fault's seen count and kills the child
    // once the simulator has received the third request. The request has arrived, but its reply is
    // never read.
    sendInChild(list, [gateway, seen = 0](const char* step) mutable {
        if (qstrcmp(step, "batch-in-flight") != 0 || ++seen != 3)
            return;
        // Killed once the simulator holds the whole third request.
        std::thread([gateway] {
            for (;;) {
                const QJsonArray faults = gateway->AdminGet("/admin/fault").array();
                if (!faults.isEmpty() && faults[0].toObject()["seen"].toInt() >= 3)
                    ::raise(SIGKILL);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }).detach();
    });
    // The simulator answers the request after its delay, and bills it.
    ASSERT_TRUE(waitForSends(3));
    // Two batches were accepted (4 numbers), the third is unknown (2 numbers), and the last four
    // were never sent.
    checkAfterRestart(list, 4, 2, true);
}

// The second batch goes out and is not accepted: without a status line after
// the upload its outcome is unknown; refused by one, or without a connection,
// it failed.
TEST_F(DurableSendTest, SecondBatchNotAccepted) {
    // Each case makes the second of five batches fail in a different way and gives the journal
    // state expected for it and whether the simulator billed the batch.
    struct Case {
        const char* name;
        const char* fault; // installed on the simulator; null: none
        bool stopSimulator;
        QString state;
        QString error;
        bool billed; // the simulator took the second batch
    } cases[] = {
        {"stall after the upload", R"({"op":"send","nth":2,"delayMs":2500})", false,
         sendstate::Unknown, UnknownOutcomeText(2, 2), true},
        {"answered with HTTP 500", R"({"op":"send","nth":2,"action":"http500"})", false,
         sendstate::Unknown, UnknownOutcomeText(2, 2), false},
        {"refused by the gateway", R"({"op":"send","nth":2,"action":"status","status":"104"})",
         false, sendstate::Failed, "发送短信失败>>未知错误(errno: 104)", false},
        {"connection refused", nullptr, true, sendstate::Failed,
         "发送短信失败>>请求服务器失败(errno: -3)", false},
    };
    // Set once for every case and restored in TearDown.
    gateway::SetTimeouts({2000, 1});
    const QStringList list = numbers(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The connection-refused case destroys the simulator, so a case after it starts a new one.
        if (!sim)
            sim = std::make_unique<SimProcess>(kSimConfig);
        ASSERT_TRUE(sim->Started());
        if (c.fault) {
            ASSERT_FALSE(sim->AdminPost("/admin/fault", c.fault).isNull());
        }
        auto dm = open();
        ASSERT_TRUE(dm);
        QuietView view;
        if (c.stopSimulator)
            view.OnBatch = [&](int batch) {
                if (batch == 2)
                    sim.reset();
            };
        const TNormalSendResult r = RunNormalSend(*dm, input(list), view);
        ASSERT_TRUE(r.Sent);
        // There is one error, then the summary: 10 numbers at two parts each make 20 submitted
        // parts, of which 4 (batch 1) were accepted. The send does not go on past the failed
        // batch.
        EXPECT_EQ(view.Texts, QStringList({"err:" + c.error, summary(20, 4)}));

        const int id = lastRecordId(*dm);
        // Batch 1 is accepted and batch 2 takes the case's state. Batches 3–5 stay planned, and
        // every batch is closed.
        EXPECT_EQ(journal(*dm, id), QStringList({"accepted:4:1", c.state + ":4:1", "planned:4:1",
                                                 "planned:4:1", "planned:4:1"}));
        const TRecordNumbers n = GetSmsRecordNumbers(*dm, id);
        EXPECT_EQ(n.Accepted, list.mid(0, 2));
        // When the outcome is unknown, the second batch's numbers are reported as unknown. After a
        // failure they join the never-sent numbers instead.
        EXPECT_EQ(n.Unknown, c.state == sendstate::Unknown ? list.mid(2, 2) : QStringList());
        EXPECT_EQ(n.NeverSent, list.mid(c.state == sendstate::Unknown ? 4 : 2));
        EXPECT_EQ(counts(*dm, id), "20|4");
        // The operator was told during the send.
        EXPECT_TRUE(TakeInterruptedSends(*dm).empty());
        // A stalled request is logged and billed only once the simulator answers it, so the test
        // waits for it.
        if (c.billed) {
            ASSERT_TRUE(waitForSends(2));
            EXPECT_EQ(simNumbers(true), list.mid(0, 4));
        } else if (sim) {
            EXPECT_EQ(simNumbers(true), list.mid(0, 2));
        }
        if (sim) {
            ASSERT_FALSE(sim->AdminPost("/admin/reset", "{}").isNull());
        }
    }
}

// Stop becomes true as batch 2 starts. Batch 2 still goes out and the send stops before batch 3,
// so 4 numbers, or 8 parts, are accepted.
TEST_F(DurableSendTest, StopAfterTheSecondBatch) {
    auto dm = open();
    ASSERT_TRUE(dm);
    QuietView view;
    view.OnBatch = [&](int batch) { view.Stop = batch == 2; };
    const QStringList list = numbers(10);
    const TNormalSendResult r = RunNormalSend(*dm, input(list), view);
    ASSERT_TRUE(r.Sent);
    EXPECT_EQ(r.Accepted, 8);
    EXPECT_EQ(r.End, TSendEnd::Stopped);
    // Stopped, not failed.
    EXPECT_EQ(view.Texts,
              QStringList("info:发送已停止！\r\n共10个号码：已提交4个（8条），未发送6个。"
                          "\r\n未发送的号码可在“短信记录”中用“短信重发”再次发送。"));
    EXPECT_EQ(simNumbers(false), list.mid(0, 4));
    const int id = r.RecordId;
    EXPECT_EQ(journal(*dm, id), QStringList({"accepted:4:1", "accepted:4:1", "planned:4:1",
                                             "planned:4:1", "planned:4:1"}));
    const TRecordNumbers n = GetSmsRecordNumbers(*dm, id);
    EXPECT_EQ(n.Accepted, list.mid(0, 4));
    EXPECT_EQ(n.NeverSent, list.mid(4));
    EXPECT_TRUE(n.Unknown.isEmpty());
    // Success flags of the detail rows in ID order: the first four numbers are 1 and the other six
    // are 0.
    EXPECT_EQ(
        column(dm->UniConnection1, "select Success from SmsRecordDetails order by ID").join(""),
        "1111000000");
    EXPECT_TRUE(TakeInterruptedSends(*dm).empty());
}

// A stop asked for before the first request, while the send was prepared,
// sends nothing: the history and the journal keep every number as never
// sent, and the send is closed (no notice at the next login).
TEST_F(DurableSendTest, StopBeforeTheFirstRequestSendsNothing) {
    // Each case gives the number count and the journal expected, one closed planned batch per two
    // numbers.
    struct Case {
        const char* name;
        int count;
        QStringList journal;
    } cases[] = {
        {"five batches",
         10,
         {"planned:4:1", "planned:4:1", "planned:4:1", "planned:4:1", "planned:4:1"}},
        {"one batch", 2, {"planned:4:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(sim->AdminPost("/admin/reset", "{}").isNull());
        auto dm = open();
        ASSERT_TRUE(dm);
        QuietView view;
        view.Stop = true;
        const QStringList list = numbers(c.count);
        const TNormalSendResult r = RunNormalSend(*dm, input(list), view);
        ASSERT_TRUE(r.Sent);
        EXPECT_EQ(r.End, TSendEnd::Stopped);
        EXPECT_EQ(r.Accepted, 0);
        EXPECT_EQ(
            view.Texts,
            QStringList(QString("info:发送已停止！\r\n共%1个号码：已提交0个（0条），未发送%1个。"
                                "\r\n未发送的号码可在“短信记录”中用“短信重发”再次发送。")
                            .arg(c.count)));
        EXPECT_TRUE(simNumbers(false).isEmpty());
        EXPECT_EQ(journal(*dm, r.RecordId), c.journal);
        // All parts are counted in the total and none as sent, for example "20|0" for ten numbers.
        EXPECT_EQ(counts(*dm, r.RecordId), QString("%1|0").arg(2 * c.count));
        const TRecordNumbers n = GetSmsRecordNumbers(*dm, r.RecordId);
        EXPECT_EQ(n.NeverSent, list);
        EXPECT_TRUE(n.Accepted.isEmpty());
        EXPECT_TRUE(n.Unknown.isEmpty());
        EXPECT_TRUE(TakeInterruptedSends(*dm).empty());
    }

    // A variable send cannot be sent again from the records page: its summary
    // says where the numbers are instead.
    auto dm = open();
    ASSERT_TRUE(dm);
    // Batches are (first row, last row, parts), matching the driver test below. Here {1, 2, 3}
    // covers rows 1–2 at 1 + 2 = 3 parts, the record's total.
    TSendPlan plan;
    plan.Record = {"2", "{姓名}您好", "", "", 3};
    plan.Batches = {{1, 2, 3}};
    dm->CreateTmpSmsRecordDetails();
    {
        TSmsDetailWriter writer(dm->UniConnection1);
        ASSERT_TRUE(writer.Add(1, 1, "13800000001", "甲您好"));
        ASSERT_TRUE(writer.Add(2, 2, "13800000002", "乙您好"));
    }
    int requests = 0;
    // Neither Payload nor Send is reached when Stop is set before the first batch; requests stays
    // 0.
    plan.Payload = [](int) { return QString("13800000001,甲"); };
    plan.Send = [&](const QString&) {
        ++requests;
        return TBatchReply{TSendOutcome::Accepted, {}};
    };
    QuietView view;
    view.Stop = true;
    const TNormalSendResult r = SendPlanned(*dm, plan, view);
    EXPECT_EQ(r.End, TSendEnd::Stopped);
    EXPECT_EQ(requests, 0);
    // For this plan the summary points to the detail records, not to a resend.
    EXPECT_EQ(view.Texts,
              QStringList("info:发送已停止！\r\n共2个号码：已提交0个（0条），未发送2个。"
                          "\r\n未发送的号码可在“短信记录”的详细记录中查看。"));
}

// The driver on its own, as the variable send will use it: parts that differ
// per recipient, rows written by the send or already in the temporary table,
// and each payload built only when its batch is due.
TEST_F(DurableSendTest, DriverTakesBatchesOfDifferentPartsLazily) {
    auto dm = open();
    ASSERT_TRUE(dm);
    struct Row {
        int Parts;
        QString Number;
        QString Text;
    };
    // Six recipients whose parts add to 1+3+1+2+4+3 = 14.
    const std::vector<Row> rows = {{1, "13800000001", "甲"}, {3, "13800000002", "乙乙乙"},
                                   {1, "13800000003", "丙"}, {2, "13800000004", "丁丁"},
                                   {4, "13800000005", "戊"}, {3, "13800000006", "己"}};
    for (const bool staged : {false, true}) {
        SCOPED_TRACE(staged ? "rows already staged" : "rows written batch by batch");
        TSendPlan plan;
        plan.Record = {"2", "{姓名}您好", "", "", 14};
        // Worked through: rows 1–3 make 1+3+1 = 5 parts, row 4 makes 2, and rows 5–6 make 4+3 = 7.
        plan.Batches = {{1, 3, 5}, {4, 4, 2}, {5, 6, 7}};
        // Adds rows first..last and stops at the first Add that fails. In the unstaged case the
        // driver calls it for each batch.
        auto write = [&](TSmsDetailWriter& writer, int first, int last) {
            for (int i = first; i <= last; ++i)
                if (!writer.Add(i, rows[i - 1].Parts, rows[i - 1].Number, rows[i - 1].Text))
                    return false;
            return true;
        };
        if (staged) {
            dm->CreateTmpSmsRecordDetails();
            TSmsDetailWriter writer(dm->UniConnection1);
            ASSERT_TRUE(write(writer, 1, 6));
        } else {
            plan.WriteRows = write;
        }
        int built = 0;
        QStringList sent;
        // built counts the payloads made. Send checks that its payload is batch built−1, which is
        // only true if each payload is built right before its own request.
        plan.Payload = [&](int k) {
            ++built;
            return QString("batch %1").arg(k);
        };
        plan.Send = [&](const QString& payload) {
            // Built now, and not before.
            EXPECT_EQ(payload, QString("batch %1").arg(built - 1));
            sent << payload;
            return TBatchReply{TSendOutcome::Accepted, {}};
        };
        QuietView view;
        const TBatchSendResult r = RunBatchSend(*dm, plan, view);
        EXPECT_EQ(r.End, TSendEnd::Completed);
        // The parts and recipients accepted equal the sums of all three batches.
        EXPECT_EQ(r.AcceptedParts, 14);
        EXPECT_EQ(r.AcceptedRecipients, 6);
        EXPECT_EQ(sent, QStringList({"batch 0", "batch 1", "batch 2"}));
        EXPECT_EQ(journal(*dm, r.RecordId),
                  QStringList({"accepted:5:1", "accepted:2:1", "accepted:7:1"}));
        EXPECT_EQ(counts(*dm, r.RecordId), "14|14");
        db::Statement q(dm->UniConnection1, "select MobileNumber||':'||SmsCount||':'||SmsNote||':'"
                                            "||Success from SmsRecordDetails where RecordId=? "
                                            "order by ID");
        q.bind(1, r.RecordId);
        QStringList details;
        while (q.step())
            details << q.text(0);
        QStringList expected;
        for (const Row& row : rows)
            expected << QString("%1:%2:%3:1").arg(row.Number).arg(row.Parts).arg(row.Text);
        // Each recipient keeps its own parts and text, and every row is flagged as sent.
        EXPECT_EQ(details, expected);
    }
}

TEST_F(DurableSendTest, RowThatCannotBeWrittenSavesNothingAndSendsNothing) {
    auto dm = open();
    ASSERT_TRUE(dm);
    // Creates the staging table so the refusing trigger can be attached to it.
    dm->CreateTmpSmsRecordDetails();
    // Fails in the third batch, after two batches' rows were moved.
    ASSERT_TRUE(RefuseDetailRow(dm->UniConnection1, 5));
    QuietView view;
    // One failing row undoes everything: the record, the details and the journal are all absent,
    // and no request was made.
    EXPECT_FALSE(RunNormalSend(*dm, input(numbers(10)), view).Sent);
    EXPECT_EQ(view.Texts, QStringList("err:保存短信记录失败！"));
    db::Database& d = dm->UniConnection1;
    EXPECT_EQ(column(d, "select (select count(*) from SmsRecords)||'|'||(select count(*) from "
                        "SmsRecordDetails)||'|'||(select count(*) from SmsSendBatches)"),
              QStringList("0|0|0"));
    EXPECT_TRUE(simNumbers(false).isEmpty());
}

// Sends older than the journal are read by their Success flags; a number
// listed twice is given once.
TEST_F(DurableSendTest, RecordsBeforeTheJournalAreReadByTheirFlags) {
    auto dm = open();
    ASSERT_TRUE(dm);
    db::Database& d = dm->UniConnection1;
    // Record 40 lists 13800000001 once as sent and once as not sent, and 13800000003 twice as not
    // sent. The detail row of record 41 must be ignored.
    ASSERT_TRUE(d.exec("insert into SmsRecords (ID,UserId,SendType,TotalCount,SendCount,SmsNote) "
                       "values(40,1,'1',4,2,'x');"
                       "insert into SmsRecordDetails (RecordId,Success,MobileNumber) values"
                       "(40,1,'13800000001'),(41,1,'13900000000'),(40,1,'13800000002'),"
                       "(40,0,'13800000003'),(40,0,'13800000001'),(40,0,'13800000003')"));
    const TRecordNumbers n = GetSmsRecordNumbers(*dm, 40);
    // All keeps each number once, in the order first seen. Accepted comes from the rows flagged 1
    // and NeverSent from those flagged 0. 13800000003 appears once, while 13800000001 is in both
    // lists.
    EXPECT_EQ(n.All, QStringList({"13800000001", "13800000002", "13800000003"}));
    EXPECT_EQ(n.Accepted, QStringList({"13800000001", "13800000002"}));
    EXPECT_EQ(n.NeverSent, QStringList({"13800000003", "13800000001"}));
    EXPECT_TRUE(n.Unknown.isEmpty());
    EXPECT_TRUE(n.HasUnsent());
    // A record with no journal rows produces no interrupted-send notice.
    EXPECT_TRUE(TakeInterruptedSends(*dm).empty());
}

} // namespace
