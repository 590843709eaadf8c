/*
 * Exercises the customer page inside a running main form: the group tree commands, deleting and
 * counting rows, quick and advanced search, typed birthdays through the dialog, passing numbers to
 * the send page and the birthday view. GuiFixture supplies dm, the scripted prompter and column().
 * SetUp starts the main form, loads the page and wraps OnCustomerChanged so each notification is
 * counted while the page's own handler still runs. Rows are written straight into CustomerInfo
 * with add(), after which the page is reloaded before they are expected to show. Modal dialogs are
 * driven by replacing main->RunModal with a lambda that fills in the dialog, closes it and returns
 * its result.
 */
#include "GuiFixture.h"
#include "core/uClock.h"
#include "customers/uCustomerTableModel.h"
#include "customers/uCustomerType.h"
#include "customers/ui/uDialogAdSearch.h"
#include "customers/ui/uDialogCustomerInfo.h"
#include "customers/ui/uFrameCustomer.h"
#include "sending/uMobileNoFilter.h"
#include "sending/ui/uFrameSendSms.h"
#include "widgets/DateTextEdit.h"
#include "widgets/NumberListView.h"

#include <QApplication>
#include <QTest>

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

namespace {

class CustomerPageTest : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        main = startMain();
        page = main->FrmCustomer;
        ASSERT_TRUE(page);
        page->InitDatas();
        // The existing handler is copied into the wrapper, so counting a change does not replace
        // what the page does on it.
        auto previous = page->OnCustomerChanged;
        page->OnCustomerChanged = [this, previous] {
            ++changes;
            previous();
        };
        // A fresh database holds exactly one top-level group, which becomes the default group for
        // the tests.
        ASSERT_EQ(page->treeCustomerType->topLevelItemCount(), 1);
        group = page->CurrentTypeId();
        ASSERT_GT(group, 0);
    }
    // A negative userId means the data module's own user. The birthday defaults to an empty text.
    void add(int typeId, const QString& mobile, const QString& name, int userId = -1,
             const QString& birthday = {}) {
        db::Statement q(dm->UniConnection1, "insert into CustomerInfo "
                                            "(TypeId,UserId,MobileNumber,Name,Birthday) "
                                            "values(?,?,?,?,?)");
        q.bind(1, typeId).bind(2, userId < 0 ? dm->UserId : userId).bind(3, mobile).bind(4, name);
        q.bind(5, birthday);
        ASSERT_TRUE(q.exec());
    }
    // Walks every row the model reports, in grid order, reading the Name column.
    QStringList gridNames() {
        QStringList out;
        auto* model = page->Model();
        for (int r = 0; r < model->TotalRows(); ++r)
            out << model->Value(r, TCustomerTableModel::ColumnOf("Name"));
        return out;
    }
    // Returns the first item with this title anywhere in the tree, or nullptr.
    QTreeWidgetItem* item(const QString& title) {
        for (QTreeWidgetItemIterator it(page->treeCustomerType); *it; ++it)
            if ((*it)->text(0) == title)
                return *it;
        return nullptr;
    }
    // Replaces the selection. Each index is selected with the Rows flag, so the whole row is
    // marked whatever its column.
    void selectRows(std::initializer_list<int> rows) {
        auto* selection = page->gridCustomers->selectionModel();
        selection->clearSelection();
        for (int r : rows)
            selection->select(page->Model()->index(r, 2),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Makes current the tree item whose UserRole data holds this group id.
    void reselect(int typeId) {
        for (QTreeWidgetItemIterator it(page->treeCustomerType); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toInt() == typeId)
                page->treeCustomerType->setCurrentItem(*it);
    }

    std::unique_ptr<TFormMain> main;
    TFrmCustomer* page = nullptr;
    int group = 0;
    int changes = 0;
};

TEST_F(CustomerPageTest, GroupCommands) {
    prompter.InputAnswers = {QString("大客户")};
    page->mnuAddRootTypeClick();
    ASSERT_TRUE(item("大客户"));
    EXPECT_EQ(page->treeCustomerType->currentItem(), item("大客户"));
    // Adding a root makes it current and counts as one change.
    EXPECT_EQ(changes, 1);

    prompter.InputAnswers = {QString("北京")};
    page->mnuAddSubTypeClick();
    ASSERT_TRUE(item("北京"));
    EXPECT_EQ(item("北京")->parent(), item("大客户"));
    // The default root holds 1 and 2. The new root takes 3 and 4, and its child is placed inside
    // it, so the root's span widens to 3..6.
    EXPECT_EQ(column("select LeftNode||','||RightNode from CustomerTypeInfo where Title='大客户'"),
              QStringList("3,6"));

    prompter.InputAnswers = {QString("北京分部")};
    page->mnuModifyCurrentTypeClick();
    EXPECT_EQ(page->treeCustomerType->currentItem()->text(0), "北京分部");
    EXPECT_EQ(column("select count(*) from CustomerTypeInfo where Title='北京分部'"),
              QStringList("1"));
    // Adding the root, adding the subgroup and renaming the subgroup each counted once.
    EXPECT_EQ(changes, 3);

    // A cancelled input changes nothing.
    page->mnuModifyCurrentTypeClick();
    EXPECT_EQ(changes, 3);

    const int big = item("大客户")->data(0, Qt::UserRole).toInt();
    const int sub = item("北京分部")->data(0, Qt::UserRole).toInt();
    add(big, "13800000001", "甲");
    add(sub, "13800000002", "乙");
    add(group, "13800000003", "丙");
    page->treeCustomerType->setCurrentItem(item("大客户"));
    prompter.ConfAnswers = {true};
    // Deletes the group, its subgroup and the customers of both, while the default group's
    // customer stays.
    page->mnuDeleteCurrentTypeClick();
    EXPECT_EQ(prompter.Texts().last(), "确认要删除分组'大客户'并清除该分类下的所有客户资料吗？");
    EXPECT_FALSE(item("大客户"));
    EXPECT_FALSE(item("北京分部"));
    EXPECT_EQ(column("select Name from CustomerInfo"), QStringList("丙"));
    EXPECT_EQ(changes, 4);

    prompter.Shown.clear();
    // With no current group, every command only prompts, and the prompts appear in the order the
    // commands ran.
    page->treeCustomerType->clearSelection();
    page->mnuAddSubTypeClick();
    page->mnuModifyCurrentTypeClick();
    page->mnuDeleteCurrentTypeClick();
    page->mnuClearCurrentTypeClick();
    EXPECT_EQ(prompter.Texts(), QStringList({"请选择上级分组！", "请选择要修改的分组！",
                                             "请选择要删除的分组！", "请选择要清除的分组！"}));
}

// Another seat deleted the current group: a subgroup or a new name for it
// says so and writes nothing; deleting it just takes it off the tree.
TEST_F(CustomerPageTest, GroupCommandsOnAGroupDeletedMeanwhile) {
    prompter.InputAnswers = {QString("分店")};
    page->mnuAddRootTypeClick();
    ASSERT_TRUE(item("分店"));
    const int branch = item("分店")->data(0, Qt::UserRole).toInt();
    // Removed behind the page's back, so the tree still shows the group.
    ASSERT_TRUE(dm->UniConnection1.exec(
        QStringLiteral("delete from CustomerTypeInfo where ID=%1").arg(branch)));
    // A snapshot proving that the two refused commands write nothing.
    const QStringList before = column("select ID||':'||Title from CustomerTypeInfo order by ID");
    const int changesBefore = changes;

    prompter.Shown.clear();
    // One answer for each command, so both commands get past the input step before they find the
    // group gone.
    prompter.InputAnswers = {QString("子店"), QString("新名")};
    page->mnuAddSubTypeClick();
    page->mnuModifyCurrentTypeClick();
    EXPECT_EQ(prompter.Texts(), QStringList({"该分组已被删除！", "该分组已被删除！"}));
    EXPECT_EQ(column("select ID||':'||Title from CustomerTypeInfo order by ID"), before);
    ASSERT_TRUE(item("分店"));
    EXPECT_EQ(item("分店")->childCount(), 0);

    prompter.Shown.clear();
    prompter.ConfAnswers = {true};
    page->mnuDeleteCurrentTypeClick();
    EXPECT_EQ(prompter.Texts(),
              QStringList("确认要删除分组'分店'并清除该分类下的所有客户资料吗？"));
    EXPECT_FALSE(item("分店"));
    EXPECT_EQ(changes, changesBefore + 1);
}

TEST_F(CustomerPageTest, ClearingAGroupKeepsItsSubgroupsCustomers) {
    // The subgroup's customer stays, because clearing only touches the group's own rows.
    const int sub = TCustomerType::AddType(*dm, group, "子组");
    add(group, "13800000001", "甲");
    add(sub, "13800000002", "乙");
    page->InitDatas();
    prompter.ConfAnswers = {true};
    page->mnuClearCurrentTypeClick();
    EXPECT_EQ(column("select Name from CustomerInfo"), QStringList("乙"));
    // The current group is now empty, so the count label reads zero.
    EXPECT_EQ(page->lblRecordCount->text(), "共0条记录");
    EXPECT_EQ(changes, 1);
    prompter.ConfAnswers = {true};
    // Clearing every group also removes the subgroup's customer.
    page->mnuClearAllTypeClick();
    EXPECT_EQ(column("select count(*) from CustomerInfo"), QStringList("0"));
    EXPECT_EQ(changes, 2);
}

TEST_F(CustomerPageTest, CountAndButtonsFollowDeletions) {
    add(group, "13800000001", "甲");
    add(group, "13800000002", "乙");
    add(group, "13800000003", "丙");
    reselect(group);
    page->InitDatas();
    EXPECT_EQ(page->lblRecordCount->text(), "共3条记录");
    EXPECT_TRUE(page->btnDelete->isEnabled());

    page->gridCustomers->selectionModel()->clearSelection();
    page->btnDeleteClick();
    EXPECT_EQ(prompter.Texts().last(), "请选择要删除的行！");

    selectRows({0, 2});
    prompter.ConfAnswers = {false};
    page->btnDeleteClick();
    // A declined confirmation deletes nothing.
    EXPECT_EQ(page->Model()->TotalRows(), 3);

    selectRows({0, 2});
    prompter.ConfAnswers = {true};
    page->btnDeleteClick();
    EXPECT_EQ(page->lblRecordCount->text(), "共1条记录");
    // Rows 0 and 2 went, leaving the middle customer.
    EXPECT_EQ(gridNames(), QStringList("乙"));
    EXPECT_TRUE(page->btnModify->isEnabled());
    EXPECT_TRUE(page->btnDelete->isEnabled());
    EXPECT_EQ(changes, 1);

    selectRows({0});
    prompter.ConfAnswers = {true};
    page->btnDeleteClick();
    EXPECT_EQ(page->lblRecordCount->text(), "共0条记录");
    // Both buttons stay enabled while any row remains and are disabled once the grid is empty.
    EXPECT_FALSE(page->btnModify->isEnabled());
    EXPECT_FALSE(page->btnDelete->isEnabled());
}

TEST_F(CustomerPageTest, SearchesNeverShowAnotherUsersCustomers) {
    add(group, "13800000001", "张三");
    add(group, "13900000002", "李四");
    // Matches 138 but belongs to user 99, so no search below may list it.
    add(group, "13800000009", "王五", 99); // another local user
    page->edtSearch->setText("138");
    page->btnSearch->click();
    EXPECT_EQ(gridNames(), QStringList("张三"));
    // With no group selected, the search still shows only the current user's rows.
    page->treeCustomerType->clearSelection();
    page->btnSearch->click();
    EXPECT_EQ(gridNames(), QStringList("张三"));
    // Text made only of spaces lists all of this user's rows.
    page->edtSearch->setText("  ");
    page->btnSearch->click();
    EXPECT_EQ(gridNames(), QStringList({"张三", "李四"}));
    page->btnClearSearch->click();
    EXPECT_EQ(page->edtSearch->text(), "");

    // Searches all groups for names containing the given character. The only match belongs to user
    // 99, so the grid must come up empty.
    main->RunModal = [](QDialog& d) {
        auto* dlg = qobject_cast<TDlgAdSearch*>(&d);
        if (!dlg)
            return int(QDialog::Rejected);
        dlg->ClearConditions();
        dlg->edtName->setText("王");
        dlg->optAllType->setChecked(true);
        dlg->btnOk->click();
        return dlg->result();
    };
    page->btnSearchMoreClick();
    EXPECT_TRUE(gridNames().isEmpty());
}

TEST_F(CustomerPageTest, AdvancedSearchDialog) {
    TDlgAdSearch* dlg = main->DlgAdSearch;
    dlg->ClearConditions();
    dlg->TypeId = group;
    // With no condition set, OK prompts and the dialog is not accepted.
    dlg->btnOk->click();
    EXPECT_EQ(prompter.Texts(), QStringList("请设置查询条件！"));
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    dlg->edtName->setText("张");
    dlg->edtMobileNumber->setText("138");
    dlg->btnOk->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // The number condition comes before the name condition. With chkLike on, each value is wrapped
    // in % for like, and the group restriction follows the combined conditions.
    EXPECT_EQ(dlg->Filter(),
              QStringLiteral("((MobileNumber like '%138%') and (Name like '%张%')) and TypeId=%1")
                  .arg(group));
    dlg->optMale->setChecked(true);
    dlg->chkLike->setChecked(false);
    dlg->optOr->setChecked(true);
    dlg->edtMobileNumber->clear();
    dlg->btnOk->click();
    // Exact matching with or. optMale adds Sex='2', and the cleared number adds no condition.
    EXPECT_EQ(dlg->Filter(), QStringLiteral("((Name='张') or (Sex='2')) and TypeId=%1").arg(group));
    dlg->btnClear->click();
    // Clear resets the sex choice to optNoSex as well as emptying the texts.
    EXPECT_TRUE(dlg->optNoSex->isChecked());
    EXPECT_EQ(dlg->edtName->text(), "");
}

// The birthday typed as people type dates, through 增加 and 修改: the field
// clicked into, typed, left with Tab, then OK. A real date is stored; any
// other text is refused with the field marked, and nothing is written.
TEST_F(CustomerPageTest, TypedBirthdaysAreStoredOrRefused) {
    const struct Case {
        const char* before; // birthday of an existing customer; nullptr: 增加
        bool backspace;     // at the end of the field, before typing
        const char* typed;
        const char* stored; // nullptr: refused
    } cases[] = {
        {nullptr, false, "1990-05-12", "1990-05-12"},
        {nullptr, false, "19900512", "1990-05-12"},
        {nullptr, true, "1990", nullptr},
        {"2024-05-06", true, "1990", nullptr},
        {"2024-05-06", true, "7", "2024-05-07"},
        {nullptr, false, "2023-02-30", nullptr},
        {nullptr, false, "abc", nullptr},
        {nullptr, false, "", ""},
        {"1980-7-8", false, "", "1980-7-8"},
    };
    TDlgCustomerInfo* dlg = main->DlgCustomerInfo;
    ASSERT_TRUE(dlg);
    // Incremented for each case, so each customer has its own number and never hits the duplicate
    // check.
    qint64 number = 13900000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before ? c.before : "new") + " / " + c.typed);
        const QString mobile = QString::number(++number);
        if (c.before) {
            add(group, mobile, "老客户", -1, c.before);
            // Reloads the grid and makes the new row current, so the modify button opens this
            // customer.
            page->RefreshCustomers(nullptr);
            auto* model = page->Model();
            for (int r = 0; r < model->TotalRows(); ++r)
                if (model->Value(r, TCustomerTableModel::ColumnOf("MobileNumber")) == mobile)
                    page->gridCustomers->setCurrentIndex(model->index(r, 2));
        }
        prompter.Shown.clear();
        // Captures the case by reference. The window is activated so that the simulated clicks and
        // keys reach the birthday field.
        main->RunModal = [&](QDialog& d) {
            if (&d != dlg)
                return int(QDialog::Rejected);
            dlg->show();
            QApplication::setActiveWindow(dlg);
            EXPECT_TRUE(QTest::qWaitForWindowActive(dlg));
            if (!c.before)
                dlg->edtMobileNumber->setText(mobile);
            TDateTextEdit* birthday = dlg->ddtBirthday;
            // Clicks near the left edge of the field to give it focus, as a person would.
            QTest::mouseClick(birthday, Qt::LeftButton, {}, QPoint(8, birthday->height() / 2));
            EXPECT_TRUE(birthday->hasFocus());
            if (c.backspace) {
                QTest::keyClick(birthday, Qt::Key_End);
                QTest::keyClick(birthday, Qt::Key_Backspace);
            }
            QTest::keyClicks(birthday, c.typed);
            QTest::keyClick(birthday, Qt::Key_Tab);
            EXPECT_FALSE(birthday->hasFocus());
            // Leaving the field marks it only when its text is not a valid date.
            EXPECT_EQ(birthday->IsMarked(), c.stored == nullptr);
            dlg->setResult(QDialog::Rejected);
            dlg->btnOk->click();
            // A refused birthday keeps the dialog open with focus back on the field, and is then
            // cancelled so the modal call returns.
            if (!c.stored) {
                EXPECT_TRUE(dlg->isVisible());
                EXPECT_EQ(prompter.Texts(),
                          QStringList("生日不是有效的日期，请按 1990-05-12 的格式输入！"));
                EXPECT_TRUE(birthday->hasFocus());
                dlg->btnCancel->click();
            }
            EXPECT_FALSE(dlg->isVisible());
            return dlg->result();
        };
        (c.before ? page->btnModify : page->btnAdd)->click();
        const QStringList birthday =
            column(QStringLiteral("select Birthday from CustomerInfo where MobileNumber='%1'")
                       .arg(mobile));
        // Refused: an existing customer keeps the birthday, a new one is not saved.
        const QStringList expected = c.stored   ? QStringList(c.stored)
                                     : c.before ? QStringList(c.before)
                                                : QStringList();
        EXPECT_EQ(birthday, expected);
        if (c.stored) {
            EXPECT_TRUE(prompter.Shown.empty()) << prompter.Texts().join('\n').toStdString();
        }
    }
}

