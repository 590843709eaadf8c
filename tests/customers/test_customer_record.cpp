/*
 * Exercises TCustomerRecord against a real data module opened in a temporary home: which spare
 * columns the editor offers, how Save checks a mobile number, what Insert, Update and ReadColumns
 * write and read, how database refusals map to outcomes, and what happens when another seat
 * deleted or edited the same row. SetUp logs in as one user and lets CreateCustomFields store the
 * default definitions and that user's first group, then adds a second top-level group. Tests seed
 * rows through the fixture's bound statements, call the record API, and check CustomerInfo with
 * raw SQL, so the API's own reads never vouch for its writes.
 */
#include "core/uDataModule.h"
#include "customers/uCustomerBook.h"
#include "customers/uCustomerRecord.h"
#include "customers/uCustomerType.h"
#include "support/RefuseWrites.h"
#include "support/TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The fixture's login; several raw queries below write UserId=1 literally, so this must stay 1.
constexpr int kUser = 1;
// Only used to give another user definitions that must never show up for kUser.
constexpr int kOtherUser = 2;

class CustomerRecordTest : public ::testing::Test {
protected:
    // CreateCustomFields has to run before the group lookup, since it is what stores the user's
    // first group; with no row, value(0) yields an empty string, toInt gives 0 and the ASSERT_GT
    // stops the test.
    void SetUp() override {
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        dm->UserId = kUser;
        dm->CreateCustomFields();
        group = column("select ID from CustomerTypeInfo where UserId=1").value(0).toInt();
        ASSERT_GT(group, 0);
        // Parent 0 makes a top-level group; tests save into it when a number already held in group
        // must get past the per-group duplicate check.
        otherGroup = TCustomerType::AddType(*dm, 0, "供应商");
        ASSERT_GT(otherGroup, 0);
    }

    db::Database& database() { return dm->UniConnection1; }
    // The :: prefix reaches the namespace-level helper of the same name instead of calling this
    // member again.
    QStringList column(const QString& sql) { return ::column(database(), sql); }
    QString cell(const QString& sql) { return column(sql).value(0); }

    void run(const QString& sql) {
        // Being an ASSERT in a void helper, a failure returns from run only; the calling test
        // records it and carries on.
        ASSERT_TRUE(database().exec(sql)) << database().lastError().toStdString();
    }

    // Enables and shows (or the opposite) a spare column of user.
    void setField(const QString& fieldName, bool used, bool shown, int user = kUser) {
        // Flags are bound as the text "1" or "0", the form the rest of the tests read back from
        // FieldDefines.
        db::Statement q(database(), "update FieldDefines set IsUsed=?,IsDisplay=? where "
                                    "FieldName=? and UserId=?");
        q.bind(1, QString(used ? "1" : "0"))
            .bind(2, QString(shown ? "1" : "0"))
            .bind(3, fieldName)
            .bind(4, user);
        ASSERT_TRUE(q.exec()) << q.error().toStdString();
        // Exactly one changed row proves the name and user matched; a misspelt field or a user
        // without definitions would otherwise update nothing and pass unnoticed.
        ASSERT_EQ(database().changes(), 1) << fieldName.toStdString();
    }

    int addCustomer(int typeId, const QString& mobile, const QString& name = "x") {
        // Writes the row directly, skipping every check Save makes, so tests can seed duplicates
        // and chosen numbers.
        db::Statement q(database(), "insert into CustomerInfo (UserId,TypeId,MobileNumber,Name) "
                                    "values(?,?,?,?)");
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function returning int;
        // after a failure the returned ID means nothing.
        EXPECT_TRUE(q.bind(1, kUser).bind(2, typeId).bind(3, mobile).bind(4, name).exec())
            << q.error().toStdString();
        return static_cast<int>(database().lastInsertId());
    }

    // Counts rows of every user and group, so it also catches a stray insert into the wrong group.
    int customerCount() { return cell("select count(*) from CustomerInfo").toInt(); }

    TempHome home;
    std::unique_ptr<TDataModule1> dm;
    int group = 0;
    int otherGroup = 0;
};

