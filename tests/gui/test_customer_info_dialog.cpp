/*
 * Drives the customer editing dialog against a real data module in a temporary home, with the
 * clock fixed, and checks both what the widgets show and what ends up in the CustomerInfo table.
 * The fixture builds one dialog per test, records every OnRecordChanged sender, and routes prompts
 * to a scripted prompter so the messages can be asserted rather than shown. Its helpers insert
 * rows with bound values, switch spare field definitions on, open the dialog on a record id (-1
 * for a new customer) and press OK. The tests change field definitions before open(). Where the
 * state of one showing would leak into the next, they create a fresh dialog.
 */
#include "core/uClock.h"
#include "core/uDataModule.h"
#include "customers/uCustomerType.h"
#include "customers/ui/uDialogCustomerInfo.h"
#include "customers/ui/uFrameCustomField.h"
#include "support/TestSupport.h"
#include "widgets/DateTextEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// The user id stamped on every fixture row and given to the data module, so queries filtered by
// user see these rows.
constexpr int kUser = 1;
// The fixed moment the clock reports during each test; TearDown releases it.
const QDateTime kNow(QDate(2024, 5, 6), QTime(10, 30));

class CustomerInfoDialogTest : public ::testing::Test {
protected:
    // The clock is fixed before anything opens, and the user id is set before the custom fields
    // are created. The dialog is built last, once the data module is fully prepared.
    void SetUp() override {
        Clock::SetFixed(kNow);
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        dm->UserId = kUser;
        dm->CreateCustomFields();
        // A missing group row reads as an empty cell, which converts to 0, so the ASSERT_GT below
        // catches it.
        group = cell("select ID from CustomerTypeInfo where UserId=1").toInt();
        ASSERT_GT(group, 0);
        dlg = std::make_unique<TDlgCustomerInfo>(*dm, prompter);
        // Saves of a new customer report nullptr and saves of an existing one report the dialog
        // itself, as the tests below assert.
        dlg->OnRecordChanged = [this](QObject* sender) { senders.push_back(sender); };
    }
    void TearDown() override {
        // The dialog holds a reference to *dm, so it is destroyed first, while the module still
        // exists.
        dlg.reset();
        Clock::SetFixed(std::nullopt);
    }

    db::Database& database() { return dm->UniConnection1; }
    // Returns the first value of the first column, or an empty QString when the query yields no
    // row.
    QString cell(const QString& sql) { return column(database(), sql).value(0); }
    void run(const QString& sql) {
        ASSERT_TRUE(database().exec(sql)) << database().lastError().toStdString();
    }

    // ?1 appears twice, so IsUsed and IsDisplay always get the same value. The changes() check
    // makes a misspelt field name fail here instead of silently updating nothing.
    void setField(const QString& fieldName, bool on) {
        db::Statement q(database(), "update FieldDefines set IsUsed=?1,IsDisplay=?1 where "
                                    "FieldName=?2 and UserId=?3");
        q.bind(1, QString(on ? "1" : "0")).bind(2, fieldName).bind(3, kUser);
        ASSERT_TRUE(q.exec()) << q.error().toStdString();
        ASSERT_EQ(database().changes(), 1) << fieldName.toStdString();
    }

    // A customer row written directly with the given columns.
    int addCustomer(const std::map<QString, QString>& values, int typeId = 0) {
        // UserId and TypeId always come first, so they bind at positions 1 and 2 and the caller's
        // columns start at 3.
        QStringList columns{"UserId", "TypeId"};
        QStringList marks{"?", "?"};
        // std::map iterates in key order, and both loops walk the same map, so each column lines
        // up with its own placeholder.
        for (const auto& [c, v] : values) {
            columns << c;
            marks << "?";
        }
        db::Statement q(database(), QStringLiteral("insert into CustomerInfo (%1) values(%2)")
                                        .arg(columns.join(','), marks.join(',')));
        // A typeId of 0 means the fixture's default group.
        q.bind(1, kUser).bind(2, typeId ? typeId : group);
        int i = 3;
        for (const auto& [c, v] : values)
            q.bind(i++, v);
        // EXPECT rather than ASSERT because this helper returns a value. A failed insert is
        // reported but still returns lastInsertId.
        EXPECT_TRUE(q.exec()) << q.error().toStdString();
        return static_cast<int>(database().lastInsertId());
    }