TEST_F(CustomerPageTest, AddToSendPassesEachNumberOnce) {
    add(group, "13800000001", "a");
    add(group, "13800000002", "b");
    // The same number a second time. It must reach the send page once, in the order the numbers
    // were first seen.
    add(group, "13800000001", "c");
    add(group, "13800000003", "d");
    add(group, "13800000004", "e");
    page->InitDatas();
    page->gridCustomers->selectionModel()->clearSelection();
    page->btnAddToSend->click();
    EXPECT_EQ(prompter.Texts(), QStringList("请选择要添加的客户！"));
    // With nothing selected, the command prompts and the main form stays on the customer page.
    EXPECT_EQ(main->CurrentPage(), 0);

    page->gridCustomers->selectAll();
    page->btnAddToSend->click();
    EXPECT_EQ(main->FrmSendSms->edtNumbersNormal->Lines(),
              QStringList({"13800000001", "13800000002", "13800000003", "13800000004"}));
    EXPECT_EQ(main->CurrentPage(), 1);
    // The numbers land in the first tab of the send page, which the main form switches to.
    EXPECT_EQ(main->FrmSendSms->pcSendSms->currentIndex(), 0);
}

TEST_F(CustomerPageTest, SelectingAllReachesEveryRow) {
    {
        // One transaction for all 1500 inserts.
        db::Transaction tx(dm->UniConnection1);
        for (int i = 0; i < 1500; ++i)
            add(group, QString::number(13800000000LL + i), QString::number(i));
        ASSERT_TRUE(tx.commit());
    }
    page->InitDatas();
    EXPECT_EQ(page->lblRecordCount->text(), "共1500条记录");
    page->gridCustomers->selectAll();
    QStringList numbers;
    TMobileNoDict seen;
    page->GetSelectedNumbers(numbers, seen);
    EXPECT_EQ(numbers.size(), 1500);
    // 13800000000 plus 1499 is the last row's number, so select-all reached the final row.
    EXPECT_EQ(numbers.last(), "13800001499");
}