TEST_F(CustomerRecordTest, SpareColumnsAreTheEnabledAndShownOfTheUserHighestIdFirst) {
    // The defaults leave every spare column unused and hidden, so nothing is offered yet.
    EXPECT_TRUE(TCustomerRecord::LoadCustomFields(*dm).empty());

    setField("CustomField11", true, true);
    setField("CustomField1", true, true);
    setField("CustomField3", true, true);
    setField("CustomField4", true, false); // enabled but hidden
    setField("CustomField5", false, true); // shown but not enabled
    // Switching users around CreateCustomFields gives the other user a full definition set; their
    // enabled and shown CustomField2 must stay out of kUser's list.
    dm->UserId = kOtherUser;
    dm->CreateCustomFields();
    setField("CustomField2", true, true, kOtherUser);
    dm->UserId = kUser;
    run("update FieldDefines set Title='会员卡' where FieldName='CustomField3' and UserId=1");
    // A definition naming no column of the table never reaches an editor or SQL.
    run("insert into FieldDefines (UserId,TableName,FieldName,Title,IsDisplay,IsUsed,IsCustom,"
        "IsDate) values(1,'CustomerInfo','Bogus','坏字段','1','1','1','0')");

    // Only this user's rows that are both used and displayed and name a real column come back; the
    // changed Title shows titles are read from each row.
    const std::vector<TCustomFieldInfo> fields = TCustomerRecord::LoadCustomFields(*dm);
    QStringList seen;
    for (const TCustomFieldInfo& f : fields)
        seen << QStringLiteral("%1/%2/%3").arg(f.FieldName, f.Title, f.IsDate ? "date" : "text");
    // Defaults are stored in order CustomField1 to CustomField20, so CustomField11 has a higher ID
    // than CustomField3, which is above CustomField1; descending ID gives this order, and
    // CustomField11 is one of the date fields.
    EXPECT_EQ(seen, QStringList({"CustomField11/日期字段1/date", "CustomField3/会员卡/text",
                                 "CustomField1/文本字段1/text"}));
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_GT(fields[0].ID, fields[1].ID);
    EXPECT_GT(fields[1].ID, fields[2].ID);
}

// ID -1 asks for a new customer. The cases run from empty, through blank after trimming, a letter,
// a wrong first digit and ten digits, to a number already in the group; each is refused as a
// warning before any write, and MobileNotUnique stays false even for the duplicate.
TEST_F(CustomerRecordTest, SaveChecksTheNumberInOrderAndWritesNothingOnRefusal) {
    addCustomer(group, "13800138000");
    struct Case {
        const char* mobile;
        TCustomerSaveOutcome::Kind kind;
        const char* message;
    } cases[] = {
        {"", TCustomerSaveOutcome::Warn, "手机号码不能为空！"},
        {"  \t ", TCustomerSaveOutcome::Warn, "手机号码不能为空！"},
        {"1380013800a", TCustomerSaveOutcome::Warn, "无效手机号码！"},
        {"23800138000", TCustomerSaveOutcome::Warn, "无效手机号码！"},
        {"1380013800", TCustomerSaveOutcome::Warn, "无效手机号码！"},
        {"13800138000", TCustomerSaveOutcome::Warn, "手机号码已存在！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mobile);
        const TCustomerSaveOutcome out =
            TCustomerRecord::Save(*dm, -1, group, {{"MobileNumber", c.mobile}, {"Name", "n"}});
        EXPECT_EQ(out.Result, c.kind);
        EXPECT_EQ(out.Message, c.message);
        EXPECT_FALSE(out.MobileNotUnique);
        // Still only the row seeded above.
        EXPECT_EQ(customerCount(), 1);
    }
}

TEST_F(CustomerRecordTest, DuplicatesAreLookedForInTheGroupOnlyAndNeverAgainstTheRowItself) {
    // Both rows sit in group; first's number is the one reused below.
    const int first = addCustomer(group, "13800138000");
    const int second = addCustomer(group, "13900139000");

    // Another group may hold the same number.
    TCustomerSaveOutcome out =
        TCustomerRecord::Save(*dm, -1, otherGroup, {{"MobileNumber", "13800138000"}});
    EXPECT_EQ(out.Result, TCustomerSaveOutcome::Ok) << out.Message.toStdString();
    // Exactly one row in otherGroup now has the number, beside first's row in group.
    EXPECT_EQ(cell(QStringLiteral("select count(*) from CustomerInfo where TypeId=%1 and "
                                  "MobileNumber='13800138000'")
                       .arg(otherGroup)),
              "1");

    // Saving first with its own number must not count first as its own duplicate; the Name change
    // proves the update went through.
    out = TCustomerRecord::Save(*dm, first, group,
                                {{"MobileNumber", "13800138000"}, {"Name", "unchanged"}});
    EXPECT_EQ(out.Result, TCustomerSaveOutcome::Ok) << out.Message.toStdString();
    EXPECT_EQ(cell(QStringLiteral("select Name from CustomerInfo where ID=%1").arg(first)),
              "unchanged");

    // second taking first's number is refused and its stored number stays as it was.
    out = TCustomerRecord::Save(*dm, second, group, {{"MobileNumber", "13800138000"}});
    EXPECT_EQ(out.Message, "手机号码已存在！");
    EXPECT_EQ(cell(QStringLiteral("select MobileNumber from CustomerInfo where ID=%1").arg(second)),
              "13900139000");

    // The last argument excludes one row ID: -1 excludes none, first excludes the only holder, and
    // an unknown group holds nothing.
    EXPECT_EQ(TCustomerRecord::MobileNumberExists(*dm, group, "13800138000", -1), true);
    EXPECT_EQ(TCustomerRecord::MobileNumberExists(*dm, group, "13800138000", first), false);
    EXPECT_EQ(TCustomerRecord::MobileNumberExists(*dm, group + 1000, "13800138000", -1), false);
}

TEST_F(CustomerRecordTest, InsertStoresTextsAsGivenWithGroupAndUser) {
    // Text with quotes, surrounding spaces, SQL fragments, doubled quotes and a date string; each
    // must come back byte for byte, so nothing is trimmed, escaped twice or run.
    const TCustomerValues values = {
        {"MobileNumber", "13800138000"}, {"Name", "O'Brien"},
        {"Appellation", "  两边空格  "}, {"Memo", "it's 'quoted'\n'); drop table CustomerInfo; --"},
        {"CustomField1", "a''b"},        {"CustomField11", "2024-02-29"},
    };
    const TCustomerSaveOutcome out = TCustomerRecord::Save(*dm, -1, otherGroup, values);
    ASSERT_EQ(out.Result, TCustomerSaveOutcome::Ok) << out.Message.toStdString();

    // Select columns 2 to 7 follow the order of values, which the loop below relies on; Company
    // and CreateTime were not given and must stay NULL.
    db::Statement q(database(), "select TypeId,UserId,MobileNumber,Name,Appellation,Memo,"
                                "CustomField1,CustomField11,Company is null,CreateTime is null "
                                "from CustomerInfo");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.integer(0), otherGroup);
    EXPECT_EQ(q.integer(1), kUser);
    // values[i] is checked against result column i + 2, after TypeId and UserId.
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(q.text(static_cast<int>(i) + 2), values[i].second)
            << values[i].first.toStdString();
    // An is-null test reads back 1 when true.
    EXPECT_EQ(q.integer(8), 1);
    EXPECT_EQ(q.integer(9), 1);
    // Exactly one row was written.
    EXPECT_FALSE(q.step());
}

