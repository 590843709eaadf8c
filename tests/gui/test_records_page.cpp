// The records page and the bill query over two users' history, with the
// simulator answering the reply and report queries.

#include "../records/RecordsFixture.h"
#include "GuiFixture.h"
#include "core/uClock.h"
#include "core/uInputBlocker.h"
#include "customers/uDataExport.h"
#include "files/uWorkbookReader.h"
#include "records/uGroupedRowsModel.h"
#include "records/uRecordsModel.h"
#include "records/ui/uDialogQueryReport.h"
#include "records/ui/uFrameSmsRecords.h"
#include "sending/ui/uFrameSendSms.h"
#include "widgets/NumberListView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

// Brings up the main window with the first user's history and the records page querying December
// 2023 through May 2024, so each test starts from the same sends grid. The helpers read grids by
// field or by shown text, select a record through the grouped view and read exported workbooks
// back as text.
class RecordsPageTest : public GuiFixture, public RecordsFixture {
protected:
    // The order matters: the window exists before the user is checked, the history is written
    // before InitUserDatas loads it, and the dates are set before the query button so the first
    // query covers both 2023-12-31 and May 2024.
    void SetUp() override {
        GuiFixture::SetUp();
        main = startMain();
        // The records these tests write carry UserId 1, so the session has to start as that user
        // for its grids to show them.
        ASSERT_EQ(dm->UserId, 1);
        // Set before fillHistory is called, which follows it.
        recordsDm = dm.get();
        fillHistory();
        main->InitUserDatas(); // as after a login onto this history
        page = main->FrmSmsRecords;
        main->lblSmsRecordsClick();
        // Row 8 of the history lies at 2023-12-31 23:59:59, so a start in December keeps it inside
        // the range.
        page->dtStart->setDate(QDate(2023, 12, 1));
        page->dtEnd->setDate(QDate(2024, 5, 31));
        page->suiButton1->click();
    }
    // The fixed clock is released first so a time pinned by one test cannot leak into the next;
    // the window goes before the GUI fixture's own teardown.
    void TearDown() override {
        Clock::SetFixed(std::nullopt);
        main.reset();
        GuiFixture::TearDown();
    }
    // Reads raw field values by name, so the result does not depend on column order or display
    // text; shown below reads what the grid shows instead, such as state names.
    QStringList gridColumn(TLazyQueryModel* model, const QString& field) {
        QStringList out;
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->Value(r, field);
        return out;
    }
    // Reads the display role, where a state column shows its text rather than the stored flag.
    QStringList shown(TLazyQueryModel* model, int column) {
        QStringList out;
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->data(model->index(r, column), Qt::DisplayRole).toString();
        return out;
    }
    // The view shows MemTableEh1Groups, not MemTableEh1, so a source row is mapped through RowOf
    // before it becomes the current index; on tabs without day headers the two map one to one.
    void selectRecord(int id) {
        TLazyQueryModel* m = page->MemTableEh1;
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->Value(r, "ID").toInt() == id) {
                page->DBGridEh1->setCurrentIndex(
                    page->MemTableEh1Groups->index(page->MemTableEh1Groups->RowOf(r), 0));
                return;
            }
        // A missing record is reported without stopping the test, so later checks still run and
        // show what else differs.
        ADD_FAILURE() << "no record " << id;
    }
    // The popup handler sets each action's visibility and enabled state for the current record, so
    // it has to run before trigger, as a right click would.
    void popupAndTrigger(QAction* action) {
        page->PopupMenu1Popup();
        ASSERT_TRUE(action->isVisible());
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
    }
    // Reads the first sheet and joins each row's cells with a bar, so a blank cell shows as two
    // bars in a row, as in the expected rows below; the callback returns true to keep reading.
    QStringList sheet(const QString& path) {
        TWorkbookReader reader;
        EXPECT_TRUE(reader.Open(path)) << reader.Error().toStdString();
        QStringList out;
        reader.ReadRows(0, [&](const TWorkbookRow& row) {
            QStringList cells;
            for (const TWorkbookCell& c : row.Cells)
                cells << c.Text;
            out << cells.join('|');
            return true;
        });
        return out;
    }
    // Used to check the sheet name an export gives for each tab.
    QStringList sheetNames(const QString& path) {
        TWorkbookReader reader;
        EXPECT_TRUE(reader.Open(path)) << reader.Error().toStdString();
        return reader.SheetNames();
    }
    // Send 100 of the user with n accepted recipients 13000000000 + i.
    void addLargeSend(int n) {
        exec("insert into SmsRecords (ID,UserId,SendType,TimerTime,SendTime,TotalCount,SendCount,"
             "SmsNote) values(100,1,'1','','2024-05-30 10:00:00'," +
             QString::number(n) + "," + QString::number(n) + ",'大')");
        // One transaction and one prepared statement, reset and rebound per row, keep the inserts
        // from committing one by one. Numbers are bound as 64-bit integers: for n = 20000 the last
        // is 13000000000 + 19999 = 13000019999.
        db::Transaction tx(db());
        db::Statement ins(db(), "insert into SmsRecordDetails (RecordId,SendTime,Success,SmsCount,"
                                "MobileNumber,SmsNote) values(100,'2024-05-30 10:00:00',1,1,?,'')");
        for (int i = 0; i < n; ++i) {
            ins.reset();
            ins.bind(1, 13000000000LL + i);
            ASSERT_TRUE(ins.exec());
        }
        ASSERT_TRUE(tx.commit());
    }

    // Owned by the fixture and reset in TearDown; page points into it and lives no longer.
    std::unique_ptr<TFormMain> main;
    TFrmSmsRecords* page = nullptr;
};

