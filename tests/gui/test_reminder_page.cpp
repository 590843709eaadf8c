// The reminder page in the main window over a fixed clock: its counts and
// lines, the blinking today link, both prepared sends, the settings dialog,
// a page left open past midnight and a second greeting on the same day.

#include "GuiFixture.h"
#include "core/uClock.h"
#include "customers/uCustomerTableModel.h"
#include "customers/ui/uDialogCustomerFieldDefines.h"
#include "customers/ui/uFrameCustomer.h"
#include "records/ui/uDialogCustomPrompt.h"
#include "records/ui/uFrameCustomPrompt.h"
#include "records/ui/uFramePrompt.h"
#include "sending/uSmsVarTableModel.h"
#include "sending/ui/uFrameSendSms.h"
#include "widgets/LinkLabel.h"
#include "widgets/NumberListView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

namespace {

// The fixed morning, 10 May 2024 at 09:00. SetUp arranges the birthdays so that four of user 1's
// rows fall on 05-10 and six fall in May.
const QDateTime kMorning(QDate(2024, 5, 10), QTime(9, 0));

class ReminderPageTest : public GuiFixture {
protected:
    // The clock is fixed before startMain so that the page's first load already sees kMorning.
    // InitDatas at the end reloads the page after the rows exist, because the load during
    // startMain saw an empty table.
    void SetUp() override {
        GuiFixture::SetUp();
        Clock::SetFixed(kMorning);
        main = startMain();
        // Every row below is inserted for user 1, so the login in startMain must land on that
        // account.
        ASSERT_EQ(dm->UserId, 1);
        page = main->FrmPrompt;
        // Switches on the first three custom date fields, so that the page builds a line for each
        // of them as well as for Birthday.
        exec("update FieldDefines set IsUsed='1',IsDisplay='1' where UserId=1 and "
             "FieldName in ('CustomField11','CustomField12','CustomField13')");
        // Month-day 05-10 matches kMorning. Together with rows 51 to 53 this makes four due today,
        // but they give only two distinct mobile numbers.
        add(1, "13800000001", "甲", "1990-05-10", "2000-05-20");
        // The stored time of day does not stop the match on 05-10.
        add(1, "13800000002", "乙", "1985-05-10 00:00:00");
        add(1, "13800000001", "甲二", "1970-05-10"); // the number again
        // Counted among today's four birthdays, but this row never reaches a prepared number list.
        add(1, "12345", "短", "1980-05-10");         // no mobile number
        add(1, "13800000003", "丙", "1990-05-01");
        // Not counted in May's six. The lines treat this value as having no date.
        add(1, "13800000004", "丁", "1899-12-30"); // no date
        // CustomField12 falls on 2010-05-11, so it is in May but not due on the 10th. On 11 May it
        // is the only match.
        add(1, "13800000005", "戊", "1990-05-11", "", "2010-05-11");
        // A June birthday. It is used when the clock moves to 1 June.
        add(1, "13800000006", "己", "1991-06-01");
        // Another user's customer. It must never appear in user 1's counts or lists.
        add(2, "13800000009", "外人", "1990-05-10");
        page->InitDatas();
    }
    void TearDown() override {
        Clock::SetFixed(std::nullopt);
        // The window is destroyed before the fixture's own teardown runs.
        main.reset();
        GuiFixture::TearDown();
    }
    // An ASSERT inside a void helper ends only the helper, not the test, but the failure still
    // marks the test as failed.
    void exec(const QString& sql) {
        ASSERT_TRUE(dm->UniConnection1.exec(sql)) << dm->UniConnection1.lastError().toStdString();
    }
    // TypeId is always 1, and the appellation is the name plus a fixed suffix. field11 and field12
    // fill CustomField11 and CustomField12.
    void add(int user, const QString& mobile, const QString& name, const QString& birthday,
             const QString& field11 = {}, const QString& field12 = {}) {
        db::Statement q(dm->UniConnection1,
                        "insert into CustomerInfo (TypeId,UserId,MobileNumber,Name,Appellation,"
                        "Birthday,CustomField11,CustomField12) values(1,?,?,?,?,?,?,?)");
        q.bind(1, user).bind(2, mobile).bind(3, name).bind(4, name + "先生").bind(5, birthday);
        q.bind(6, field11).bind(7, field12);
        EXPECT_TRUE(q.exec()) << q.error().toStdString();
    }
    // Returns 0 when this user has no such field, so callers can tell a missing field from a real
    // ID.
    int fieldId(const QString& fieldName) {
        db::Statement q(dm->UniConnection1,
                        "select ID from FieldDefines where FieldName=? and UserId=?");
        q.bind(1, fieldName).bind(2, dm->UserId);
        return q.step() ? q.integer(0) : 0;
    }
    // Automatic reminding of fieldName on, with its settings.
    void remind(const QString& fieldName, const QString& note, bool appellation = false,
                int product = 0, const QString& readDate = "2024-05-09") {
        db::Statement q(dm->UniConnection1,
                        "update FieldDefines set IsAutoRemind='1',AutoRemindSmsNote=?,"
                        "AutoRemindInsertAppellation=?,AutoRemindProductIndex=?,"
                        "AutoRemindReadDate=? where FieldName=? and UserId=?");
        q.bind(1, note).bind(2, appellation ? "1" : "0").bind(3, product).bind(4, readDate);
        q.bind(5, fieldName).bind(6, dm->UserId);
        ASSERT_TRUE(q.exec());
    }
    QString stored(const QString& name, const QString& fieldName) {
        // The two-string arg fills %1 and %2, and the second arg fills %3 with the user ID.
        // value(0) gives an empty string when no row matches.
        return column(QString("select %1 from FieldDefines where FieldName='%2' and UserId=%3")
                          .arg(name, fieldName)
                          .arg(dm->UserId))
            .value(0);
    }
    TFrmCustomPrompt* line(const QString& fieldName) {
        // Lines are found by object name: the fixed prefix followed by the field name.
        return page->findChild<TFrmCustomPrompt*>("FrmCustomPrompt" + fieldName);
    }
    QStringList lineNames() {
        QStringList out;
        // Keeps the order of page->Lines() and strips the prefix. The result compares directly
        // with lists of field names.
        for (TFrmCustomPrompt* l : page->Lines())
            out << l->objectName().mid(QStringLiteral("FrmCustomPrompt").size());
        return out;
    }
    TFrmSendSms* send() { return main->FrmSendSms; }
    // The number list on the normal tab of the send page.
    QStringList numbers() { return send()->edtNumbersNormal->Lines(); }