TEST_F(CustomerRecordTest, UpdateWritesOnlyTheGivenColumns) {
    const int id = addCustomer(group, "13800138000", "old");
    // Columns the update will not name, set beforehand so their survival can be checked.
    run(QStringLiteral("update CustomerInfo set CustomField2='kept',CustomField12='2001-02-03',"
                       "CreateTime='2020-01-01 08:00:00' where ID=%1")
            .arg(id));
    // A second row proves the update is limited to its ID.
    const int other = addCustomer(group, "13900139000", "other");

    const QString error = TCustomerRecord::Update(
        *dm, id, {{"MobileNumber", "13800138001"}, {"Name", "new'name"}, {"CustomField1", "t"}});
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    // ReadColumns answers in the order asked; the NULL Company comes back as an empty string.
    EXPECT_EQ(TCustomerRecord::ReadColumns(*dm, id,
                                           {"MobileNumber", "Name", "CustomField1", "CustomField2",
                                            "CustomField12", "CreateTime", "Company"}),
              QStringList({"13800138001", "new'name", "t", "kept", "2001-02-03",
                           "2020-01-01 08:00:00", ""}));
    EXPECT_EQ(TCustomerRecord::ReadColumns(*dm, other, {"MobileNumber", "Name"}),
              QStringList({"13900139000", "other"}));
}

TEST_F(CustomerRecordTest, ReadColumnsNeedsTheRowAndKnownColumns) {
    const int id = addCustomer(group, "13800138000", "n");
    // Column names match regardless of letter case.
    EXPECT_EQ(TCustomerRecord::ReadColumns(*dm, id, {"name", "MOBILENUMBER"}),
              QStringList({"n", "13800138000"}));
    // No row has ID id + 1, and a missing row gives nullopt.
    EXPECT_EQ(TCustomerRecord::ReadColumns(*dm, id + 1, {"Name"}), std::nullopt);
    // One unknown name, here text that would extend the select list, makes the whole call give
    // nullopt rather than a partial list.
    EXPECT_EQ(TCustomerRecord::ReadColumns(*dm, id, {"Name", "Name from SysUserInfo --"}),
              std::nullopt);
    // An empty list also gives nullopt.
    EXPECT_EQ(TCustomerRecord::ReadColumns(*dm, id, {}), std::nullopt);
}

