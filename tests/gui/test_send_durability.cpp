// The operator's side of durable sends: the stop button during a blocked send,
// the notice of a send cut off by a killed program, and a resend that can
// leave out what went out already.

#include "GuiFixture.h"
#include "core/uClock.h"
#include "records/uRecordsModel.h"
#include "records/ui/uFrameSmsRecords.h"
#include "sending/uNormalSend.h"
#include "sending/ui/uFrameSendSms.h"
#include "widgets/NumberListView.h"
#include "widgets/SendProgressPanel.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

// Builds count eleven-digit strings counting up from 13800000000, so numbers(3) gives 13800000000,
// 13800000001 and 13800000002. The long long literal keeps the sum out of int range.
QStringList numbers(int count) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString::number(13800000000LL + i);
    return out;
}

// Sends in batches of two.
class SendDurabilityTest : public GuiFixture {
protected:
    // The batch size is written through the open module and then reopen() is called, so the send
    // reads batches of two. With ten numbers that makes five batches, which is what the "2/5"
    // progress text below relies on.
    void SetUp() override {
        GuiFixture::SetUp();
        dm->SetSystemParam("SmsSendNumberCountNormal", "2");
        reopen();
    }
    // Clears any fixed clock before the fixture's own teardown, so a test that fails between
    // SetFixed and its reset does not leave later tests on a frozen time.
    void TearDown() override {
        Clock::SetFixed(std::nullopt);
        GuiFixture::TearDown();
    }
    // Detaches the interface before dm.reset() destroys the module it points to, then opens a
    // fresh module over the same home directory and attaches that one. UserId is read before the
    // reset and written back, so the new module acts for the same user. onStep goes to
    // OpenDataModule and is called with step names such as "batch-in-flight".
    void reopen(std::function<void(const char*)> onStep = {}) {
        TSmsInterface::Attach(nullptr);
        const int user = dm ? dm->UserId : 0;
        dm.reset();
        dm = OpenDataModule(home, nullptr, nullptr, std::move(onStep));
        ASSERT_TRUE(dm);
        dm->UserId = user;
        TSmsInterface::Attach(dm.get());
    }
    // The highest record ID, which the tests take as the record written by the latest send;
    // value(0) and toInt() give 0 when the query returns nothing usable.
    int lastRecordId() { return column("select max(ID) from SmsRecords").value(0).toInt(); }
    // Clicks "发送" and, the first time `when` holds while the send runs,
    // "停止发送" through the window, as the operator would. Says whether it
    // clicked.
    bool sendAndStopWhen(TFormMain& main, int pollMs, const std::function<bool()>& when) {
        TSendProgressPanel* panel = main.pnlSendProgress;
        bool clicked = false;
        // The timer is started before click() because the send runs inside that call, and the
        // timeout fires from the events processed while it runs. With pollMs 0 it fires on every
        // pass of the event loop.
        QTimer poll;
        poll.setInterval(pollMs);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (clicked || !when())
                return;
            clicked = true;
            // A mouse click on the window at the stop button's centre, mapped into the main
            // window's coordinates, so it travels the same input path as the operator's click.
            // clicked keeps it to one click per send.
            QTest::mouseClick(
                main.windowHandle(), Qt::LeftButton, {},
                panel->btnStopSend->mapTo(&main, panel->btnStopSend->rect().center()));
        });
        poll.start();
        main.FrmSendSms->btnSendSmsNormal->click();
        poll.stop();
        return clicked;
    }
    // Reads the gateway simulator's request log. In each request's form, the value of the
    // "mobile=" field (mid(7) skips those seven characters) is split on commas, so
    // "mobile=13800000000,13800000001" adds two numbers, in request order.
    QStringList sentNumbers() const {
        QStringList out;
        for (const QJsonValue& v : sim.Log())
            for (const QString& kv : SimProcess::FormOf(v))
                if (kv.startsWith("mobile="))
                    out << kv.mid(7).split(',');
        return out;
    }
};

