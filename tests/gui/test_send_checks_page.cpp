// The checks before sending as the send page asks them, and their settings.

#include "GuiFixture.h"
#include "core/uClock.h"
#include "sending/ui/uFrameSendSms.h"
#include "tools/ui/uDialogSetting.h"
#include "widgets/NumberListView.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimeEdit>

namespace {

class SendChecksPageTest : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        // 10:00 lies inside the marketing hours checked later, so no timing prompt appears unless
        // the test moves the clock.
        Clock::SetFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
        main = startMain();
        page = main->FrmSendSms;
        ASSERT_TRUE(page);
        // The signature that the checks offer to add in brackets.
        dm->SetSystemParam("SmsSignature", "沐禾");
    }
    void TearDown() override {
        Clock::SetFixed(std::nullopt);
        GuiFixture::TearDown();
    }
    // Picks the simulator's logged requests for one gateway path.
    QList<QJsonObject> requests(const QString& path) const {
        QList<QJsonObject> out;
        for (const QJsonValue& v : sim.Log())
            if (v.toObject()["path"].toString() == path)
                out << v.toObject();
        return out;
    }
    static bool formHas(const QJsonObject& req, const QString& pair) {
        return SimProcess::FormOf(req).contains(pair);
    }

    std::unique_ptr<TFormMain> main;
    TFrmSendSms* page = nullptr;
};

TEST_F(SendChecksPageTest, MissingSignatureAddedOnYesAndTheCountFollows) {
    // 67 characters cost one unit per number, so two numbers cost 2.
    const QString body(67, QChar(0x4E00));
    page->SetNumbers({"13800000001", "13800000002"});
    page->edtSmsNoteNormal->setPlainText(body);
    EXPECT_EQ(page->lblCostCountNormal->text(), "共2个号码，使用短信量2条");

    // Declining the signature stops the send: the text is unchanged and no request goes out.
    prompter.ConfAnswers = {false};
    page->btnSendSmsNormal->click();
    EXPECT_EQ(prompter.Texts(), QStringList("短信内容缺少签名，是否在开头加上【沐禾】？"));
    EXPECT_EQ(page->edtSmsNoteNormal->toPlainText(), body);
    EXPECT_EQ(page->edtNumbersNormal->Lines().size(), 2);
    EXPECT_TRUE(requests("/msg/HttpBatchSendSM").isEmpty());

    prompter.Shown.clear();
    prompter.ConfAnswers = {true};
    page->btnSendSmsNormal->click();
    EXPECT_EQ(prompter.Texts(), QStringList({"短信内容缺少签名，是否在开头加上【沐禾】？",
                                             "发送完成！\r\n共提交4条，成功4条，失败0条。"}));
    // Adding the four-character bracketed signature gives 67 + 4 = 71 characters, which cost 2
    // units each. Two numbers make the 4 submitted and recorded.
    EXPECT_EQ(page->edtSmsNoteNormal->toPlainText(), "【沐禾】" + body);
    EXPECT_EQ(page->lblWordsNormal->text(), "当前短信共71字，按2条计费");
    const QList<QJsonObject> sent = requests("/msg/HttpBatchSendSM");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(formHas(sent[0], "msg=【沐禾】" + body));
    EXPECT_EQ(column("select TotalCount from SmsRecords"), QStringList("4"));
}

TEST_F(SendChecksPageTest, NoSignatureSetAsksToGoOn) {
    dm->SetSystemParam("SmsSignature", "");
    page->SetNumbers({"13800000001"});
    page->edtSmsNoteNormal->setPlainText("周末八折");
    page->btnSendSmsNormal->click(); // no answer: does not go on
    ASSERT_EQ(prompter.Shown.size(), 1u);
    EXPECT_EQ(prompter.Shown[0].Kind, PromptKind::Conf);
    EXPECT_TRUE(prompter.Shown[0].Text.contains("缺少签名"));
    EXPECT_TRUE(requests("/msg/HttpBatchSendSM").isEmpty());

    // With no signature configured, a yes sends the text unchanged.
    prompter.ConfAnswers = {true};
    page->btnSendSmsNormal->click();
    EXPECT_EQ(requests("/msg/HttpBatchSendSM").size(), 1);
    EXPECT_EQ(page->edtSmsNoteNormal->toPlainText(), "周末八折");
}