TEST_F(CustomerRecordTest, ColumnsOutsideTheTableAreRefusedBeforeAnySql) {
    const int id = addCustomer(group, "13800138000", "n");
    // A column name carrying SQL of its own; it must be refused by name and never run.
    const QString injected = "Name) values(1); delete from CustomerInfo; --";

    EXPECT_FALSE(
        TCustomerRecord::Insert(*dm, group, {{"MobileNumber", "1"}, {injected, "v"}}).isEmpty());
    // Name is a real column, yet the unknown Nope refuses the whole update, as the Name check at
    // the end shows.
    EXPECT_FALSE(TCustomerRecord::Update(*dm, id, {{"Name", "changed"}, {"Nope", "v"}}).isEmpty());
    // Through Save the same refusal surfaces as Err with the save-failure prefix, not as a
    // warning.
    const TCustomerSaveOutcome out =
        TCustomerRecord::Save(*dm, -1, otherGroup, {{"MobileNumber", "13800138000"}, {"Nope", ""}});
    EXPECT_EQ(out.Result, TCustomerSaveOutcome::Err);
    EXPECT_TRUE(out.Message.startsWith("保存失败>>")) << out.Message.toStdString();

    // The refused Insert added nothing and the delete inside the column name never ran.
    EXPECT_EQ(customerCount(), 1);
    EXPECT_EQ(cell("select Name from CustomerInfo"), "n");
}

// Each case makes the database itself refuse the insert, by a unique index or by a trigger raising
// given text. Only refusals about MobileNumber become Info with MobileNotUnique set, including the
// older wording in a different letter case; anything else is Err carrying the database's text
// after the prefix.
TEST_F(CustomerRecordTest, DatabaseRefusalsAreToldApart) {
    struct Case {
        const char* name;
        const char* uniqueColumn; // a unique index over it refuses the row
        const char* raise;        // or a trigger refuses it with this text
        TCustomerSaveOutcome::Kind kind;
        const char* message;
        bool notUnique;
    } cases[] = {
        {"unique index", "MobileNumber", nullptr, TCustomerSaveOutcome::Info, "手机号码不能重复！",
         true},
        {"unique index over another column", "Name", nullptr, TCustomerSaveOutcome::Err,
         "保存失败>>UNIQUE constraint failed: CustomerInfo.Name", false},
        {"older wording, other case", nullptr, "Column MobileNumber IS NOT UNIQUE",
         TCustomerSaveOutcome::Info, "手机号码不能重复！", true},
        {"other failure", nullptr, "disk says no", TCustomerSaveOutcome::Err,
         "保存失败>>disk says no", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the file's older engines gave that wording, as the whole message.
        if (c.raise && c.notUnique && TestOnServer())
            continue;
        // Each case starts from one seeded row in group.
        run("delete from CustomerInfo");
        addCustomer(group, "13800138000", "x");
        if (c.uniqueColumn)
            run(QStringLiteral("create unique index tmpIdxUnique on CustomerInfo (%1)")
                    .arg(c.uniqueColumn));
        else
            ASSERT_TRUE(RefuseWrites(database(), "tmpRefuse", "INSERT", "CustomerInfo", c.raise));
        // Another group, so only the database can refuse the number.
        const TCustomerSaveOutcome out = TCustomerRecord::Save(
            *dm, -1, otherGroup, {{"MobileNumber", "13800138000"}, {"Name", "x"}});
        // The kind must match on every engine; only the message wording differs by engine.
        EXPECT_EQ(out.Result, c.kind);
        // The server words its refusals its own way around what was raised.
        if (TestOnServer() && !c.notUnique)
            EXPECT_TRUE(out.Message.startsWith("保存失败>>") &&
                        out.Message.contains(c.raise ? c.raise : "duplicate key"))
                << out.Message.toStdString();
        else
            EXPECT_EQ(out.Message, c.message);
        // Set only for the refusals recognised as a duplicate mobile number.
        EXPECT_EQ(out.MobileNotUnique, c.notUnique);
        // Every refusal leaves just the seeded row.
        EXPECT_EQ(customerCount(), 1);
        // Both clean-ups run in every case, whichever refusal was set up, so the next case starts
        // with neither.
        run("drop index if exists tmpIdxUnique");
        ASSERT_TRUE(StopRefusing(database(), "tmpRefuse", "CustomerInfo"));
    }
}

} // namespace

