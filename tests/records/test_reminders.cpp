// Reminder counts, the reminder settings and today's recipients over a book
// with zero, empty and malformed dates, two users and a number held twice.

#include "core/uDataModule.h"
#include "customers/uCustomerBook.h"
#include "records/uReminders.h"
#include "sending/uVarSend.h"
#include "sending/uVarSmsTemplate.h"
#include "support/RefuseWrites.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Each test gets a data module whose custom fields are created for users 2 and then 1. Because the
// loop ends on user 1, dm->UserId is 1 when the test body starts.
class RemindersTest : public ::testing::Test {
protected:
    void SetUp() override {
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        for (int user : {2, 1}) {
            dm->UserId = user;
            dm->CreateCustomFields();
        }
        // Two custom date fields in use for user 1.
        exec("update FieldDefines set IsUsed='1',IsDisplay='1' where UserId=1 and "
             "FieldName in ('CustomField11','CustomField12')");
    }
    void exec(const QString& sql) {
        ASSERT_TRUE(dm->UniConnection1.exec(sql)) << dm->UniConnection1.lastError().toStdString();
    }
    // Inserts one customer of type 1 whose appellation is the name plus "先生", and returns the new
    // row's ID.
    int add(int user, const QString& mobile, const QString& name, const QVariant& birthday,
            const QString& field11 = {}) {
        db::Statement q(dm->UniConnection1,
                        "insert into CustomerInfo (TypeId,UserId,MobileNumber,Name,Appellation,"
                        "Birthday,CustomField11) values(1,?,?,?,?,?,?)");
        q.bind(1, user).bind(2, mobile).bind(3, name).bind(4, name + "先生");
        // A null birthday is stored as NULL; any other value goes in as its text, so empty and
        // malformed strings reach the table as written.
        if (birthday.isNull())
            q.bindNull(5);
        else
            q.bind(5, birthday.toString());
        q.bind(6, field11);
        EXPECT_TRUE(q.exec()) << q.error().toStdString();
        return static_cast<int>(dm->UniConnection1.lastInsertId());
    }
    // Returns 0 when the user has no such field.
    int fieldId(const QString& fieldName, int user = 1) {
        db::Statement q(dm->UniConnection1,
                        "select ID from FieldDefines where FieldName=? and UserId=?");
        q.bind(1, fieldName).bind(2, user);
        return q.step() ? q.integer(0) : 0;
    }
    QStringList rows(const QString& sql) { return column(dm->UniConnection1, sql); }
    // Counts the fields LoadFields gives, in that order. A failed count is reported and yields an
    // empty list, so indexing a result then fails loudly.
    std::vector<TReminderCounts> counts(const QDate& day) {
        const auto c = reminders::CountFields(*dm, reminders::LoadFields(*dm), day);
        EXPECT_TRUE(c.has_value());
        return c.value_or(std::vector<TReminderCounts>());
    }

    TempHome home;
    std::unique_ptr<TDataModule1> dm;
};

TEST_F(RemindersTest, FieldsAreTheBirthdayAndTheCustomDateFieldsInUse) {
    // The birthday is listed even when it is neither used nor displayed.
    exec("update FieldDefines set IsUsed='0',IsDisplay='0' where FieldName='Birthday'");
    // A custom date field displayed but not in use is no reminder.
    exec("update FieldDefines set IsDisplay='1' where UserId=1 and FieldName='CustomField13'");
    bool ok = false;
    // ok tells a failed load apart from an empty list.
    const std::vector<TReminderField> fields = reminders::LoadFields(*dm, &ok);
    EXPECT_TRUE(ok);
    QStringList names;
    for (const TReminderField& f : fields)
        names << f.FieldName + "/" + f.Column + "/" + f.Title;
    // Each entry is FieldName/Column/Title: the birthday first, then custom fields 11 and 12.
    // CustomField13 is missing because it is displayed but not in use.
    EXPECT_EQ(names, QStringList({"Birthday/Birthday/生日", "CustomField11/CustomField11/日期字段1",
                                  "CustomField12/CustomField12/日期字段2"}));
    // IDs rise with the order of the list.
    EXPECT_LT(fields[0].ID, fields[1].ID);
    EXPECT_TRUE(fields[0].IsBirthday());
    // No customers yet: every count is 0.
    for (const TReminderCounts& c : counts(QDate(2024, 5, 10)))
        EXPECT_EQ(c.Month + c.Today, 0);
    // One count per field, so three here.
    EXPECT_EQ(counts(QDate(2024, 5, 10)).size(), 3u);

    // Another user's field is not loaded by ID either.
    EXPECT_FALSE(reminders::LoadField(*dm, fieldId("Birthday", 2)));
    EXPECT_TRUE(reminders::LoadField(*dm, fieldId("Birthday", 1)));
}

