// The pages of one seat follow what another seat does to a shared server
// book: the window here is one seat, smsctl in a child process with its own
// application folder the other.

#include "GuiFixture.h"
#include "cli/CtlSupport.h"
#include "core/uBookWatcher.h"
#include "core/uClock.h"
#include "customers/uCustomerTableModel.h"
#include "customers/uCustomerType.h"
#include "customers/ui/uFrameCustomer.h"
#include "records/uRecordsModel.h"
#include "records/ui/uFramePrompt.h"
#include "records/ui/uFrameSmsRecords.h"
#include "widgets/LinkLabel.h"

#include <QDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

// Long enough for a report of the watcher and the page's refresh.
constexpr int kSeenWithinMs = 2000;

// Fixture that makes the window the first seat. SetUp skips the test when no test server is named,
// builds a server-backed home, the gateway simulator and a data module, then logs the main form in
// as demo. Each test then acts as the second seat, either through smsctl or a second data module,
// and waits for the pages to follow.
class LiveRefreshTest : public ::testing::Test {
protected:
    // The engine variable is put in place before the home and the data module are built, so it is
    // already in the environment when they are created.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("SMSCLIENT_TEST_PG_URL"))
            GTEST_SKIP() << "needs the test server (SMSCLIENT_TEST_PG_URL)";
        qputenv("SMSCLIENT_TEST_ENGINE", "server");
        home = std::make_unique<TempHome>();
        ASSERT_TRUE(home->OnServer());
        ASSERT_TRUE(sim.Started());
        dm = OpenDataModule(*home);
        ASSERT_TRUE(dm);
        dm->SetServerIp(sim.ServerIp());
        TSmsInterface::Attach(dm.get());
        TSmsInterface::Reset();
        main = std::make_unique<TFormMain>(*dm, prompter);
        // Any modal dialog other than the login is rejected without being shown. The login is
        // filled with demo's account and password, and its result is preset to Rejected so that
        // only a click that really accepts it returns Accepted.
        main->RunModal = [](QDialog& d) {
            auto* login = qobject_cast<TDlgLogin*>(&d);
            if (!login)
                return int(QDialog::Rejected);
            login->cmbAccount->setEditText("demo");
            login->edtPswd->setText("demo123");
            login->setResult(QDialog::Rejected);
            login->suiButton1->click();
            return login->result();
        };
        ASSERT_TRUE(main->FormCreate());
        main->CreateDialogs();
        // Every wait below depends on the book watcher. It must exist and be listening once the
        // form is created, or no page could ever see the other seat.
        ASSERT_TRUE(main->findChild<TBookWatcher*>());
        ASSERT_TRUE(main->findChild<TBookWatcher*>()->Listening());
        main->resize(1000, 700);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    }
    // The main form goes first, before the interface is reset and detached, so nothing on the form
    // still reaches a data module that is about to be released.
    void TearDown() override {
        main.reset();
        TSmsInterface::Reset();
        TSmsInterface::Attach(nullptr);
    }

    // smsctl as the other seat: its own folder and lock, the same book.
    CtlRun otherSeat(const QStringList& args) {
        // SMSCLIENT_HOME and SMSCLIENT_LOCK_DIR both point at the seat folder, so the child has
        // its own folder and lock. SMSCLIENT_DB_URL points at this home's database, so both seats
        // share the same book.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SMSCLIENT_HOME", seat.path());
        env.insert("SMSCLIENT_LOCK_DIR", seat.path());
        env.insert("SMSCLIENT_DB_URL", home->DatabaseUrl());
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProgram(QStringLiteral(SMSCTL_PATH));
        // The password goes in on stdin instead of the command line. Closing the write channel
        // right after the write lets the child reach end of input.
        p.setArguments(args + QStringList{"--password-stdin"});
        p.start();
        EXPECT_TRUE(p.waitForStarted(5000));
        p.write("demo123\n");
        p.closeWriteChannel();
        return FinishCtl(p);
    }
    // A write failure is only recorded with EXPECT, and the path is returned anyway, so the caller
    // still runs smsctl with it.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = seat.filePath(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    // Because this is an ASSERT inside a void helper, a failed statement ends only this helper.
    // The calling test carries on.
    void exec(const QString& sql) {
        ASSERT_TRUE(dm->UniConnection1.exec(sql)) << dm->UniConnection1.lastError().toStdString();
    }
    // Builds tab-separated text with a header row and CRLF line ends. With first=1 the first row
    // is 13900001001 and 导入1. The file name carries the value of first, so a second import does
    // not overwrite the first file.
    CtlRun importCustomers(int first, int count, const QString& group) {
        QByteArray text = "手机号码\t姓名\r\n";
        for (int i = first; i < first + count; ++i)
            text += "1390000" + QByteArray::number(1000 + i) + "\t导入" + QByteArray::number(i) +
                    "\r\n";
        return otherSeat({"import-customers", "--group", group, "--layout", "std-text",
                          file(QString("import%1.txt").arg(first), text)});
    }
    // The numbers start at 13800002001 for i=1. Every call writes numbers.txt again in the seat
    // folder.
    CtlRun send(int numbers) {
        QByteArray text;
        for (int i = 1; i <= numbers; ++i)
            text += "1380000" + QByteArray::number(2000 + i) + "\r\n";
        return otherSeat({"send", "--numbers", file("numbers.txt", text), "--message", "您好"});
    }

    // Members are destroyed in reverse order. Declaring main after dm and prompter means the form
    // it refers to is gone before either of them.
    EnvGuard env{"SMSCLIENT_TEST_ENGINE"};
    std::unique_ptr<TempHome> home;
    QTemporaryDir seat;
    SimProcess sim{GuiSimConfig()};
    std::unique_ptr<TDataModule1> dm;
    ScriptedPrompter prompter;
    std::unique_ptr<TFormMain> main;
};

