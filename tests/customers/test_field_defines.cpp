/*
 * Checks that the field-definition editor loads, checks and writes only the current user's rows of
 * the FieldDefines table. The fixture opens a fresh data module in a temporary home and seeds
 * default rows for two users. Its SQL helpers read and write the table directly, so expectations
 * never go through the editor under test. Most tests dump every column of a user's rows with
 * rowsOf before and after an edit to prove nothing else moved. A derived fixture runs a table of
 * refusal cases, each inside its own transaction.
 */
#include "core/uDataModule.h"
#include "customers/uFieldDefine.h"
#include "customers/uFieldDefinesEditor.h"
#include "support/TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Every test acts as kUser; kOtherUser's rows exist only so tests can show they stay untouched.
constexpr int kUser = 1;
constexpr int kOtherUser = 2;

class FieldDefinesTest : public ::testing::Test {
public: // the case tables below reach the helpers through a base reference
    // A fatal assertion here stops gtest from running the test body, so no test runs against a
    // half-seeded table.
    void SetUp() override {
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        // The other user's rows come first so that IDs of both users interleave
        // with nothing in common but the table.
        dm->UserId = kOtherUser;
        // UserId chooses whose rows CreateCustomFields writes, so switching it before each call
        // seeds both users. Setting kUser last leaves the module acting as kUser for every test.
        dm->CreateCustomFields();
        dm->UserId = kUser;
        dm->CreateCustomFields();
        // Both users must end with the same count, so one user's seeding neither skipped nor
        // doubled the other's rows.
        ASSERT_EQ(rowsOf(kUser).size(), 33);
        ASSERT_EQ(rowsOf(kOtherUser).size(), 33);
    }

    // The helpers use the data module's own connection, so inside a db::Transaction opened on it
    // their reads and writes belong to that transaction.
    db::Database& database() { return dm->UniConnection1; }

    // Every column of a user's rows, one line each, for "nothing changed" checks.
    QStringList rowsOf(int user) {
        QStringList out;
        // With "select *", a change to any column shows up. Ordering by ID lets two dumps be
        // compared line by line.
        db::Statement q(database(), "select * from FieldDefines where UserId=? order by ID");
        q.bind(1, user);
        while (q.step()) {
            QStringList cells;
            for (int c = 0; c < q.columnCount(); ++c)
                cells << q.text(c);
            out << cells.join('|');
        }
        // EXPECT is used instead of ASSERT because gtest's fatal assertions only compile in
        // functions that return void.
        EXPECT_TRUE(q.ok()) << q.error().toStdString();
        return out;
    }

    // The stored row of a user's field, read without the unit under test.
    TFieldDefineRow stored(const QString& fieldName, int user = kUser) {
        // The columns are read by position in this select order. The flags stay text, so they
        // compare directly with "0" and "1".
        db::Statement q(database(),
                        "select ID,FieldName,CustomName,Title,IsDisplay,IsUsed,IsCustom,IsDate,"
                        "IsAutoRemind from FieldDefines where UserId=? and FieldName=?");
        q.bind(1, user).bind(2, fieldName);
        TFieldDefineRow r;
        // A missing row is only a non-fatal failure, and the caller still gets the partly filled
        // r.
        EXPECT_TRUE(q.step()) << fieldName.toStdString();
        r.ID = q.integer(0);
        r.FieldName = q.text(1);
        r.CustomName = q.text(2);
        r.Title = q.text(3);
        r.IsDisplay = q.text(4);
        r.IsUsed = q.text(5);
        r.IsCustom = q.text(6);
        r.IsDate = q.text(7);
        r.IsAutoRemind = q.text(8);
        return r;
    }

    // Flags of a row set straight in the table, as other screens would.
    void setFlags(const QString& fieldName, const QString& used, const QString& display,
                  const QString& autoRemind, int user = kUser) {
        db::Statement q(database(), "update FieldDefines set IsUsed=?,IsDisplay=?,IsAutoRemind=? "
                                    "where UserId=? and FieldName=?");
        ASSERT_TRUE(q.bind(1, used)
                        .bind(2, display)
                        .bind(3, autoRemind)
                        .bind(4, user)
                        .bind(5, fieldName)
                        .exec())
            << q.error().toStdString();
        // Exactly one changed row proves the field name matched a real row of that user, which
        // catches misspelt names in the case tables.
        ASSERT_EQ(database().changes(), 1);
    }