// 30 December: the zero date would fall on it if it were a date.
TEST_F(RemindersTest, CountsSkipZeroEmptyMalformedDatesAndOtherUsers) {
    // On 30 December the birthday month count is 3 (甲, 甲二 and 乙) and today's is 2, since both of
    // this number's rows count. CustomField11 gives a month count of 2 (甲 and 甲二) and today's of
    // 1; 乙's and 丙's zero dates count for neither.
    add(1, "13800000001", "甲", "1990-12-30", "2001-12-30");
    add(1, "13800000001", "甲二", "1985-12-30 08:00:00", "2001-12-05"); // same number
    add(1, "13800000002", "乙", "2000-12-01", "1899-12-30");
    add(1, "13800000003", "丙", "1990-11-30", "1899-12-30 00:00:00");
    // Zero dates with and without a time, empty text, a one-digit day, no year, slashes, plain
    // text and digits without separators: none counts as a date.
    const QStringList notDates = {"1899-12-30", "1899-12-30 00:00:00", "",         "1990-12-3",
                                  "12-30",      "1990/12/30",          "不是日期", "19901230"};
    for (const QString& text : notDates)
        add(1, "13800000009", "无", text);
    add(1, "13800000009", "空", QVariant());
    add(2, "13800000001", "外人", "1990-12-30", "2001-12-30");

    const QDate day(2024, 12, 30);
    const std::vector<TReminderCounts> c = counts(day);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].Month, 3); // birthday
    EXPECT_EQ(c[0].Today, 2);
    EXPECT_EQ(c[1].Month, 2); // CustomField11
    EXPECT_EQ(c[1].Today, 1);
    EXPECT_EQ(c[2].Month, 0); // CustomField12, never filled
    EXPECT_EQ(c[2].Today, 0);

    // The customer page's month view lists exactly the customers counted.
    for (const char* field : {"Birthday", "CustomField11"}) {
        // The month view must list the same customers the counts give: 3 for the birthday and 2
        // for CustomField11.
        SCOPED_TRACE(field);
        EXPECT_EQ(customerbook::CountCustomers(*dm, customerbook::MonthQuery(*dm, field, 12)),
                  QString(field) == "Birthday" ? 3 : 2);
    }

    // Two counts per line, whatever the number of lines, and an unknown
    // column counts nothing instead of entering the statement.
    std::vector<TReminderField> fields = reminders::LoadFields(*dm);
    // A copy of the birthday field whose name carries SQL and whose column is empty must count 0
    // rather than match every row.
    TReminderField bogus = fields[0];
    bogus.FieldName = "Birthday) or (1=1";
    bogus.Column.clear();
    fields.push_back(bogus);
    const auto withBogus = reminders::CountFields(*dm, fields, day);
    ASSERT_TRUE(withBogus);
    // The added line gets its own count and leaves the birthday's count of 3 in front untouched.
    EXPECT_EQ(withBogus->back().Month, 0);
    EXPECT_EQ(withBogus->front().Month, 3);
}

