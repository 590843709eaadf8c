/*
 * Drives the field-definitions dialog against a real data module in a temporary home, checking
 * both what its two grids show and what reaches the FieldDefines table. The fixture creates the
 * custom-field rows for two users, then builds the dialog with a scripted prompter that records in
 * Shown each message the dialog raises. Prepare or show opens a transaction on the working
 * connection. Each accepted cell edit is written into that transaction at once, OK commits it and
 * calls OnSaved, and every other way of closing rolls it back. Helpers read rows either through
 * the working connection, which sees pending edits, or through a second connection, which sees
 * only commits.
 */
#include "core/uDataModule.h"
#include "customers/ui/uDialogCustomerFieldDefines.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Rows of kOtherUser must come through every test unchanged, because the dialog works only for
// kUser.
constexpr int kUser = 1;
constexpr int kOtherUser = 2;

using Dlg = TDlgCustomerFieldDefines;

// Members are destroyed in reverse order, so the dialog goes before the prompter and data module
// it was built from, and the data module before the temporary home.
class FieldDefinesDialogTest : public ::testing::Test {
public: // the case tables reach the helpers through lambdas
    void SetUp() override {
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        // CreateCustomFields is called once under each UserId so that both users have their own
        // rows. kUser is set last, so the dialog built below works for that user.
        dm->UserId = kOtherUser;
        dm->CreateCustomFields();
        dm->UserId = kUser;
        dm->CreateCustomFields();
        // The other user's spare title must not count as taken for this user.
        setRow("CustomField7", "积分", "1", "1", "0", kOtherUser);
        // The dialog is built only after all rows exist, because Prepare is what loads the grids.
        dlg = std::make_unique<Dlg>(*dm, prompter);
        // Counting OnSaved calls lets tests check that it fires once per OK and never on any other
        // close.
        dlg->OnSaved = [this] { ++saved; };
    }