TEST_F(SendDurabilityTest, StopButtonTakesItsClickWhileTheWindowIsBlocked) {
    auto main = startMain();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    main->lblSendSmsClick();
    TFrmSendSms* page = main->FrmSendSms;
    const QStringList list = numbers(10);
    page->SetNumbers(list);
    page->edtSmsNoteNormal->setPlainText("【沐禾】周末八折");
    // The simulator holds the second send request for 800 ms, which keeps batch 2 under way long
    // enough for the 10 ms poll to see "2/5".
    ASSERT_FALSE(sim.AdminPost("/admin/fault", R"({"op":"send","nth":2,"delayMs":800})").isNull());

    TSendProgressPanel* panel = main->pnlSendProgress;
    QWindow* window = main->windowHandle();
    auto clickInWindow = [&](QWidget* w) {
        QTest::mouseClick(window, Qt::LeftButton, {}, w->mapTo(main.get(), w->rect().center()));
    };
    bool clicked = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Every check runs inside the one poll that sees batch 2 running, so the stop button is
        // checked as enabled before its click and disabled right after it.
        if (clicked || !panel->Text().endsWith("2/5"))
            return;
        clicked = true;
        // While batch 2 is under way the window takes nothing else.
        QTest::keyClicks(page->edtSmsNoteNormal, "x");
        clickInWindow(page->btnSendSmsNormal);
        EXPECT_TRUE(panel->btnStopSend->isEnabled());
        clickInWindow(panel->btnStopSend);
        EXPECT_FALSE(panel->btnStopSend->isEnabled());
    });
    poll.start();
    page->btnSendSmsNormal->click();
    poll.stop();

    // Batch 2 was already requested when stop was taken, so it completes: four numbers went out,
    // and the detail rows in ID order read four successes then six zeros. The note without the
    // typed "x" shows the keystroke was not taken.
    EXPECT_TRUE(clicked);
    EXPECT_EQ(prompter.Texts(),
              QStringList("发送已停止！\r\n共10个号码：已提交4个（4条），未发送6个。\r\n"
                          "未发送的号码可在“短信记录”中用“短信重发”再次发送。"));
    EXPECT_EQ(sentNumbers(), list.mid(0, 4));
    EXPECT_EQ(page->edtSmsNoteNormal->toPlainText(), "【沐禾】周末八折");
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(column("select group_concat(Success,'') from (select Success from "
                     "SmsRecordDetails order by ID)"),
              QStringList("1111000000"));

    // The next send starts with the button ready again.
    ASSERT_FALSE(sim.AdminPost("/admin/reset", "{}").isNull());
    prompter.Shown.clear();
    // After the fault is reset, a two-number send is one batch and ends normally; the enabled
    // button shows the stopped send did not leave it disabled.
    page->SetNumbers(list.mid(0, 2));
    page->btnSendSmsNormal->click();
    EXPECT_EQ(prompter.Texts(), QStringList("发送完成！\r\n共提交2条，成功2条，失败0条。"));
    EXPECT_TRUE(panel->btnStopSend->isEnabled());
}

// "停止发送" clicked while a one-batch send of 20001 numbers writes its rows:
// the gateway gets no request, every number stays not sent and can be sent
// again as such.
TEST_F(SendDurabilityTest, StopPressedWhileTheSendIsPreparedSendsNothing) {
    // The batch size of 50000 makes the 20001 numbers a single batch. The raised balance lets the
    // send pass its balance check for 20001 messages.
    dm->SetSystemParam("SmsSendNumberCountNormal", "50000");
    reopen();
    ASSERT_FALSE(
        sim.AdminPost("/admin/balance", R"({"account":"demo","product":"1001","balance":100000})")
            .isNull());
    auto main = startMain();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    main->lblSendSmsClick();
    TFrmSendSms* page = main->FrmSendSms;
    const QStringList list = numbers(20001);
    page->SetNumbers(list);
    page->edtSmsNoteNormal->setPlainText("【沐禾】周末八折");
    TSendProgressPanel* panel = main->pnlSendProgress;
    // With pollMs 0 the stop is clicked on the first event pass where the panel shows, before any
    // request reaches the gateway.
    ASSERT_TRUE(sendAndStopWhen(*main, 0, [&] { return panel->isVisible(); }));
    EXPECT_EQ(prompter.Texts(),
              QStringList("发送已停止！\r\n共20001个号码：已提交0个（0条），未发送20001个。\r\n"
                          "未发送的号码可在“短信记录”中用“短信重发”再次发送。"));
    EXPECT_TRUE(sentNumbers().isEmpty());
    // total() returns a floating value, hence "0.0": all 20001 detail rows exist and none is a
    // success. The one batch stays planned but closed, and the record counts 0 sent.
    EXPECT_EQ(column("select count(*)||'|'||total(Success=1) from SmsRecordDetails"),
              QStringList("20001|0.0"));
    EXPECT_EQ(column("select State||':'||Closed from SmsSendBatches"), QStringList("planned:1"));
    EXPECT_EQ(column("select TotalCount||'|'||SendCount from SmsRecords"), QStringList("20001|0"));

    prompter.Shown.clear();
    prompter.ConfAnswers = {true};
    // Answering yes to "only the unsent numbers" still lists all 20001, because none went out.
    main->ResendSms(lastRecordId());
    EXPECT_EQ(prompter.Texts(), QStringList("是否只重发未发送成功的号码？"));
    EXPECT_EQ(page->edtNumbersNormal->Lines(), list);
}