    QString stored(int id, const QString& col) {
        // Reads one column of one customer; gives an empty string once the row is gone.
        return cell(QStringLiteral("select %1 from CustomerInfo where ID=%2").arg(col).arg(id));
    }
    int customerCount() { return cell("select count(*) from CustomerInfo").toInt(); }

    // TypeId is set on every opening because a new customer is saved under it, as the other-group
    // test relies on.
    void open(int id) {
        dlg->ID = id;
        dlg->TypeId = group;
        dlg->show();
        ASSERT_TRUE(dlg->isVisible());
    }
    // Presses OK; true when the dialog closed.
    bool pressOk() {
        // The result is reset first so that an Accepted left over from an earlier showing cannot
        // pass for this press. The helper gives false when the dialog stays open, which includes
        // save-and-continue.
        dlg->setResult(QDialog::Rejected);
        dlg->btnOk->click();
        return !dlg->isVisible() && dlg->result() == QDialog::Accepted;
    }

    TFrmCustomField* editor(const QString& fieldName) {
        // Editors are found by the object name "frm" plus the field name; the result is nullptr
        // when that spare field has no editor.
        return dlg->pnlCustomFields->findChild<TFrmCustomField*>("frm" + fieldName);
    }
    QStringList editorNames() {
        QStringList out;
        // Keeps the order of CustomFieldEditors(), which the layout test compares against the
        // on-screen order.
        for (TFrmCustomField* frm : dlg->CustomFieldEditors())
            out << frm->objectName();
        return out;
    }

    // Declared before dm so the temporary home outlives the data module opened in it.
    TempHome home;
    std::unique_ptr<TDataModule1> dm;
    ScriptedPrompter prompter;
    std::unique_ptr<TDlgCustomerInfo> dlg;
    // Pointers are only compared, never dereferenced.
    std::vector<QObject*> senders;
    int group = 0;
};

TEST_F(CustomerInfoDialogTest, NewAndExistingShowingsDifferInTitleAndSaveContinue) {
    // Checked before any showing. With no spare field switched on, the field list holds only the
    // thirteen fixed columns.
    EXPECT_EQ(dlg->pcCustomer->tabText(0), "基本信息");
    EXPECT_EQ(dlg->pcCustomer->tabText(1), "自定义信息");
    EXPECT_EQ(dlg->BuildFieldList(), "MobileNumber,Name,Appellation,Sex,Birthday,Fax,Telephone,"
                                     "Email,QQ,Company,PostCode,Address,Memo");

    open(-1);
    EXPECT_EQ(dlg->windowTitle(), "增加客户资料");
    EXPECT_TRUE(dlg->chkSaveContinue->isVisible());
    // Ticked during a new-customer showing so the reopening below can prove that editing an
    // existing record hides and unticks it.
    dlg->chkSaveContinue->setChecked(true);
    dlg->reject();

    const int id = addCustomer({{"MobileNumber", "13800138000"}});
    open(id);
    EXPECT_EQ(dlg->windowTitle(), "修改客户资料");
    EXPECT_FALSE(dlg->chkSaveContinue->isVisible());
    EXPECT_FALSE(dlg->chkSaveContinue->isChecked());
    EXPECT_EQ(dlg->edtMobileNumber->text(), "13800138000");
}

TEST_F(CustomerInfoDialogTest, NumberChecksKeepTheDialogOpenWithInputIntact) {
    // An existing row in the same group, so that the last case reaches the duplicate-number check.
    addCustomer({{"MobileNumber", "13800138000"}});
    struct Case {
        const char* mobile;
        const char* message;
    } cases[] = {
        {"", "手机号码不能为空！"},
        {"   ", "手机号码不能为空！"},
        {"138001abc00", "无效手机号码！"},
        {"13800138000", "手机号码已存在！"},
    };
    open(-1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mobile);
        // Cleared on each round so exactly one warning is counted for each press of OK.
        prompter.Shown.clear();
        dlg->edtMobileNumber->setText(c.mobile);
        dlg->edtName->setText("张三");
        EXPECT_FALSE(pressOk());
        EXPECT_TRUE(dlg->isVisible());
        ASSERT_EQ(prompter.Shown.size(), 1u);
        EXPECT_EQ(prompter.Shown[0].Kind, PromptKind::Warn);
        EXPECT_EQ(prompter.Shown[0].Text, c.message);
        EXPECT_EQ(dlg->edtMobileNumber->text(), c.mobile);
        EXPECT_EQ(dlg->edtName->text(), "张三");
    }
    // Only the pre-existing row remains; none of the refused attempts wrote anything.
    EXPECT_EQ(customerCount(), 1);
    EXPECT_TRUE(senders.empty());
}