// The sends tab lists records newest first by send time: 6 (13 May), 2 (11 May), 1 (10 May) and 5
// (31 December). Record 6 is current after the query, so its text is in the note box.
TEST_F(RecordsPageTest, SendsTabWithDetailsReadOnlyWhileShown) {
    EXPECT_EQ(main->CurrentPage(), 3);
    EXPECT_EQ(gridColumn(page->MemTableEh1, "ID"), QStringList({"6", "2", "1", "5"}));
    EXPECT_FALSE(page->pnlDetail->isVisibleTo(page));
    EXPECT_EQ(page->memSmsNote->toPlainText(), "空");
    // Hidden details are not read.
    selectRecord(1);
    // While the panel is hidden, selecting a record loads none of its details.
    EXPECT_EQ(page->MemTableEhDetail->rowCount(), 0);
    page->lblShowDetailClick();
    EXPECT_TRUE(page->pnlDetail->isVisibleTo(page));
    EXPECT_EQ(page->lblShowDetail->text(), ">");
    EXPECT_EQ(page->lblShowDetail->toolTip(), "隐藏详细记录");
    // The state column shows text derived from each detail rather than its stored flag; the third
    // recipient has no name to look up. Column 2 stays hidden on this tab, while the timed tab
    // shows it.
    EXPECT_EQ(shown(page->MemTableEhDetail, 0), QStringList({"发送成功", "发送成功", "发送失败"}));
    EXPECT_EQ(gridColumn(page->MemTableEhDetail, "Name"), QStringList({"张三", "李四", ""}));
    EXPECT_TRUE(page->DBGridEhDetail->isColumnHidden(2));
    EXPECT_EQ(page->MemTableEhDetail->headerData(1, Qt::Horizontal, Qt::DisplayRole), "发送时间");

    // The number filter, then a move to another send drops it.
    page->edtMobileNumberDetail->setText(" 0003 ");
    // The box's spaces are dropped and the digits match inside the number, so " 0003 " finds
    // 13800000003 only.
    page->btnQueryDetail->click();
    EXPECT_EQ(gridColumn(page->MemTableEhDetail, "MobileNumber"), QStringList({"13800000003"}));
    selectRecord(2);
    EXPECT_TRUE(page->edtMobileNumberDetail->text().isEmpty());
    EXPECT_EQ(gridColumn(page->MemTableEhDetail, "Note"), QStringList({"张三好"}));
    // A timer value of zero date is shown as an empty cell rather than a date.
    EXPECT_EQ(shown(page->MemTableEhDetail, 2), QStringList({""})); // zero-date timer

    // A batch of unknown outcome reads so instead of failed.
    exec("insert into SmsSendBatches (RecordId,BatchNo,FirstDetailId,LastDetailId,State) "
         "values(1,1,3,3,'unknown')");
    selectRecord(1);
    EXPECT_EQ(shown(page->MemTableEhDetail, 0), QStringList({"发送成功", "发送成功", "结果未知"}));

    // Start after end is refused on every tab.
    page->dtStart->setDate(QDate(2024, 6, 1));
    // Tabs 0, 2 and 4 each check the range on their own, so the message list is cleared per tab
    // and has to hold exactly the one refusal each time.
    for (int tab : {0, 2, 4}) {
        page->suiTabControl1->setCurrentIndex(tab);
        prompter.Shown.clear();
        page->btnSumClick();
        EXPECT_EQ(prompter.Texts(), QStringList("结束日期应大于等于起始日期！"));
    }
}

// The timed tab lists only record 3, whose timer falls on 20 May at 08:00. The state is worked out
// from the clock whenever the grid reads it: at 19 May both recipients are still submitted, and at
// 21 May, with no new query, both read as sent.
TEST_F(RecordsPageTest, TimedTabStatusFollowsTheClock) {
    page->suiTabControl1->setCurrentIndex(1);
    EXPECT_EQ(gridColumn(page->MemTableEh1, "ID"), QStringList({"3"}));
    page->DBGridEh1DblClick();
    // The timed tab shows the timer column and names column 1 after submission rather than
    // sending.
    EXPECT_FALSE(page->DBGridEhDetail->isColumnHidden(2));
    EXPECT_EQ(page->MemTableEhDetail->headerData(1, Qt::Horizontal, Qt::DisplayRole), "提交时间");
    Clock::SetFixed(QDateTime(QDate(2024, 5, 19), QTime(0, 0)));
    EXPECT_EQ(shown(page->MemTableEhDetail, 0), QStringList({"已提交", "已提交"}));
    Clock::SetFixed(QDateTime(QDate(2024, 5, 21), QTime(0, 0)));
    EXPECT_EQ(shown(page->MemTableEhDetail, 0), QStringList({"发送成功", "发送成功"}));
    // A tab change closes the panel.
    page->suiTabControl1->setCurrentIndex(0);
    EXPECT_FALSE(page->pnlDetail->isVisibleTo(page));
}