// A send stopped after its first batch: the records page shows the numbers
// it did not request as not sent, in the details and in the number search.
TEST_F(SendDurabilityTest, StoppedSendReadsNotSentOnTheRecordsPage) {
    auto main = startMain();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    main->lblSendSmsClick();
    TFrmSendSms* page = main->FrmSendSms;
    const QStringList list = numbers(6);
    page->SetNumbers(list);
    page->edtSmsNoteNormal->setPlainText("【沐禾】周末八折");
    ASSERT_FALSE(sim.AdminPost("/admin/fault", R"({"op":"send","nth":1,"delayMs":500})").isNull());
    TSendProgressPanel* panel = main->pnlSendProgress;
    // Batches of two give three batches for six numbers. Stopping while batch 1's delayed request
    // runs lets only that batch finish: two numbers sent, four not.
    ASSERT_TRUE(sendAndStopWhen(*main, 10, [&] { return panel->Text().endsWith("1/3"); }));
    EXPECT_EQ(prompter.Texts(),
              QStringList("发送已停止！\r\n共6个号码：已提交2个（2条），未发送4个。\r\n"
                          "未发送的号码可在“短信记录”中用“短信重发”再次发送。"));
    EXPECT_EQ(sentNumbers(), list.mid(0, 2));

    TFrmSmsRecords* records = main->FrmSmsRecords;
    main->lblSmsRecordsClick();
    records->QueryToday();
    ASSERT_EQ(records->MemTableEh1->rowCount(), 1);
    records->lblShowDetailClick();
    QStringList shown;
    for (int r = 0; r < records->MemTableEhDetail->rowCount(); ++r)
        shown << records->MemTableEhDetailSuccessGetText(r);
    EXPECT_EQ(shown, QStringList({"发送成功", "发送成功", "未发送", "未发送", "未发送", "未发送"}));

    // Tab 2 searches by number. list[1] is in the finished first batch and list[4] is in the
    // third, hence the i < 2 choice of expected text.
    records->suiTabControl1->setCurrentIndex(2);
    for (int i : {1, 4}) {
        records->edtSearchNumber->setText(list[i]);
        records->btnQueryNumber->click();
        ASSERT_EQ(records->MemTableEh1->rowCount(), 1);
        EXPECT_EQ(records->MemTableEh1->Value(0, "Success"), i < 2 ? "发送成功" : "未发送");
    }
}

// A record of six numbers whose batches of two ended as given, with detail
// IDs from firstDetail, for user.
void addJournaledSend(TDataModule1& dm, int id, int user, int firstDetail, const QStringList& list,
                      const QStringList& states) {
    // For each number, i / 2 picks its batch's state from states, so states needs list.size() / 2
    // entries. A detail counts as a success only when its state is "accepted". On each even i, one
    // batch row spans detail IDs firstDetail+i and firstDetail+i+1 with BatchNo i/2+1. reset()
    // clears each statement before it is bound again. An ASSERT failing in here returns only from
    // this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    db::Database& d = dm.UniConnection1;
    db::Statement rec(d,
                      "insert into SmsRecords (ID,UserId,SendType,SendTime,TimerTime,TotalCount,"
                      "SendCount,SmsNote) values(?,?,'1','2026-01-05 10:00:00','',?,0,'周末八折')");
    ASSERT_TRUE(rec.bind(1, id).bind(2, user).bind(3, int(list.size())).exec());
    db::Statement det(d, "insert into SmsRecordDetails (ID,RecordId,SendTime,Success,SmsCount,"
                         "MobileNumber,SmsNote) values(?,?,'2026-01-05 10:00:00',?,1,?,'')");
    db::Statement bat(d, "insert into SmsSendBatches (RecordId,BatchNo,FirstDetailId,LastDetailId,"
                         "SmsCount,State,SendTime,Closed) values(?,?,?,?,2,?,'','1')");
    for (int i = 0; i < list.size(); ++i) {
        const QString state = states[i / 2];
        det.reset();
        ASSERT_TRUE(det.bind(1, firstDetail + i)
                        .bind(2, id)
                        .bind(3, state == "accepted" ? 1 : 0)
                        .bind(4, list[i])
                        .exec());
        if (i % 2 == 0) {
            bat.reset();
            ASSERT_TRUE(bat.bind(1, id)
                            .bind(2, i / 2 + 1)
                            .bind(3, firstDetail + i)
                            .bind(4, firstDetail + i + 1)
                            .bind(5, state)
                            .exec());
        }
    }
}