TEST_F(CustomerInfoDialogTest, TheSameNumberInAnotherGroupIsSaved) {
    // The same number already exists in the default group, so the duplicate check must be limited
    // to the dialog's TypeId for this save to pass.
    addCustomer({{"MobileNumber", "13800138000"}});
    const int otherGroup = TCustomerType::AddType(*dm, 0, "其他");
    ASSERT_GT(otherGroup, 0);
    dlg->ID = -1;
    dlg->TypeId = otherGroup;
    dlg->show();
    dlg->edtMobileNumber->setText("13800138000");
    EXPECT_TRUE(pressOk());
    // On failure, prints every prompt text to show why the save was refused.
    EXPECT_TRUE(prompter.Shown.empty()) << prompter.Texts().join('\n').toStdString();
    // A new customer starts as 男 without a birthday.
    EXPECT_EQ(cell(QStringLiteral("select UserId||'|'||Sex||'|'||Birthday from CustomerInfo "
                                  "where TypeId=%1 and MobileNumber='13800138000'")
                       .arg(otherGroup)),
              QStringLiteral("%1|1|").arg(kUser));
    // A single notification with a null sender, the form used for a newly inserted customer.
    EXPECT_EQ(senders, std::vector<QObject*>{nullptr});
}

TEST_F(CustomerInfoDialogTest, OnlyTypedDigitsReachTheNumberBoxButPastingIsNotFiltered) {
    open(-1);
    // Only the digits of the typed text survive, and the box keeps eleven of them. Here
    // 1,3,8,0,0,1,3,8,0,0,0 fill it and the trailing 9999 is dropped.
    QTest::keyClicks(dlg->edtMobileNumber, "1a3 8-0+0x1380009999");
    EXPECT_EQ(dlg->edtMobileNumber->text(), "13800138000");
    QTest::keyClick(dlg->edtMobileNumber, Qt::Key_Backspace);
    EXPECT_EQ(dlg->edtMobileNumber->text(), "1380013800");

    dlg->edtMobileNumber->clear();
    // Eleven characters, so the length cap leaves the pasted text intact and only the missing
    // digit filter shows.
    QApplication::clipboard()->setText("1380013800a");
    QTest::keySequence(dlg->edtMobileNumber, QKeySequence::Paste);
    EXPECT_EQ(dlg->edtMobileNumber->text(), "1380013800a");
}

TEST_F(CustomerInfoDialogTest, AnUnchangedCustomerSavesAndReportsItselfAsSender) {
    // Switches on one text spare and one date spare, so that both kinds of editor are loaded and
    // saved.
    setField("CustomField1", true);
    setField("CustomField11", true);
    const std::map<QString, QString> row = {
        {"MobileNumber", "13800138000"},
        {"Name", "李四"},
        {"Appellation", "李总"},
        {"Sex", "1"},
        {"Birthday", "1980-07-08"},
        {"Fax", "010-1"},
        {"Telephone", "010-2"},
        {"Email", "a@b.c"},
        {"QQ", "12345"},
        {"Company", "公司"},
        {"PostCode", "100000"},
        {"Address", "北京"},
        {"Memo", "第一行\n第二行"},
        {"CustomField1", "卡号7"},
        {"CustomField11", "2010-11-12"},
    };
    // Every fixed column plus the two spares, including a two-line memo and a date in yyyy-MM-dd
    // form.
    const int id = addCustomer(row);
    open(id);
    EXPECT_EQ(dlg->edtName->text(), "李四");
    EXPECT_EQ(dlg->ddtBirthday->date(), QDate(1980, 7, 8));
    EXPECT_EQ(dlg->memMemo->toPlainText(), "第一行\n第二行");
    EXPECT_EQ(editor("CustomField1")->GetValue(), "卡号7");
    EXPECT_EQ(editor("CustomField11")->dtNote->date(), QDate(2010, 11, 12));

    // OK with nothing edited must write each value back exactly as read, and the edit reports the
    // dialog as its sender.
    EXPECT_TRUE(pressOk());
    EXPECT_TRUE(prompter.Shown.empty()) << prompter.Texts().join('\n').toStdString();
    for (const auto& [c, v] : row)
        EXPECT_EQ(stored(id, c), v) << c.toStdString();
    EXPECT_EQ(senders, std::vector<QObject*>{dlg.get()});
}