TEST_F(LiveRefreshTest, CustomerPageShowsAnotherSeatsImportKeepingSelectionAndScroll) {
    TFrmCustomer* page = main->FrmCustomer;
    main->lblCustomerClick();
    ASSERT_TRUE(page->isVisible());
    const int group = page->CurrentTypeId();
    ASSERT_GT(group, 0);
    const QString groupTitle = page->treeCustomerType->currentItem()->text(0);
    {
        db::Transaction tx(dm->UniConnection1);
        for (int i = 0; i < 80; ++i)
            exec(QString("insert into CustomerInfo (TypeId,UserId,MobileNumber,Name) "
                         "values(%1,%2,'1370000%3','本机%4')")
                     .arg(group)
                     .arg(dm->UserId)
                     .arg(1000 + i)
                     .arg(i));
        ASSERT_TRUE(tx.commit());
    }
    // The 80 rows are inserted straight into the table, so the page is refreshed by hand here.
    // This is the starting state, not a live refresh.
    page->RefreshCustomers(nullptr);
    TCustomerTableModel* model = page->Model();
    ASSERT_EQ(model->TotalRows(), 80);

    // Rows 40 to 42 selected, row 41 current, the grid scrolled down.
    QItemSelectionModel* selection = page->gridCustomers->selectionModel();
    // NoUpdate moves the current index without touching the selection. The next call then replaces
    // the selection with rows 40 to 42.
    selection->setCurrentIndex(model->index(41, 2), QItemSelectionModel::NoUpdate);
    selection->select(QItemSelection(model->index(40, 0), model->index(42, 0)),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QScrollBar* scroll = page->gridCustomers->verticalScrollBar();
    // setValue(30) only holds when the maximum is above 30. Otherwise the scroll check after the
    // import would prove nothing.
    ASSERT_GT(scroll->maximum(), 30);
    scroll->setValue(30);
    // Ids are kept instead of row numbers, so the checks still hold if the imported rows land
    // before these rows in the grid.
    const int currentId = model->IdAt(41);
    const QSet<int> selectedIds = {model->IdAt(40), model->IdAt(41), model->IdAt(42)};
    auto shownSelection = [&] {
        QSet<int> ids;
        for (const QModelIndex& i : selection->selectedRows())
            ids.insert(model->IdAt(i.row()));
        return ids;
    };

    const CtlRun r = importCustomers(1, 5, groupTitle);
    ASSERT_EQ(r.Exit, 0) << r.Err.toStdString();
    // 80 rows plus the 5 imported gives 85.
    QTRY_COMPARE_WITH_TIMEOUT(model->TotalRows(), 85, kSeenWithinMs);
    EXPECT_EQ(page->lblRecordCount->text(), "共85条记录");
    EXPECT_EQ(model->IdAt(page->gridCustomers->currentIndex().row()), currentId);
    EXPECT_EQ(shownSelection(), selectedIds);
    EXPECT_EQ(scroll->value(), 30);
    EXPECT_EQ(page->CurrentTypeId(), group);

    // Under an open dialog the page waits, and follows once it is closed.
    QDialog dialog(main.get());
    dialog.open();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    ASSERT_EQ(importCustomers(6, 3, groupTitle).Exit, 0);
    QTest::qWait(kSeenWithinMs);
    EXPECT_EQ(model->TotalRows(), 85);
    dialog.reject();
    QTRY_COMPARE_WITH_TIMEOUT(model->TotalRows(), 88, kSeenWithinMs);
    EXPECT_EQ(model->IdAt(page->gridCustomers->currentIndex().row()), currentId);
    EXPECT_EQ(shownSelection(), selectedIds);
}

TEST_F(LiveRefreshTest, CustomerPageFollowsAGroupDeletedElsewhere) {
    TFrmCustomer* page = main->FrmCustomer;
    main->lblCustomerClick();
    const int first = page->CurrentTypeId();
    // A top-level group with one customer. InitDatas reloads the tree, and the loop makes the new
    // group current by matching its id in UserRole.
    const int doomed = TCustomerType::AddType(*dm, 0, "临时");
    ASSERT_GT(doomed, 0);
    exec(QString("insert into CustomerInfo (TypeId,UserId,MobileNumber,Name) "
                 "values(%1,%2,'13700009999','临时客户')")
             .arg(doomed)
             .arg(dm->UserId));
    page->InitDatas();
    for (QTreeWidgetItemIterator it(page->treeCustomerType); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == doomed)
            page->treeCustomerType->setCurrentItem(*it);
    ASSERT_EQ(page->CurrentTypeId(), doomed);
    ASSERT_EQ(page->Model()->TotalRows(), 1);

    // The other seat here: a second data module on the same book.
    auto other = OpenDataModule(*home);
    ASSERT_TRUE(other);
    // The second module has not gone through the login dialog, so it is given the user id of the
    // logged-in one.
    other->UserId = dm->UserId;
    ASSERT_TRUE(TCustomerType::DeleteType(*other, doomed));
    // Once the group vanishes on the other seat, the page falls back to the first group, leaves
    // one top-level item in the tree, and queries its customers with the first group's id.
    QTRY_COMPARE_WITH_TIMEOUT(page->CurrentTypeId(), first, kSeenWithinMs);
    EXPECT_EQ(page->treeCustomerType->topLevelItemCount(), 1);
    EXPECT_EQ(page->Model()->Query().Params.value(0).toInt(), first);
}

TEST_F(LiveRefreshTest, RecordsPageShowsAnotherSeatsSendKeepingTheCurrentSend) {
    // In spite of its name, this value is ten minutes before the clock's current time. Both rows
    // get the same send time.
    const QString now = Clock::Now().addSecs(-600).toString("yyyy-MM-dd HH:mm:ss");
    for (const char* note : {"较早", "稍后"})
        exec(QString("insert into SmsRecords (UserId,SendType,TimerTime,SendTime,TotalCount,"
                     "SendCount,SmsNote) values(%1,'1','','%2',1,1,'%3')")
                 .arg(dm->UserId)
                 .arg(now)
                 .arg(note));
    TFrmSmsRecords* page = main->FrmSmsRecords;
    main->lblSmsRecordsClick();
    ASSERT_TRUE(page->isVisible());
    TLazyQueryModel* model = page->MemTableEh1;
    ASSERT_EQ(model->rowCount(), 2);
    // Row 1 of the two is made current. Its record id is what must survive the refresh.
    page->DBGridEh1->setCurrentIndex(page->DBGridEh1->model()->index(1, 1));
    const int shown = page->CurrentRecordId();
    ASSERT_GT(shown, 0);

    const CtlRun r = send(2);
    ASSERT_EQ(r.Exit, 0) << r.Err.toStdString() << r.Out.toStdString();
    // One send to two numbers adds one record row, so the count goes from 2 to 3. The note box
    // must still show the SmsNote of whatever row is current.
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 3, kSeenWithinMs);
    EXPECT_EQ(page->CurrentRecordId(), shown);
    EXPECT_EQ(page->memSmsNote->toPlainText(),
              model->Value(page->DBGridEh1->currentIndex().row(), QStringLiteral("SmsNote")));
}