// Numbers of unknown outcome are never offered as never sent: the operator is
// told how many are left out, and a record with no number never sent lists
// them all and says so. Another user's record fills nothing.
TEST_F(SendDurabilityTest, ResendLeavesOutNumbersOfUnknownOutcomeAndSaysSo) {
    auto main = startMain();
    TFrmSendSms* page = main->FrmSendSms;
    const QStringList list = numbers(6);
    // Record 901 ends with numbers 0–1 accepted, 2–3 of unknown outcome and 4–5 planned. Record
    // 902 has nothing planned. Record 903 belongs to another user.
    ASSERT_NO_FATAL_FAILURE(
        addJournaledSend(*dm, 901, dm->UserId, 1001, list, {"accepted", "unknown", "planned"}));
    ASSERT_NO_FATAL_FAILURE(
        addJournaledSend(*dm, 902, dm->UserId, 2001, list, {"accepted", "unknown", "accepted"}));
    ASSERT_NO_FATAL_FAILURE(
        addJournaledSend(*dm, 903, dm->UserId + 1, 3001, list, {"accepted", "failed", "planned"}));
    const QString question =
        "是否只重发未发送成功的号码？\r\n另有2个号码发送结果未知，只重发时不列入；"
        "这些号码是否已发出，请在“帐单查询”中查看网关当天的发送报告。";
    const QString notice = "该记录有2个号码发送结果未知，已与其他号码一起列出。\r\n"
                           "这些号码是否已发出，请在“帐单查询”中查看网关当天的发送报告。";
    struct Case {
        const char* name;
        int record;
        std::deque<bool> answers;
        QStringList told;
        QStringList listed;
    } cases[] = {
        {"only those never sent", 901, {true}, {question}, list.mid(4)},
        {"all of them", 901, {false}, {question}, list},
        {"none never sent", 902, {}, {notice}, list},
        {"another user's record", 903, {}, {}, {"13900000000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The placeholder number is put in the list before every case, so a case that fills
        // nothing shows as the placeholder left in place.
        page->SetNumbers({"13900000000"});
        prompter.Shown.clear();
        prompter.ConfAnswers = c.answers;
        main->ResendSms(c.record);
        EXPECT_EQ(prompter.Texts(), c.told);
        EXPECT_EQ(page->edtNumbersNormal->Lines(), c.listed);
    }
}

// Drops every message and progress call it overrides, so RunNormalSend can be driven directly,
// without the send page or the prompter.
class QuietView : public INormalSendView {
public:
    void Warn(const QString&, TNormalSendFocus) override {}
    void Info(const QString&, TNormalSendFocus) override {}
    void Err(const QString&) override {}
    void ShowProgress(bool) override {}
    void BatchStarting(int, int) override {}
    void Refreshed() override {}
};

TEST_F(SendDurabilityTest, SendCutOffIsToldOnceAtTheNextLogin) {
    startMain(); // the first login makes the local user
    // Cut off as a kill would: every write before the third request is
    // committed, nothing after it happens.
    struct CutOff {};
    // The mutable counter throws on the third "batch-in-flight" step. Seven numbers in batches of
    // two make four batches (2, 2, 2, 1), so batches 1–2 are confirmed, batch 3's two numbers are
    // of unknown outcome, and the last number is never sent: the 4/2/1 in the notice.
    reopen([seen = 0](const char* step) mutable {
        if (qstrcmp(step, "batch-in-flight") == 0 && ++seen == 3)
            throw CutOff{};
    });
    // A fixed clock makes the send time in the notice exact.
    Clock::SetFixed(QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0)));
    TNormalSendInput in;
    in.Numbers = numbers(7);
    in.Message = "周末八折";
    in.ProductIndex = 0;
    QuietView view;
    EXPECT_THROW(RunNormalSend(*dm, in, view), CutOff);
    Clock::SetFixed(std::nullopt);
    reopen();

    prompter.Shown.clear();
    auto main = startMain();
    ASSERT_EQ(prompter.Shown.size(), 1u);
    EXPECT_EQ(prompter.Shown[0].Kind, PromptKind::Warn);
    EXPECT_EQ(prompter.Shown[0].Text,
              "上次的短信发送没有完成。\r\n发送时间：2026-12-13 09:30:00\r\n短信内容：周末八折\r\n"
              "共7个号码：已确认发送成功4个，发送结果未知2个，未发送1个。\r\n"
              "结果未知的号码是否已发出，请在“帐单查询”中查看网关当天的发送报告。");
    // A second login shows nothing more, so the notice is given only once.
    main->mnuLoginClick();
    EXPECT_EQ(prompter.Shown.size(), 1u);
}