TEST_F(SendChecksPageTest, MalformedSignatureIsRefused) {
    page->SetNumbers({"13800000001"});
    page->edtSmsNoteNormal->setPlainText("周末八折【沐禾】");
    // Two yes answers are queued but never used. A signature placed at the end is refused with a
    // warning before any question is asked.
    prompter.ConfAnswers = {true, true};
    page->btnSendSmsNormal->click();
    ASSERT_EQ(prompter.Shown.size(), 1u);
    EXPECT_EQ(prompter.Shown[0].Kind, PromptKind::Warn);
    EXPECT_TRUE(prompter.Shown[0].Text.contains("短信签名格式不正确"));
    EXPECT_TRUE(requests("/msg/HttpBatchSendSM").isEmpty());
}

TEST_F(SendChecksPageTest, MarketingOutsideTheHoursBecomesATimedSend) {
    // 22:30 is past the 21:00 end of the marketing hours.
    Clock::SetFixed(QDateTime(QDate(2026, 12, 14), QTime(22, 30)));
    page->SetNumbers({"13800000001"});
    page->cmbSmsProductNormal->setCurrentIndex(1); // 营销短信: marketing by its name
    page->edtSmsNoteNormal->setPlainText("【沐禾】周末八折");
    // The first yes adds the opt-out phrase. The second accepts moving the send to 08:00 the next
    // morning.
    prompter.ConfAnswers = {true, true};
    page->btnSendSmsNormal->click();
    ASSERT_GE(prompter.Texts().size(), 3);
    EXPECT_EQ(prompter.Texts()[0], "营销短信须提供退订方式，是否在末尾加上“回T退订”？");
    EXPECT_TRUE(prompter.Texts()[1].contains("2026-12-15 08:00:00"))
        << prompter.Texts()[1].toStdString();
    EXPECT_EQ(page->edtSmsNoteNormal->toPlainText(), "【沐禾】周末八折回T退订");
    EXPECT_TRUE(page->chkTimerSendNormal->isChecked());
    EXPECT_EQ(page->dtTimerSendNormal->date(), QDate(2026, 12, 15));
    EXPECT_EQ(page->tmTimerSendNormal->time(), QTime(8, 0));
    const QList<QJsonObject> sent = requests("/msg/HttpBatchSendSM");
    ASSERT_EQ(sent.size(), 1);
    // The gateway gets the moved time as yyyyMMddHHmmss.
    EXPECT_TRUE(formHas(sent[0], "sendTime=20261215080000"));
    EXPECT_TRUE(formHas(sent[0], "msg=【沐禾】周末八折回T退订"));
}

TEST_F(SendChecksPageTest, TimedMarketingSendOutsideTheHoursDeclinedSendsNothing) {
    page->SetNumbers({"13800000001"});
    page->cmbSmsProductNormal->setCurrentIndex(1);
    // This text already ends with an opt-out wording, so the only question is about the time.
    page->edtSmsNoteNormal->setPlainText("【沐禾】周末八折，退订回T");
    page->chkTimerSendNormal->setChecked(true);
    page->dtTimerSendNormal->setDate(QDate(2026, 12, 14));
    page->tmTimerSendNormal->setTime(QTime(23, 0));
    // Without an answer, the out-of-hours time is treated as declined: the time is kept and
    // nothing is recorded or sent.
    page->btnSendSmsNormal->click(); // no answer
    ASSERT_EQ(prompter.Texts().size(), 1);
    EXPECT_TRUE(
        prompter.Texts()[0].contains("定时发送时间不在营销短信允许发送的时段（08:00-21:00）"));
    EXPECT_EQ(page->tmTimerSendNormal->time(), QTime(23, 0));
    EXPECT_TRUE(requests("/msg/HttpBatchSendSM").isEmpty());
    EXPECT_EQ(column("select count(*) from SmsRecords"), QStringList("0"));
}

TEST_F(SendChecksPageTest, VariableTabChecksTheTemplateAndCostsTheFilledTexts) {
    main->show();
    page->pcSendSms->setCurrentIndex(1);
    const QString file = home.File("vars.xlsx");
    // The long name: 63 characters filled, 71 once both fixes are in.
    ASSERT_TRUE(WriteXlsx(
        file,
        {{"手机", "姓名"}, {"13800000001", "张三"}, {"13800000002", QString(61, QChar(0x4E00))}}));
    prompter.FileAnswers = {file};
    page->btnSelectExcelFileVar->click();
    page->cmbSmsProductVar->setCurrentIndex(1);
    page->edtSmsNoteVar->setPlainText("{姓名}您好");
    prompter.Shown.clear();
    prompter.ConfAnswers = {true, true};
    page->btnSendSmsVar->click();
    ASSERT_GE(prompter.Texts().size(), 2);
    EXPECT_EQ(prompter.Texts()[0], "短信内容缺少签名，是否在开头加上【沐禾】？");
    EXPECT_TRUE(prompter.Texts()[1].contains("回T退订"));
    EXPECT_EQ(page->edtSmsNoteVar->toPlainText(), "【沐禾】{姓名}您好回T退订");
    const QStringList details = column("select SmsNote from SmsRecordDetails order by ID");
    ASSERT_EQ(details.size(), 2);
    EXPECT_EQ(details[0], "【沐禾】张三您好回T退订");
    EXPECT_EQ(column("select SmsCount from SmsRecordDetails order by ID"), QStringList({"1", "2"}));
    EXPECT_EQ(column("select TotalCount from SmsRecords"), QStringList("3"));
    const QList<QJsonObject> sent = requests("/msg/HttpVarSM");
    ASSERT_EQ(sent.size(), 1);
    // The gateway receives the template, with the variable written in its own placeholder form.
    EXPECT_TRUE(formHas(sent[0], "msg=【沐禾】{$var}您好回T退订"));
}