namespace {

// Another seat deleted the customer, or the group, while the editor was open:
// the save says so and writes no row in their place; deleting a customer
// that is already gone is no error.
TEST_F(CustomerRecordTest, SavesAgainstRowsDeletedMeanwhileSaySo) {
    // The row whose ID the save will target after it is gone.
    const int id = addCustomer(group, "13800138000", "old");
    // A later row, so that the file does not hand the deleted ID out again.
    addCustomer(group, "13800138009", "kept");
    // Deleted behind the editor's back, as another seat would.
    run(QStringLiteral("delete from CustomerInfo where ID=%1").arg(id));
    // Saving an ID that no longer exists must not fall back to inserting a new row.
    TCustomerSaveOutcome out =
        TCustomerRecord::Save(*dm, id, group, {{"MobileNumber", "13800138001"}, {"Name", "new"}});
    EXPECT_EQ(out.Result, TCustomerSaveOutcome::Warn);
    EXPECT_EQ(out.Message, "该客户已被其他用户删除，无法保存。");
    // Only the kept row remains.
    EXPECT_EQ(customerCount(), 1);

    // No customers were in otherGroup, so removing its row leaves nothing else to check.
    run(QStringLiteral("delete from CustomerTypeInfo where ID=%1").arg(otherGroup));
    // A new customer into a group that no longer exists is refused too.
    out = TCustomerRecord::Save(*dm, -1, otherGroup, {{"MobileNumber", "13800138002"}});
    EXPECT_EQ(out.Result, TCustomerSaveOutcome::Warn);
    EXPECT_EQ(out.Message, "该分组已被删除，无法保存。");
    EXPECT_EQ(customerCount(), 1);
    // Neither refusal leaves a transaction open.
    EXPECT_EQ(database().transactionDepth(), 0);

    // The group still there takes the customer.
    out = TCustomerRecord::Save(*dm, -1, group, {{"MobileNumber", "13800138003"}});
    EXPECT_EQ(out.Result, TCustomerSaveOutcome::Ok) << out.Message.toStdString();
    EXPECT_EQ(customerCount(), 2);

    QString error;
    // The already-deleted ID counts as success and removes nothing else.
    EXPECT_TRUE(customerbook::DeleteCustomers(*dm, {id}, &error)) << error.toStdString();
    EXPECT_EQ(customerCount(), 2);
}

} // namespace

namespace {

// Two seats opened the same customer; each changed other fields. Both
// changes stay, and a save that changed nothing writes nothing.
TEST_F(CustomerRecordTest, EditsOfOneCustomerFromTwoSeatsKeepEachOthersFields) {
    const int id = addCustomer(group, "13800138000", "张三");
    // The values as the editor showed them when both seats opened the row.
    const TCustomerValues shown = {
        {"MobileNumber", "13800138000"}, {"Name", "张三"}, {"Company", ""}, {"Address", ""}};
    // first[1] is Name and second[2] is Company, by the order of shown.
    TCustomerValues first = shown;
    first[1].second = "张三丰";
    TCustomerValues second = shown;
    second[2].second = "星河";
    for (const TCustomerValues& edit : {first, second}) {
        // Passing the shown values lets Save write only the fields an edit changed, so the second
        // save does not put back the old Name.
        const TCustomerSaveOutcome out = TCustomerRecord::Save(*dm, id, group, edit, &shown);
        EXPECT_EQ(out.Result, TCustomerSaveOutcome::Ok) << out.Message.toStdString();
    }
    EXPECT_EQ(TCustomerRecord::ReadColumns(*dm, id, {"MobileNumber", "Name", "Company", "Address"}),
              QStringList({"13800138000", "张三丰", "星河", ""}));

    // Changed elsewhere after the editor showed an empty Address.
    run(QStringLiteral("update CustomerInfo set Address='别处' where ID=%1").arg(id));
    // Saving exactly what was shown writes nothing, so the outside Address change survives.
    EXPECT_EQ(TCustomerRecord::Save(*dm, id, group, shown, &shown).Result,
              TCustomerSaveOutcome::Ok);
    EXPECT_EQ(TCustomerRecord::ReadColumns(*dm, id, {"Name", "Address"}),
              QStringList({"张三丰", "别处"}));

    // Gone meanwhile, even with nothing changed, says so.
    run(QStringLiteral("delete from CustomerInfo where ID=%1").arg(id));
    // Even a save with no change checks that the row still exists.
    const TCustomerSaveOutcome gone = TCustomerRecord::Save(*dm, id, group, shown, &shown);
    EXPECT_EQ(gone.Result, TCustomerSaveOutcome::Warn);
    EXPECT_EQ(gone.Message, TCustomerRecord::CustomerGoneText());
    EXPECT_EQ(customerCount(), 0);
}

} // namespace
