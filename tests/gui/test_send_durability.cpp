// The operator's side of durable sends: the stop button during a blocked send,
// the notice of a send cut off by a killed program, and a resend that can
// leave out what went out already.

#include "GuiFixture.h"
#include "core/uClock.h"
#include "sending/uNormalSend.h"
#include "sending/ui/uFrameSendSms.h"
#include "widgets/NumberListView.h"
#include "widgets/SendProgressPanel.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

QStringList numbers(int count) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString::number(13800000000LL + i);
    return out;
}

// Sends in batches of two.
class SendDurabilityTest : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        dm->SetSystemParam("SmsSendNumberCountNormal", "2");
        reopen();
    }
    void TearDown() override {
        Clock::SetFixed(std::nullopt);
        GuiFixture::TearDown();
    }
    void reopen(std::function<void(const char*)> onStep = {}) {
        TSmsInterface::Attach(nullptr);
        const int user = dm ? dm->UserId : 0;
        dm.reset();
        dm = OpenDataModule(home, nullptr, nullptr, std::move(onStep));
        ASSERT_TRUE(dm);
        dm->UserId = user;
        TSmsInterface::Attach(dm.get());
    }
    int lastRecordId() { return column("select max(ID) from SmsRecords").value(0).toInt(); }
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
    page->edtSmsNoteNormal->setPlainText("周末八折");
    ASSERT_FALSE(
        sim.AdminPost("/admin/fault", R"({"op":"send","nth":2,"delayMs":800})").isNull());

    TSendProgressPanel* panel = main->pnlSendProgress;
    QWindow* window = main->windowHandle();
    auto clickInWindow = [&](QWidget* w) {
        QTest::mouseClick(window, Qt::LeftButton, {}, w->mapTo(main.get(), w->rect().center()));
    };
    bool clicked = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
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

    EXPECT_TRUE(clicked);
    EXPECT_EQ(prompter.Texts(), QStringList("发送完成！\r\n共提交10条，成功4条，失败6条。"));
    EXPECT_EQ(sentNumbers(), list.mid(0, 4));
    EXPECT_EQ(page->edtSmsNoteNormal->toPlainText(), "周末八折");
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(column("select group_concat(Success,'') from (select Success from "
                     "SmsRecordDetails order by ID)"),
              QStringList("1111000000"));

    // The next send starts with the button ready again.
    ASSERT_FALSE(sim.AdminPost("/admin/reset", "{}").isNull());
    prompter.Shown.clear();
    page->SetNumbers(list.mid(0, 2));
    page->btnSendSmsNormal->click();
    EXPECT_EQ(prompter.Texts(), QStringList("发送完成！\r\n共提交2条，成功2条，失败0条。"));
    EXPECT_TRUE(panel->btnStopSend->isEnabled());
}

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
    reopen([seen = 0](const char* step) mutable {
        if (qstrcmp(step, "batch-in-flight") == 0 && ++seen == 3)
            throw CutOff{};
    });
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
    main->mnuLoginClick();
    EXPECT_EQ(prompter.Shown.size(), 1u);
}

TEST_F(SendDurabilityTest, ResendAsksWhetherToTakeOnlyTheNumbersNeverSent) {
    auto main = startMain();
    TFrmSendSms* page = main->FrmSendSms;
    const QStringList list = numbers(6);
    auto send = [&](const char* fault) {
        if (fault) {
            ASSERT_FALSE(sim.AdminPost("/admin/fault", fault).isNull());
        }
        page->SetNumbers(list);
        page->edtSmsNoteNormal->setPlainText("周末八折");
        page->btnSendSmsNormal->click();
        ASSERT_FALSE(sim.AdminPost("/admin/reset", "{}").isNull());
    };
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
        EXPECT_EQ(page->edtSmsNoteNormal->toPlainText(), "周末八折");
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