// Tab 2 swaps the date panel for the number panel and lists the detail rows holding the number,
// newest first; column 2 is hidden there as well.
TEST_F(RecordsPageTest, NumberSearchAndSumsStayWithTheUser) {
    page->suiTabControl1->setCurrentIndex(2);
    EXPECT_TRUE(page->pnlQueryNumber->isVisibleTo(page));
    EXPECT_FALSE(page->pnlQueryNormal->isVisibleTo(page));
    page->edtSearchNumber->setText("13800000001");
    page->btnQueryNumber->click();
    EXPECT_EQ(gridColumn(page->MemTableEh1, "ID"), QStringList({"5", "4", "1", "8"}));
    EXPECT_TRUE(page->DBGridEh1->isColumnHidden(2));

    page->suiTabControl1->setCurrentIndex(4);
    // The year list ends with the oldest year of the history.
    EXPECT_EQ(page->cmbYear->itemText(page->cmbYear->count() - 1), "2023");
    page->cmbYear->setCurrentText("2024");
    // Summing by year hides the month list; 2024 is then one row, whose column 1 shows 6.
    page->optYear->click();
    EXPECT_FALSE(page->cmbMonth->isVisibleTo(page));
    EXPECT_EQ(shown(page->MemTableEh1, 1), QStringList({"6"}));

    // Another account sees only its own: no years of the first one, and of
    // the number's rows only the send it owns.
    main->RunModal = [](QDialog& d) { return answerLogin(d, "other", "pw2"); };
    main->mnuLoginClick();
    const int other = dm->UserId;
    ASSERT_NE(other, 1);
    EXPECT_EQ(page->cmbYear->count(), 1);
    // After record 4 is moved to the other account, the same search returns row 7 only, so the
    // query filters by the current user.
    exec(QString("update SmsRecords set UserId=%1 where ID=4").arg(other));
    page->suiTabControl1->setCurrentIndex(2);
    page->btnQueryNumber->click();
    EXPECT_EQ(gridColumn(page->MemTableEh1, "ID"), QStringList({"7"}));
}

TEST_F(RecordsPageTest, NumberSearchShowsDaysNewestFirstThatOpenAndClose) {
    // A second row of the user on 10 May, and one of the other user on 11 May.
    exec("insert into SmsRecordDetails (ID,RecordId,SendTime,Success,SmsCount,MobileNumber,"
         "SmsNote) values(9,1,'2024-05-10 18:30:00',1,1,'13800000001',''),"
         "(10,4,'2024-05-11 07:00:00',1,1,'13800000001','')");
    // Shown so the view lays out rows and columnSpan and visualRect have real geometry.
    main->show();
    page->suiTabControl1->setCurrentIndex(2);
    page->edtSearchNumber->setText("13800000001");
    page->btnQueryNumber->click();
    TGroupedRowsModel* grid = page->MemTableEh1Groups;
    QTableView* view = page->DBGridEh1;
    // Each header row spans the grid; each row under it shows its ID.
    const auto shownRows = [&] {
        QStringList out;
        for (int r = 0; r < grid->rowCount(); ++r) {
            const QString text = grid->data(grid->index(r, 0), Qt::DisplayRole).toString();
            const bool header =
                grid->data(grid->index(r, 0), TGroupedRowsModel::GroupRole).toBool();
            if (header) {
                EXPECT_EQ(view->columnSpan(r, 0), grid->columnCount()) << r;
            }
            out << text;
        }
        return out;
    };
    // Days run newest first, each header giving its date and row count, and the rows under a day
    // are newest first too, so 9 at 18:30 comes before 1 at 10:00.
    EXPECT_EQ(shownRows(),
              QStringList({"▼ 2024-05-12（1条）", "5", "▼ 2024-05-11（1条）", "4",
                           "▼ 2024-05-10（2条）", "9", "1", "▼ 2023-12-31（1条）", "8"}));
    EXPECT_TRUE(view->isColumnHidden(2));

    // A click on a day's header closes it, another opens it again.
    const auto clickRow = [&](int row) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(grid->index(row, 0)).center());
    };
    // Row 4 is the header of 10 May. Closing it hides its two rows: the grid drops from 9 rows to
    // 7, the arrow turns, and row 6, now detail 8, must lose the span it had as a header row.
    clickRow(4);
    EXPECT_EQ(shownRows(), QStringList({"▼ 2024-05-12（1条）", "5", "▼ 2024-05-11（1条）", "4",
                                        "▶ 2024-05-10（2条）", "▼ 2023-12-31（1条）", "8"}));
    EXPECT_EQ(view->columnSpan(6, 0), 1);
    // RowOf follows the shift: the last source row, detail 8, moves from grid row 8 to row 6.
    EXPECT_EQ(grid->RowOf(page->MemTableEh1->rowCount() - 1), 6);
    // A click on a row under a day changes nothing.
    clickRow(1);
    EXPECT_EQ(grid->rowCount(), 7);

    // The export holds every row, closed days too, without headers or days.
    const QString file = home.File("按号码.xlsx");
    prompter.FileAnswers = {file};
    page->mnuExportRecordsClick();
    EXPECT_EQ(sheetNames(file), QStringList("记录查询"));
    EXPECT_EQ(sheet(file),
              QStringList({"编号|发送类型|发送时间|手机号码|发送状态|短信内容",
                           "5|定时短信|2024-05-12 12:00:00|13800000001|发送成功|定时",
                           "4|变量短信|2024-05-11 09:00:00|13800000001|发送成功|张三好",
                           "9|普通短信|2024-05-10 18:30:00|13800000001|发送成功|甲,通知",
                           "1|普通短信|2024-05-10 10:00:00|13800000001|发送成功|甲,通知",
                           "8||2023-12-31 23:59:59|13800000001|发送失败|调查"}));

    // Opening the day again brings back 9 rows; the 31 December header moves back to row 7 and
    // spans again.
    clickRow(4);
    EXPECT_EQ(grid->rowCount(), 9);
    EXPECT_EQ(grid->data(grid->index(4, 0), Qt::DisplayRole), "▼ 2024-05-10（2条）");
    EXPECT_EQ(view->columnSpan(7, 0), grid->columnCount());

    // Other tabs show their rows without days.
    page->suiTabControl1->setCurrentIndex(0);
    EXPECT_EQ(grid->rowCount(), page->MemTableEh1->rowCount());
    EXPECT_EQ(view->columnSpan(0, 0), 1);
    EXPECT_EQ(grid->data(grid->index(0, 0), Qt::DisplayRole), "普通短信");
}

