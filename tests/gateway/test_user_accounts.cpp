/*
 * Checks how the gateway maps remote accounts to local user ids. GatewayModuleTest starts from
 * kConfig with two simulator accounts. The first test logs in, forgets the account and logs in
 * again, and checks that each login gets a fresh id with its own default rows while earlier rows
 * stay untouched. The second test seeds the store in several ways and checks that NewUserId
 * returns one more than the highest key found in SysUserInfo.ID or in any table's UserId column.
 */
#include "core/uDatabase.h"
#include "gateway/uUserAccounts.h"
#include "support/GatewayFixture.h"

#include <gtest/gtest.h>

namespace {

const QByteArray kConfig = R"({
  "accounts": [
    {"account": "alice", "password": "a-pass", "products": [{"id": "1", "name": "P", "balance": 9}]},
    {"account": "bob", "password": "b-pass", "products": [{"id": "1", "name": "P", "balance": 9}]}
  ]
})";

class UserAccounts : public GatewayModuleTest {
protected:
    UserAccounts() : GatewayModuleTest(kConfig) {}

    // Fails the test, with the server's message, unless the login succeeds. Returns the local id
    // the data module chose for the account.
    int login(const QString& account, const QString& password) {
        const TLoginOutcome outcome = PerformLogin(*dm, {account, password, sim.ServerIp(), false});
        EXPECT_EQ(outcome.Result, TLoginOutcome::Ok) << outcome.Message.toStdString();
        return dm->UserId;
    }
    // The rows of every table with a UserId column that belong to user.
    QStringList rowsOf(int user) {
        QStringList rows;
        // Each row becomes "Table:ID", so one list covers every table and can be filtered by
        // prefix. Ordering by ID keeps two calls comparable with EXPECT_EQ.
        for (const char* table : {"CustomerTypeInfo", "CustomerInfo", "FieldDefines", "SmsRecords"})
            rows +=
                column(d(), QStringLiteral("select '%1:'||ID from %1 where UserId=%2 order by ID")
                                .arg(table)
                                .arg(user));
        return rows;
    }
    // Adds one customer and one SMS record for user. These are rows that a later account must not
    // inherit.
    void giveData(int user) {
        db::Statement c(d(), "insert into CustomerInfo (UserId,Name,MobileNumber) values(?,?,?)");
        ASSERT_TRUE(
            c.bind(1, user).bind(2, QString("张三")).bind(3, QString("13800000001")).exec());
        db::Statement r(d(), "insert into SmsRecords (UserId,SendType,SendTime,SmsNote) "
                             "values(?,'1','2026-05-01 08:00:00','hi')");
        ASSERT_TRUE(r.bind(1, user).exec());
    }
    db::Database& d() { return dm->UniConnection1; }
};

TEST_F(UserAccounts, NewAccountNeverSeesAForgottenAccountsRows) {
    const int alice = login("alice", "a-pass");
    giveData(alice);
    const QStringList aliceRows = rowsOf(alice);
    // A fresh login alone creates 33 field definitions. The customer comes from giveData.
    ASSERT_EQ(aliceRows.filter("FieldDefines:").size(), 33);
    ASSERT_EQ(aliceRows.filter("CustomerInfo:").size(), 1);

    ASSERT_TRUE(ForgetAccount(*dm, "alice"));
    // Forgetting drops the account row itself but leaves its data rows behind.
    ASSERT_EQ(column(d(), "select count(*) from SysUserInfo"), QStringList("0"));
    const int bob = login("bob", "b-pass");
    // Bob's id must be above Alice's, even though her SysUserInfo row is gone, because her data
    // rows still carry her id.
    EXPECT_GT(bob, alice);
    EXPECT_TRUE(dm->UserChanged);
    // Bob has his own defaults and nothing of Alice's.
    const QStringList bobRows = rowsOf(bob);
    EXPECT_EQ(bobRows.filter("FieldDefines:").size(), 33);
    EXPECT_EQ(bobRows.filter("CustomerTypeInfo:").size(), 1);
    EXPECT_EQ(bobRows.filter("CustomerInfo:").size(), 0);
    EXPECT_EQ(bobRows.filter("SmsRecords:").size(), 0);
    // Alice's rows stay where they were.
    EXPECT_EQ(rowsOf(alice), aliceRows);

    // A forgotten account that comes back is a new local user too.
    const int aliceAgain = login("alice", "a-pass");
    EXPECT_GT(aliceAgain, bob);
    EXPECT_EQ(rowsOf(aliceAgain).filter("CustomerInfo:").size(), 0);
}

// Each case starts from empty tables, so only its own setup decides the expected key.
TEST_F(UserAccounts, NewKeyIsAboveEveryKeyInUse) {
    struct Case {
        const char* Name;
        const char* Setup;
        int Expected;
        // Set for cases that store a value only a file database's loosely typed column accepts.
        bool FileOnly = false; // a server's integer column takes no text
    };
    // Expected values trace the rule: a text key '41' still counts as 41, giving 42. An empty text
    // counts as nothing, giving 1. In a table without UserId, its ID of 77 is ignored, so
    // SysUserInfo's 3 gives 4.
    const Case cases[] = {
        {"empty store", "", 1},
        {"accounts only", "insert into SysUserInfo (ID,UserName) values(4,'x')", 5},
        {"rows of a forgotten account",
         "insert into SysUserInfo (ID,UserName) values(2,'x');"
         "insert into CustomerInfo (UserId) values(9)",
         10},
        {"groups", "insert into CustomerTypeInfo (UserId) values(12)", 13},
        {"field definitions", "insert into FieldDefines (UserId,Title) values(20,'t')", 21},
        {"history", "insert into SmsRecords (UserId) values(30)", 31},
        {"keys stored as text", "insert into SmsRecords (UserId) values('41')", 42},
        {"empty texts from a rebuild", "insert into CustomerInfo (UserId) values('')", 1, true},
        // Last: it changes the layout.
        {"a table made without the column",
         "drop table SmsRecords; create table SmsRecords (ID integer PRIMARY KEY);"
         "insert into SmsRecords (ID) values(77); insert into SysUserInfo (ID,UserName) "
         "values(3,'x')",
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Skipped on a server, whose integer column would reject the empty-text insert.
        if (c.FileOnly && TestOnServer())
            continue;
        // The dropped-and-recreated SmsRecords of the last case would break this delete for no
        // one, but it would break any later case that inserts a UserId, hence its place at the
        // end.
        ASSERT_TRUE(d().exec("delete from SysUserInfo; delete from CustomerInfo;"
                             "delete from CustomerTypeInfo; delete from FieldDefines;"
                             "delete from SmsRecords"));
        // An empty setup string means nothing to insert.
        if (*c.Setup)
            ASSERT_TRUE(d().exec(c.Setup));
        EXPECT_EQ(NewUserId(d()), c.Expected);
    }
}

} // namespace