    std::unique_ptr<TFormMain> main;
    TFrmPrompt* page = nullptr;
};

TEST_F(ReminderPageTest, CountsAndLinesInIdOrder) {
    EXPECT_EQ(main->nbClient->widget(0), page);
    EXPECT_EQ(main->CurrentPage(), 0);
    EXPECT_EQ(page->lblTodaySms->text(), "今日已发短信[0]条，点击查看");
    // Three records: 7 for user 1 today, 5 for user 2 today, and 3 for user 1 yesterday. Only the
    // 7 belongs in today's link.
    exec("insert into SmsRecords (UserId,SendType,SendTime,TotalCount,SendCount) values"
         "(1,'1','2024-05-10 08:00:00',7,7),(2,'1','2024-05-10 08:00:00',5,5),"
         "(1,'1','2024-05-09 08:00:00',3,3)");
    page->InitDatas();
    EXPECT_EQ(page->lblTodaySms->text(), "今日已发短信[7]条，点击查看");

    EXPECT_EQ(lineNames(),
              QStringList({"Birthday", "CustomField11", "CustomField12", "CustomField13"}));
    TFrmCustomPrompt* birthday = line("Birthday");
    ASSERT_TRUE(birthday);
    EXPECT_EQ(birthday->parentWidget(), page->pnlBirthday);
    // Six May birthdays for user 1: the four on 05-10, plus 05-01 and 05-11. The 1899 row and the
    // June row are left out.
    EXPECT_EQ(birthday->lblFieldName->text(), "生日：本月共有[6]位客户生日");
    EXPECT_EQ(birthday->lblFieldSetting->text(), "尚未启用自动提醒，点击启动");
    // Count() is today's matches: four rows on 05-10, before duplicate numbers are removed.
    EXPECT_EQ(birthday->Count(), 4);
    EXPECT_EQ(birthday->FieldName(), "Birthday");
    // Reminding off: the today link is hidden and never blinks.
    EXPECT_FALSE(birthday->lblToday->isVisibleTo(birthday));
    EXPECT_FALSE(birthday->TimerAutoRemind->isActive());
    EXPECT_EQ(line("CustomField11")->lblFieldName->text(), "日期字段1：本月共有[1]个到期");
    EXPECT_EQ(line("CustomField12")->lblFieldName->text(), "日期字段2：本月共有[1]个到期");
    EXPECT_EQ(line("CustomField11")->height(), 34);
    // Three custom lines at 34 each give 102. The Birthday line sits in its own panel, outside
    // this one.
    EXPECT_EQ(page->pnlCustomPrompts->maximumHeight(), 102);
    // 102 for the lines plus a fixed 70 for the rest of the group box.
    EXPECT_EQ(page->grpCustomPrompts->maximumHeight(), 172);

    // A rebuild keeps the order; lines out of use go.
    exec("update FieldDefines set IsUsed='0' where FieldName='CustomField12'");
    page->CreateCustomPrompts();
    EXPECT_EQ(lineNames(), QStringList({"Birthday", "CustomField11", "CustomField13"}));
    // With one custom line gone, the two that remain give 2 × 34 + 70 = 138.
    EXPECT_EQ(page->grpCustomPrompts->maximumHeight(), 2 * 34 + 70);
    exec("update FieldDefines set IsUsed='0' where IsCustom='1'");
    // With no Birthday definition and no custom field in use, the rebuild has nothing to show and
    // the group shrinks to its fixed 70.
    exec("delete from FieldDefines where FieldName='Birthday'");
    page->CreateCustomPrompts();
    EXPECT_TRUE(page->Lines().empty());
    EXPECT_EQ(page->grpCustomPrompts->maximumHeight(), 70);
}

TEST_F(ReminderPageTest, DueGreetingBlinksUntilClickedAndPreparesTheNormalSend) {
    // Product index 1 is the second product. The check at 186 shows it reaching the send page.
    remind("Birthday", "生日快乐", false, 1);
    // CustomField11 reminds too, but no customer's date falls on 10 May, so it is used for the
    // nothing-due case.
    remind("CustomField11", "到期了");
    page->InitDatas();
    TFrmCustomPrompt* birthday = line("Birthday");
    ASSERT_TRUE(birthday);
    EXPECT_EQ(birthday->lblFieldSetting->text(), "已启用自动提醒，点击设置");
    EXPECT_TRUE(birthday->lblToday->isVisibleTo(birthday));
    EXPECT_EQ(birthday->lblToday->text(), "今天有[4]位客户生日，点击发送短信");
    EXPECT_TRUE(birthday->TimerAutoRemind->isActive());
    // Each tick of the 300 ms timer flips the highlight, so one full blink takes two ticks.
    EXPECT_EQ(birthday->TimerAutoRemind->interval(), 300);
    birthday->TimerAutoRemindTimer();
    EXPECT_TRUE(birthday->Highlighted());
    EXPECT_EQ(birthday->pnlToday->palette().color(QPalette::Window), QColor(Qt::yellow));
    birthday->TimerAutoRemindTimer();
    EXPECT_FALSE(birthday->Highlighted());
    birthday->TimerAutoRemindTimer();
    // Nothing due today: no invitation, no blinking.
    EXPECT_EQ(line("CustomField11")->lblToday->text(), "今天有[0]个到期");
    EXPECT_FALSE(line("CustomField11")->TimerAutoRemind->isActive());

    // The options of the tab are reset, the list replaced.
    send()->chkTimerSendNormal->setChecked(true);
    send()->chkSmsInvestNormal->setChecked(true);
    send()->SetNumbers({"13900000000"});
    birthday->lblTodayClick();
    EXPECT_EQ(main->CurrentPage(), 1);
    EXPECT_EQ(send()->pcSendSms->currentIndex(), 0);
    EXPECT_EQ(send()->edtSmsNoteNormal->toPlainText(), "生日快乐");
    EXPECT_EQ(send()->cmbSmsProductNormal->currentIndex(), 1);
    EXPECT_FALSE(send()->chkTimerSendNormal->isChecked());
    EXPECT_FALSE(send()->chkSmsInvestNormal->isChecked());
    // Rows 50 to 53 collapse to two numbers: the repeated number appears once, and the five-digit
    // row is dropped.
    EXPECT_EQ(numbers(), QStringList({"13800000001", "13800000002"}));
    EXPECT_FALSE(birthday->TimerAutoRemind->isActive());
    EXPECT_FALSE(birthday->Highlighted());
    // The click records today as read. This is what stops a second blink on the same day.
    EXPECT_EQ(stored("AutoRemindReadDate", "Birthday"), "2024-05-10");

    // It does not blink again that day, even after a rebuild.
    main->lblPromptClick();
    EXPECT_FALSE(line("Birthday")->TimerAutoRemind->isActive());
    EXPECT_EQ(line("Birthday")->lblToday->text(), "今天有[4]位客户生日，点击发送短信");

    // A click on a line with nothing due prepares an empty list.
    line("CustomField11")->lblTodayClick();
    EXPECT_EQ(send()->edtSmsNoteNormal->toPlainText(), "到期了");
    EXPECT_TRUE(numbers().isEmpty());
}

TEST_F(ReminderPageTest, VariableBranchFillsTheCustomerTable) {
    remind("Birthday", "{称呼}，生日快乐", true, 1);
    // Starts on the variable tab, with options that the preparation must clear.
    send()->pcSendSms->setCurrentIndex(1);
    send()->chkTimerSendVar->setChecked(true);
    send()->chkSmsInvestVar->setChecked(true);
    // The variable tab starts with the Excel source. The preparation must switch it to customer
    // data.
    ASSERT_TRUE(send()->optFromExcelFileVar->isChecked());

    // Because the appellation is inserted, the greeting is prepared on the variable tab with
    // customer data as its source.
    main->PrepareAutoRemindSms(fieldId("Birthday"));
    EXPECT_EQ(main->CurrentPage(), 1);
    EXPECT_EQ(send()->pcSendSms->currentIndex(), 1);
    EXPECT_TRUE(send()->optFromCustomerInfoVar->isChecked());
    EXPECT_EQ(send()->lstSmsVars->count(), 3);
    EXPECT_EQ(send()->cmbSmsProductVar->currentIndex(), 1);
    EXPECT_FALSE(send()->chkTimerSendVar->isChecked());
    EXPECT_FALSE(send()->chkSmsInvestVar->isChecked());
    EXPECT_EQ(send()->edtSmsNoteVar->toPlainText(), "{称呼}，生日快乐");
    // One row per distinct number, in ID order. The columns are number, name and appellation,
    // matching the three variables listed.
    EXPECT_EQ(column("select field1||'|'||field2||'|'||field3 from tmpCustomerInfo order by rowid"),
              QStringList({"13800000001|甲|甲先生", "13800000002|乙|乙先生"}));
    EXPECT_EQ(send()->UniQuerySmsVar->rowCount(), 2);
    EXPECT_EQ(send()->lblNumberCountVar->text(), "共2个号码");
    // The normal tab is not touched.
    EXPECT_TRUE(numbers().isEmpty());

    // A day on which nobody matches: text and product set, no recipients.
    Clock::SetFixed(QDateTime(QDate(2024, 5, 12), QTime(9, 0)));
    main->PrepareAutoRemindSms(fieldId("Birthday"));
    EXPECT_EQ(send()->lblNumberCountVar->text(), "共0个号码");
    EXPECT_EQ(send()->edtSmsNoteVar->toPlainText(), "{称呼}，生日快乐");

    // A stored product that no longer exists (or none): the first one, with
    // its balance, on either tab.
    remind("CustomField12", "明天", false, 5);
    // On 11 May only the CustomField12 value 2010-05-11 matches, giving the single number in 243.
    Clock::SetFixed(QDateTime(QDate(2024, 5, 11), QTime(9, 0)));
    send()->cmbSmsProductNormal->setCurrentIndex(1);
    main->PrepareAutoRemindSms(fieldId("CustomField12"));
    EXPECT_EQ(send()->pcSendSms->currentIndex(), 0);
    EXPECT_EQ(send()->cmbSmsProductNormal->currentIndex(), 0);
    EXPECT_EQ(send()->lblProductRemainNormal->text(), "短信余量5000条");
    EXPECT_EQ(numbers(), QStringList("13800000005"));
    // An index of -1 also falls back to the first product, this time on the variable tab.
    remind("Birthday", "{称呼}，生日快乐", true, -1);
    main->PrepareAutoRemindSms(fieldId("Birthday"));
    EXPECT_EQ(send()->pcSendSms->currentIndex(), 1);
    EXPECT_EQ(send()->cmbSmsProductVar->currentIndex(), 0);
    EXPECT_EQ(send()->lblProductRemainVar->text(), "短信余量5000条");

    // Another user's field prepares nothing.
    main->lblPromptClick();
    // Switches to user 2 only long enough to create that user's field definitions and read the ID
    // of their Birthday field, then switches back.
    dm->UserId = 2;
    dm->CreateCustomFields();
    const int foreign = fieldId("Birthday");
    dm->UserId = 1;
    ASSERT_GT(foreign, 0);
    exec(QString("update FieldDefines set IsAutoRemind='1',AutoRemindSmsNote='外' where ID=%1")
             .arg(foreign));
    main->PrepareAutoRemindSms(foreign);
    EXPECT_EQ(main->CurrentPage(), 1);
    EXPECT_EQ(numbers(), QStringList("13800000005"));
}

// Opened on 31 May and clicked on 1 June: the line is read again first and
// acts on June's customers; the page's counts follow the date.
TEST_F(ReminderPageTest, ClickAfterMidnightActsOnTheNewDay) {
    remind("Birthday", "生日快乐");
    // 31 May has no birthdays, but the month still counts six.
    Clock::SetFixed(QDateTime(QDate(2024, 5, 31), QTime(23, 59, 30)));
    page->InitDatas();
    QPointer<TFrmCustomPrompt> birthday = line("Birthday");
    ASSERT_TRUE(birthday);
    EXPECT_EQ(birthday->Count(), 0);
    EXPECT_EQ(birthday->lblFieldName->text(), "生日：本月共有[6]位客户生日");

    Clock::SetFixed(QDateTime(QDate(2024, 6, 1), QTime(0, 0, 30)));
    // The click reloads the line first. On 1 June only the June row matches, and the month count
    // drops from 6 to 1.
    birthday->lblTodayClick();
    EXPECT_EQ(numbers(), QStringList("13800000006"));
    EXPECT_EQ(birthday->Count(), 1);
    EXPECT_EQ(birthday->lblFieldName->text(), "生日：本月共有[1]位客户生日");
    EXPECT_EQ(stored("AutoRemindReadDate", "Birthday"), "2024-06-01");

    // The title link lists June's customers too.
    Clock::SetFixed(QDateTime(QDate(2024, 5, 31), QTime(23, 59, 30)));
    page->InitDatas();
    birthday = line("Birthday");
    Clock::SetFixed(QDateTime(QDate(2024, 6, 1), QTime(0, 0, 30)));
    birthday->lblFieldNameClick();
    // Page 2 is the customer list. It must hold only the June customer.
    EXPECT_EQ(main->CurrentPage(), 2);
    TCustomerTableModel* model = main->FrmCustomer->Model();
    ASSERT_EQ(model->TotalRows(), 1);
    EXPECT_EQ(model->Value(0, TCustomerTableModel::ColumnOf("Name")), "己");

    // The page's own check reloads it once the day has changed, and only then.
    Clock::SetFixed(QDateTime(QDate(2024, 5, 31), QTime(23, 59, 30)));
    page->InitDatas();
    birthday = line("Birthday");
    // Still 31 May: CheckDate leaves the line in place, so the QPointer stays set.
    page->CheckDate();
    EXPECT_TRUE(birthday);
    // A record stamped just after midnight on 1 June. After the reload, today's link must show its
    // count of 3.
    exec("insert into SmsRecords (UserId,SendType,SendTime,TotalCount,SendCount) values"
         "(1,'1','2024-06-01 00:00:10',3,3)");
    Clock::SetFixed(QDateTime(QDate(2024, 6, 1), QTime(0, 1)));
    page->CheckDate();
    // The old line is deleted with deleteLater. Posted deferred deletes must run before the
    // QPointer clears.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(birthday);
    EXPECT_EQ(page->lblTodaySms->text(), "今日已发短信[3]条，点击查看");
    EXPECT_EQ(line("Birthday")->Count(), 1);
}

TEST_F(ReminderPageTest, SecondGreetingOfTheDayIsAskedFor) {
    // The note already carries a bracketed prefix. The only prompt expected after the send is the
    // completion message at 315.
    remind("Birthday", "【沐禾】生日快乐");
    page->InitDatas();
    line("Birthday")->lblTodayClick();
    ASSERT_EQ(numbers().size(), 2);
    send()->btnSendSmsNormal->click();
    EXPECT_EQ(prompter.Texts(), QStringList("发送完成！\r\n共提交2条，成功2条，失败0条。"));
    // The time stamp comes from the fixed clock, so a successful send of a greeting marks the
    // field as sent today.
    EXPECT_EQ(stored("AutoRemindSendSmsTime", "Birthday"), "2024-05-10 09:00:00");

    // Declined: the send page is left as it is.
    prompter.Shown.clear();
    // The confirmation is answered no. The click must then prepare nothing, and the list stays
    // empty.
    prompter.ConfAnswers = {false};
    main->lblPromptClick();
    line("Birthday")->lblTodayClick();
    EXPECT_EQ(prompter.Texts(), QStringList("今天的提醒短信已发送，确定要再次发送吗？"));
    EXPECT_TRUE(numbers().isEmpty());
    prompter.ConfAnswers = {true};
    line("Birthday")->lblTodayClick();
    EXPECT_EQ(numbers().size(), 2);

    // The next day asks nothing.
    Clock::SetFixed(QDateTime(QDate(2025, 5, 10), QTime(8, 0)));
    prompter.Shown.clear();
    line("Birthday")->lblTodayClick();
    EXPECT_TRUE(prompter.Texts().isEmpty());
    EXPECT_EQ(numbers().size(), 2);

    // Refused by the gateway, or sent from what another page prepared: no stamp.
    exec("update FieldDefines set AutoRemindSendSmsTime=NULL");
    // Makes the simulator answer sends with a failing status. The refused send must leave the
    // stamp empty.
    ASSERT_FALSE(sim.AdminPost("/admin/fault", R"({"op":"send","action":"status","status":"110"})")
                     .isNull());
    send()->btnSendSmsNormal->click();
    EXPECT_EQ(stored("AutoRemindSendSmsTime", "Birthday"), "");
    line("Birthday")->lblTodayClick();
    // SendSms prepares the send page for a single number, replacing the greeting the reminder
    // prepared. This send succeeds but must not stamp the field.
    main->SendSms("13800000001");
    send()->edtSmsNoteNormal->setPlainText("【沐禾】别的");
    send()->btnSendSmsNormal->click();
    // Two successful sends in total: the one at 314 and the one just made.
    EXPECT_EQ(column("select count(*) from SmsRecords where SendCount>0").value(0), "2");
    EXPECT_EQ(stored("AutoRemindSendSmsTime", "Birthday"), "");
}

TEST_F(ReminderPageTest, VariableGreetingAcceptedIsStamped) {
    remind("Birthday", "【沐禾】{称呼}生日快乐", true);
    page->InitDatas();
    line("Birthday")->lblTodayClick();
    ASSERT_EQ(send()->UniQuerySmsVar->rowCount(), 2);
    send()->btnSendSmsVar->click();
    EXPECT_EQ(stored("AutoRemindSendSmsTime", "Birthday"), "2024-05-10 09:00:00");
}

TEST_F(ReminderPageTest, SettingsDialog) {
    TFrmCustomPrompt* birthday = line("Birthday");
    std::function<void(TDlgCustomPrompt&)> act;
    // Dialogs other than the reminder settings are answered as a login, which the switch of
    // account at 447 uses. The result starts as Rejected, so a dialog closed without OK reports
    // Rejected.
    main->RunModal = [&](QDialog& d) {
        auto* dlg = qobject_cast<TDlgCustomPrompt*>(&d);
        if (!dlg)
            return answerLogin(d, "other", "pw2");
        dlg->setResult(QDialog::Rejected);
        dlg->show();
        act(*dlg);
        const int result = dlg->result();
        dlg->hide();
        return result;
    };

    prompter.Shown.clear();
    // Switched on without a text: asked for one, the dialog stays open.
    act = [&](TDlgCustomPrompt& dlg) {
        EXPECT_EQ(dlg.windowTitle(), "自动提醒设置");
        EXPECT_EQ(dlg.cmbSmsProduct->count(), 2);
        EXPECT_EQ(dlg.cmbSmsProduct->itemText(1), "营销短信");
        EXPECT_FALSE(dlg.chkAutoRemind->isChecked());
        dlg.chkAutoRemind->setChecked(true);
        dlg.btnOk->click();
        // Turning reminding on with an empty text is refused with a prompt, and the dialog stays
        // open.
        EXPECT_EQ(prompter.Texts(), QStringList("请设置短信内容！"));
        EXPECT_TRUE(dlg.isVisible());
        // The token at the caret, then removed again.
        dlg.edtAutoRemindSmsNote->setPlainText("  生日快乐");
        QTextCursor c = dlg.edtAutoRemindSmsNote->textCursor();
        // Offset 3 of the text with its two leading spaces.
        c.setPosition(3);
        dlg.edtAutoRemindSmsNote->setTextCursor(c);
        dlg.chkAutoRemindInsertAppellation->click();
        // The two spaces are gone, and the token lands at offset 3 of the trimmed text, before its
        // last character. The caret then sits after the four-character token, at 3 + 4 = 7.
        EXPECT_EQ(dlg.edtAutoRemindSmsNote->toPlainText(), "生日快{称呼}乐");
        EXPECT_EQ(dlg.edtAutoRemindSmsNote->textCursor().position(), 7);
        // Unchecking removes the token and leaves the text as it was before.
        dlg.chkAutoRemindInsertAppellation->click();
        EXPECT_EQ(dlg.edtAutoRemindSmsNote->toPlainText(), "生日快乐");
        c.setPosition(0);
        dlg.edtAutoRemindSmsNote->setTextCursor(c);
        dlg.chkAutoRemindInsertAppellation->click();
        EXPECT_EQ(dlg.edtAutoRemindSmsNote->toPlainText(), "{称呼}生日快乐");
        dlg.cmbSmsProduct->setCurrentIndex(1);
        dlg.btnOk->click();
        EXPECT_FALSE(dlg.isVisible());
    };
    birthday->lblFieldSettingClick();
    EXPECT_EQ(stored("IsAutoRemind", "Birthday"), "1");
    EXPECT_EQ(stored("AutoRemindInsertAppellation", "Birthday"), "1");
    EXPECT_EQ(stored("AutoRemindSmsNote", "Birthday"), "{称呼}生日快乐");
    EXPECT_EQ(stored("AutoRemindProductIndex", "Birthday"), "1");
    // The line is loaded again.
    EXPECT_EQ(birthday->lblFieldSetting->text(), "已启用自动提醒，点击设置");
    EXPECT_TRUE(birthday->TimerAutoRemind->isActive());

    // Shown again: the stored settings; a failed save tells why and stays open.
    exec("create temp trigger refuse before update on FieldDefines begin "
         "select raise(abort,'disk full'); end");
    prompter.Shown.clear();
    act = [&](TDlgCustomPrompt& dlg) {
        EXPECT_TRUE(dlg.chkAutoRemind->isChecked());
        EXPECT_TRUE(dlg.chkAutoRemindInsertAppellation->isChecked());
        EXPECT_EQ(dlg.edtAutoRemindSmsNote->toPlainText(), "{称呼}生日快乐");
        EXPECT_EQ(dlg.cmbSmsProduct->currentIndex(), 1);
        dlg.chkAutoRemind->setChecked(false);
        dlg.btnOk->click();
        ASSERT_EQ(prompter.Texts().size(), 1);
        EXPECT_TRUE(prompter.Texts()[0].startsWith("保存失败>>"));
        EXPECT_TRUE(prompter.Texts()[0].contains("disk full"));
        EXPECT_TRUE(dlg.isVisible());
        dlg.btnCancel->click();
    };
    birthday->lblFieldSettingClick();
    // The failed save left the stored value untouched.
    EXPECT_EQ(stored("IsAutoRemind", "Birthday"), "1");
    exec("drop trigger refuse");

    // Off with an empty text saves without a word.
    prompter.Shown.clear();
    act = [&](TDlgCustomPrompt& dlg) {
        dlg.chkAutoRemind->setChecked(false);
        dlg.edtAutoRemindSmsNote->clear();
        dlg.btnOk->click();
        EXPECT_FALSE(dlg.isVisible());
    };
    birthday->lblFieldSettingClick();
    EXPECT_TRUE(prompter.Texts().isEmpty());
    EXPECT_EQ(stored("IsAutoRemind", "Birthday"), "0");
    // With reminding off, the line hides its today link again.
    EXPECT_FALSE(birthday->lblToday->isVisibleTo(birthday));

    // After a login as another account the products are that account's.
    main->mnuLoginClick();
    ASSERT_NE(dm->UserId, 1);
    act = [&](TDlgCustomPrompt& dlg) {
        // The other account's product list has one entry.
        EXPECT_EQ(dlg.cmbSmsProduct->count(), 1);
        EXPECT_EQ(dlg.cmbSmsProduct->itemText(0), "P");
        dlg.btnCancel->click();
    };
    ASSERT_TRUE(line("Birthday"));
    line("Birthday")->lblFieldSettingClick();
}

TEST_F(ReminderPageTest, PageLinksReachTheRecordsAndTheFieldDefinitions) {
    // Today's link opens page 3, the sent records.
    page->lblTodaySms->clicked();
    EXPECT_EQ(main->CurrentPage(), 3);

    main->RunModal = [&](QDialog& d) {
        auto* dlg = qobject_cast<TDlgCustomerFieldDefines*>(&d);
        if (!dlg)
            return int(QDialog::Rejected);
        dlg->show();
        // Inside the dialog's own transaction, committed by OK.
        exec("update FieldDefines set IsUsed='1',IsDisplay='1' where UserId=1 and "
             "FieldName='CustomField14'");
        dlg->btnOk->click();
        return dlg->result();
    };
    main->lblPromptClick();
    // After OK the page rebuilds its lines, and the newly used field joins them in ID order.
    page->suiURLLabel1->clicked();
    EXPECT_EQ(lineNames(), QStringList({"Birthday", "CustomField11", "CustomField12",
                                        "CustomField13", "CustomField14"}));
}

// A new database, never set up: the settings open with the first product,
// and the greeting prepared from today's link reaches the send page ready to
// go. A stored product that is gone is shown as the first one.
TEST_F(GuiFixture, ReminderWorksOnFirstUse) {
    Clock::SetFixed(kMorning);
    auto main = startMain();
    {
        db::Statement q(dm->UniConnection1,
                        "insert into CustomerInfo (TypeId,UserId,MobileNumber,Name,Birthday) "
                        "values(1,?,'13800000001','甲','1990-05-10')");
        q.bind(1, dm->UserId);
        ASSERT_TRUE(q.exec());
    }
    main->FrmPrompt->InitDatas();
    auto* birthday = main->FrmPrompt->findChild<TFrmCustomPrompt*>("FrmCustomPromptBirthday");
    ASSERT_TRUE(birthday);
    auto stored = [&] {
        return column(QString("select AutoRemindProductIndex from FieldDefines where ID=%1")
                          .arg(birthday->ID()))
            .value(0);
    };
    // On a new database the product index is -1.
    EXPECT_EQ(stored(), "-1");

    std::function<void(TDlgCustomPrompt&)> act;
    main->RunModal = [&](QDialog& d) {
        auto* dlg = qobject_cast<TDlgCustomPrompt*>(&d);
        if (!dlg)
            return int(QDialog::Rejected);
        dlg->setResult(QDialog::Rejected);
        dlg->show();
        act(*dlg);
        dlg->hide();
        return dlg->result();
    };
    act = [](TDlgCustomPrompt& dlg) {
        EXPECT_EQ(dlg.cmbSmsProduct->currentIndex(), 0);
        // With no product chosen, the first product is shown.
        EXPECT_EQ(dlg.cmbSmsProduct->currentText(), "行业短信");
        dlg.chkAutoRemind->setChecked(true);
        dlg.edtAutoRemindSmsNote->setPlainText("【沐禾】生日快乐");
        dlg.btnOk->click();
    };
    birthday->lblFieldSettingClick();
    // Saving turns the displayed first product into a stored index of 0.
    EXPECT_EQ(stored(), "0");
    ASSERT_TRUE(birthday->lblToday->isVisibleTo(birthday));

    birthday->lblTodayClick();
    TFrmSendSms* send = main->FrmSendSms;
    EXPECT_EQ(main->CurrentPage(), 1);
    EXPECT_EQ(send->edtSmsNoteNormal->toPlainText(), "【沐禾】生日快乐");
    EXPECT_EQ(send->cmbSmsProductNormal->currentText(), "行业短信");
    // The balance of the first product, as the simulator reports it.
    EXPECT_EQ(send->lblProductRemainNormal->text(), "短信余量5000条");
    EXPECT_EQ(send->edtNumbersNormal->Lines(), QStringList("13800000001"));
    prompter.Shown.clear();
    send->btnSendSmsNormal->click();
    EXPECT_EQ(prompter.Texts(), QStringList("发送完成！\r\n共提交1条，成功1条，失败0条。"));

    // The account now has fewer products than the stored choice counted.
    ASSERT_TRUE(dm->UniConnection1.exec(
        QString("update FieldDefines set AutoRemindProductIndex=5 where ID=%1")
            .arg(birthday->ID())));
    act = [](TDlgCustomPrompt& dlg) {
        EXPECT_EQ(dlg.cmbSmsProduct->currentIndex(), 0);
        dlg.btnCancel->click();
    };
    birthday->lblFieldSettingClick();
    // The fixture in this test has no TearDown of its own, so the clock is released here.
    Clock::SetFixed(std::nullopt);
}

// Callback for SQLITE_TRACE_STMT: the last argument is the SQL text, and ctx points at the
// counter. Only statements containing IsCustom='1' are counted, and they mark one load of the
// page.
int countPageLoads(unsigned, void* ctx, void*, void* sql) {
    if (QByteArray(static_cast<const char*>(sql)).contains("IsCustom='1'"))
        ++*static_cast<int*>(ctx);
    return 0;
}

TEST_F(GuiFixture, ReminderPageIsLoadedOnceAtStart) {
    int loads = 0;
    // The trace is installed before startMain so that the load during startup is counted.
    sqlite3_trace_v2(dm->UniConnection1.handle(), SQLITE_TRACE_STMT, countPageLoads, &loads);
    auto main = startMain();
    EXPECT_EQ(loads, 1);
    // Leaving for the customer page and coming back must load the page exactly once more.
    main->lblCustomerClick();
    main->lblPromptClick();
    EXPECT_EQ(loads, 2);
    // Removes the trace before the local counter it points to goes out of scope.
    sqlite3_trace_v2(dm->UniConnection1.handle(), 0, nullptr, nullptr);
}

} // namespace