TEST_F(CustomerPageTest, FebruaryView) {
    // Set to February 2027 just for loading the view, then released again.
    Clock::SetFixed(QDateTime(QDate(2027, 2, 3), QTime(9, 0)));
    add(group, "13800000001", "二月", -1, "1990-02-14");
    add(group, "13800000002", "三月", -1, "1990-03-14");
    add(group, "13800000003", "别人", 99, "1990-02-14");
    page->ShowCustomPrompts("Birthday");
    Clock::SetFixed(std::nullopt);
    // Only this user's February birthday is listed; March and user 99 are left out.
    EXPECT_EQ(gridNames(), QStringList("二月"));
    // The birthday view has no current group, so adding a customer must ask for one.
    EXPECT_EQ(page->CurrentTypeId(), 0);
    EXPECT_EQ(page->lblRecordCount->text(), "共1条记录");
    // Without a group, adding a customer asks for one.
    page->btnAddClick();
    EXPECT_EQ(prompter.Texts().last(), "请选择所属的分组！");
}

TEST_F(CustomerPageTest, GroupChangesReloadTheSendPageTree) {
    // Loads the send page's group tree, which starts with the single default group.
    main->FrmSendSms->btnAddCustomerNormalClick();
    EXPECT_EQ(main->FrmSendSms->treeCustomerType->topLevelItemCount(), 1);
    prompter.InputAnswers = {QString("新组")};
    page->mnuAddRootTypeClick();
    // Adding a group on the customer page also reloads the send page's tree.
    EXPECT_EQ(main->FrmSendSms->treeCustomerType->topLevelItemCount(), 2);
}

} // namespace