    // Returns the first row whose cell in column matches text exactly. On no match it records a
    // non-fatal failure and returns -1, which the callers below turn into a null item.
    int rowOf(QTableWidget* grid, int column, const QString& text) {
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, column) && grid->item(r, column)->text() == text)
                return r;
        ADD_FAILURE() << "no row " << text.toStdString();
        return -1;
    }
    // A cell of the spare row whose field type is customName.
    QTableWidgetItem* spare(const QString& customName, int column) {
        // Spare rows are found by their field-type column, which is not editable, so a row stays
        // findable after its title changes.
        const int r = rowOf(dlg->gridCustom, Dlg::colCustomName, customName);
        return r < 0 ? nullptr : dlg->gridCustom->item(r, column);
    }
    QTableWidgetItem* standard(const QString& title, int column) {
        // Looking a standard row up by title works because standard titles cannot be changed, as
        // AStandardFieldCanBeHiddenButNotRenamed checks.
        const int r = rowOf(dlg->gridSystem, Dlg::colSysTitle, title);
        return r < 0 ? nullptr : dlg->gridSystem->item(r, column);
    }
    static QString ticks(const QTableWidgetItem* item) {
        // Maps a check state onto the "1"/"0" strings the table stores, so grid and table states
        // compare as text. A partially checked item counts as "0".
        return item->checkState() == Qt::Checked ? "1" : "0";
    }
    // What the spare grid shows of a row: title, enabled, shown.
    QString shownSpare(const QString& customName) {
        // An untouched row reads, for example, "文本字段1|0|0": its title is its type name and both
        // boxes are clear.
        return spare(customName, Dlg::colTitle)->text() + '|' +
               ticks(spare(customName, Dlg::colUsed)) + '|' +
               ticks(spare(customName, Dlg::colDisplay));
    }

    // Title|IsUsed|IsDisplay|IsAutoRemind of a row as the working connection
    // sees it, inside the dialog's transaction.
    QString stored(const QString& fieldName, int user = kUser) {
        // After a reset, an untouched spare row reads "文本字段1|0|0|0".
        return storedIn(dm->UniConnection1, fieldName, user);
    }
    // The same through a second connection: only what was committed.
    QString committed(const QString& fieldName, int user = kUser) {
        // This second handle is opened on the same file with the test key. While the dialog's
        // transaction is open on UniConnection1, this handle sees only what was committed.
        db::Database other;
        EXPECT_TRUE(other.open(dm->DatabasePath(), TestKey()));
        return storedIn(other, fieldName, user);
    }
    static QString storedIn(db::Database& d, const QString& fieldName, int user) {
        db::Statement q(d, "select Title,IsUsed,IsDisplay,IsAutoRemind from FieldDefines "
                           "where UserId=? and FieldName=?");
        q.bind(1, user).bind(2, fieldName);
        if (!q.step())
            return "missing: " + q.error();
        return QStringList{q.text(0), q.text(1), q.text(2), q.text(3)}.join('|');
    }
    // Every row of a user, every column.
    QStringList rowsOf(int user) {
        QStringList out;
        // Every column of every row is joined with '|' and ordered by ID, so two snapshots compare
        // equal only if nothing in any column changed.
        db::Statement q(dm->UniConnection1,
                        "select * from FieldDefines where UserId=? order by ID");
        q.bind(1, user);
        while (q.step()) {
            QStringList cells;
            for (int c = 0; c < q.columnCount(); ++c)
                cells << q.text(c);
            out << cells.join('|');
        }
        return out;
    }
    void setRow(const QString& fieldName, const QString& title, const QString& used,
                const QString& display, const QString& remind, int user = kUser) {
        // Writes straight through the working connection, bypassing the dialog's checks. This lets
        // a test set up states the dialog itself would refuse, such as a reminder on a disabled
        // field.
        db::Statement q(dm->UniConnection1,
                        "update FieldDefines set Title=?,IsUsed=?,IsDisplay=?,IsAutoRemind=? "
                        "where UserId=? and FieldName=?");
        ASSERT_TRUE(q.bind(1, title)
                        .bind(2, used)
                        .bind(3, display)
                        .bind(4, remind)
                        .bind(5, user)
                        .bind(6, fieldName)
                        .exec())
            << q.error().toStdString();
        // Exactly one changed row guards against a misspelled field name silently updating
        // nothing. Being an ASSERT in a helper, a failure returns only from setRow.
        ASSERT_EQ(dm->UniConnection1.changes(), 1);
    }
    void expectOnePrompt(PromptKind kind, const QString& text) {
        // On a count mismatch, every text shown is printed, making visible what was prompted
        // instead.
        ASSERT_EQ(prompter.Shown.size(), 1u) << prompter.Texts().join(" / ").toStdString();
        EXPECT_EQ(prompter.Shown[0].Kind, kind);
        EXPECT_EQ(prompter.Shown[0].Text, text);
    }
    // Opens the title editor of a spare row and types text without leaving it.
    void typeTitle(const QString& customName, const QString& text) {
        QTableWidgetItem* item = spare(customName, Dlg::colTitle);
        ASSERT_TRUE(item);
        dlg->gridCustom->setCurrentItem(item);
        // editItem opens the delegate's editor inside the viewport. Setting its text without
        // pressing Enter leaves the value uncommitted, which the OK/Cancel tests with an open
        // editor rely on.
        dlg->gridCustom->editItem(item);
        // Only one editor is open at a time, so the first QLineEdit under the viewport is the one
        // just opened.
        auto* editor = dlg->gridCustom->viewport()->findChild<QLineEdit*>();
        ASSERT_TRUE(editor);
        editor->setText(text);
    }

    TempHome home;
    std::unique_ptr<TDataModule1> dm;
    ScriptedPrompter prompter;
    std::unique_ptr<Dlg> dlg;
    int saved = 0;
};

