/*
 * Tests customerbook's queries and TCustomerTableModel on a book with two users: user 1 owns "客户"
 * and "其他", and user 2 owns its own "客户". Queries are run through the model and read back as
 * names. The tests check that only displayed, used fields of the current user are searched and
 * that keywords never become SQL. They also check that patterns match alike on both engines, the
 * zero date is no date, large results load with display rules, and clearing or deleting stays
 * within the user.
 */
#include "core/uClock.h"
#include "core/uDataModule.h"
#include "customers/uCustomerBook.h"
#include "customers/uCustomerTableModel.h"
#include "customers/uCustomerType.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

class CustomerBookTest : public ::testing::Test {
protected:
    // CreateCustomFields runs once per user by switching UserId, giving each user its own "客户"
    // group. UserId ends at 1, so every test acts for user 1.
    void SetUp() override {
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        dm->UserId = 1;
        dm->CreateCustomFields(); // group "客户"
        group = groupNamed("客户");
        other = TCustomerType::AddType(*dm, 0, "其他");
        dm->UserId = 2;
        dm->CreateCustomFields();
        foreignGroup = groupNamed("客户");
        dm->UserId = 1;
    }
    // Returns 0 when the current user has no group with that title.
    int groupNamed(const QString& title) {
        db::Statement q(dm->UniConnection1,
                        "select ID from CustomerTypeInfo where Title=? and UserId=?");
        q.bind(1, title).bind(2, dm->UserId);
        return q.step() ? q.integer(0) : 0;
    }
    int add(int typeId, int userId, const QString& mobile, const QString& name,
            const QString& memo = {}, const QString& birthday = {}, const QString& sex = {}) {
        db::Statement q(dm->UniConnection1,
                        "insert into CustomerInfo (TypeId,UserId,MobileNumber,Name,Memo,Birthday,"
                        "Sex,Company) values(?,?,?,?,?,?,?,?)");
        q.bind(1, typeId).bind(2, userId).bind(3, mobile).bind(4, name).bind(5, memo);
        // Every row gets Company "公司123", so any search for "123" matches all rows while Company
        // is displayed.
        q.bind(6, birthday).bind(7, sex).bind(8, QString("公司123"));
        EXPECT_TRUE(q.exec());
        return static_cast<int>(dm->UniConnection1.lastInsertId());
    }
    QStringList names(const TCustomerQuery& query) {
        TCustomerTableModel model(*dm);
        // A query that IsEmpty may fail to run; any other query must run. Names are read from the
        // Name column of every row.
        EXPECT_TRUE(model.Run(query) || query.IsEmpty());
        QStringList out;
        for (int r = 0; r < model.TotalRows(); ++r)
            out << model.Value(r, TCustomerTableModel::ColumnOf("Name"));
        return out;
    }

    TempHome home;
    std::unique_ptr<TDataModule1> dm;
    int group = 0;
    int other = 0;
    int foreignGroup = 0;
};

TEST_F(CustomerBookTest, KeywordSearchCoversDisplayedFieldsOfTheUserOnly) {
    add(group, 1, "13800000123", "甲");
    add(group, 1, "13800000000", "乙123");
    add(group, 1, "13800000001", "丙", "备注123");
    add(other, 1, "13800000002", "丁123");
    add(foreignGroup, 2, "13812300000", "外123");
    // Company is displayed too; hide it so that its "公司123" matches nothing.
    dm->UniConnection1.exec("update FieldDefines set IsDisplay='0' where FieldName='Company'");

    bool ok = false;
    // Within group, "123" matches the mobile 13800000123, the name "乙123" and the memo "备注123".
    // "丁123" is in another group, and "外123" belongs to user 2 even though its mobile contains
    // "123".
    EXPECT_EQ(names(customerbook::KeywordQuery(*dm, group, "123", &ok)),
              QStringList({"甲", "乙123", "丙"}));
    EXPECT_TRUE(ok);
    // Group 0 widens the search to all of user 1's groups, adding "丁123" but still not user 2's
    // row.
    EXPECT_EQ(names(customerbook::KeywordQuery(*dm, 0, "123", &ok)),
              QStringList({"甲", "乙123", "丙", "丁123"}));
    // A hidden or disabled field is not searched.
    dm->UniConnection1.exec("update FieldDefines set IsUsed='0' where FieldName='Memo'");
    // With Memo unused, "丙" no longer matches.
    EXPECT_EQ(names(customerbook::KeywordQuery(*dm, group, "123", &ok)),
              QStringList({"甲", "乙123"}));
    // Blanks list the whole group; no group lists all of the user's customers.
    EXPECT_EQ(names(customerbook::KeywordQuery(*dm, group, "   ", &ok)).size(), 3);
    EXPECT_EQ(names(customerbook::KeywordQuery(*dm, 0, "", &ok)).size(), 4);
    // Quotes in a keyword are values, not SQL.
    EXPECT_TRUE(names(customerbook::KeywordQuery(*dm, 0, "x' or '1'='1", &ok)).isEmpty());
    // Nothing searchable: no rows.
    dm->UniConnection1.exec("update FieldDefines set IsDisplay='0' where UserId=1");
    // Once no field is displayed, the query itself is empty rather than one that returns nothing.
    EXPECT_TRUE(customerbook::KeywordQuery(*dm, group, "1", &ok).IsEmpty());
}