TEST_F(RecordsPageTest, NumberWithThousandsOfRowsOpensByDay) {
    // 60,000 rows of one number over 600 days, and as many of another.
    const int days = 600;
    const int perDay = 100;
    exec("insert into SmsRecords (ID,UserId,SendType,TimerTime,SendTime,TotalCount,SendCount,"
         "SmsNote) values(100,1,'1','','2022-01-01 00:00:00',0,0,'多')");
    {
        // One transaction keeps 120,000 inserts from committing one by one.
        db::Transaction tx(db());
        db::Statement ins(db(), "insert into SmsRecordDetails (RecordId,SendTime,Success,SmsCount,"
                                "MobileNumber,SmsNote) values(100,?,1,1,?,'')");
        for (int d = 0; d < days; ++d)
            for (int i = 0; i < perDay; ++i)
                for (const char* number : {"13700000000", "13700000001"}) {
                    ins.reset();
                    // Row i of a day is at 08:00 plus i seconds, so i = 99 falls at 08:01:39.
                    ins.bind(1, QDateTime(QDate(2022, 1, 1).addDays(d), QTime(8, 0).addSecs(i))
                                    .toString("yyyy-MM-dd HH:mm:ss"));
                    ins.bind(2, QString::fromLatin1(number));
                    ASSERT_TRUE(ins.exec());
                }
        ASSERT_TRUE(tx.commit());
    }
    main->show();
    page->suiTabControl1->setCurrentIndex(2);
    page->edtSearchNumber->setText("13700000000");
    page->btnQueryNumber->click();
    TGroupedRowsModel* grid = page->MemTableEh1Groups;
    ASSERT_EQ(page->MemTableEh1->rowCount(), days * perDay);
    // Each of the 600 days adds one header row: 600 × (100 + 1) = 60,600 grid rows.
    ASSERT_EQ(grid->rowCount(), days * (perDay + 1));
    // The first header is the newest day, 599 days after the first, with its 100 rows.
    EXPECT_EQ(grid->data(grid->index(0, 0), Qt::DisplayRole).toString(),
              "▼ " + QDate(2022, 1, 1).addDays(days - 1).toString("yyyy-MM-dd") + "（100条）");
    // The last day's rows, newest first, at the bottom.
    QTableView* view = page->DBGridEh1;
    // Processing events lets the view fetch and lay out rows down to the end before the last rows
    // are checked.
    view->scrollToBottom();
    QApplication::processEvents();
    const int last = grid->rowCount() - 1;
    // The last day's header sits 100 rows above the end; under it the newest row, i = 99 at
    // 08:01:39, comes first and the oldest, 08:00:00, last.
    EXPECT_EQ(grid->data(grid->index(last - perDay, 0), Qt::DisplayRole).toString(),
              "▼ 2022-01-01（100条）");
    EXPECT_EQ(page->MemTableEh1->Value(grid->SourceRow(last), "SendTime"), "2022-01-01 08:00:00");
    EXPECT_EQ(page->MemTableEh1->Value(grid->SourceRow(last - perDay + 1), "SendTime"),
              "2022-01-01 08:01:39");
    EXPECT_EQ(page->MemTableEh1->Value(grid->SourceRow(last), "MobileNumber"), "13700000000");
}

TEST_F(RecordsPageTest, TodaysCountOpensTodaysSends) {
    // The send is stamped with the clock's current time, so it falls on whatever day the test
    // runs.
    exec("insert into SmsRecords (ID,UserId,SendType,TimerTime,SendTime,TotalCount,SendCount,"
         "SmsNote) values(50,1,'1','','" +
         Clock::Now().toString("yyyy-MM-dd HH:mm:ss") + "',1,1,'今天')");
    // Starting on tab 2 checks that the link switches to the sends tab and sets both dates to
    // today, rather than leaving the tab as it was.
    page->suiTabControl1->setCurrentIndex(2);
    main->lblPromptClick();
    main->FrmPromptlblTodaySmsClick();
    EXPECT_EQ(main->CurrentPage(), 3);
    EXPECT_EQ(page->suiTabControl1->currentIndex(), 0);
    EXPECT_EQ(page->dtStart->date(), Clock::Today());
    EXPECT_EQ(page->dtEnd->date(), Clock::Today());
    EXPECT_EQ(gridColumn(page->MemTableEh1, "ID"), QStringList("50"));
}