    void setTitle(const QString& fieldName, const QString& title, int user) {
        db::Statement q(database(),
                        "update FieldDefines set Title=? where UserId=? and FieldName=?");
        // Unlike setFlags, the number of changed rows is not checked here.
        ASSERT_TRUE(q.bind(1, title).bind(2, user).bind(3, fieldName).exec());
    }

    // Members are destroyed in reverse order, so dm closes before the temporary home is removed.
    TempHome home;
    std::unique_ptr<TDataModule1> dm;
};

TEST_F(FieldDefinesTest, LoadsTheUsersStandardAndSpareRowsInDefaultOrder) {
    // The other user's titles are changed first, so a loader that read their rows would return
    // titles that differ from the defaults.
    setTitle("CustomField3", "别人的字段", kOtherUser);
    setTitle("Fax", "别人的传真", kOtherUser);

    std::vector<TFieldDefineRow> standard;
    std::vector<TFieldDefineRow> spare;
    ASSERT_TRUE(TFieldDefinesEditor::LoadFieldDefines(*dm, false, standard));
    ASSERT_TRUE(TFieldDefinesEditor::LoadFieldDefines(*dm, true, spare));

    QStringList expectStandard, expectSpare, gotStandard, gotSpare;
    // The expected lists keep DefaultFieldDefines' order and split it on IsCustom, so the loader
    // must return rows in that same order.
    for (const TFieldDefine& f : DefaultFieldDefines())
        (f.IsCustom == "1" ? expectSpare : expectStandard)
            << QStringList{f.FieldName, f.CustomName, f.Title,       f.IsDisplay,
                           f.IsUsed,    f.IsDate,     f.IsAutoRemind}
                   .join('|');
    for (const auto* rows : {&standard, &spare}) {
        const bool isSpare = rows == &spare;
        int lastId = 0;
        for (const TFieldDefineRow& r : *rows) {
            SCOPED_TRACE(r.FieldName.toStdString());
            // IDs must rise strictly within each list, so both lists come back in ID order.
            EXPECT_GT(r.ID, lastId);
            lastId = r.ID;
            // The ID names this user's row, not the other user's.
            EXPECT_EQ(r.ID, stored(r.FieldName).ID);
            EXPECT_EQ(r.IsCustom, isSpare ? "1" : "0");
            (isSpare ? gotSpare : gotStandard)
                << QStringList{r.FieldName, r.CustomName, r.Title,       r.IsDisplay,
                               r.IsUsed,    r.IsDate,     r.IsAutoRemind}
                       .join('|');
        }
    }
    EXPECT_EQ(gotStandard, expectStandard);
    EXPECT_EQ(gotSpare, expectSpare);
}

TEST_F(FieldDefinesTest, ALoggedOutOrUnknownUserGetsNoRows) {
    dm->UserId = 99;
    // Starting with one element shows the loader clears the vector rather than just appending
    // nothing. An unknown user is still not an error.
    std::vector<TFieldDefineRow> rows{{}};
    EXPECT_TRUE(TFieldDefinesEditor::LoadFieldDefines(*dm, true, rows));
    EXPECT_TRUE(rows.empty());
}

// One edit of a spare row and the warning it must get: each case breaks the
// named rule and, where it can, later rules too, so the order is checked.
struct RuleCase {
    const char* Name;
    const char* FieldName;
    // Setup may be null, which means the case uses the default flags.
    std::function<void(FieldDefinesTest&)> Setup; // flags in the table before the edit
    std::function<void(TFieldDefineRow&)> Edit;
    // Both CheckCustomField and ApplyEdit's Message must return this exact text.
    const char* Warning;
};