// A date nobody entered is never written: untouched pickers give back the
// stored text (empty, zero date or any other form), a picked date is written.
TEST_F(CustomerInfoDialogTest, UntouchedDatesAreSavedAsStored) {
    setField("CustomField11", true);
    // Cases cover an empty text, a zero date, unpadded parts, a date with a time, and text that is
    // no date. Each case goes into both Birthday and the date spare.
    const QStringList texts = {"", "1899-12-30", "1980-7-8", "1980-07-08 00:00:00", "不是日期"};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // The table is emptied each round so the same mobile number can be reused without the
        // duplicate check refusing it.
        run("delete from CustomerInfo");
        const int id = addCustomer(
            {{"MobileNumber", "13800138000"}, {"Birthday", text}, {"CustomField11", text}});
        open(id);
        EXPECT_TRUE(pressOk());
        EXPECT_EQ(stored(id, "Birthday"), text);
        EXPECT_EQ(stored(id, "CustomField11"), text);
    }
    const int id = addCustomer({{"MobileNumber", "13900139000"}, {"Birthday", ""}});
    open(id);
    EXPECT_TRUE(dlg->ddtBirthday->IsEmpty());
    dlg->ddtBirthday->setDate(QDate(1991, 2, 3));
    editor("CustomField11")->dtNote->setDate(QDate(2001, 4, 5));
    EXPECT_TRUE(pressOk());
    // A date picked by the operator is written in yyyy-MM-dd form, whatever the stored text was
    // before.
    EXPECT_EQ(stored(id, "Birthday"), "1991-02-03");
    EXPECT_EQ(stored(id, "CustomField11"), "2001-04-05");

    // Emptied again by the operator: the stored date goes.
    open(id);
    dlg->ddtBirthday->SetEmpty();
    EXPECT_TRUE(pressOk());
    EXPECT_EQ(stored(id, "Birthday"), "");
}

// A spare date field holding no date is refused like the birthday: its tab
// comes to the front with the field focused and marked. Rebuilding the
// editors keeps what was typed, so it is not saved as a stored text either.
TEST_F(CustomerInfoDialogTest, ASpareDateFieldHoldingNoDateIsRefused) {
    setField("CustomField11", true);
    // Returning true makes the field-definitions button rebuild the editors, as the spare-column
    // test shows with FieldsChanged.
    dlg->ShowFieldDefines = [] { return true; };
    open(-1);
    dlg->edtMobileNumber->setText("13800138000");
    dlg->pcCustomer->setCurrentWidget(dlg->tsCustom);
    // February 30 does not exist, so this text is typed but is not a date.
    QTest::keyClicks(editor("CustomField11")->dtNote, "2023-02-30");
    dlg->btnFieldDefines->click();
    // Fetched after the rebuild, so the pointer refers to the editor now on the panel.
    TDateTextEdit* date = editor("CustomField11")->dtNote;
    EXPECT_EQ(date->text(), "2023-02-30");

    // The basic tab is brought to the front so that the check below proves the refusal switched
    // back to the custom tab.
    dlg->pcCustomer->setCurrentWidget(dlg->tsBasic);
    EXPECT_FALSE(pressOk());
    EXPECT_TRUE(dlg->isVisible());
    // The message names the field by its caption, the same default caption form the layout test
    // expects for CustomField12.
    EXPECT_EQ(prompter.Texts(),
              QStringList("日期字段1不是有效的日期，请按 1990-05-12 的格式输入！"));
    EXPECT_EQ(dlg->pcCustomer->currentWidget(), dlg->tsCustom);
    EXPECT_EQ(dlg->focusWidget(), date);
    EXPECT_TRUE(date->IsMarked());
    EXPECT_EQ(customerCount(), 0);
    EXPECT_TRUE(senders.empty());

    // Mended, it is saved as typed.
    date->selectAll();
    // selectAll makes the typed digits replace the bad text. The marker goes as soon as the text
    // is valid, and the undashed digits are stored with dashes.
    QTest::keyClicks(date, "20230228");
    EXPECT_FALSE(date->IsMarked());
    EXPECT_TRUE(pressOk());
    EXPECT_EQ(cell("select CustomField11 from CustomerInfo"), "2023-02-28");
}

