/*
 * Drives the send page of the main window through its widgets, menus and clicks: captions and
 * product balances, the word and cost counters, pasting and typing numbers, the list's menu
 * actions, adding a customer group, the timer and survey options, and the send button. SetUp opens
 * a fresh main window for each test and keeps its page, and lines() reads the number list back.
 * Dialogs go to the fixture's prompter, whose recorded texts, queued file answers and request
 * count the tests check. The gateway simulator's admin calls change balances between steps.
 */
#include "GuiFixture.h"
#include "customers/uCustomerType.h"
#include "sending/ui/uFrameSendSms.h"
#include "widgets/NumberListView.h"
#include "widgets/SendProgressPanel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

namespace {

class SendPageTest : public GuiFixture {
protected:
    // An ASSERT failing in SetUp stops the test before its body runs on a null page.
    void SetUp() override {
        GuiFixture::SetUp();
        main = startMain();
        page = main->FrmSendSms;
        ASSERT_TRUE(page);
    }
    QStringList lines() const { return page->edtNumbersNormal->Lines(); }

    std::unique_ptr<TFormMain> main;
    TFrmSendSms* page = nullptr;
};

TEST_F(SendPageTest, StartsWithItsCaptionsAndTheProducts) {
    EXPECT_EQ(page->pcSendSms->tabText(0), "普通短信");
    EXPECT_EQ(page->pcSendSms->tabText(1), "变量短信");
    EXPECT_EQ(page->pcSendSms->currentIndex(), 0);
    EXPECT_FALSE(page->pnlCustomers->isVisibleTo(page));
    EXPECT_EQ(page->cmbSmsProductNormal->count(), 2);
    EXPECT_EQ(page->cmbSmsProductNormal->currentText(), "行业短信");
    // Chosen by the program at login: the balance of that product, as in the
    // status bar.
    EXPECT_EQ(page->lblProductRemainNormal->text(), "短信余量5000条");
    EXPECT_EQ(page->lblProductRemainVar->text(), "短信余量5000条");
    EXPECT_FALSE(page->edtInvestReplysNormal->isEnabled());
    EXPECT_TRUE(page->btnInsertShortSmsNoteNormal->isEnabled());
    EXPECT_TRUE(page->btnLoadFromFileNormal->isEnabled());
    EXPECT_TRUE(page->mnuLoadFromFile->isEnabled());
    // The timer defaults to about ten minutes ahead; 5 seconds of slack covers the time between
    // opening the window and this check.
    const QDateTime timer(page->dtTimerSendNormal->date(), page->tmTimerSendNormal->time());
    EXPECT_NEAR(QDateTime::currentDateTime().secsTo(timer), 600, 5);
}

// Whoever changes the product, the label shows its balance: the operator, a
// prepared send, a login as another account, a balance read again.
TEST_F(SendPageTest, BalanceLabelFollowsEverySelection) {
    // The product index comes from three places: the operator's pick, PrepareNormalSend's index
    // argument, and a new login. Index 7 matches no product, so the combo is left unselected and
    // the label reads zero. Changing the variable tab's product leaves the normal tab's label
    // alone.
    page->cmbSmsProductNormal->setCurrentIndex(1);
    EXPECT_EQ(page->lblProductRemainNormal->text(), "短信余量800条");
    page->PrepareNormalSend("x", 0);
    EXPECT_EQ(page->lblProductRemainNormal->text(), "短信余量5000条");
    page->PrepareNormalSend("x", 7); // no such product: no balance
    EXPECT_EQ(page->cmbSmsProductNormal->currentIndex(), -1);
    EXPECT_EQ(page->lblProductRemainNormal->text(), "短信余量0条");
    page->cmbSmsProductVar->setCurrentIndex(1);
    EXPECT_EQ(page->lblProductRemainVar->text(), "短信余量800条");
    EXPECT_EQ(page->lblProductRemainNormal->text(), "短信余量0条");

    ASSERT_FALSE(
        sim.AdminPost("/admin/balance", R"({"account":"demo","product":"1002","balance":12})")
            .isNull());
    // Reading the balances again after the simulator changed product 1002 updates the variable
    // tab's label to 12.
    main->mnuQueryBalanceClick();
    EXPECT_EQ(page->lblProductRemainVar->text(), "短信余量12条");

    main->RunModal = [this](QDialog& d) { return answerLogin(d, "other", "pw2"); };
    main->mnuLoginClick();
    EXPECT_EQ(page->cmbSmsProductNormal->currentText(), "P");
    EXPECT_EQ(page->lblProductRemainNormal->text(), "短信余量10条");
    EXPECT_EQ(page->lblProductRemainVar->text(), "短信余量10条");
}

TEST_F(SendPageTest, CountersFollowMessageAndList) {
    page->SetNumbers({"13800000001", "13800000002", "13800000003"});
    EXPECT_EQ(page->lblWordsNormal->text(), "当前短信共0字，按0条计费");
    EXPECT_EQ(page->lblCostCountNormal->text(), "共3个号码，使用短信量0条");
    // This padded text counts as 72 characters and bills as two messages, so three numbers use
    // six.
    page->edtSmsNoteNormal->setPlainText("  " + QString(69, QChar(0x4E2D)) + "\nx\n ");
    EXPECT_EQ(page->lblWordsNormal->text(), "当前短信共72字，按2条计费");
    EXPECT_EQ(page->lblCostCountNormal->text(), "共3个号码，使用短信量6条");
    page->btnClearSmsNoteNormal->click();
    EXPECT_EQ(page->lblWordsNormal->text(), "当前短信共0字，按0条计费");
}

TEST_F(SendPageTest, PastingPicksNumbersLineByLine) {
    struct Case {
        const char* name;
        QStringList before;
        QString clipboard;
        QStringList after;
    } cases[] = {
        {"glued numbers and a ten-digit one",
         {},
         "abc13800000001xyz13900000002 1370000000\r\n1360000000",
         {"13800000001", "13900000002"}},
        {"numbers already listed", {"13800000001"}, "13800000001\n 13800000001 ", {"13800000001"}},
        {"eleven characters that are no number", {}, "a1380000000\n23456789012", {}},
        {"short and blank lines", {}, "\n\n138\n  \n13700000001", {"13700000001"}},
        {"order of first appearance",
         {"13500000000"},
         "x13900000002,13800000001;13900000002",
         {"13500000000", "13900000002", "13800000001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page->SetNumbers(c.before);
        QApplication::clipboard()->setText(c.clipboard);
        page->mnuPasteNumbers->trigger();
        EXPECT_EQ(lines(), c.after);
    }
    // Ctrl+V in the list pastes as well.
    page->SetNumbers({});
    QApplication::clipboard()->setText("13600000009");
    QTest::keyClick(page->edtNumbersNormal, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(lines(), QStringList("13600000009"));
}

TEST_F(SendPageTest, TypedNumbers) {
    // Ten digits are refused with a prompt. The edit drops letters and dashes as they are typed,
    // and Return adds the number and empties the edit. Adding a number already in the list leaves
    // the list as it is.
    page->edtMobileNumberNormal->setText("1380000000"); // ten digits
    page->btnAddNumberNormal->click();
    EXPECT_EQ(prompter.Texts(), QStringList("无效手机号码！"));
    EXPECT_TRUE(lines().isEmpty());

    prompter.Shown.clear();
    page->edtMobileNumberNormal->clear();
    QTest::keyClicks(page->edtMobileNumberNormal, "138a0000-0001");
    EXPECT_EQ(page->edtMobileNumberNormal->text(), "13800000001"); // letters are not typed
    QTest::keyClick(page->edtMobileNumberNormal, Qt::Key_Return);
    EXPECT_EQ(lines(), QStringList("13800000001"));
    EXPECT_EQ(page->edtMobileNumberNormal->text(), "");
    page->edtMobileNumberNormal->setText("13800000001");
    page->btnAddNumberNormal->click();
    EXPECT_EQ(lines(), QStringList("13800000001"));
    page->btnAddNumberNormal->click(); // an empty edit does nothing
    EXPECT_TRUE(prompter.Shown.empty());
}

TEST_F(SendPageTest, DeleteCopyClearAndExport) {
    page->SetNumbers({"13800000001", "13800000002", "13800000003", "13800000004"});
    page->edtNumbersNormal->setCurrentIndex(page->edtNumbersNormal->model()->index(2, 0));
    page->mnuDeleteCurrentNumber->trigger();
    EXPECT_EQ(lines(), QStringList({"13800000001", "13800000002", "13800000004"}));

    page->edtNumbersNormal->clearSelection();
    // The copy action's enabled state is set when the popup handler runs, so it is checked after
    // each call: off with no selection, on with one.
    page->popupMenuNumbersNormalPopup();
    EXPECT_FALSE(page->mnuCopyNumbers->isEnabled());
    page->edtNumbersNormal->selectAll();
    page->popupMenuNumbersNormalPopup();
    EXPECT_TRUE(page->mnuCopyNumbers->isEnabled());
    page->mnuCopyNumbers->trigger();
    // Copying joins the numbers with CRLF and adds no trailing break, while the export appends
    // ".txt" to the chosen name and ends every line with CRLF.
    EXPECT_EQ(QApplication::clipboard()->text(), "13800000001\r\n13800000002\r\n13800000004");

    const QString file = home.File("numbers");
    prompter.FileAnswers = {file};
    page->btnExportNumberNormal->click();
    EXPECT_EQ(readFile(file + ".txt"), "13800000001\r\n13800000002\r\n13800000004\r\n");

    page->btnClearNumbersNormal->click();
    EXPECT_TRUE(lines().isEmpty());
    const int requests = prompter.FileRequests;
    page->btnExportNumberNormal->click();
    // An unchanged request count shows the file dialog was never opened for the empty list.
    EXPECT_EQ(prompter.FileRequests, requests); // no dialog for an empty list
}

TEST_F(SendPageTest, GroupDoubleClickAddsItsNumbersOnce) {
    const int group = TCustomerType::AddType(*dm, 0, "朋友");
    ASSERT_GT(group, 0);
    const int sub = TCustomerType::AddType(*dm, group, "同学");
    for (const auto& [type, number] : std::vector<std::pair<int, QString>>{
             {group, "13800000001"}, {group, "13800000002"}, {sub, "13800000003"}}) {
        db::Statement q(dm->UniConnection1,
                        "insert into CustomerInfo (TypeId,MobileNumber,UserId) values(?,?,?)");
        ASSERT_TRUE(q.bind(1, type).bind(2, number).bind(3, dm->UserId).exec());
    }
    page->SetNumbers({"13800000002"});
    page->btnAddCustomerNormal->click();
    EXPECT_TRUE(page->pnlCustomers->isVisibleTo(page));
    QTreeWidgetItem* item = nullptr;
    for (QTreeWidgetItemIterator it(page->treeCustomerType); *it; ++it)
        if ((*it)->text(0) == "朋友")
            item = *it;
    ASSERT_TRUE(item);
    // Double-clicking the group adds only its own numbers that are not yet listed: 13800000002 is
    // already there and the sub-group's 13800000003 is not taken. The second double-click adds
    // nothing, and a null item is ignored.
    page->treeCustomerTypeDblClick(item);
    page->treeCustomerTypeDblClick(item);
    EXPECT_EQ(lines(), QStringList({"13800000002", "13800000001"}));
    page->treeCustomerTypeDblClick(nullptr);
    EXPECT_EQ(lines().size(), 2);
    page->lblCloseCustomersClick();
    EXPECT_FALSE(page->pnlCustomers->isVisibleTo(page));
}

TEST_F(SendPageTest, OptionsTimerAndSurvey) {
    // A timer date in the past is moved into the future when the timer is ticked.
    page->dtTimerSendNormal->setDate(QDate(2020, 1, 1));
    page->chkTimerSendNormal->click();
    EXPECT_GT(QDateTime(page->dtTimerSendNormal->date(), page->tmTimerSendNormal->time()),
              QDateTime::currentDateTime());
    page->chkSmsInvestNormal->click();
    EXPECT_TRUE(page->edtInvestReplysNormal->isEnabled());
    // The survey edit drops the letter, and unticking the option both empties and disables the
    // edit.
    QTest::keyClicks(page->edtInvestReplysNormal, "1,2x");
    EXPECT_EQ(page->edtInvestReplysNormal->text(), "1,2");
    page->chkSmsInvestNormal->click();
    EXPECT_FALSE(page->edtInvestReplysNormal->isEnabled());
    EXPECT_EQ(page->edtInvestReplysNormal->text(), "");
}

TEST_F(SendPageTest, SendButtonSendsAndEmptiesTheList) {
    page->SetNumbers({"13800000001", "13800000002"});
    page->edtSmsNoteNormal->setPlainText("【沐禾】周末八折");
    page->btnSendSmsNormal->click();
    // A completed send empties the list but keeps the note. The status bar shows two sent today,
    // and the first product's balance falls from 5000 to 4998.
    EXPECT_EQ(prompter.Texts(), QStringList("发送完成！\r\n共提交2条，成功2条，失败0条。"));
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_EQ(page->edtSmsNoteNormal->toPlainText(), "【沐禾】周末八折");
    EXPECT_FALSE(main->pnlSendProgress->isVisible());
    EXPECT_EQ(main->StatusPanel[1]->text(), "今日已发短信[2]条");
    EXPECT_EQ(main->StatusPanel[2]->text(), "行业短信，余量4998条；营销短信，余量800条");

    // A failed check keeps the list.
    prompter.Shown.clear();
    page->SetNumbers({"13800000001"});
    page->edtSmsNoteNormal->clear();
    // A send refused for an empty note keeps the list for the next try.
    page->btnSendSmsNormal->click();
    EXPECT_EQ(prompter.Texts(), QStringList("请输入短信内容！"));
    EXPECT_EQ(lines().size(), 1);
}

} // namespace