class FieldDefinesRules : public FieldDefinesTest {
protected:
    // The edit starts from the stored row, so only the fields a case changes differ from the
    // table.
    void run(const RuleCase& c) {
        SCOPED_TRACE(c.Name);
        if (c.Setup)
            c.Setup(*this);
        const QStringList before = rowsOf(kUser);
        const QStringList otherBefore = rowsOf(kOtherUser);
        TFieldDefineRow row = stored(c.FieldName);
        c.Edit(row);

        // The check and the write must agree: the edit is refused with the same warning, and
        // neither user's rows change.
        EXPECT_EQ(TFieldDefinesEditor::CheckCustomField(*dm, row), c.Warning);
        const TFieldDefineEditResult result = TFieldDefinesEditor::ApplyEdit(*dm, row);
        EXPECT_EQ(result.Result, TFieldDefineEditResult::Refused);
        EXPECT_EQ(result.Message, c.Warning);
        EXPECT_EQ(rowsOf(kUser), before);
        EXPECT_EQ(rowsOf(kOtherUser), otherBefore);
    }
};

TEST_F(FieldDefinesRules, TheFirstBrokenRuleIsReportedAndNothingIsWritten) {
    // The returned closures capture pointers to string literals, which live for the whole program,
    // so capturing by value is enough.
    const auto flags = [](const char* field, const char* used, const char* display,
                          const char* remind) {
        return [=](FieldDefinesTest& t) { t.setFlags(field, used, display, remind); };
    };
    const auto title = [](const char* t) { return [=](TFieldDefineRow& r) { r.Title = t; }; };
    // The cases prove the order of the checks by breaking two rules at once. For example,
    // CustomField2 starts not enabled, not shown and with a reminder, and the edit shows it. That
    // breaks both the shown rule and the reminder rule, and the expected shown warning proves that
    // rule is checked first.
    const RuleCase cases[] = {
        {"empty title", "CustomField1", nullptr, title(""), "字段名称不能为空！"},
        {"blank title", "CustomField1", nullptr, title("  "), "字段名称不能为空！"},
        {"empty title before the enabled check", "CustomField1", nullptr,
         [](TFieldDefineRow& r) {
             r.Title = "";
             r.IsDisplay = "1";
         },
         "字段名称不能为空！"},
        {"shown while not enabled", "CustomField1", nullptr,
         [](TFieldDefineRow& r) { r.IsDisplay = "1"; }, "未启用的字段不能显示！"},
        {"disabled while shown", "CustomField12", flags("CustomField12", "1", "1", "0"),
         [](TFieldDefineRow& r) { r.IsUsed = "0"; }, "未启用的字段不能显示！"},
        {"shown rule before the reminder rules", "CustomField2",
         flags("CustomField2", "0", "0", "1"), [](TFieldDefineRow& r) { r.IsDisplay = "1"; },
         "未启用的字段不能显示！"},
        {"reminder on a disabled date field", "CustomField11",
         flags("CustomField11", "0", "0", "1"), title("合同到期"), "未启用的字段不能自动提醒！"},
        {"disabling a reminded date field", "CustomField11", flags("CustomField11", "1", "0", "1"),
         [](TFieldDefineRow& r) { r.IsUsed = "0"; }, "未启用的字段不能自动提醒！"},
        {"disabled rule before the date rule", "CustomField1", flags("CustomField1", "0", "0", "1"),
         title("会员号"), "未启用的字段不能自动提醒！"},
        {"reminder on a text field", "CustomField1", flags("CustomField1", "1", "1", "1"),
         title("会员号"), "只有日期字段才能设置为自动提醒！"},
        {"date rule before the duplicate rule", "CustomField1",
         flags("CustomField1", "1", "0", "1"), title("文本字段2"),
         "只有日期字段才能设置为自动提醒！"},
        {"title of another text column", "CustomField1", nullptr, title("文本字段2"),
         "字段名称不能重复！"},
        {"title of a date column", "CustomField1", nullptr, title("日期字段10"),
         "字段名称不能重复！"},
        {"enabled date field with a reminder and a taken title", "CustomField11",
         flags("CustomField11", "1", "1", "1"), title("文本字段1"), "字段名称不能重复！"},
    };
    for (const RuleCase& c : cases) {
        // Each case starts from the default rows.
        db::Transaction tx(database());
        // Without the transaction, one case's flags would carry into the next, so the loop stops
        // if it can't be opened.
        ASSERT_TRUE(tx.ok());
        run(c);
    }
}