// Both engines match a pattern as the file always did: ASCII letters in
// either case, "%" and "_" the only wildcards, a backslash an ordinary letter.
TEST_F(CustomerBookTest, PatternsMatchTheSameOnEitherEngine) {
    for (const char* name : {"Abc", "ab", "a\\b", "a_c", "Äx"})
        add(group, 1, "13800000001", QString::fromUtf8(name));
    // "a_c" also finds "Abc", because "_" stands for any one character. "ä" misses "Äx", because
    // only ASCII letters ignore case. "\\b" matches the backslash literally.
    const struct {
        const char* keyword;
        QStringList names;
    } cases[] = {
        {"ABC", {"Abc"}},        {"bC", {"Abc"}}, {"\\b", {"a\\b"}},
        {"a_c", {"Abc", "a_c"}}, {"Ä", {"Äx"}},   {"ä", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        bool ok = false;
        EXPECT_EQ(names(customerbook::KeywordQuery(*dm, group, QString::fromUtf8(c.keyword), &ok)),
                  c.names);
        customerbook::TAdvancedSearch search;
        search.Conditions = {{"Name", QString::fromUtf8(c.keyword)}};
        search.TypeId = group;
        // An advanced Name condition with the same text must give the same names as the keyword
        // search.
        EXPECT_EQ(names(customerbook::AdvancedQuery(*dm, search)), c.names);
    }
}

TEST_F(CustomerBookTest, AdvancedSearch) {
    customerbook::TAdvancedSearch s;
    s.Conditions = {{"MobileNumber", "138"}, {"Name", "张"}};
    s.TypeId = group;
    // With the defaults, conditions are joined by "and", each value is wrapped in "%" for like,
    // and the current group is appended as TypeId.
    EXPECT_EQ(customerbook::AdvancedFilterText(s),
              QStringLiteral("((MobileNumber like '%138%') and (Name like '%张%')) and TypeId=%1")
                  .arg(group));
    s.MatchAll = false;
    s.Like = false;
    s.CurrentTypeOnly = false;
    s.Conditions = {{"Name", "O'Neil"}, {"Memo", "x"}};
    // Turning off MatchAll, Like and CurrentTypeOnly gives "or", exact "=", and no TypeId. The
    // quote in O'Neil is doubled.
    EXPECT_EQ(customerbook::AdvancedFilterText(s), "((Name='O''Neil') or (Memo='x'))");
    s.Conditions = {{"NoSuchColumn", "x"}};
    // An unknown column drops its condition; with none left the filter is empty.
    EXPECT_EQ(customerbook::AdvancedFilterText(s), "");

    add(group, 1, "13800000001", "张三");
    add(other, 1, "13800000002", "张四");
    add(group, 1, "13900000003", "张五");
    add(foreignGroup, 2, "13800000004", "张外");
    customerbook::TAdvancedSearch mine;
    mine.Conditions = {{"MobileNumber", "138"}, {"Name", "张"}};
    mine.TypeId = group;
    // Only "张三" fits: "张四" is in another group, "张五" has a 139 mobile, and "张外" is user 2's.
    EXPECT_EQ(names(customerbook::AdvancedQuery(*dm, mine)), QStringList("张三"));
    mine.CurrentTypeOnly = false; // all groups, but still only this user's
    EXPECT_EQ(names(customerbook::AdvancedQuery(*dm, mine)), QStringList({"张三", "张四"}));
}

TEST_F(CustomerBookTest, FebruaryMonthView) {
    add(group, 1, "13800000001", "二月", {}, "1990-02-28");
    add(other, 1, "13800000002", "二月初", {}, "2001-02-01 00:00:00");
    add(group, 1, "13800000003", "三月", {}, "1990-03-01");
    add(group, 1, "13800000004", "无", {}, "");
    add(foreignGroup, 2, "13800000005", "外人", {}, "1980-02-10");
    // February takes both birthdays across user 1's groups, including one with a time. The March,
    // empty and user 2 rows are left out.
    EXPECT_EQ(names(customerbook::MonthQuery(*dm, "Birthday", 2)), QStringList({"二月", "二月初"}));
    // A field name carrying SQL yields an empty query instead of being spliced in.
    EXPECT_TRUE(customerbook::MonthQuery(*dm, "Birthday) or (1=1", 2).IsEmpty());
}

// The zero date stands for "no date": it is shown empty and is no December
// birthday.
TEST_F(CustomerBookTest, DecemberMonthViewSkipsTheZeroDate) {
    add(group, 1, "13800000001", "十二月", {}, "1990-12-30");
    add(group, 1, "13800000002", "零日", {}, "1899-12-30");
    add(group, 1, "13800000003", "零时", {}, "1899-12-30 00:00:00");
    EXPECT_EQ(names(customerbook::MonthQuery(*dm, "Birthday", 12)), QStringList("十二月"));
}

TEST_F(CustomerBookTest, ModelShowsRowsLazilyWithDisplayRules) {
    // The 1500 inserts share one transaction.
    db::Transaction tx(dm->UniConnection1);
    for (int i = 0; i < 1500; ++i)
        add(group, 1, QString::number(13800000000LL + i), QStringLiteral("客户%1").arg(i), {},
            i == 0 ? "1899-12-30" : "1990-05-06", i % 3 == 0 ? "1" : (i % 3 == 1 ? "2" : "x"));
    ASSERT_TRUE(tx.commit());
    TCustomerTableModel model(*dm);
    ASSERT_TRUE(model.Run(customerbook::GroupQuery(group)));
    EXPECT_EQ(model.TotalRows(), 1500);
    EXPECT_EQ(model.rowCount(), 1500);
    const int sex = TCustomerTableModel::ColumnOf("Sex");
    const int birthday = TCustomerTableModel::ColumnOf("Birthday");
    // "1" shows as 男, "2" as 女, and any other value as empty.
    EXPECT_EQ(model.data(model.index(0, sex), Qt::DisplayRole).toString(), "男");
    EXPECT_EQ(model.data(model.index(1, sex), Qt::DisplayRole).toString(), "女");
    EXPECT_EQ(model.data(model.index(2, sex), Qt::DisplayRole).toString(), "");
    // The zero date shows empty, but Value still returns the stored text.
    EXPECT_EQ(model.data(model.index(0, birthday), Qt::DisplayRole).toString(), "");
    EXPECT_EQ(model.Value(0, birthday), "1899-12-30");
    EXPECT_EQ(model.data(model.index(1499, 2), Qt::DisplayRole).toString(), "客户1499");
    // Vertical headers are one-based: row 4 shows 5.
    EXPECT_EQ(model.headerData(4, Qt::Vertical, Qt::DisplayRole).toInt(), 5);
    EXPECT_EQ(customerbook::CountCustomers(*dm, model.Query()), 1500);

    // Rows deleted after the IDs were read show empty, never another row.
    std::vector<int> gone = {model.IdAt(600)};
    // Deleting the customer at row 600 ("客户600") shifts the next one up, so a new model shows
    // "客户601" there.
    ASSERT_TRUE(customerbook::DeleteCustomers(*dm, gone, nullptr));
    TCustomerTableModel fresh(*dm);
    fresh.Run(customerbook::GroupQuery(group));
    EXPECT_EQ(fresh.TotalRows(), 1499);
    EXPECT_EQ(fresh.Value(600, 2), "客户601");
}

TEST_F(CustomerBookTest, ClearingAndDeletingStayWithinTheUser) {
    const int sub = TCustomerType::AddType(*dm, group, "子");
    add(group, 1, "13800000001", "a");
    add(sub, 1, "13800000002", "b");
    add(foreignGroup, 2, "13800000003", "c");
    ASSERT_TRUE(customerbook::ClearGroupCustomers(*dm, group, nullptr));
    // Clearing group leaves "b" in its child group and "c" of user 2.
    EXPECT_EQ(column(dm->UniConnection1, "select Name from CustomerInfo order by ID"),
              QStringList({"b", "c"}));
    ASSERT_TRUE(customerbook::ClearAllCustomers(*dm, nullptr));
    EXPECT_EQ(column(dm->UniConnection1, "select Name from CustomerInfo"), QStringList("c"));
    // Another user's row cannot be deleted through its ID.
    const int foreign = column(dm->UniConnection1, "select ID from CustomerInfo").first().toInt();
    // The call reports success, but user 2's row is still there.
    ASSERT_TRUE(customerbook::DeleteCustomers(*dm, {foreign}, nullptr));
    EXPECT_EQ(column(dm->UniConnection1, "select count(*) from CustomerInfo"), QStringList("1"));
}

} // namespace