TEST_F(FieldDefinesDialogTest, ShowsTheUsersFieldsInTwoGrids) {
    // Set before Prepare, so the grid must show the stored values of this row, not defaults.
    setRow("CustomField2", "会员号", "1", "1", "0");
    dlg->Prepare();

    EXPECT_EQ(dlg->windowTitle(), "字段定义...");
    EXPECT_EQ(dlg->btnOk->text(), "保存(&O)");
    EXPECT_TRUE(dlg->btnOk->isDefault());
    EXPECT_EQ(dlg->btnCancel->text(), "取消(&C)");
    EXPECT_EQ(dlg->findChild<QTabWidget*>("pcFields"), dlg->pcFields);
    EXPECT_EQ(dlg->findChild<QTableWidget*>("gridSystem"), dlg->gridSystem);
    EXPECT_EQ(dlg->findChild<QTableWidget*>("gridCustom"), dlg->gridCustom);
    EXPECT_EQ(dlg->findChild<QPushButton*>("btnOk"), dlg->btnOk);
    EXPECT_EQ(dlg->findChild<QPushButton*>("btnCancel"), dlg->btnCancel);
    ASSERT_EQ(dlg->pcFields->count(), 2);
    EXPECT_EQ(dlg->pcFields->tabText(0), "系统字段");
    EXPECT_EQ(dlg->pcFields->tabText(1), "自定义字段");

    const auto headers = [](QTableWidget* g) {
        QStringList out;
        for (int c = 0; c < g->columnCount(); ++c)
            out << g->horizontalHeaderItem(c)->text();
        return out;
    };
    EXPECT_EQ(headers(dlg->gridSystem), QStringList({"名称", "是否显示"}));
    EXPECT_EQ(headers(dlg->gridCustom), QStringList({"字段类型", "名称", "是否启用", "是否显示"}));

    // Every standard row has a read-only title and a checkable display box, and all are ticked as
    // created.
    QStringList titles;
    for (int r = 0; r < dlg->gridSystem->rowCount(); ++r) {
        titles << dlg->gridSystem->item(r, Dlg::colSysTitle)->text();
        EXPECT_FALSE(dlg->gridSystem->item(r, Dlg::colSysTitle)->flags() & Qt::ItemIsEditable);
        EXPECT_TRUE(dlg->gridSystem->item(r, Dlg::colSysDisplay)->flags() &
                    Qt::ItemIsUserCheckable);
        EXPECT_EQ(ticks(dlg->gridSystem->item(r, Dlg::colSysDisplay)), "1");
    }
    EXPECT_EQ(titles, QStringList({"手机号码", "姓名", "性别", "称呼", "工作单位", "固定电话", "QQ",
                                   "生日", "传真", "Email", "邮编", "地址", "备注"}));

    ASSERT_EQ(dlg->gridCustom->rowCount(), 20);
    // Rows 1 to 10 are text fields and rows 11 to 20 are date fields. For example, k = 13 expects
    // "日期字段3" in grid row 12.
    for (int k = 1; k <= 20; ++k) {
        const QString type =
            k <= 10 ? QString("文本字段%1").arg(k) : QString("日期字段%1").arg(k - 10);
        SCOPED_TRACE(type.toStdString());
        const int r = k - 1;
        EXPECT_EQ(dlg->gridCustom->item(r, Dlg::colCustomName)->text(), type);
        EXPECT_FALSE(dlg->gridCustom->item(r, Dlg::colCustomName)->flags() & Qt::ItemIsEditable);
        EXPECT_TRUE(dlg->gridCustom->item(r, Dlg::colTitle)->flags() & Qt::ItemIsEditable);
        // Only row 2 carries the values set above; every other spare row shows its type name as
        // title with both boxes clear.
        EXPECT_EQ(shownSpare(type), k == 2 ? "会员号|1|1" : type + "|0|0");
    }
    // The other user's renamed row is not among them.
    EXPECT_EQ(dlg->gridCustom->findItems("积分", Qt::MatchExactly).size(), 0);
    // Prepare leaves exactly one open transaction, and Cancel ends it.
    EXPECT_EQ(dm->UniConnection1.transactionDepth(), 1);
    dlg->btnCancel->click();
    EXPECT_EQ(dm->UniConnection1.transactionDepth(), 0);
}