// A birthday on 29 February is reminded on 29 February only: in a common year
// it is not moved to 28 February or 1 March.
TEST_F(RemindersTest, LeapDayBirthdaysStayOnTheLeapDay) {
    add(1, "13800000001", "闰", "2000-02-29");
    add(1, "13800000002", "二八", "1999-02-28");
    add(1, "13800000003", "三一", "1999-03-01");
    const QString birthday = "Birthday";
    struct Case {
        QDate Day;
        int Today;
        QStringList Numbers;
    };
    // 2023 has no 29 February, so only the 28 February and 1 March birthdays are reminded that
    // year.
    const Case cases[] = {
        {QDate(2024, 2, 29), 1, {"13800000001"}}, {QDate(2024, 2, 28), 1, {"13800000002"}},
        {QDate(2023, 2, 28), 1, {"13800000002"}}, {QDate(2023, 3, 1), 1, {"13800000003"}},
        {QDate(2024, 3, 1), 1, {"13800000003"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Day.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(counts(c.Day)[0].Today, c.Today);
        // February holds two birthdays (闰 and 二八) and March holds one (三一).
        EXPECT_EQ(counts(c.Day)[0].Month, c.Day.month() == 2 ? 2 : 1);
        EXPECT_EQ(reminders::TodayNumbers(*dm, birthday, c.Day).value_or(QStringList()), c.Numbers);
    }
}

TEST_F(RemindersTest, TodaysRecipientsAreValidNumbersOnceWithTheLowestIdsRow) {
    add(1, "13800000005", "戊", "1990-05-06"); // other day
    add(1, "13800000001", "甲", "1990-05-10");
    // Blanks around the number are trimmed: this row comes back as 13800000002.
    add(1, " 13800000002\t", "乙", "1991-05-10 00:00:00");
    add(1, "13800000001", "甲二", "1992-05-10"); // same number, higher ID
    // A short number, an empty one and one containing a letter are all left out.
    add(1, "12345", "短", "1993-05-10");
    add(1, "", "无号", "1993-05-10");
    add(1, "1380000000x", "错", "1993-05-10");
    add(2, "13800000004", "外人", "1990-05-10");
    // The birthday is the zero date, but CustomField11 falls on today.
    add(1, "13800000003", "丙", "1899-12-30", "1990-05-10");
    const QDate day(2024, 5, 10);

    // 13800000001 appears once although two rows match it.
    EXPECT_EQ(reminders::TodayNumbers(*dm, "Birthday", day).value_or(QStringList()),
              QStringList({"13800000001", "13800000002"}));
    // The field name matches in lower case as well.
    EXPECT_EQ(reminders::TodayNumbers(*dm, "customfield11", day).value_or(QStringList()),
              QStringList({"13800000003"}));
    // A name carrying SQL yields no value rather than a list.
    EXPECT_FALSE(reminders::TodayNumbers(*dm, "Birthday) or (1=1", day));

    ASSERT_TRUE(dm->CreateSmsVarTempTable(VarSms::CustomerTable, VarSms::CustomerVars()));
    // An old row that filling must replace.
    exec("insert into tmpCustomerInfo (field1,field2,field3) values('13900000000','旧','旧')");
    ASSERT_TRUE(reminders::FillTodayRecipients(*dm, "Birthday", day));
    // 甲's name and appellation are used rather than 甲二's, since the row with the lowest ID wins.
    const QStringList filled = {"13800000001|甲|甲先生", "13800000002|乙|乙先生"};
    EXPECT_EQ(rows("select field1||'|'||field2||'|'||field3 from tmpCustomerInfo order by field1"),
              filled);

    // A failure half way leaves the table as it was.
    ASSERT_TRUE(RefuseWrites(dm->UniConnection1, "refuse_recipient", "insert", "tmpCustomerInfo", "refused",
                             "new.field1='13800000002'"));
    // Only the insert of 13800000002 is refused, so the fill fails after 13800000001 has gone in.
    QString error;
    // 10 May 2025 has the same two recipients.
    EXPECT_FALSE(reminders::FillTodayRecipients(*dm, "Birthday", QDate(2025, 5, 10), &error));
    EXPECT_TRUE(error.contains("refused")) << error.toStdString();
    // The rows from the first fill survive intact.
    EXPECT_EQ(rows("select field1||'|'||field2||'|'||field3 from tmpCustomerInfo order by field1"),
              filled);
}

TEST_F(RemindersTest, SettingsAndStampsStayWithTheLoggedInUser) {
    const int mine = fieldId("Birthday");
    const int theirs = fieldId("Birthday", 2);
    const std::optional<TReminderSettings> fresh = reminders::LoadSettings(*dm, mine);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->AutoRemind);
    // -1 means no product has been saved.
    EXPECT_EQ(fresh->ProductIndex, -1);

    // The fields are AutoRemind, InsertAppellation, SmsNote and ProductIndex; the quotes in the
    // note must come back as written.
    const TReminderSettings set{true, true, "{称呼}，生日快乐！'它'", 1};
    QString error;
    ASSERT_TRUE(reminders::SaveSettings(*dm, mine, set, &error));
    const std::optional<TReminderSettings> back = reminders::LoadSettings(*dm, mine);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->AutoRemind);
    EXPECT_TRUE(back->InsertAppellation);
    EXPECT_EQ(back->SmsNote, set.SmsNote);
    EXPECT_EQ(back->ProductIndex, 1);
    EXPECT_EQ(
        rows(QString("select IsAutoRemind||'|'||AutoRemindInsertAppellation from FieldDefines "
                     "where ID=%1")
                 .arg(mine)),
        QStringList("1|1"));

    // Nothing of user 2's row is read or written.
    EXPECT_FALSE(reminders::LoadSettings(*dm, theirs));
    // Saving and both marks report success, yet change nothing in user 2's row.
    EXPECT_TRUE(reminders::SaveSettings(*dm, theirs, set, &error));
    EXPECT_TRUE(reminders::MarkRead(*dm, theirs, QDate(2024, 5, 10)));
    EXPECT_TRUE(reminders::MarkSent(*dm, theirs, QDateTime(QDate(2024, 5, 10), QTime(9, 0))));
    EXPECT_EQ(
        rows(QString("select IsAutoRemind||'|'||coalesce(AutoRemindSmsNote,'')||'|'||"
                     "coalesce(AutoRemindReadDate,'')||'|'||coalesce(AutoRemindSendSmsTime,'') "
                     "from FieldDefines where ID=%1")
                 .arg(theirs)),
        QStringList("0|||"));

    // The send time is stored to the second and the read date as a date.
    ASSERT_TRUE(reminders::MarkSent(*dm, mine, QDateTime(QDate(2024, 5, 10), QTime(9, 30, 5))));
    ASSERT_TRUE(reminders::MarkRead(*dm, mine, QDate(2024, 5, 10)));
    const std::optional<TReminderField> f = reminders::LoadField(*dm, mine);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->SendSmsTime, "2024-05-10 09:30:05");
    EXPECT_EQ(f->ReadDate, "2024-05-10");
    // SentOn compares only the date part of SendSmsTime.
    EXPECT_TRUE(f->SentOn(QDate(2024, 5, 10)));
    EXPECT_FALSE(f->SentOn(QDate(2024, 5, 11)));

    // Updates of FieldDefines are refused with the message "disk full".
    ASSERT_TRUE(RefuseWrites(dm->UniConnection1, "refuse_settings", "update", "FieldDefines", "disk full"));
    EXPECT_FALSE(reminders::SaveSettings(*dm, mine, set, &error));
    EXPECT_TRUE(error.contains("disk full")) << error.toStdString();
}