TEST_F(CustomerInfoDialogTest, AnUntouchedMemoIsSavedByteForByte) {
    // Mixed CRLF, a no-break space and a lone CR: text that an unedited memo must write back
    // without any change.
    const QString memo = QString::fromUtf8("a\r\nb\u00A0c\r");
    const int id = addCustomer({{"MobileNumber", "13800138001"}, {"Memo", memo}});
    open(id);
    EXPECT_TRUE(pressOk());
    EXPECT_EQ(stored(id, "Memo"), memo);

    // An edited memo is saved as shown; a customer opened next starts afresh.
    open(id);
    dlg->memMemo->setPlainText("新备注");
    EXPECT_TRUE(pressOk());
    EXPECT_EQ(stored(id, "Memo"), "新备注");
    // A second customer with its own memo. Clearing that memo must store an empty text, so nothing
    // kept from the first customer's memo is reused.
    const int other = addCustomer({{"MobileNumber", "13800138002"}, {"Memo", "x"}});
    open(other);
    dlg->memMemo->clear();
    EXPECT_TRUE(pressOk());
    EXPECT_EQ(stored(other, "Memo"), "");
}

TEST_F(CustomerInfoDialogTest, StoredSexCodesSelectTheButtonAndAreSavedAsItsNumber) {
    struct Case {
        const char* stored;
        bool man;
        const char* saved;
    } cases[] = {
        {"1", true, "1"},
        {"2", false, "2"},
        {"", false, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // A fresh dialog, as the previous showing's button decides whether a
        // reselection writes the code.
        dlg = std::make_unique<TDlgCustomerInfo>(*dm, prompter);
        run("delete from CustomerInfo");
        const int id = addCustomer({{"MobileNumber", "13800138000"}, {"Sex", c.stored}});
        open(id);
        EXPECT_EQ(dlg->optMan->isChecked(), c.man);
        EXPECT_EQ(dlg->optMale->isChecked(), !c.man);
        EXPECT_TRUE(pressOk());
        EXPECT_EQ(stored(id, "Sex"), c.saved);
    }

    // The operator's choice is what gets saved.
    dlg = std::make_unique<TDlgCustomerInfo>(*dm, prompter);
    open(-1);
    // A new customer starts on optMan, and clicking optMale changes the hidden sex code to 2.
    EXPECT_TRUE(dlg->optMan->isChecked());
    dlg->edtMobileNumber->setText("13900139000");
    QTest::mouseClick(dlg->optMale, Qt::LeftButton);
    EXPECT_EQ(dlg->edtSex->text(), "2");
    ASSERT_TRUE(pressOk());
    EXPECT_EQ(cell("select Sex from CustomerInfo where MobileNumber='13900139000'"), "2");
}

TEST_F(CustomerInfoDialogTest, SaveAndContinueClearsForTheNextCustomerUntilCancel) {
    setField("CustomField2", true);
    setField("CustomField12", true);
    open(-1);
    // With this ticked, a successful OK saves and keeps the dialog open, so pressOk reports false
    // even though the save succeeded.
    dlg->chkSaveContinue->setChecked(true);
    dlg->edtMobileNumber->setText("13800138000");
    dlg->edtName->setText("王五");
    dlg->edtAddress->setText("上海");
    dlg->memMemo->setPlainText("备注");
    dlg->optMale->setChecked(true);
    dlg->ddtBirthday->setDate(QDate(1990, 1, 2));
    editor("CustomField2")->SetValue("VIP");
    editor("CustomField12")->SetValue("2001-02-03");

    EXPECT_FALSE(pressOk());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(prompter.Shown.empty()) << prompter.Texts().join('\n').toStdString();
    // One row, with each column joined by |: the values typed, the sex code 2 for optMale, and the
    // fixture's group as TypeId.
    EXPECT_EQ(cell("select Name||'|'||Sex||'|'||Birthday||'|'||Address||'|'||Memo||'|'||"
                   "CustomField2||'|'||CustomField12||'|'||TypeId from CustomerInfo"),
              QStringLiteral("王五|2|1990-01-02|上海|备注|VIP|2001-02-03|%1").arg(group));

    EXPECT_EQ(dlg->edtMobileNumber->text(), "");
    EXPECT_EQ(dlg->edtName->text(), "");
    EXPECT_EQ(dlg->edtAddress->text(), "");
    EXPECT_EQ(dlg->memMemo->toPlainText(), "");
    // The form goes back to new-customer defaults: optMan with code 1, empty dates and spares, and
    // the checkbox still ticked.
    EXPECT_TRUE(dlg->optMan->isChecked());
    EXPECT_EQ(dlg->edtSex->text(), "1");
    EXPECT_TRUE(dlg->ddtBirthday->IsEmpty());
    EXPECT_EQ(editor("CustomField2")->edtNote->text(), "");
    EXPECT_TRUE(editor("CustomField12")->dtNote->IsEmpty());
    EXPECT_TRUE(dlg->chkSaveContinue->isChecked());

    dlg->edtMobileNumber->setText("13900139000");
    EXPECT_FALSE(pressOk());
    // A save with only a number stores sex code 1, an empty birthday and an empty date spare,
    // which appear as 1||.
    EXPECT_EQ(cell("select Sex||'|'||Birthday||'|'||CustomField12 from CustomerInfo where "
                   "MobileNumber='13900139000'"),
              "1||");
    // Each saved new customer added one null sender; cancelling adds none.
    EXPECT_EQ(senders, (std::vector<QObject*>{nullptr, nullptr}));

    dlg->btnCancel->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_EQ(customerCount(), 2);
    EXPECT_EQ(senders.size(), 2u);
}

TEST_F(CustomerInfoDialogTest, EnablingASpareColumnAddsItsEditorAndKeepsTypedValues) {
    setField("CustomField1", true);
    setField("CustomField11", true);
    bool answer = false;
    // The hook switches two more spares on while the definitions dialog is open. Only its return
    // value decides whether the editors are rebuilt.
    dlg->ShowFieldDefines = [&] {
        setField("CustomField3", true);
        setField("CustomField13", true);
        return answer;
    };
    // Set beforehand so the check after open() shows that showing the dialog clears it.
    dlg->FieldsChanged = true;
    open(-1);
    EXPECT_FALSE(dlg->FieldsChanged);
    editor("CustomField1")->edtNote->setText("typed");
    editor("CustomField11")->dtNote->setDate(QDate(2000, 3, 4));

    // Cancelled: the definitions are not read again.
    dlg->btnFieldDefines->click();
    EXPECT_FALSE(dlg->FieldsChanged);
    // Definitions did change in the database, but a false answer leaves the editor set as it was
    // when the dialog opened.
    EXPECT_EQ(editorNames(), QStringList({"frmCustomField1", "frmCustomField11"}));

    answer = true;
    dlg->btnFieldDefines->click();
    EXPECT_TRUE(dlg->FieldsChanged);
    // Text spares come before date spares, each in number order, so 3 goes before 11 and 13 after
    // 11.
    EXPECT_EQ(editorNames(), QStringList({"frmCustomField1", "frmCustomField3", "frmCustomField11",
                                          "frmCustomField13"}));
    EXPECT_EQ(editor("CustomField1")->GetValue(), "typed");
    EXPECT_EQ(editor("CustomField11")->GetValue(), "2000-03-04");
    EXPECT_EQ(editor("CustomField3")->GetValue(), "");
    EXPECT_EQ(editor("CustomField13")->GetValue(), ""); // a new date field starts empty
    // Exactly four frames on the panel, so the rebuild leaves no stale frame behind.
    EXPECT_EQ(dlg->pnlCustomFields->findChildren<TFrmCustomField*>().size(), 4);

    dlg->edtMobileNumber->setText("13800138000");
    editor("CustomField3")->edtNote->setText("new");
    ASSERT_TRUE(pressOk());
    // The value typed before the rebuild and the one typed after are both written, and the
    // untouched new date spare is stored empty.
    EXPECT_EQ(cell("select CustomField1||'|'||CustomField3||'|'||CustomField11||'|'||"
                   "CustomField13 from CustomerInfo"),
              "typed|new|2000-03-04|");
}

TEST_F(CustomerInfoDialogTest, EditorsStandTextBeforeDateInIdOrderAndLineUp) {
    // Switched on out of order to show that the editor order comes from the field number, not from
    // when the field was enabled.
    setField("CustomField12", true);
    setField("CustomField2", true);
    setField("CustomField11", true);
    setField("CustomField1", true);
    // A long caption that should push the input column to the right of it.
    run("update FieldDefines set Title='一个很长很长的字段名称' where FieldName='CustomField11' "
        "and UserId=1");
    open(-1);
    dlg->pcCustomer->setCurrentWidget(dlg->tsCustom);
    const QStringList order = {"frmCustomField1", "frmCustomField2", "frmCustomField11",
                               "frmCustomField12"};
    EXPECT_EQ(editorNames(), order);
    EXPECT_EQ(dlg->BuildFieldList(), "MobileNumber,Name,Appellation,Sex,Birthday,Fax,Telephone,"
                                     "Email,QQ,Company,PostCode,Address,Memo,CustomField1,"
                                     "CustomField2,CustomField11,CustomField12");
    // Lets pending layout run before positions and widths are read.
    QApplication::processEvents();

    int lastTop = -1;
    int widest = 0;
    for (const QString& name : order) {
        auto* frm = dlg->pnlCustomFields->findChild<TFrmCustomField*>(name);
        ASSERT_TRUE(frm);
        EXPECT_GT(frm->y(), lastTop) << name.toStdString();
        lastTop = frm->y();
        // The rightmost caption edge across all four frames.
        widest = std::max(widest, frm->lblCaption->x() + frm->lblCaption->width());
    }
    const int inputLeft = editor("CustomField1")->edtNote->x();
    // The input column starts at least 16 pixels past the widest caption, and both date pickers
    // and text boxes align to it.
    EXPECT_GE(inputLeft, widest + 16);
    for (const char* date : {"CustomField11", "CustomField12"}) {
        SCOPED_TRACE(date);
        EXPECT_EQ(editor(date)->lblCaption->text(),
                  QString(date) == "CustomField11" ? "一个很长很长的字段名称" : "日期字段2");
        EXPECT_TRUE(editor(date)->edtNote->isHidden());
        EXPECT_TRUE(editor(date)->dtNote->isVisible());
        EXPECT_EQ(editor(date)->dtNote->x(), inputLeft);
    }
    EXPECT_TRUE(editor("CustomField2")->dtNote->isHidden());
    EXPECT_TRUE(editor("CustomField2")->edtNote->isVisible());
    EXPECT_EQ(editor("CustomField2")->edtNote->x(), inputLeft);
}

TEST_F(CustomerInfoDialogTest, TextsAreStoredExactlyAsTyped) {
    setField("CustomField1", true);
    open(-1);
    dlg->edtMobileNumber->setText("13800138000");
    // Quotes, surrounding spaces, statement-like text and doubled quotes must all come back
    // unchanged. This shows the values are stored as given, without trimming or escaping.
    dlg->edtName->setText("O'Brien");
    dlg->edtAppellation->setText("  两边有空格  ");
    dlg->memMemo->setPlainText("it's\n'); delete from CustomerInfo; --");
    editor("CustomField1")->SetValue("a''b");
    ASSERT_TRUE(pressOk());
    const int id = cell("select ID from CustomerInfo").toInt();
    EXPECT_EQ(stored(id, "Name"), "O'Brien");
    EXPECT_EQ(stored(id, "Appellation"), "  两边有空格  ");
    EXPECT_EQ(stored(id, "Memo"), "it's\n'); delete from CustomerInfo; --");
    EXPECT_EQ(stored(id, "CustomField1"), "a''b");
    // The dialog stamps the data module's user on the new row.
    EXPECT_EQ(stored(id, "UserId"), QString::number(kUser));
}

TEST_F(CustomerInfoDialogTest, AnEditWritesOnlyTheColumnsOfItsEditors) {
    setField("CustomField1", true);
    // CustomField2 and CustomField12 have no editors and CreateTime is not an editable field. All
    // three must survive an edit untouched.
    const int id = addCustomer({{"MobileNumber", "13800138000"},
                                {"Name", "old"},
                                {"CustomField1", "shown"},
                                {"CustomField2", "hidden text"},
                                {"CustomField12", "2003-04-05"},
                                {"CreateTime", "2020-01-01 08:00:00"}});
    open(id);
    EXPECT_FALSE(editor("CustomField2"));
    dlg->edtName->setText("new");
    editor("CustomField1")->SetValue("changed");
    ASSERT_TRUE(pressOk());
    EXPECT_EQ(stored(id, "Name"), "new");
    EXPECT_EQ(stored(id, "CustomField1"), "changed");
    EXPECT_EQ(stored(id, "CustomField2"), "hidden text");
    EXPECT_EQ(stored(id, "CustomField12"), "2003-04-05");
    EXPECT_EQ(stored(id, "CreateTime"), "2020-01-01 08:00:00");
}

TEST_F(CustomerInfoDialogTest, DatabaseRefusalsAreReportedAndKeepTheDialogOpen) {
    // The same number in another group passes the dialog's own per-group check, so only the unique
    // index created below refuses the insert.
    addCustomer({{"MobileNumber", "13800138000"}}, group + 100);
    run("create unique index tmpIdxMobile on CustomerInfo (MobileNumber)");
    open(-1);
    dlg->edtMobileNumber->setText("13800138000");
    dlg->pcCustomer->setCurrentWidget(dlg->tsCustom);
    EXPECT_FALSE(pressOk());
    ASSERT_EQ(prompter.Shown.size(), 1u);
    EXPECT_EQ(prompter.Shown[0].Kind, PromptKind::Info);
    EXPECT_EQ(prompter.Shown[0].Text, "手机号码不能重复！");
    // On the index refusal, the basic tab comes to the front with the number focused and fully
    // selected, ready to be retyped.
    EXPECT_EQ(dlg->pcCustomer->currentWidget(), dlg->tsBasic);
    EXPECT_EQ(dlg->focusWidget(), dlg->edtMobileNumber);
    EXPECT_EQ(dlg->edtMobileNumber->selectedText(), "13800138000");

    run("drop index tmpIdxMobile");
    // The trigger aborts every insert with its own message, which the prompt shows after its
    // prefix.
    run("create temp trigger tmpRefuse before insert on CustomerInfo begin "
        "select raise(abort, 'disk says no'); end");
    prompter.Shown.clear();
    EXPECT_FALSE(pressOk());
    ASSERT_EQ(prompter.Shown.size(), 1u);
    EXPECT_EQ(prompter.Shown[0].Kind, PromptKind::Err);
    EXPECT_EQ(prompter.Shown[0].Text, "保存失败>>disk says no");
    EXPECT_TRUE(dlg->isVisible());
    // Only the row from the start of the test exists, and no change was reported.
    EXPECT_EQ(customerCount(), 1);
    EXPECT_TRUE(senders.empty());
}

} // namespace

namespace {

// Another seat changed or deleted the customer while the editor was open.
TEST_F(CustomerInfoDialogTest, ChangesOfAnotherSeatMeanwhileAreKeptOrReported) {
    const int id = addCustomer({{"MobileNumber", "13800138000"}, {"Name", "张三"}});
    open(id);
    // Changes a column the dialog does not show. The save must keep it because only the editors'
    // columns are written.
    run(QStringLiteral("update CustomerInfo set Company='星河' where ID=%1").arg(id));
    dlg->edtName->setText("张三丰");
    EXPECT_TRUE(pressOk());
    EXPECT_EQ(stored(id, "Name"), "张三丰");
    EXPECT_EQ(stored(id, "Company"), "星河");

    open(id);
    // Deletes the row under the open dialog. The save is refused with a message and the customer
    // is not inserted again.
    run(QStringLiteral("delete from CustomerInfo where ID=%1").arg(id));
    prompter.Shown.clear();
    dlg->edtName->setText("李四");
    EXPECT_FALSE(pressOk());
    EXPECT_EQ(prompter.Texts(), QStringList("该客户已被其他用户删除，无法保存。"));
    EXPECT_EQ(customerCount(), 0);
}

} // namespace