TEST_F(FieldDefinesTest, AcceptedSpareEditsAreWrittenToTheUsersRowOnly) {
    // The other user gets the title that step three later gives to CustomField2, so that save
    // proves the duplicate check looks only at kUser's rows.
    setTitle("CustomField5", "积分", kOtherUser);
    // The reminder is set outside the editor, and the CustomField15 step must keep it.
    setFlags("CustomField15", "1", "0", "1");
    const QStringList otherBefore = rowsOf(kOtherUser);

    struct Step {
        const char* FieldName;
        const char* Title;
        const char* Used;
        const char* Display;
    };
    // In order: enable before showing, a title the other user has, the row's
    // own title, a title freed by an earlier rename, a reminded date field.
    const Step steps[] = {
        {"CustomField1", "文本字段1", "1", "0"}, {"CustomField1", "文本字段1", "1", "1"},
        {"CustomField2", "积分", "1", "1"},      {"CustomField3", "文本字段3", "0", "0"},
        {"CustomField4", "会员号", "0", "0"},    {"CustomField5", "文本字段4", "1", "0"},
        {"CustomField15", "合同到期", "1", "1"}, {"CustomField1", "文本字段1", "0", "0"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.FieldName) + " " + s.Title);
        TFieldDefineRow row = stored(s.FieldName);
        row.Title = s.Title;
        row.IsUsed = s.Used;
        row.IsDisplay = s.Display;
        const TFieldDefineEditResult result = TFieldDefinesEditor::ApplyEdit(*dm, row);
        // ASSERT stops at the first refused step because every later step assumes the earlier ones
        // were saved.
        ASSERT_EQ(result.Result, TFieldDefineEditResult::Saved) << result.Message.toStdString();
        const TFieldDefineRow after = stored(s.FieldName);
        EXPECT_EQ(after.Title, s.Title);
        EXPECT_EQ(after.IsUsed, s.Used);
        EXPECT_EQ(after.IsDisplay, s.Display);
    }
    // No step sets IsAutoRemind, so the "1" read back with the row was written back unchanged.
    EXPECT_EQ(stored("CustomField15").IsAutoRemind, "1");
    EXPECT_EQ(rowsOf(kOtherUser), otherBefore);
}

TEST_F(FieldDefinesTest, AStandardFieldKeepsItsTitleAndEnabledFlag) {
    TFieldDefineRow row = stored("Name");
    row.Title = "客户名";
    row.IsUsed = "0";
    row.IsDisplay = "0";
    // The edit is still reported as Saved even though its title and enabled changes are dropped.
    // Only IsDisplay is stored.
    const TFieldDefineEditResult result = TFieldDefinesEditor::ApplyEdit(*dm, row);
    ASSERT_EQ(result.Result, TFieldDefineEditResult::Saved) << result.Message.toStdString();
    const TFieldDefineRow after = stored("Name");
    EXPECT_EQ(after.Title, "姓名");
    EXPECT_EQ(after.IsUsed, "1");
    EXPECT_EQ(after.IsDisplay, "0");

    // The row still carries the dropped title and the cleared enabled flag, yet showing it again
    // is saved.
    row.IsDisplay = "1";
    EXPECT_EQ(TFieldDefinesEditor::ApplyEdit(*dm, row).Result, TFieldDefineEditResult::Saved);
    EXPECT_EQ(stored("Name").IsDisplay, "1");
}

TEST_F(FieldDefinesTest, ASpareTitleEqualToAStandardTitleIsRefusedByTheDatabase) {
    const QStringList before = rowsOf(kUser);
    TFieldDefineRow row = stored("CustomField1");
    // The title equals the standard Name field's stored title, as the previous test shows.
    row.Title = "姓名";
    // The own check looks at spare rows only.
    EXPECT_EQ(TFieldDefinesEditor::CheckCustomField(*dm, row), "");
    const TFieldDefineEditResult result = TFieldDefinesEditor::ApplyEdit(*dm, row);
    EXPECT_EQ(result.Result, TFieldDefineEditResult::Failed);
    // The message carries the database's own wording, which differs between the server and the
    // local back end.
    EXPECT_TRUE(result.Message.contains(TestOnServer() ? "duplicate key value violates unique"
                                                       : "UNIQUE constraint failed"))
        << result.Message.toStdString();
    EXPECT_EQ(rowsOf(kUser), before);
}