// Each refused spare edit shows its one warning and leaves the row as it was,
// in the grid and in the table.
TEST_F(FieldDefinesDialogTest, RefusedSpareEditsWarnAndRestoreTheRow) {
    // Setup is optional and is skipped when null. Edit makes one grid change that must be refused
    // with exactly Warning.
    struct Case {
        const char* Name;
        std::function<void(FieldDefinesDialogTest&)> Setup;
        const char* CustomName;
        const char* FieldName;
        std::function<void(FieldDefinesDialogTest&)> Edit;
        const char* Warning;
    };
    const auto rename = [](const char* type, const char* title) {
        // Setting the item's text directly is enough to run the dialog's checks, as each case
        // expects its warning from this alone.
        return [=](FieldDefinesDialogTest& t) {
            t.spare(type, Dlg::colTitle)->setText(QString::fromUtf8(title));
        };
    };
    const auto tick = [](const char* type, int column, Qt::CheckState state) {
        return [=](FieldDefinesDialogTest& t) { t.spare(type, column)->setCheckState(state); };
    };
    // Some cases fail because of a row state stored in advance, not because of the edit itself.
    // For example, "reminder on a disabled date field" stores IsAutoRemind 1 with IsUsed 0, so
    // even a harmless rename is refused. In the last case, "日期字段4" is the untouched title of
    // another spare row.
    const Case cases[] = {
        {"empty title", nullptr, "文本字段1", "CustomField1", rename("文本字段1", ""),
         "字段名称不能为空！"},
        {"shown before enabled", nullptr, "文本字段1", "CustomField1",
         tick("文本字段1", Dlg::colDisplay, Qt::Checked), "未启用的字段不能显示！"},
        {"disabled while shown",
         [](FieldDefinesDialogTest& t) { t.setRow("CustomField2", "会员号", "1", "1", "0"); },
         "文本字段2", "CustomField2", tick("文本字段2", Dlg::colUsed, Qt::Unchecked),
         "未启用的字段不能显示！"},
        {"reminder on a disabled date field",
         [](FieldDefinesDialogTest& t) { t.setRow("CustomField11", "日期字段1", "0", "0", "1"); },
         "日期字段1", "CustomField11", rename("日期字段1", "合同到期"),
         "未启用的字段不能自动提醒！"},
        {"reminder on a text field",
         [](FieldDefinesDialogTest& t) { t.setRow("CustomField3", "文本字段3", "1", "0", "1"); },
         "文本字段3", "CustomField3", tick("文本字段3", Dlg::colDisplay, Qt::Checked),
         "只有日期字段才能设置为自动提醒！"},
        {"title of another spare row", nullptr, "文本字段1", "CustomField1",
         rename("文本字段1", "日期字段4"), "字段名称不能重复！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Before each case, every custom row of kUser is returned to its untouched state: title
        // equal to its type name and all flags 0. This runs outside any dialog transaction, so it
        // is committed at once.
        db::Statement reset(dm->UniConnection1,
                            "update FieldDefines set Title=CustomName,IsUsed='0',IsDisplay='0',"
                            "IsAutoRemind='0' where UserId=? and IsCustom='1'");
        ASSERT_TRUE(reset.bind(1, kUser).exec());
        if (c.Setup)
            c.Setup(*this);
        prompter.Shown.clear();
        // Prepare reloads the grids from the table for each case, after the previous case's Cancel
        // has rolled back.
        dlg->Prepare();
        // Snapshots from before the edit, to be compared after the refusal in both the grid and
        // the table.
        const QString gridBefore = shownSpare(c.CustomName);
        const QString storedBefore = stored(c.FieldName);

        c.Edit(*this);

        expectOnePrompt(PromptKind::Warn, c.Warning);
        EXPECT_EQ(prompter.Shown[0].Caption, "警告");
        EXPECT_EQ(shownSpare(c.CustomName), gridBefore);
        EXPECT_EQ(stored(c.FieldName), storedBefore);
        // After a refusal, the current row is still the row that was edited.
        EXPECT_EQ(dlg->gridCustom->currentRow(),
                  rowOf(dlg->gridCustom, Dlg::colCustomName, c.CustomName));
        dlg->btnCancel->click();
    }
}

TEST_F(FieldDefinesDialogTest, EditsAreWrittenAtOnceSoLaterChecksSeeThem) {
    dlg->Prepare();
    spare("文本字段2", Dlg::colTitle)->setText("会员号");
    // The rename is in the table immediately, inside the open transaction, before any OK.
    EXPECT_EQ(stored("CustomField2"), "会员号|0|0|0");
    // The freed title may be taken, the new one not.
    spare("文本字段1", Dlg::colTitle)->setText("会员号");
    expectOnePrompt(PromptKind::Warn, "字段名称不能重复！");
    prompter.Shown.clear();
    // "文本字段2" was freed when CustomField2 was renamed, so this rename passes.
    spare("文本字段1", Dlg::colTitle)->setText("文本字段2");
    // Enabling first lets the field be shown; disabling it again needs it hidden first.
    spare("文本字段1", Dlg::colUsed)->setCheckState(Qt::Checked);
    // Ticking display is accepted only because enabling came first.
    spare("文本字段1", Dlg::colDisplay)->setCheckState(Qt::Checked);
    EXPECT_TRUE(prompter.Shown.empty()) << prompter.Texts().join(" / ").toStdString();
    EXPECT_EQ(stored("CustomField1"), "文本字段2|1|1|0");
    // Disabling a shown field is refused, and the grid puts the tick back, as the next lines
    // check.
    spare("文本字段1", Dlg::colUsed)->setCheckState(Qt::Unchecked);
    expectOnePrompt(PromptKind::Warn, "未启用的字段不能显示！");
    EXPECT_EQ(stored("CustomField1"), "文本字段2|1|1|0");
    EXPECT_EQ(shownSpare("文本字段1"), "文本字段2|1|1");
    // A title the other user has is free for this one.
    prompter.Shown.clear();
    // The duplicate check is limited to this user, so the other user's 积分 does not count.
    spare("文本字段3", Dlg::colTitle)->setText("积分");
    EXPECT_TRUE(prompter.Shown.empty());
    EXPECT_EQ(stored("CustomField3"), "积分|0|0|0");
    // Nothing is committed before OK.
    EXPECT_EQ(committed("CustomField1"), "文本字段1|0|0|0");
    dlg->btnCancel->click();
}

TEST_F(FieldDefinesDialogTest, AStandardFieldCanBeHiddenButNotRenamed) {
    dlg->Prepare();
    standard("姓名", Dlg::colSysDisplay)->setCheckState(Qt::Unchecked);
    // Only IsDisplay changes, while IsUsed stays "1".
    EXPECT_EQ(stored("Name"), "姓名|1|0|0");
    // The title cell is not editable; a text forced into it does not stick.
    QTableWidgetItem* title = standard("姓名", Dlg::colSysTitle);
    EXPECT_FALSE(title->flags() & Qt::ItemIsEditable);
    // A text forced into the read-only title is put back by the dialog without any prompt.
    title->setText("客户名");
    EXPECT_EQ(title->text(), "姓名");
    EXPECT_EQ(stored("Name"), "姓名|1|0|0");
    EXPECT_TRUE(prompter.Shown.empty());

    dlg->btnOk->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(committed("Name"), "姓名|1|0|0");
    // An untouched standard row commits as it was.
    EXPECT_EQ(committed("Memo"), "备注|1|1|0");
}

TEST_F(FieldDefinesDialogTest, ASpareTitleEqualToAStandardTitleIsRefusedByTheDatabase) {
    // The dialog's own checks let a standard title through; the table's UNIQUE constraint refuses
    // it. The dialog reports this as an error prefixed "保存失败>>", restores the row, and keeps
    // working.
    dlg->Prepare();
    spare("文本字段1", Dlg::colTitle)->setText("姓名");
    ASSERT_EQ(prompter.Shown.size(), 1u);
    EXPECT_EQ(prompter.Shown[0].Kind, PromptKind::Err);
    EXPECT_TRUE(prompter.Shown[0].Text.startsWith("保存失败>>"));
    EXPECT_TRUE(prompter.Shown[0].Text.contains("UNIQUE constraint failed"))
        << prompter.Shown[0].Text.toStdString();
    EXPECT_EQ(shownSpare("文本字段1"), "文本字段1|0|0");
    EXPECT_EQ(stored("CustomField1"), "文本字段1|0|0|0");

    // The showing goes on: a later edit is kept and committed.
    prompter.Shown.clear();
    spare("文本字段1", Dlg::colTitle)->setText("会员号");
    EXPECT_TRUE(prompter.Shown.empty());
    dlg->btnOk->click();
    EXPECT_EQ(committed("CustomField1"), "会员号|0|0|0");
}

TEST_F(FieldDefinesDialogTest, OkCommitsEveryEditAndReportsTheSave) {
    // A snapshot of the other user's rows, to prove the commit touches only kUser.
    const QStringList otherBefore = rowsOf(kOtherUser);
    // show prepares the dialog by itself, so no Prepare call is needed.
    dlg->show();
    ASSERT_TRUE(dlg->Prepared());
    spare("日期字段1", Dlg::colTitle)->setText("合同到期");
    spare("日期字段1", Dlg::colUsed)->setCheckState(Qt::Checked);
    spare("日期字段1", Dlg::colDisplay)->setCheckState(Qt::Checked);
    spare("文本字段7", Dlg::colTitle)->setText("积分");
    standard("传真", Dlg::colSysDisplay)->setCheckState(Qt::Unchecked);
    // Edits alone do not fire OnSaved; only a successful OK does.
    EXPECT_EQ(saved, 0);

    dlg->btnOk->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(dlg->isVisible());
    // Closing ends the prepared state, so the next showing loads afresh.
    EXPECT_FALSE(dlg->Prepared());
    EXPECT_EQ(dm->UniConnection1.transactionDepth(), 0);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(committed("CustomField11"), "合同到期|1|1|0");
    EXPECT_EQ(committed("CustomField7"), "积分|0|0|0");
    EXPECT_EQ(committed("Fax"), "传真|1|0|0");
    EXPECT_EQ(rowsOf(kOtherUser), otherBefore);
    EXPECT_TRUE(prompter.Shown.empty());
}

// Every way of closing other than OK undoes the whole showing.
TEST_F(FieldDefinesDialogTest, ClosingWithoutOkUndoesEveryEdit) {
    // The three ways cover the button, the Escape key and a window close. Each must end as a
    // rejection that rolls back.
    const std::pair<const char*, std::function<void(Dlg&)>> ways[] = {
        {"cancel button", [](Dlg& d) { d.btnCancel->click(); }},
        {"escape", [](Dlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"window close", [](Dlg& d) { d.close(); }},
    };
    // A whole-database dump taken once; each way must restore it exactly.
    const QString before = dump(dm->UniConnection1);
    for (const auto& [name, closeIt] : ways) {
        SCOPED_TRACE(name);
        dlg->show();
        ASSERT_TRUE(dlg->Prepared());
        spare("文本字段1", Dlg::colTitle)->setText("会员号");
        spare("文本字段1", Dlg::colUsed)->setCheckState(Qt::Checked);
        spare("文本字段1", Dlg::colDisplay)->setCheckState(Qt::Checked);
        spare("日期字段2", Dlg::colTitle)->setText("入会日期");
        standard("地址", Dlg::colSysDisplay)->setCheckState(Qt::Unchecked);
        // Checks that the edits really reached the table before closing, so the rollback has
        // something to undo.
        ASSERT_EQ(stored("CustomField1"), "会员号|1|1|0");

        closeIt(*dlg);

        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), QDialog::Rejected);
        EXPECT_FALSE(dlg->Prepared());
        EXPECT_EQ(dm->UniConnection1.transactionDepth(), 0);
        EXPECT_EQ(dump(dm->UniConnection1), before);
    }
    EXPECT_EQ(saved, 0);
    EXPECT_TRUE(prompter.Shown.empty());
}

