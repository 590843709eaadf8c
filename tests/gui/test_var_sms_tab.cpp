/*
 * GUI tests for the variable-SMS tab of the send page, driven through the real main window. The
 * fixture starts the main window, switches the send page to its second tab and offers helpers for
 * the operator's actions: loading a spreadsheet through the file button, adding a customer group
 * with customers and finding tree items by title. Tests queue answers in `prompter` (FileAnswers
 * for file dialogs, ConfAnswers for confirmations) before the click that uses them. They then read
 * its Shown messages, the page's labels and grids, and the database tables. They cover source
 * switching, sheet loading and refusal, variable insertion, preview cost, sending, row deletion
 * and re-login.
 */
#include "GuiFixture.h"
#include "customers/uCustomerType.h"
#include "sending/uSmsVarTableModel.h"
#include "sending/uVarSend.h"
#include "sending/ui/uDlgSmsVarPreview.h"
#include "sending/ui/uFrameSendSms.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

namespace {

class VarSmsTabTest : public GuiFixture {
protected:
    // Every test starts on tab index 1 with the window shown. ASSERT_TRUE ends the test early if
    // the main window has no send page.
    void SetUp() override {
        GuiFixture::SetUp();
        main = startMain();
        page = main->FrmSendSms;
        ASSERT_TRUE(page);
        main->show();
        page->pcSendSms->setCurrentIndex(1);
    }
    // Returns the variable names in list order. Tests compare them with a sheet's header row or
    // the customer fields.
    QStringList vars() const {
        QStringList out;
        for (int i = 0; i < page->lstSmsVars->count(); ++i)
            out << page->lstSmsVars->item(i)->text();
        return out;
    }
    // Loads rows as the operator would: "..." and the file dialog.
    void chooseSheet(const QList<QStringList>& rows) {
        // The counter gives each load its own file (s1.xlsx, s2.xlsx, ...), so a later sheet never
        // overwrites the file a reload still points at.
        const QString file = home.File(QString("s%1.xlsx").arg(++m_files));
        ASSERT_TRUE(WriteXlsx(file, rows));
        // The queued path answers the file dialog that the click below opens.
        prompter.FileAnswers = {file};
        page->btnSelectExcelFileVar->click();
    }
    int addCustomers() {
        // The returned group id is bound as TypeId, so all four customers fall under this one
        // group.
        const int group = TCustomerType::AddType(*dm, 0, "会员");
        db::Statement q(dm->UniConnection1, "insert into CustomerInfo (TypeId,Name,Appellation,"
                                            "MobileNumber,UserId) values(?,?,?,?,?)");
        // Two rows share a number and one has none, so the group yields only 2 distinct usable
        // numbers out of 4 customers.
        for (const QStringList& c : QList<QStringList>{{"张三", "先生", "13800000001"},
                                                       {"重号", "先生", "13800000001"},
                                                       {"无号", "女士", ""},
                                                       {"李四", "女士", "13800000002"}}) {
            // Resetting lets the one prepared insert run again. Parameters are 1-based, and bind
            // returns the statement so calls chain.
            q.reset();
            q.bind(1, group).bind(2, c[0]).bind(3, c[1]).bind(4, c[2]).bind(5, dm->UserId);
            EXPECT_TRUE(q.exec());
        }
        // Reloads the tree so the new group can be found by item().
        page->LoadCustomerTypes();
        return group;
    }
    // Walks every tree item and matches column 0. It returns the first match, or nullptr when no
    // title matches.
    QTreeWidgetItem* item(const QString& title) const {
        for (QTreeWidgetItemIterator it(page->treeCustomerType); *it; ++it)
            if ((*it)->text(0) == title)
                return *it;
        return nullptr;
    }