TEST_F(SendDurabilityTest, ResendAsksWhetherToTakeOnlyTheNumbersNeverSent) {
    auto main = startMain();
    TFrmSendSms* page = main->FrmSendSms;
    const QStringList list = numbers(6);
    // ASSERT inside this lambda returns only from the lambda. The reset after each send clears the
    // fault before the next one.
    auto send = [&](const char* fault) {
        if (fault) {
            ASSERT_FALSE(sim.AdminPost("/admin/fault", fault).isNull());
        }
        page->SetNumbers(list);
        page->edtSmsNoteNormal->setPlainText("【沐禾】周末八折");
        page->btnSendSmsNormal->click();
        ASSERT_FALSE(sim.AdminPost("/admin/reset", "{}").isNull());
    };
    // Answering the second send request with status 104 leaves the partly record with list.mid(2),
    // the last four numbers, to offer as never sent.
    send(R"({"op":"send","nth":2,"action":"status","status":"104"})");
    const int partly = lastRecordId();
    send(nullptr);
    const int whole = lastRecordId();
    const QString question = "是否只重发未发送成功的号码？";

    struct Case {
        const char* name;
        int record;
        std::deque<bool> answers;
        QStringList asked;
        QStringList listed;
    } cases[] = {
        {"only the numbers never sent", partly, {true}, {question}, list.mid(2)},
        {"all of them", partly, {false}, {question}, list},
        {"nothing left unsent", whole, {}, {}, list},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first puts the page in a different state — another page, an empty list and
        // note, both options ticked, the second tab — so the checks show ResendSms restores each
        // of them.
        main->lblPromptClick();
        page->SetNumbers({});
        page->edtSmsNoteNormal->clear();
        page->chkTimerSendNormal->setChecked(true);
        page->chkSmsInvestNormal->click();
        page->pcSendSms->setCurrentIndex(1);
        prompter.Shown.clear();
        prompter.ConfAnswers = c.answers;
        main->ResendSms(c.record);
        EXPECT_EQ(prompter.Texts(), c.asked);
        EXPECT_EQ(main->CurrentPage(), 1);
        EXPECT_EQ(page->pcSendSms->currentIndex(), 0);
        EXPECT_EQ(page->edtSmsNoteNormal->toPlainText(), "【沐禾】周末八折");
        EXPECT_FALSE(page->chkTimerSendNormal->isChecked());
        EXPECT_FALSE(page->chkSmsInvestNormal->isChecked());
        EXPECT_FALSE(page->edtInvestReplysNormal->isEnabled());
        EXPECT_EQ(page->edtNumbersNormal->Lines(), c.listed);
    }

    // A variable send is not prepared again: the page shows, nothing is filled.
    ASSERT_TRUE(dm->UniConnection1.exec(
        "insert into SmsRecords (ID,UserId,SendType,SmsNote) values(900,1,'2','{姓名}您好')"));
    page->SetNumbers({"13900000000"});
    main->lblPromptClick();
    main->ResendSms(900);
    EXPECT_EQ(main->CurrentPage(), 1);
    EXPECT_EQ(page->edtNumbersNormal->Lines(), QStringList("13900000000"));
}

} // namespace