TEST_F(FieldDefinesDialogTest, EachShowingStartsFromTheStoredRows) {
    dlg->show();
    // A draft dropped by Cancel must not appear in the next showing.
    spare("文本字段1", Dlg::colTitle)->setText("草稿");
    dlg->btnCancel->click();

    dlg->show();
    EXPECT_EQ(shownSpare("文本字段1"), "文本字段1|0|0");
    // Each showing opens its own transaction again.
    EXPECT_EQ(dm->UniConnection1.transactionDepth(), 1);
    spare("文本字段1", Dlg::colTitle)->setText("会员号");
    dlg->btnOk->click();

    // Edits of another screen between showings are picked up.
    setRow("CustomField2", "推荐人", "1", "0", "0");
    dlg->show();
    EXPECT_EQ(shownSpare("文本字段1"), "会员号|0|0");
    EXPECT_EQ(shownSpare("文本字段2"), "推荐人|1|0");
    // The row counts stay 20 and 13, so reloading replaces rows rather than appending to them.
    EXPECT_EQ(dlg->gridCustom->rowCount(), 20);
    EXPECT_EQ(dlg->gridSystem->rowCount(), 13);
    dlg->btnCancel->click();
    EXPECT_EQ(stored("CustomField1"), "会员号|0|0|0");
    // OnSaved fired only for the single OK in this test.
    EXPECT_EQ(saved, 1);
}