TEST_F(RecordsPageTest, ResendOfNormalAndPartlySentRecords) {
    TFrmSendSms* send = main->FrmSendSms;
    // Each case picks a tab and record, answers the confirmation, and checks which questions were
    // asked and which numbers reach the send page.
    struct Case {
        const char* name;
        int tab;
        int record;
        std::deque<bool> answers;
        QStringList asked;
        QStringList listed;
    } cases[] = {
        {"all sent", 1, 3, {}, {}, {"13800000001", "13800000004"}},
        {"only unsent", 0, 1, {true}, {"是否只重发未发送成功的号码？"}, {"13800000003"}},
        {"all of a partly sent one",
         0,
         1,
         {false},
         {"是否只重发未发送成功的号码？"},
         {"13800000001", "13800000002", "13800000003"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The resend moves the window to the send page, so each case comes back to the records
        // page first.
        main->lblSmsRecordsClick();
        page->suiTabControl1->setCurrentIndex(c.tab);
        selectRecord(c.record);
        // The old text is set so the check below shows the resend replaced it with the record's
        // text.
        send->edtSmsNoteNormal->setPlainText("old");
        prompter.Shown.clear();
        prompter.ConfAnswers = c.answers;
        popupAndTrigger(page->mnuResendSms);
        // On the send tabs the action keeps its resend name; the reply tab renames it.
        EXPECT_EQ(page->mnuResendSms->text(), "短信重发");
        EXPECT_EQ(prompter.Texts(), c.asked);
        EXPECT_EQ(main->CurrentPage(), 1);
        EXPECT_EQ(send->edtNumbersNormal->Lines(), c.listed);
        EXPECT_NE(send->edtSmsNoteNormal->toPlainText(), "old");
    }
    // Variable and survey sends cannot be sent again from here.
    main->lblSmsRecordsClick();
    page->suiTabControl1->setCurrentIndex(0);
    // Record 2 is a variable send and 5 a survey, so the popup disables the resend for both.
    for (int id : {2, 5}) {
        selectRecord(id);
        page->PopupMenu1Popup();
        EXPECT_FALSE(page->mnuResendSms->isEnabled()) << id;
    }
    // The text of the send goes to the clipboard.
    selectRecord(1);
    popupAndTrigger(page->mnuCopySmsNote);
    EXPECT_EQ(QApplication::clipboard()->text(), "甲,通知");
}

TEST_F(RecordsPageTest, RepliesTickedAllAndSentOnEachOnce) {
    // Replies are stamped with today's date at 08:00 so the reply query, limited to today below,
    // finds them.
    const QString day = QDate::currentDate().toString("yyyyMMdd");
    // Three replies, two from the same number; each post has to be accepted by the simulator.
    for (const char* mobile : {"13900000001", "13900000002", "13900000001"})
        ASSERT_FALSE(
            sim.AdminPost("/admin/reply",
                          QString(R"({"account":"demo","from":"%1","to":"1069","time":"%2",)"
                                  R"("text":"好,的"})")
                              .arg(mobile, day + "080000")
                              .toUtf8())
                .isNull());
    // The reply tab shows the tick-all box the send tabs hide.
    page->suiTabControl1->setCurrentIndex(3);
    EXPECT_TRUE(page->chkCheckAll->isVisibleTo(page));
    page->dtStart->setDate(QDate::currentDate());
    page->dtEnd->setDate(QDate::currentDate());
    page->suiButton1->click();
    ASSERT_EQ(page->MemTableEh1->rowCount(), 3);
    EXPECT_EQ(gridColumn(page->MemTableEh1, "MobileNumber"),
              QStringList({"13900000001", "13900000002", "13900000001"}));
    // The reply's to field lands in FromNumber, and a text holding a comma is kept whole.
    EXPECT_EQ(gridColumn(page->MemTableEh1, "FromNumber"), QStringList({"1069", "1069", "1069"}));
    EXPECT_EQ(gridColumn(page->MemTableEh1, "SmsNote").value(0), "好,的");

    prompter.Shown.clear();
    // With nothing ticked the action refuses with a message and stays on the records page.
    popupAndTrigger(page->mnuResendSms);
    EXPECT_EQ(page->mnuResendSms->text(), "发送短信");
    EXPECT_EQ(prompter.Texts(), QStringList("请选择要发送短信的记录！"));

    // One tick in the grid.
    page->MemTableEh1->setData(page->MemTableEh1->index(1, 0), Qt::Checked, Qt::CheckStateRole);
    popupAndTrigger(page->mnuResendSms);
    EXPECT_EQ(main->CurrentPage(), 1);
    EXPECT_EQ(main->FrmSendSms->edtNumbersNormal->Lines(), QStringList("13900000002"));
    EXPECT_TRUE(main->FrmSendSms->edtSmsNoteNormal->toPlainText().isEmpty());

    main->lblSmsRecordsClick();
    // Ticking all marks every row, but the send page gets each number once, in first-seen order:
    // three rows give two numbers.
    page->chkCheckAll->click();
    EXPECT_EQ(gridColumn(page->MemTableEh1, "Checked"), QStringList({"1", "1", "1"}));
    popupAndTrigger(page->mnuResendSms);
    EXPECT_EQ(main->FrmSendSms->edtNumbersNormal->Lines(),
              QStringList({"13900000001", "13900000002"}));

    // A failed query leaves the rows.
    main->lblSmsRecordsClick();
    // The simulator answers the next reply query with status 110; the message carries that code
    // and the rows of the last good query stay.
    ASSERT_FALSE(sim.AdminPost("/admin/fault", R"({"op":"reply","action":"status","status":"110"})")
                     .isNull());
    prompter.Shown.clear();
    page->suiButton1->click();
    EXPECT_EQ(prompter.Texts(), QStringList("获取回复短信失败>>未知错误(errno: 110)"));
    EXPECT_EQ(page->MemTableEh1->rowCount(), 3);

    // Nothing of them stays after a login as another account.
    main->RunModal = [](QDialog& d) { return answerLogin(d, "other", "pw2"); };
    // The new session keeps the reply tab but drops the first account's rows.
    main->mnuLoginClick();
    EXPECT_EQ(page->suiTabControl1->currentIndex(), 3);
    EXPECT_EQ(page->MemTableEh1->rowCount(), 0);
}

// Record 6 is current after the query; declining the confirmation leaves it, confirming deletes it
// and the grid reloads without it.
TEST_F(RecordsPageTest, DeleteWithAndWithoutDetails) {
    // Record 6 has no details and is current.
    EXPECT_EQ(gridColumn(page->MemTableEh1, "ID").value(0), "6");
    prompter.ConfAnswers = {false};
    popupAndTrigger(page->mnuDeleteRecord);
    EXPECT_EQ(prompter.Texts(), QStringList("确认要删除当前记录吗？"));
    EXPECT_EQ(column("select count(*) from SmsRecords where ID=6"), QStringList("1"));
    prompter.ConfAnswers = {true};
    popupAndTrigger(page->mnuDeleteRecord);
    EXPECT_EQ(column("select count(*) from SmsRecords where ID=6"), QStringList("0"));
    EXPECT_EQ(gridColumn(page->MemTableEh1, "ID"), QStringList({"2", "1", "5"}));

    // Record 1 has details, and its delete takes them with it.
    selectRecord(1);
    prompter.ConfAnswers = {true};
    popupAndTrigger(page->mnuDeleteRecord);
    EXPECT_EQ(column("select count(*) from SmsRecordDetails where RecordId=1"), QStringList("0"));
    EXPECT_EQ(gridColumn(page->MemTableEh1, "ID"), QStringList({"2", "5"}));

    // The trigger makes any delete of a send fail; record 2 is current now.
    exec("create trigger no_delete before delete on SmsRecords begin "
         "select raise(abort,'locked'); end");
    prompter.Shown.clear();
    prompter.ConfAnswers = {true};
    popupAndTrigger(page->mnuDeleteRecord);
    // The confirmation question comes first and the failure second, with the database's message in
    // it; record 2's detail is still there, so the details are not deleted alone.
    ASSERT_EQ(prompter.Texts().size(), 2);
    EXPECT_TRUE(prompter.Texts()[1].startsWith("删除失败>>")) << prompter.Texts()[1].toStdString();
    EXPECT_TRUE(prompter.Texts()[1].contains("locked"));
    EXPECT_EQ(column("select count(*) from SmsRecordDetails where RecordId=2"), QStringList("1"));
}

// The records export writes the grid's columns and shown texts, with an empty type for the survey
// send.
TEST_F(RecordsPageTest, ExportsOfBothGridsReadBack) {
    const QString records = home.File("短信记录.xlsx");
    const QString details = home.File("短信详细记录.xlsx");
    prompter.FileAnswers = {records};
    popupAndTrigger(page->mnuExportRecords);
    EXPECT_EQ(prompter.LastFileTitle, "保存短信记录到文件...");
    EXPECT_EQ(prompter.Texts().last(), "导出文件完成！");
    EXPECT_EQ(sheetNames(records), QStringList("发送记录"));
    EXPECT_EQ(sheet(records), QStringList({"发送类型|发送时间|已发送|发送失败|短信内容",
                                           "普通短信|2024-05-13 08:00:00|0|0|空",
                                           "变量短信|2024-05-11 09:00:00|1|0|{姓名}好",
                                           "普通短信|2024-05-10 10:00:00|2|1|甲,通知",
                                           "|2023-12-31 23:59:59|0|1|调查"}));
    // The states as the grid shows them: recipient 3 of unknown outcome, 9
    // never requested, 10 refused.
    exec("insert into SmsRecordDetails (ID,RecordId,SendTime,Success,SmsCount,MobileNumber,"
         "SmsNote) values(9,1,'2024-05-10 10:00:00',0,1,'13800000009',''),"
         "(10,1,'2024-05-10 10:00:00',0,2,'13800000010','')");
    exec("insert into SmsSendBatches (RecordId,BatchNo,FirstDetailId,LastDetailId,State) "
         "values(1,2,3,3,'unknown'),(1,3,9,9,'planned')");
    selectRecord(1);
    prompter.FileAnswers = {details};
    page->mnuExportDetailsClick();
    EXPECT_EQ(prompter.LastFileTitle, "保存短信详细记录到文件...");
    EXPECT_EQ(sheetNames(details), QStringList("发送记录明细"));
    const QStringList sendsDetails = {"发送状态|手机号码|姓名|发送时间|拆分条数|短信内容",
                                      "发送成功|13800000001|张三|2024-05-10 10:00:00|1|甲,通知",
                                      "发送成功|13800000002|李四|2024-05-10 10:00:00|1|甲,通知",
                                      "结果未知|13800000003||2024-05-10 10:00:00|1|甲,通知",
                                      "未发送|13800000009||2024-05-10 10:00:00|1|甲,通知",
                                      "发送失败|13800000010||2024-05-10 10:00:00|2|甲,通知"};
    EXPECT_EQ(sheet(details), sendsDetails);
    EXPECT_EQ(shown(page->MemTableEhDetail, 0),
              QStringList({"发送成功", "发送成功", "结果未知", "未发送", "发送失败"}));
    // A timed send's recipients read as submitted until their time comes.
    const QString timed = home.File("定时明细.xlsx");
    // The timed tab adds a timer column and names the send time as submission; at 19 May, before
    // the timer, both rows read as submitted.
    page->suiTabControl1->setCurrentIndex(1);
    Clock::SetFixed(QDateTime(QDate(2024, 5, 19), QTime(0, 0)));
    prompter.FileAnswers = {timed};
    page->mnuExportDetailsClick();
    EXPECT_EQ(sheetNames(timed), QStringList("定时记录明细"));
    EXPECT_EQ(sheet(timed),
              QStringList({"发送状态|手机号码|姓名|提交时间|定时时间|拆分条数|短信内容",
                           "已提交|13800000001|张三|2024-05-12 12:00:00|2024-05-20 08:00:00|1|定时",
                           "已提交|13800000004||2024-05-12 12:00:00|2024-05-20 08:00:00|1|定时"}));
    page->suiTabControl1->setCurrentIndex(0);
    // An empty grid has nothing to export.
    selectRecord(6);
    prompter.Shown.clear();
    page->mnuExportDetailsClick();
    EXPECT_EQ(prompter.Texts(), QStringList("无记录可导出！"));
    // A failed save is told, and the file there stays as it was.
    exec("update SmsRecords set SmsNote=substr(replace(hex(zeroblob(20000)),'0','长'),1,40000) "
         "where ID=1");
    // Selecting another record and back reloads the details with the long text.
    selectRecord(2);
    selectRecord(1);
    prompter.Shown.clear();
    prompter.FileAnswers = {details};
    page->mnuExportDetailsClick();
    EXPECT_EQ(prompter.Texts(), QStringList(SaveFileFailedText("单元格内容超过32767个字符")));
    // The save fails with that reason, and the file from the earlier export still reads back
    // unchanged.
    EXPECT_EQ(sheet(details), sendsDetails);

    // The database file is never the export's target.
    const QByteArray database = readFile(dm->DatabasePath());
    prompter.Shown.clear();
    prompter.FileAnswers = {dm->DatabasePath()};
    popupAndTrigger(page->mnuExportRecords);
    EXPECT_EQ(prompter.Texts(), QStringList(SaveFileFailedText(DatabaseFileRefusal())));
    EXPECT_EQ(readFile(dm->DatabasePath()), database);
}

TEST_F(RecordsPageTest, BillQueryShowsTheGatewaysDaysOrWhyNot) {
    TDlgQueryReport* dlg = main->DlgQueryReport;
    ASSERT_NE(dlg, nullptr);
    bool opened = false;
    // RunModal only notes which dialog was run and rejects it, so no modal loop blocks the test.
    main->RunModal = [&](QDialog& d) {
        opened = &d == dlg;
        return QDialog::Rejected;
    };
    main->findChild<QAction*>("mnuQueryReport")->trigger();
    EXPECT_TRUE(opened);
    // The dialog starts its range on the first day of the current month.
    EXPECT_EQ(dlg->dtStart->date(), QDate(Clock::Today().year(), Clock::Today().month(), 1));

    // Makes the simulator answer the next report query with the given body; the body is put inside
    // a JSON string, so its line breaks are written escaped.
    auto report = [&](const QByteArray& body) {
        ASSERT_FALSE(sim.AdminPost("/admin/fault",
                                   R"({"op":"report","action":"body","body":")" + body + R"("})")
                         .isNull());
    };
    // A header line, then one line per day. The footer totals the days: 10 + 5 = 15 in total and 9
    // + 4 = 13 sent.
    report(R"(t,0\r\n20240501,10,9,1,0\r\n20240502,5,4,1,0)");
    dlg->btnSum->click();
    EXPECT_EQ(gridColumn(dlg->UniQuery1, "SumDate"), QStringList({"2024-05-01", "2024-05-02"}));
    EXPECT_EQ(dlg->lblFooterTitle->text(), "总计：");
    EXPECT_EQ(dlg->lblFooterTotal->text(), "15");
    EXPECT_EQ(dlg->lblFooterSend->text(), "13");
    EXPECT_TRUE(dlg->DBGridEh1->isColumnHidden(2));

    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString prefix;
    } cases[] = {
        {"gateway refuses",
         [&] {
             sim.AdminPost("/admin/fault", R"({"op":"report","action":"status","status":"110"})");
         },
         "查询失败>>未知错误(errno: 110)"},
        {"count unreadable", [&] { report(R"(t,0\r\n20240501,x,9,1,0)"); },
         "查询失败>>保存查询结果失败："},
        {"storage fails",
         [&] {
             report(R"(t,0\r\n20240501,10,9,1,0)");
             // Dropping the table the dialog stores results in makes the save of an otherwise good
             // answer fail.
             exec("drop table temp.tmpQueryReport");
         },
         "查询失败>>保存查询结果失败："},
    };
    // Each case first loads one good row, then makes the next query fail, so the checks show a
    // failure clears the rows and resets the footer to 0 rather than keeping the last result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        report(R"(t,0\r\n20240501,10,9,1,0)");
        dlg->btnSum->click();
        ASSERT_EQ(dlg->UniQuery1->rowCount(), 1);
        c.arrange();
        prompter.Shown.clear();
        dlg->btnSum->click();
        ASSERT_EQ(prompter.Texts().size(), 1);
        EXPECT_TRUE(prompter.Texts()[0].startsWith(c.prefix)) << prompter.Texts()[0].toStdString();
        EXPECT_EQ(dlg->UniQuery1->rowCount(), 0);
        EXPECT_EQ(dlg->lblFooterTotal->text(), "0");
    }
}

