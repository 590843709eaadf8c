/*
 * Tests CopyBook, which copies a whole book between a local encrypted file and a server or another
 * file. A source is filled with awkward data and copied with the MustBeEmpty rule, then the
 * target's dump is compared. The cases cover a round trip that keeps IDs and continues the
 * server's sequences, and refusal of targets that already hold data. They also cover a copy cut
 * off by an exception or a failed row leaving the target unchanged, and refusal of a source
 * lacking the book's tables.
 */
#include "core/uBookCopy.h"
#include "core/uSchema.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using bookcopy::CopyBook;
using bookcopy::TCopyResult;
using bookcopy::TTargetRule;

// Rows in most tables, with gaps in the IDs, a removed default row, a
// changed setting, nulls, empty texts, quotes and Chinese text.
void fillBook(db::Database& d) {
    // The removed MobileTypes row and the changed ServerIp make even the default tables differ
    // from a fresh book, so the copy must carry changes to defaults as well.
    ASSERT_TRUE(d.exec(
        "insert into SysUserInfo (ID,UserName,UserPass,SavePass,LoginTime) "
        "values(3,'王小明','x''y','1','2026-05-01 08:00:00');"
        "insert into CustomerTypeInfo (ID,UserId,Title,LeftNode,RightNode,Level,NodeType) "
        "values(7,3,'客户',1,2,0,0);"
        "insert into CustomerInfo (ID,TypeId,UserId,MobileNumber,Company,Memo) "
        "values(12,7,3,'13800138000','公司''s',NULL);"
        "insert into SmsRecords (ID,UserId,SendType,TimerTime,SendTime,TotalCount,SendCount,"
        "SmsNote,InvestReplys) values(5,3,'1','','2026-05-01 08:00:00',2,2,'it''s 今晚特价',"
        "NULL);"
        "insert into SmsRecords (ID,UserId,SendType,TimerTime,SendTime,TotalCount,SendCount,"
        "SmsNote,InvestReplys) values(9,3,'2','2026-06-01 09:00:00','',1,0,'第二条','是');"
        "insert into SmsRecordDetails (ID,RecordId,SendTime,Success,SmsCount,MobileNumber,SmsNote) "
        "values(1,5,'2026-05-01 08:00:00',1,1,'13800138000','');"
        "insert into SmsRecordDetails (ID,RecordId,SendTime,Success,SmsCount,MobileNumber,SmsNote) "
        "values(4,5,'2026-05-01 08:00:00',0,1,'13900139000',NULL);"
        "insert into SmsSendBatches (RecordId,BatchNo,FirstDetailId,LastDetailId,SmsCount,State,"
        "SendTime,Closed) values(5,1,1,4,2,'ok','2026-05-01 08:00:00','1');"
        "insert into SmsNotes (ID,TypeId,SmsNote) values(30,0,'常用短语');"
        "insert into OptOutList (UserId,Number,Source,Note,AddTime) "
        "values(3,'13700137000','reply','TD','2026-05-02 10:00:00');"
        "delete from MobileTypes where ID=2;"
        "update SystemParams set ParamValue='10.1.2.3:8089' where ParamName='ServerIp';"));
}

// Opens the file under the test key and creates the book's tables.
bool openFileBook(db::Database& d, const QString& path) {
    return d.open(path, TestKey()) && schema::CreateTables(d);
}