TEST_F(FieldDefinesDialogTest, ATitleStillBeingTypedIsStoredOnOk) {
    dlg->show();
    // The editor stays open; OK must take its text before committing.
    typeTitle("文本字段4", "微信号");
    dlg->btnOk->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(committed("CustomField4"), "微信号|0|0|0");
    EXPECT_EQ(saved, 1);
}

TEST_F(FieldDefinesDialogTest, ARefusedTitleStillBeingTypedKeepsTheDialogOpen) {
    dlg->show();
    // This edit is accepted and written into the transaction.
    spare("文本字段5", Dlg::colTitle)->setText("会员号");
    // An empty title left open in the editor makes OK's final check fail.
    typeTitle("文本字段4", "");
    dlg->btnOk->click();
    expectOnePrompt(PromptKind::Warn, "字段名称不能为空！");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->Prepared());
    EXPECT_EQ(saved, 0);
    // The refused OK committed nothing, not even the earlier accepted edit.
    EXPECT_EQ(committed("CustomField5"), "文本字段5|0|0|0");

    // Cancel afterwards still undoes the accepted edit.
    dlg->btnCancel->click();
    // The rollback removes both the accepted edit and the edit that was still open.
    EXPECT_EQ(stored("CustomField5"), "文本字段5|0|0|0");
    EXPECT_EQ(stored("CustomField4"), "文本字段4|0|0|0");
}