TEST_F(RecordsPageTest, AMillionRecipientsOpenAndScroll) {
    const int n = 1000000;
    // Record 100 holds a million recipients with numbers 13000000000 through 13000999999.
    exec("insert into SmsRecords (ID,UserId,SendType,TimerTime,SendTime,TotalCount,SendCount,"
         "SmsNote) values(100,1,'1','','2024-05-30 10:00:00',1000000,1000000,'百万')");
    {
        // One transaction keeps the million inserts from committing one by one.
        db::Transaction tx(db());
        db::Statement ins(db(), "insert into SmsRecordDetails (RecordId,SendTime,Success,SmsCount,"
                                "MobileNumber,SmsNote) values(100,'2024-05-30 10:00:00',1,1,?,'')");
        for (int i = 0; i < n; ++i) {
            ins.reset();
            ins.bind(1, 13000000000LL + i);
            ASSERT_TRUE(ins.exec());
        }
        ASSERT_TRUE(tx.commit());
    }
    // The query runs again so record 100, written after SetUp, is in the grid before it is
    // selected.
    page->suiButton1->click();
    selectRecord(100);
    main->show();
    page->lblShowDetailClick();
    ASSERT_EQ(page->MemTableEhDetail->rowCount(), n);
    QTableView* grid = page->DBGridEhDetail;
    // Processing events lets the view fetch rows as far as the bottom; the scroll bar then has to
    // be at its maximum.
    grid->scrollToBottom();
    QApplication::processEvents();
    EXPECT_EQ(grid->verticalScrollBar()->value(), grid->verticalScrollBar()->maximum());
    // Column 5 of the last row shows 13000000000 + 999999.
    const QModelIndex last = page->MemTableEhDetail->index(n - 1, 5);
    EXPECT_EQ(page->MemTableEhDetail->data(last, Qt::DisplayRole).toString(), "13000999999");
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
    QApplication::processEvents();
    // The top-left visible cell after scrolling halfway; its number matches its row, so rows keep
    // the insert order all the way through.
    const QModelIndex middle = grid->indexAt(QPoint(4, 4));
    ASSERT_TRUE(middle.isValid());
    EXPECT_EQ(page->MemTableEhDetail->Value(middle.row(), "MobileNumber"),
              QString::number(13000000000LL + middle.row()));
}