TEST_F(LiveRefreshTest, ReminderPageCountsAnotherSeatsSendsOfToday) {
    TFrmPrompt* page = main->FrmPrompt;
    // The reminder page is visible straight after SetUp without any click, and it starts from zero
    // sends today.
    ASSERT_TRUE(page->isVisible());
    ASSERT_TRUE(page->lblTodaySms->text().contains("[0]"))
        << page->lblTodaySms->text().toStdString();
    const CtlRun r = send(3);
    ASSERT_EQ(r.Exit, 0) << r.Err.toStdString() << r.Out.toStdString();
    // The label counts numbers, not sends. A single send to three numbers takes it from [0] to
    // [3].
    QTRY_VERIFY_WITH_TIMEOUT(page->lblTodaySms->text().contains("[3]"), kSeenWithinMs);
}

TEST_F(LiveRefreshTest, AHiddenPageCatchesUpWhenShown) {
    TFrmSmsRecords* records = main->FrmSmsRecords;
    // The records page is not shown after SetUp. Waiting the whole window shows that the hidden
    // page does not reload.
    ASSERT_FALSE(records->isVisible());
    const int before = records->MemTableEh1->rowCount();
    ASSERT_EQ(send(1).Exit, 0);
    QTest::qWait(kSeenWithinMs);
    EXPECT_EQ(records->MemTableEh1->rowCount(), before) << "read while hidden";
    // Shown without the click that loads it: the pending refresh does.
    main->nbClient->setCurrentWidget(records);
    QTRY_COMPARE_WITH_TIMEOUT(records->MemTableEh1->rowCount(), before + 1, kSeenWithinMs);
}

} // namespace