TEST_F(SendChecksPageTest, SettingsMarkMarketingProductsAndCheckTheValues) {
    TDlgSetting& d = *main->DlgSetting;
    d.show();
    EXPECT_EQ(d.edtSmsSignature->text(), "沐禾");
    EXPECT_EQ(d.edtSmsOptOutPhrase->text(), "回T退订");
    EXPECT_EQ(d.tmMarketingFrom->time(), QTime(8, 0));
    EXPECT_EQ(d.tmMarketingTo->time(), QTime(21, 0));
    // The first product starts unmarked and the second marked, so the second product counts as
    // marketing.
    ASSERT_EQ(d.lstMarketingProducts->count(), 2);
    EXPECT_EQ(d.lstMarketingProducts->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(d.lstMarketingProducts->item(1)->checkState(), Qt::Checked);

    struct Case {
        const char* name;
        QString signature;
        QString phrase;
        QString shown;
    } cases[] = {
        {"signature of one character", "沐", "回T退订",
         "短信签名须为2到12个字，且不含“【”或“】”！"},
        {"bracket inside", "沐【禾", "回T退订", "短信签名须为2到12个字，且不含“【”或“】”！"},
        {"phrase without an opt-out way", "沐禾", "回T", "退订用语须含有“退订”或“拒收”！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.Shown.clear();
        d.edtSmsSignature->setText(c.signature);
        d.edtSmsOptOutPhrase->setText(c.phrase);
        // Each invalid pair keeps the dialog open and leaves the stored signature as it was.
        d.accept();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(prompter.Texts(), QStringList(c.shown));
        EXPECT_EQ(dm->GetSystemParamStr("SmsSignature", "?"), "沐禾");
    }

    d.edtSmsSignature->setText("【禾苗】");
    d.edtSmsOptOutPhrase->setText("拒收请回复R");
    d.tmMarketingFrom->setTime(QTime(20, 0));
    d.tmMarketingTo->setTime(QTime(2, 0));
    d.lstMarketingProducts->item(0)->setCheckState(Qt::Checked);
    d.lstMarketingProducts->item(1)->setCheckState(Qt::Unchecked);
    d.accept();
    EXPECT_FALSE(d.isVisible());
    // The brackets are stripped from the signature before it is stored.
    EXPECT_EQ(dm->GetSystemParamStr("SmsSignature", "?"), "禾苗");
    EXPECT_EQ(dm->GetSystemParamStr("SmsOptOutPhrase", "?"), "拒收请回复R");
    // A range that crosses midnight is accepted and stored as written.
    EXPECT_EQ(dm->GetSystemParamStr("MarketingSendHours", "?"), "20:00-02:00");
    EXPECT_EQ(dm->GetSystemParamStr("MarketingProducts", "?"), "1001");

    // The marking now rules the send: 行业短信 needs the phrase, 营销短信 does not.
    page->SetNumbers({"13800000001"});
    page->cmbSmsProductNormal->setCurrentIndex(0);
    // 21:00 lies inside the new 20:00 to 02:00 hours, so no timing question follows.
    Clock::SetFixed(QDateTime(QDate(2026, 12, 14), QTime(21, 0)));
    page->edtSmsNoteNormal->setPlainText("【禾苗】特惠");
    prompter.Shown.clear();
    // One yes suffices: the marked first product asks only for the new phrase, then the completion
    // message follows.
    prompter.ConfAnswers = {true};
    page->btnSendSmsNormal->click();
    EXPECT_EQ(prompter.Texts(),
              QStringList({"营销短信须提供退订方式，是否在末尾加上“拒收请回复R”？",
                           "发送完成！\r\n共提交1条，成功1条，失败0条。"}));
}

} // namespace