TEST_F(RecordsPageTest, EnterInTheNumberBoxSearches) {
    page->suiTabControl1->setCurrentIndex(2);
    // Each key is tried after a search that matches nothing, so the later check cannot pass on a
    // result left from before.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        page->edtSearchNumber->setText("13900000000");
        page->btnQueryNumber->click();
        ASSERT_EQ(page->MemTableEh1->rowCount(), 0);
        page->edtSearchNumber->setText("13800000001");
        QTest::keyClick(page->edtSearchNumber, key);
        EXPECT_EQ(gridColumn(page->MemTableEh1, "ID"), QStringList({"5", "4", "1", "8"}));
    }
}

// On a 1024×768 screen every time is shown whole without dragging a border,
// and the details panel shows the number of each recipient.
TEST_F(RecordsPageTest, GridsShowWholeTimesAndTheNumberOnASmallScreen) {
    // The window is sized to the small screen and shown, and events are processed so columns get
    // their widths before they are measured.
    main->resize(1024, 768);
    main->show();
    QApplication::processEvents();
    // A column fits when its width covers the sample's text advance plus the focus frame margin
    // and one more pixel on each side.
    const auto fits = [](QTableView* grid, TLazyQueryModel* model, const QString& field,
                         const QString& sample) {
        const int column = model->FieldIndex(field);
        ASSERT_GE(column, 0) << field.toStdString();
        ASSERT_FALSE(grid->isColumnHidden(column));
        // The text and the item's margins on both sides.
        const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid);
        const int needed = QFontMetrics(grid->font()).horizontalAdvance(sample) + 2 * (margin + 1);
        EXPECT_GE(grid->columnWidth(column), needed)
            << field.toStdString() << " of " << grid->objectName().toStdString();
    };
    const QString time = "2024-05-13 08:00:00";
    const QString date = "2024-05-13";
    const QString number = "13800000008";
    struct Case {
        int tab;
        std::vector<std::pair<QString, QString>> fits;
    } cases[] = {
        {0, {{"SendTime", time}}},
        {1, {{"SendTime", time}, {"TimerTime", time}}},
        {2, {{"SendTime", time}, {"MobileNumber", number}}},
        {3, {{"SendTime", time}, {"MobileNumber", number}}},
        {4, {{"SendTime", date}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        page->suiTabControl1->setCurrentIndex(c.tab);
        QApplication::processEvents();
        for (const auto& [field, sample] : c.fits)
            fits(page->DBGridEh1, page->MemTableEh1, field, sample);
        if (c.tab > 1)
            continue;
        selectRecord(c.tab == 0 ? 1 : 3);
        page->DBGridEh1DblClick();
        QApplication::processEvents();
        QTableView* grid = page->DBGridEhDetail;
        TLazyQueryModel* details = page->MemTableEhDetail;
        ASSERT_GT(details->rowCount(), 0);
        for (const auto& [field, sample] : c.fits)
            fits(grid, details, field, sample);
        // The number column of the details has to fit, and lie inside the viewport from its left
        // edge to its right without a horizontal scroll.
        fits(grid, details, "MobileNumber", number);
        const int mobile = details->FieldIndex("MobileNumber");
        const int left = grid->columnViewportPosition(mobile);
        EXPECT_GE(left, 0);
        EXPECT_LE(left + grid->columnWidth(mobile), grid->viewport()->width());
    }
}

TEST_F(RecordsPageTest, LargeExportShowsHowFarItHasCome) {
    const int n = 20000;
    ASSERT_NO_FATAL_FAILURE(addLargeSend(n));
    page->suiButton1->click();
    selectRecord(100);
    main->show();
    page->lblShowDetailClick();
    ASSERT_EQ(page->MemTableEhDetail->rowCount(), n);

    // What the page shows each time the export hands control to the window.
    struct Seen {
        QString Text;
        int Value;
        int Maximum;
        bool Visible;
        bool Blocked;
    };
    std::vector<Seen> seen;
    // A zero interval fires whenever the event loop runs, so a sample is taken each time the
    // export yields, and never while it works.
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        seen.push_back({page->lblProgress->text(), page->barProgress->value(),
                        page->barProgress->maximum(), page->pnlProgress->isVisible(),
                        TInputBlocker::Active()});
    });
    watch.start();
    const QString file = home.File("大.xlsx");
    prompter.FileAnswers = {file};
    page->mnuExportDetailsClick();
    watch.stop();

    // At least two samples: the first before any row, 0/20000, and the last after all 20,000.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front().Text, "正在导出记录，请稍候... 0/20000");
    EXPECT_EQ(seen.back().Text, "正在导出记录，请稍候... 20000/20000");
    EXPECT_EQ(seen.back().Value, n);
    // Throughout, the panel is shown, input is blocked, the maximum is the row count and the value
    // never goes back.
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_TRUE(seen[i].Visible) << i;
        EXPECT_TRUE(seen[i].Blocked) << i;
        EXPECT_EQ(seen[i].Maximum, n) << i;
        if (i > 0) {
            EXPECT_GE(seen[i].Value, seen[i - 1].Value) << i;
        }
    }
    // When the export ends the panel is hidden again.
    EXPECT_FALSE(page->pnlProgress->isVisible());
    EXPECT_EQ(prompter.Texts().last(), "导出文件完成！");
    const QStringList rows = sheet(file);
    // One header row and 20,000 rows; the last is the last number, 13000000000 + 19999.
    ASSERT_EQ(rows.size(), n + 1);
    EXPECT_EQ(rows.last(), "发送成功|13000019999||2024-05-30 10:00:00|1|大");
}

} // namespace