// The real editing path: Enter in the title editor stores through the
// delegate, and a refused title comes back with one warning.
TEST_F(FieldDefinesDialogTest, ATitleRefusedOnEnterComesBackWithOneWarning) {
    dlg->show();
    // "日期字段1" is another spare row's untouched title, so the title is refused as a duplicate.
    typeTitle("文本字段1", "日期字段1");
    auto* editor = dlg->gridCustom->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate stores on a queued call.
    QCoreApplication::processEvents();

    expectOnePrompt(PromptKind::Warn, "字段名称不能重复！");
    EXPECT_EQ(shownSpare("文本字段1"), "文本字段1|0|0");
    EXPECT_EQ(stored("CustomField1"), "文本字段1|0|0|0");
    // The grid is usable afterwards.
    spare("文本字段1", Dlg::colTitle)->setText("会员号");
    EXPECT_EQ(stored("CustomField1"), "会员号|0|0|0");
    dlg->btnOk->click();
    EXPECT_EQ(committed("CustomField1"), "会员号|0|0|0");
}

TEST_F(FieldDefinesDialogTest, ATitleBeingTypedIsDroppedOnCancel) {
    dlg->show();
    // The uncommitted text in the editor is discarded without any warning.
    typeTitle("文本字段4", "微信号");
    dlg->btnCancel->click();
    EXPECT_EQ(stored("CustomField4"), "文本字段4|0|0|0");
    EXPECT_EQ(dm->UniConnection1.transactionDepth(), 0);
    EXPECT_TRUE(prompter.Shown.empty());
}

} // namespace