TEST(ReminderAppellation, InsertAndRemoveRules) {
    struct Case {
        const char* Text;
        int Caret;
        int SelectionEnd;
        const char* Result;
        int NewCaret;
    };
    // Leading and trailing blanks are dropped before inserting. In "  生日快乐" with the caret at 2,
    // the caret then counts in the trimmed text, lands after 生日 and moves to 2 + 4 = 6. A caret
    // past the trimmed end, as in "生日快乐  " at 6, lands at the end, giving 4 + 4 = 8. A selection
    // is replaced whichever way round it runs.
    const Case cases[] = {
        {"", 0, 0, "{称呼}", 4},
        {"   ", 2, 2, "{称呼}", 4},
        {"生日快乐", 0, 0, "{称呼}生日快乐", 4},
        {"生日快乐", 4, 4, "生日快乐{称呼}", 8},
        // Leading blanks go first: the caret's count lands further on.
        {"  生日快乐", 2, 2, "生日{称呼}快乐", 6},
        {"祝您生日快乐", 0, 2, "{称呼}生日快乐", 4},
        {"祝您生日快乐", 2, 0, "{称呼}生日快乐", 4},
        {"生日快乐  ", 6, 6, "生日快乐{称呼}", 8},
        {"生日", 0, 2, "{称呼}", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        int caret = -1;
        // caret receives the position just after the four-character token.
        EXPECT_EQ(InsertAtCaret(QString::fromUtf8(c.Text), c.Caret, c.SelectionEnd,
                                reminders::AppellationToken, &caret),
                  QString::fromUtf8(c.Result));
        EXPECT_EQ(caret, c.NewCaret);
    }
    // Every token is removed and the ends are trimmed; a text without a token is returned
    // unchanged, blanks included.
    const std::pair<const char*, const char*> removals[] = {
        {"{称呼}生日快乐{称呼} ", "生日快乐"},
        {" 您好，{称呼}", "您好，"},
        {"{称呼}", ""},
        {" 生日快乐 ", " 生日快乐 "}, // no token: left as typed
    };
    for (const auto& [text, result] : removals) {
        SCOPED_TRACE(text);
        EXPECT_EQ(reminders::RemoveAppellation(QString::fromUtf8(text)), QString::fromUtf8(result));
    }
}

} // namespace