    // main owns the window for the test's life; page points into it and owns nothing.
    std::unique_ptr<TFormMain> main;
    TFrmSendSms* page = nullptr;
    int m_files = 0;
};

// The default source is the Excel file, with its controls enabled and the customer panel hidden.
// Choosing customer info reverses that and lists the customer fields as variables.
TEST_F(VarSmsTabTest, SourcesSwitchVariablesPanelAndFileControls) {
    EXPECT_TRUE(page->optFromExcelFileVar->isChecked());
    EXPECT_EQ(page->lblNumberCountVar->text(), "共0个号码");
    for (QWidget* w : {static_cast<QWidget*>(page->edtExcelFileVar),
                       static_cast<QWidget*>(page->btnSelectExcelFileVar),
                       static_cast<QWidget*>(page->btnReloadExcelFileVar)})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_FALSE(page->pnlCustomers->isVisibleTo(page));
    EXPECT_EQ(page->btnSelectExcelFileVar->toolTip(), "选择文件");
    EXPECT_EQ(page->lstSmsVars->toolTip(), "双击插入变量到短信内容当前位置");

    addCustomers();
    page->optFromCustomerInfoVar->click();
    EXPECT_EQ(vars(), QStringList({"手机", "姓名", "称呼"}));
    EXPECT_TRUE(page->pnlCustomers->isVisibleTo(page));
    EXPECT_FALSE(page->lblCloseCustomers->isVisibleTo(page));
    EXPECT_FALSE(page->edtExcelFileVar->isEnabled());
    EXPECT_FALSE(page->btnSelectExcelFileVar->isEnabled());
    EXPECT_FALSE(page->btnReloadExcelFileVar->isEnabled());

    // Adding the same group twice still gives 2 numbers. So re-adding a group adds no rows, and
    // the duplicate and empty numbers are left out: 4 customers become 2 rows, the first being 张三.
    page->treeCustomerTypeDblClick(item("会员"));
    page->treeCustomerTypeDblClick(item("会员"));
    EXPECT_EQ(page->lblNumberCountVar->text(), "共2个号码");
    EXPECT_EQ(page->DBGridEhVar->model()->rowCount(), 2);
    EXPECT_EQ(page->DBGridEhVar->model()->index(0, 1).data().toString(), "张三");
    EXPECT_EQ(page->DBGridEhVar->model()->headerData(2, Qt::Horizontal).toString(), "称呼");

    // The customer panel follows both the current tab and the chosen source.
    page->pcSendSms->setCurrentIndex(0);
    EXPECT_FALSE(page->pnlCustomers->isVisibleTo(page));
    page->pcSendSms->setCurrentIndex(1);
    EXPECT_TRUE(page->pnlCustomers->isVisibleTo(page));
    // Going back to the file source empties the variables and the count.
    page->optFromExcelFileVar->click();
    EXPECT_FALSE(page->pnlCustomers->isVisibleTo(page));
    EXPECT_TRUE(vars().isEmpty());
    EXPECT_EQ(page->lblNumberCountVar->text(), "共0个号码");
}

TEST_F(VarSmsTabTest, ExcelSheetLoadsAndBadSheetsAreRefused) {
    // A good sheet loads with no message. Its header row becomes the variables and its data rows
    // the count: 3 rows give 2 numbers.
    chooseSheet(
        {{"手机", "姓名", "积分"}, {"13800000001", "张三", "10"}, {"13800000002", "李四", "20"}});
    EXPECT_TRUE(prompter.Shown.empty());
    EXPECT_EQ(vars(), QStringList({"手机", "姓名", "积分"}));
    EXPECT_EQ(page->lblNumberCountVar->text(), "共2个号码");
    EXPECT_FALSE(page->edtExcelFileVar->text().isEmpty());

    // "重新载入" reads the file again (after the rows were cleared).
    prompter.ConfAnswers = {true};
    page->btnClearNumbersVar->click();
    EXPECT_EQ(page->lblNumberCountVar->text(), "共0个号码");
    page->btnReloadExcelFileVar->click();
    EXPECT_EQ(page->lblNumberCountVar->text(), "共2个号码");

    // A sheet whose first data cell in column A is a name, and a header-only sheet, are both
    // refused with the same message. They leave the file name, variables and count empty.
    struct Case {
        const char* name;
        QList<QStringList> rows;
        QString shown;
    } cases[] = {
        {"A2 is a name",
         {{"手机", "姓名"}, {"张三", "x"}, {"13800000003", "y"}},
         "文件的第一列必须为手机号码！"},
        {"header only", {{"手机", "姓名"}}, "文件的第一列必须为手机号码！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.Shown.clear();
        chooseSheet(c.rows);
        EXPECT_EQ(prompter.Texts(), QStringList(c.shown));
        EXPECT_TRUE(page->edtExcelFileVar->text().isEmpty());
        EXPECT_TRUE(vars().isEmpty());
        EXPECT_EQ(page->lblNumberCountVar->text(), "共0个号码");
    }
    prompter.Shown.clear();
    // A file with an .xlsx name but plain-text content fails to open. The message has the fixed
    // prefix and some further text after it.
    const QString junk = home.File("junk.xlsx");
    ASSERT_TRUE(writeFile(junk, "plain text"));
    prompter.FileAnswers = {junk};
    page->btnSelectExcelFileVar->click();
    ASSERT_EQ(prompter.Shown.size(), 1u);
    EXPECT_TRUE(prompter.Shown[0].Text.startsWith("无法打开文件>>"));
    EXPECT_GT(prompter.Shown[0].Text.size(), QString("无法打开文件>>").size());
}

TEST_F(VarSmsTabTest, VariableGoesInAtTheCaret) {
    // The caret is put after the first two characters, and row 1 is the second variable, 姓名.
    // Inserting "{姓名}" (4 characters) at 2 leaves the caret at 2 + 4 = 6.
    chooseSheet({{"手机", "姓名"}, {"13800000001", "张三"}});
    page->edtSmsNoteVar->setPlainText("您好，欢迎");
    QTextCursor c = page->edtSmsNoteVar->textCursor();
    c.setPosition(2);
    page->edtSmsNoteVar->setTextCursor(c);
    page->lstSmsVars->setCurrentRow(1);
    page->lstSmsVarsDblClick();
    EXPECT_EQ(page->edtSmsNoteVar->toPlainText(), "您好{姓名}，欢迎");
    EXPECT_EQ(page->edtSmsNoteVar->textCursor().position(), 6);
    // With no current row, the double-click handler changes nothing.
    page->lstSmsVars->setCurrentRow(-1);
    page->lstSmsVarsDblClick(); // nothing selected: nothing happens
    EXPECT_EQ(page->edtSmsNoteVar->toPlainText(), "您好{姓名}，欢迎");
}

TEST_F(VarSmsTabTest, PreviewShowsWhatGoesOutAndItsCost) {
    QString cost;
    QStringList texts;
    // RunModal is replaced so the preview runs without blocking. The hook fills the preview, reads
    // the cost label and column 1 of each row, and rejects any other dialog.
    main->RunModal = [&](QDialog& d) {
        auto* dlg = qobject_cast<TDlgSmsVarPreview*>(&d);
        if (!dlg)
            return int(QDialog::Rejected);
        dlg->FillPreview();
        cost = dlg->lblCostCount->text();
        for (int r = 0; r < dlg->DBGridEh1->model()->rowCount(); ++r)
            texts << dlg->DBGridEh1->model()->index(r, 1).data().toString();
        return int(QDialog::Accepted);
    };
    // Preview first requires numbers, then message text; the missing text also moves focus to the
    // text edit.
    page->btnSmsPreview->click();
    EXPECT_EQ(prompter.Texts(), QStringList("请设置接收短信的手机号码！"));
    prompter.Shown.clear();
    chooseSheet({{"手机", "代码"},
                 {"13800000001", "0012"},
                 {"13800000002", QString(75, 'a')},
                 {"13800000003", QString(140, 'b')}});
    page->btnSmsPreview->click();
    EXPECT_EQ(prompter.Texts(), QStringList("请输入短信内容！"));
    EXPECT_EQ(main->focusWidget(), page->edtSmsNoteVar);
    prompter.Shown.clear();
    // The spaces around the variable do not reach the output; each text is just the cell value,
    // with 0012 keeping its leading zeros. Messages of 4, 75 and 140 characters count as 6 in all.
    page->edtSmsNoteVar->setPlainText("  {代码}  ");
    page->btnSmsPreview->click();
    EXPECT_TRUE(prompter.Shown.empty());
    EXPECT_EQ(cost, "共使用短信量：6");
    EXPECT_EQ(texts, QStringList({"0012", QString(75, 'a'), QString(140, 'b')}));
}

TEST_F(VarSmsTabTest, SendEmptiesTheTableAndTheFileName) {
    chooseSheet({{"手机", "姓名"}, {"13800000001", "张三"}, {"13800000002", "李四"}});
    page->edtSmsNoteVar->setPlainText("【沐禾】{姓名}您好");
    // Sending reports 2 submitted and 2 succeeded, then clears the table and file name but keeps
    // the note. Each detail row stores the note with the row's name put in.
    page->btnSendSmsVar->click();
    EXPECT_EQ(prompter.Texts(), QStringList("发送完成！\r\n共提交2条，成功2条，失败0条。"));
    EXPECT_EQ(page->lblNumberCountVar->text(), "共0个号码");
    EXPECT_TRUE(page->edtExcelFileVar->text().isEmpty());
    EXPECT_EQ(page->edtSmsNoteVar->toPlainText(), "【沐禾】{姓名}您好");
    EXPECT_EQ(column("select SmsNote from SmsRecordDetails order by ID"),
              QStringList({"【沐禾】张三您好", "【沐禾】李四您好"}));

    prompter.Shown.clear();
    // A second send has no numbers left, so it is refused.
    page->btnSendSmsVar->click();
    EXPECT_EQ(prompter.Texts(), QStringList("请设置接收短信的手机号码！"));
}

TEST_F(VarSmsTabTest, DeleteSelectedRowsAndClearAll) {
    chooseSheet({{"手机"}, {"13800000001"}, {"13800000002"}, {"13800000003"}});
    // Adds whole rows to the grid's current selection without clearing it.
    auto selectRows = [this](std::initializer_list<int> rows) {
        for (int r : rows)
            page->DBGridEhVar->selectionModel()->select(page->DBGridEhVar->model()->index(r, 0),
                                                        QItemSelectionModel::Select |
                                                            QItemSelectionModel::Rows);
    };
    // Deleting with nothing selected only shows a message.
    page->btnDeleteNumbersVar->click();
    EXPECT_EQ(prompter.Texts(), QStringList("请选择要删除的行！"));
    selectRows({0, 2});
    // The first confirmation is answered no, so all 3 rows stay. After reselecting, yes removes
    // rows 0 and 2, leaving 13800000002 in the Excel temp table.
    prompter.ConfAnswers = {false, true};
    page->btnDeleteNumbersVar->click(); // answered no
    EXPECT_EQ(page->lblNumberCountVar->text(), "共3个号码");
    selectRows({0, 2});
    page->btnDeleteNumbersVar->click();
    EXPECT_EQ(page->lblNumberCountVar->text(), "共1个号码");
    EXPECT_EQ(column("select field1 from tmpCustomerExcel"), QStringList("13800000002"));
    prompter.ConfAnswers = {true};
    // The menu's clear-all also asks, here answered yes.
    page->mnuClearNumbersVar->trigger();
    EXPECT_EQ(page->lblNumberCountVar->text(), "共0个号码");
}

// Fills both the customer table and the sheet table, then logs in as another account through the
// login dialog. Both temp tables, the file name, the count and the grid must end up empty.
TEST_F(VarSmsTabTest, LoginAsAnotherAccountEmptiesBothTables) {
    addCustomers();
    page->optFromCustomerInfoVar->click();
    page->treeCustomerTypeDblClick(item("会员"));
    page->optFromExcelFileVar->click();
    chooseSheet({{"手机"}, {"13800000009"}});
    EXPECT_EQ(page->lblNumberCountVar->text(), "共1个号码");
    main->RunModal = [](QDialog& d) { return answerLogin(d, "other", "pw2"); };
    main->mnuLoginClick();
    EXPECT_EQ(column("select count(*) from tmpCustomerInfo"), QStringList("0"));
    EXPECT_EQ(column("select count(*) from tmpCustomerExcel"), QStringList("0"));
    EXPECT_TRUE(page->edtExcelFileVar->text().isEmpty());
    EXPECT_EQ(page->lblNumberCountVar->text(), "共0个号码");
    EXPECT_EQ(page->DBGridEhVar->model()->rowCount(), 0);
}

} // namespace
