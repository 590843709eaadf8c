// The one rule of what a customer date is, and the functions over it.

#include "core/uDatabase.h"
#include "core/uSqlFunctions.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// StoredMonthDay gives the "MM-DD" part only for a four-digit year, two-digit month and two-digit
// day that form a real calendar day, optionally followed by a time after a space or "T". Anything
// else gives no value: other separators, trailing text, missing zero padding, impossible days such
// as 2023-02-29, and the zero date 1899-12-30. The day before it, 1899-12-31, is accepted.
TEST(SqlFunctions, StoredMonthDay) {
    const std::pair<const char*, const char*> cases[] = {
        {"1990-05-10", "05-10"},
        {"1990-05-10 08:00:00", "05-10"},
        {"1990-05-10T08:00", "05-10"},
        {"2000-02-29", "02-29"},
        {"2024-02-29", "02-29"},
        {"2023-02-28", "02-28"},
        {"2023-04-30", "04-30"},
        {"2023-12-31", "12-31"},
        {"2023-01-31 23:59:59", "01-31"},
        {"2023-02-29", nullptr}, // no 29 February in a common year
        {"1900-02-29", nullptr},
        {"2023-02-30", nullptr},
        {"2024-02-30", nullptr},
        {"2023-04-31", nullptr},
        {"2023-06-31 08:00:00", nullptr},
        {"2023-01-32", nullptr},
        {"2024-13-01", nullptr},
        {"2024-00-10", nullptr},
        {"2024-05-00", nullptr},
        {"2024-99-99", nullptr},
        {"1899-12-31", "12-31"},
        {"1899-12-30", nullptr}, // the zero date
        {"1899-12-30 00:00:00", nullptr},
        {"1990-05-10x", nullptr},
        {"1990-5-10", nullptr},
        {"1990/05/10", nullptr},
        {"19900510", nullptr},
        {"", nullptr},
        {"\xef\xbc\x91\x39\x39\x30-05-10", nullptr}, // a full-width digit
    };
    for (const auto& [text, monthDay] : cases) {
        SCOPED_TRACE(text);
        const std::optional<QByteArrayView> md = sqlfunctions::StoredMonthDay(QByteArrayView(text));
        // A missing result is compared as the text "none", so both sides are QByteArrays and a
        // wrong null shows in the failure message.
        EXPECT_EQ(md ? md->toByteArray() : QByteArray("none"),
                  QByteArray(monthDay ? monthDay : "none"));
    }
}

// DateMonthDay and DateCounts must be callable in SQL on a connection opened by OpenTestBook.
TEST(SqlFunctions, EveryConnectionKnowsThem) {
    TempHome home;
    db::Database d;
    ASSERT_TRUE(OpenTestBook(home, d)) << d.lastError().toStdString();
    ASSERT_TRUE(d.exec("create table t (id integer, x text)"));
    ASSERT_TRUE(d.exec("insert into t values(1,'1990-05-10'),(2,'2001-05-01 10:00:00'),"
                       "(3,'1899-12-30'),(4,NULL),(5,'19900510'),(6,'1990-06-10')"));
    EXPECT_EQ(column(d, "select coalesce(DateMonthDay(x),'-') from t order by id"),
              QStringList({"05-10", "05-01", "-", "-", "-", "06-10"}));
    // DateCounts is an aggregate that gives two numbers per date column: customers in the month,
    // then on the day. With '05-10', May holds 1990-05-10 and 2001-05-01 (2), and the day holds
    // one (1). Passing x twice repeats the pair as "2,1,2,1".
    EXPECT_EQ(column(d, "select DateCounts('05-10',x,x) from t"), QStringList("2,1,2,1"));
    // The zero date is no date, so it counts neither in December nor on 12-30.
    EXPECT_EQ(column(d, "select DateCounts('12-30',x) from t"), QStringList("0,0"));
    // Over no rows the aggregate gives an empty string, not null.
    EXPECT_EQ(column(d, "select DateCounts('05-10',x) from t where 1=0"), QStringList(""));

    // Days no calendar has are counted in no month and reminded on no day.
    ASSERT_TRUE(d.exec("delete from t"));
    ASSERT_TRUE(d.exec("insert into t values(1,'2024-02-29'),(2,'2023-02-29'),(3,'2023-02-30'),"
                       "(4,'2023-04-31'),(5,'2024-13-01'),(6,'2024-04-30')"));
    // Only 2024-02-29 counts; 2023-02-29 and 2023-02-30 are not real days and count in no month.
    EXPECT_EQ(column(d, "select DateCounts('02-29',x) from t"), QStringList("1,1"));
    EXPECT_EQ(column(d, "select DateCounts('04-30',x) from t"), QStringList("1,1"));
    EXPECT_EQ(column(d, "select DateCounts('01-01',x) from t"), QStringList("0,0"));
    // 2023-02-29, 2023-02-30, 2023-04-31 and 2024-13-01 have no month-day; 2024-02-29 and
    // 2024-04-30 do.
    EXPECT_EQ(column(d, "select count(*) from t where DateMonthDay(x) is null"), QStringList("4"));
}

// The server's functions give what the program's own rule gives, value by value.
TEST(SqlFunctions, BothEnginesFollowTheOneRule) {
    TempHome home;
    db::Database d;
    ASSERT_TRUE(OpenTestBook(home, d)) << d.lastError().toStdString();
    const char* const values[] = {"1990-05-10", "1990-05-10 08:00:00", "1990-05-10T08:00",
                                  "2000-02-29", "2023-02-29", "1900-02-29", "2024-02-30",
                                  "2023-04-31", "2024-13-01", "2024-00-10", "2024-05-00",
                                  "1899-12-30", "1899-12-30 00:00:00", "1899-12-31",
                                  "1990-05-10x", "1990-5-10", "19900510", "",
                                  "\xef\xbc\x91\x39\x39\x30-05-10"};
    // One prepared statement is reset and rebound for each value. SQL must return null exactly
    // where StoredMonthDay gives no value, and the same text otherwise.
    db::Statement q(d, "select DateMonthDay(?)");
    for (const char* v : values) {
        SCOPED_TRACE(v);
        q.reset();
        ASSERT_TRUE(q.bind(1, QString::fromUtf8(v)).step()) << q.error().toStdString();
        const std::optional<QByteArrayView> md = sqlfunctions::StoredMonthDay(QByteArrayView(v));
        EXPECT_EQ(q.isNull(0) ? QString("none") : q.text(0),
                  md ? QString::fromUtf8(*md) : QString("none"));
    }
}

} // namespace