// Skipped unless a test server is named.
TEST(BookCopy, LocalToServerAndBackKeepsEveryRowAndItsId) {
    ServerScratch server;
    if (server.Url().isEmpty())
        GTEST_SKIP() << "no test server named";
    QTemporaryDir dir;
    db::Database local;
    ASSERT_TRUE(openFileBook(local, dir.filePath("local.db")));
    fillBook(local);

    db::Database remote;
    ASSERT_TRUE(remote.openServer(server.Url()));
    const bookcopy::TCopyOutcome there = CopyBook(local, remote, TTargetRule::MustBeEmpty);
    ASSERT_EQ(there.Result, TCopyResult::Copied) << there.Error.toStdString();
    db::Database back;
    ASSERT_TRUE(back.open(dir.filePath("back.db"), TestKey()));
    const bookcopy::TCopyOutcome home = CopyBook(remote, back, TTargetRule::MustBeEmpty);
    ASSERT_EQ(home.Result, TCopyResult::Copied) << home.Error.toStdString();

    // File to server to file must give the same dump, and both directions must report the same row
    // count.
    EXPECT_EQ(dump(back), dump(local));
    EXPECT_EQ(there.Rows, home.Rows);
    // The copy must leave no transaction open on the server.
    EXPECT_EQ(remote.transactionDepth(), 0);
    EXPECT_FALSE(remote.inTransaction());

    // The server's next IDs follow the highest copied ones, on either side
    // of the defaults' own.
    struct Case {
        const char* Insert;
        const char* Table;
        const char* Id;
    };
    // Copied maxima are SmsRecords 9 and SysUserInfo 3; MobileTypes keeps default ID 3 after ID 2
    // was removed. Each next insert must take the highest plus one: 10, 4 and 4.
    const Case cases[] = {
        {"insert into SmsRecords (UserId,SmsNote) values(3,'new')", "SmsRecords", "10"},
        {"insert into MobileTypes (Name) values('新')", "MobileTypes", "4"},
        {"insert into SysUserInfo (UserName) values('new')", "SysUserInfo", "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Table);
        ASSERT_TRUE(remote.exec(c.Insert)) << remote.lastError().toStdString();
        EXPECT_EQ(column(remote, QString("select max(ID) from ") + c.Table), QStringList(c.Id));
    }
}

TEST(BookCopy, TargetHoldingDataIsRefusedAndLeftAlone) {
    QTemporaryDir dir;
    db::Database source;
    ASSERT_TRUE(openFileBook(source, dir.filePath("source.db")));
    fillBook(source);

    struct Case {
        const char* Name;
        const char* Change; // on a new book
        TCopyResult Result;
    };
    // Only the untouched new book is accepted; changing, adding or removing even one default row
    // counts as holding data.
    const Case cases[] = {
        {"a new book", "", TCopyResult::Copied},
        {"a customer group", "insert into CustomerTypeInfo (UserId,Title) values(1,'客户')",
         TCopyResult::TargetHoldsData},
        {"a changed setting", "update SystemParams set ParamValue='x' where ParamName='ServerIp'",
         TCopyResult::TargetHoldsData},
        {"an added setting", "insert into SystemParams (ParamName,ParamValue) values('M','1')",
         TCopyResult::TargetHoldsData},
        {"a removed default row", "delete from MobileTypes where ID=3",
         TCopyResult::TargetHoldsData},
        {"an opt-out entry", "insert into OptOutList (UserId,Number) values(1,'13700137000')",
         TCopyResult::TargetHoldsData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempHome home;
        db::Database target;
        ASSERT_TRUE(OpenTestBook(home, target));
        ASSERT_TRUE(schema::CreateTables(target));
        // An empty Change leaves the new book untouched.
        if (*c.Change)
            ASSERT_TRUE(target.exec(c.Change)) << target.lastError().toStdString();
        const QString before = dump(target);
        const bookcopy::TCopyOutcome out = CopyBook(source, target, TTargetRule::MustBeEmpty);
        EXPECT_EQ(out.Result, c.Result) << out.Error.toStdString();
        if (c.Result == TCopyResult::Copied)
            EXPECT_EQ(column(target, "select SmsNote from SmsRecords order by ID"),
                      QStringList({"it's 今晚特价", "第二条"}));
        else
            EXPECT_EQ(dump(target), before);
        // Either the copy filled the target or it already held data, so it reports data in every
        // case.
        EXPECT_EQ(bookcopy::HoldsData(target), std::optional<bool>(true));
    }
}

// However the copy stops, the target is as it was: a later copy finds it
// empty and fills it.
TEST(BookCopy, CopyCutOffMidwayLeavesTheTargetAsItWas) {
    struct Case {
        const char* Name;
        const char* Spoil; // on the source
        // Number of step callbacks after which the callback throws; 0 never throws.
        int ThrowAfterTables;
        bool ServerOnly; // the file takes any text in any column
    };
    const Case cases[] = {
        {"cut off after the fourth table", "", 4, false},
        {"a column the program does not know", "alter table SmsNotes add column Extra text", 0,
         false},
        {"a value the server cannot take", "insert into SmsRecords (UserId) values('seven')", 0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A local file accepts the text 'seven' in an integer column, so that case only fails on a
        // server.
        if (c.ServerOnly && !TestOnServer())
            continue;
        QTemporaryDir dir;
        db::Database source;
        ASSERT_TRUE(openFileBook(source, dir.filePath("source.db")));
        fillBook(source);
        if (*c.Spoil)
            ASSERT_TRUE(source.exec(c.Spoil));

        TempHome home;
        db::Database target;
        ASSERT_TRUE(OpenTestBook(home, target));
        const QString before = dump(target);
        int tables = 0;
        auto onStep = [&](const char*) {
            if (++tables == c.ThrowAfterTables)
                throw std::runtime_error("cut off");
        };
        if (c.ThrowAfterTables > 0) {
            // The exception must pass out of CopyBook, yet the target must still be rolled back.
            EXPECT_THROW(CopyBook(source, target, TTargetRule::MustBeEmpty, onStep),
                         std::runtime_error);
        } else {
            const bookcopy::TCopyOutcome out = CopyBook(source, target, TTargetRule::MustBeEmpty);
            EXPECT_EQ(out.Result, TCopyResult::Failed);
            EXPECT_FALSE(out.Error.isEmpty());
        }
        EXPECT_EQ(target.transactionDepth(), 0);
        EXPECT_FALSE(target.inTransaction());
        EXPECT_EQ(dump(target), before);

        // A later copy into the same target must succeed, proving nothing partial was left and the
        // target still counts as empty.
        db::Database good;
        ASSERT_TRUE(openFileBook(good, dir.filePath("good.db")));
        fillBook(good);
        const bookcopy::TCopyOutcome again = CopyBook(good, target, TTargetRule::MustBeEmpty);
        EXPECT_EQ(again.Result, TCopyResult::Copied) << again.Error.toStdString();
    }
}

// The source opens under the right key but has only an unrelated table, so the copy fails and the
// target stays as it was.
TEST(BookCopy, SourceThatIsNoBookIsRefused) {
    QTemporaryDir dir;
    db::Database other;
    ASSERT_TRUE(other.open(dir.filePath("other.db"), TestKey()));
    ASSERT_TRUE(other.exec("create table Notes (ID integer PRIMARY KEY, Note text)"));
    TempHome home;
    db::Database target;
    ASSERT_TRUE(OpenTestBook(home, target));
    const QString before = dump(target);
    EXPECT_EQ(CopyBook(other, target, TTargetRule::MustBeEmpty).Result, TCopyResult::Failed);
    EXPECT_EQ(dump(target), before);
}

} // namespace