TEST_F(FieldDefinesTest, EditsInsideAnOpenTransactionFollowIt) {
    const QStringList before = rowsOf(kUser);
    const auto rename = [this](const char* field, const char* title) {
        TFieldDefineRow row = stored(field);
        row.Title = title;
        return TFieldDefinesEditor::ApplyEdit(*dm, row).Result;
    };
    {
        db::Transaction tx(database());
        ASSERT_TRUE(tx.ok());
        // The first rename takes the title, so the second is refused by the editor's own check.
        // The third breaks the table's unique constraint and fails.
        EXPECT_EQ(rename("CustomField1", "会员号"), TFieldDefineEditResult::Saved);
        EXPECT_EQ(rename("CustomField2", "会员号"), TFieldDefineEditResult::Refused);
        EXPECT_EQ(rename("CustomField2", "姓名"), TFieldDefineEditResult::Failed);
        // A refused write leaves the transaction open and usable.
        EXPECT_EQ(database().transactionDepth(), 1);
        EXPECT_EQ(rename("CustomField2", "推荐人"), TFieldDefineEditResult::Saved);
        // Rolling back also undoes the two saved renames, as the check below shows.
        tx.rollback();
    }
    EXPECT_EQ(rowsOf(kUser), before);
    {
        db::Transaction tx(database());
        EXPECT_EQ(rename("CustomField1", "会员号"), TFieldDefineEditResult::Saved);
        // The failed write in the middle does not undo the earlier saved rename once the
        // transaction commits.
        EXPECT_EQ(rename("CustomField2", "姓名"), TFieldDefineEditResult::Failed);
        EXPECT_EQ(rename("CustomField2", "推荐人"), TFieldDefineEditResult::Saved);
        ASSERT_TRUE(tx.commit());
    }
    EXPECT_EQ(stored("CustomField1").Title, "会员号");
    EXPECT_EQ(stored("CustomField2").Title, "推荐人");
}

TEST_F(FieldDefinesTest, AnotherUsersRowIsNeverWritten) {
    const QStringList otherBefore = rowsOf(kOtherUser);
    for (const char* field : {"CustomField1", "Name"}) {
        SCOPED_TRACE(field);
        // The row carries the other user's ID while the module acts as kUser, and both a spare and
        // a standard field must fail.
        TFieldDefineRow row = stored(field, kOtherUser);
        row.Title = "改名";
        row.IsUsed = "1";
        row.IsDisplay = "0";
        EXPECT_EQ(TFieldDefinesEditor::ApplyEdit(*dm, row).Result, TFieldDefineEditResult::Failed);
    }
    EXPECT_EQ(rowsOf(kOtherUser), otherBefore);
}

} // namespace

namespace {

// Two seats showed the same spare field and each changed another column of
// it: both changes stay, and a standard field's edit likewise writes only
// the flag that changed.
TEST_F(FieldDefinesTest, EditsOfDifferentColumnsOfOneRowFromTwoSeatsBothStay) {
    const TFieldDefineRow shown = stored("CustomField3");
    ASSERT_EQ(shown.IsUsed, "0");
    TFieldDefineRow first = shown;
    first.IsUsed = "1";
    TFieldDefineRow second = shown;
    second.Title = "会员等级";
    for (const TFieldDefineRow& edit : {first, second}) {
        // Passing the row as it was shown limits the write to the columns that differ from it. The
        // first edit writes only IsUsed, and the second writes only Title.
        const TFieldDefineEditResult r = TFieldDefinesEditor::ApplyEdit(*dm, edit, &shown);
        EXPECT_EQ(r.Result, TFieldDefineEditResult::Saved) << r.Message.toStdString();
    }
    const TFieldDefineRow after = stored("CustomField3");
    EXPECT_EQ(after.IsUsed, "1");
    EXPECT_EQ(after.Title, "会员等级");
    EXPECT_EQ(after.IsDisplay, shown.IsDisplay);

    // Unchanged from what was shown: nothing is written over the stored row.
    const QStringList before = rowsOf(kUser);
    // The stored row now differs from shown in IsUsed and Title. If the whole row were written,
    // those two changes would be reverted, and the dump would differ.
    EXPECT_EQ(TFieldDefinesEditor::ApplyEdit(*dm, shown, &shown).Result,
              TFieldDefineEditResult::Saved);
    EXPECT_EQ(rowsOf(kUser), before);
}

} // namespace
