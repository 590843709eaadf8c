/*
 * Tests the path a send takes through the data module. A temporary detail table is filled by
 * TSmsDetailWriter inside one transaction, SaveSmsRecord writes the history row, and
 * SaveSmsRecordDetails then copies the temporary rows under that record with success flags and the
 * accepted part count. The fixture fixes the clock and logs in as user 7, so stored times and
 * owners can be compared as literal text. Further tests cover restamping of send times, failures
 * that must leave the tables unchanged, today's count per account, and the login cleanup that
 * spares sends whose journal is still open.
 */
#include "core/uClock.h"
#include "core/uDataModule.h"
#include "sending/uSendJournal.h"
#include "sending/uSmsDetailWriter.h"
#include "support/RefuseWrites.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct Recipient {
    QString Number;
    int Parts;
    QString Text;
};

// Binds id as the first parameter only when it is not negative. Each result row comes back as its
// columns joined by '|', with "<null>" for NULL so that an empty text and a null stay distinct. A
// statement error fails the current test, but the rows read so far are still returned.
QStringList rows(db::Database& d, const QString& sql, int id = -1) {
    QStringList out;
    db::Statement q(d, sql);
    if (id >= 0)
        q.bind(1, id);
    while (q.step()) {
        QStringList cols;
        for (int c = 0; c < q.columnCount(); ++c)
            cols << (q.isNull(c) ? QString("<null>") : q.text(c));
        out << cols.join('|');
    }
    EXPECT_TRUE(q.ok()) << q.error().toStdString();
    return out;
}

// Only "yyyy-MM-dd HH:mm:ss" text parses; anything else gives an invalid QDateTime.
QDateTime at(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss");
}

class Records : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed clock lets SendTime columns be compared with literal strings. TearDown clears it
        // so that later code sees the real clock again.
        Clock::SetFixed(at("2026-05-31 10:00:00"));
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        // SaveSmsRecord stores this id as UserId, and GetTodaySendSmsCount filters on it.
        dm->UserId = 7;
    }
    void TearDown() override { Clock::SetFixed(std::nullopt); }

    db::Database& d() { return dm->UniConnection1; }

    // What a send workflow does before its first gateway request.
    int prepare(const std::vector<Recipient>& recipients, const QString& note) {
        // The temporary table is created again for every send, which is why a second send's detail
        // IDs restart at 1. Recipients get positions 1, 2, ... in list order. Their parts are
        // summed into the total passed to SaveSmsRecord, whose id is returned; a failed insert
        // returns 0.
        dm->CreateTmpSmsRecordDetails();
        int total = 0;
        {
            db::Transaction tx(d());
            TSmsDetailWriter writer(d());
            int position = 0;
            for (const Recipient& r : recipients) {
                EXPECT_TRUE(writer.Add(++position, r.Parts, r.Number, r.Text))
                    << writer.error().toStdString();
                total += r.Parts;
            }
            EXPECT_TRUE(tx.commit());
        }
        // Send type "1" with no timer time and no replies, as a plain immediate send.
        return dm->SaveSmsRecord("1", note, "", "", total);
    }

    QStringList details(int recordid) {
        return rows(d(),
                    "select Success,SmsCount,MobileNumber,SmsNote from SmsRecordDetails "
                    "where RecordId=? order by ID",
                    recordid);
    }
    QString successFlags(int recordid) {
        return rows(d(), "select Success from SmsRecordDetails where RecordId=? order by ID",
                    recordid)
            .join("");
    }
    QString counts(int recordid) {
        // Gives "total/sent" for one record, for example "9/3".
        return rows(d(),
                    "select cast(TotalCount as text)||'/'||cast(SendCount as text) from SmsRecords "
                    "where ID=?",
                    recordid)
            .join("");
    }

    TempHome home;
    std::unique_ptr<TDataModule1> dm;
};

TEST_F(Records, OneThreePartRecipientFullyAccepted) {
    const int id = prepare({{"13800138000", 3, ""}}, "三段长短信");
    ASSERT_GT(id, 0);
    EXPECT_EQ(rows(d(), "select UserId,SendType,SendTime,TimerTime,TotalCount,SendCount,SmsNote,"
                        "InvestReplys from SmsRecords"),
              QStringList("7|1|2026-05-31 10:00:00||3|0|三段长短信|"));
    ASSERT_TRUE(dm->SaveSmsRecordDetails(id, 3, 1));
    // The last two arguments are the accepted parts and the number of leading recipients accepted.
    // Here that is 3 parts and 1 recipient, so the single detail gets flag 1.
    EXPECT_EQ(counts(id), "3/3");
    EXPECT_EQ(details(id), QStringList("1|3|13800138000|"));
}

TEST_F(Records, TwoSendsInARowRenumberFromOne) {
    const int first =
        prepare({{"13800000001", 1, ""}, {"13800000002", 1, ""}, {"13800000003", 1, ""}}, "第一次");
    ASSERT_TRUE(dm->SaveSmsRecordDetails(first, 3, 3));
    const int second = prepare({{"13900000001", 2, ""}, {"13900000002", 2, ""}}, "第二次");
    ASSERT_GT(second, first);
    // The earlier send's temporary rows are gone, and the new ones carry RecordId 0 until they are
    // saved under a record.
    EXPECT_EQ(rows(d(), "select ID,RecordId,MobileNumber from tmpSmsRecordDetails order by ID"),
              QStringList({"1|0|13900000001", "2|0|13900000002"}));
    ASSERT_TRUE(dm->SaveSmsRecordDetails(second, 4, 2));
    EXPECT_EQ(details(second), QStringList({"1|2|13900000001|", "1|2|13900000002|"}));
    EXPECT_EQ(details(first).size(), 3);
}

// Parts per recipient 2,1,3,2,1 sent in batches of two recipients: batches
// {1,2} (3 parts), {3,4} (5 parts), {5} (1 part).
TEST_F(Records, OutcomeMarksAcceptedRecipientsAndCountsAcceptedParts) {
    const std::vector<Recipient> send = {{"13800000001", 2, "a"},
                                         {"13800000002", 1, "b"},
                                         {"13800000003", 3, "c"},
                                         {"13800000004", 2, "d"},
                                         {"13800000005", 1, "e"}};
    struct Case {
        const char* Name;
        int SendCount;
        int SentRecipients;
        const char* Flags;
    };
    // SendCount is the parts of the leading accepted batches, and SentRecipients is their
    // recipients. For example, when the batch {3,4} is refused, only {1,2} counts: 2+1 = 3 parts,
    // 2 recipients, flags 11000. TotalCount stays 2+1+3+2+1 = 9 in every case.
    const Case cases[] = {
        {"all batches accepted", 9, 5, "11111"},
        {"batch 1 refused", 3, 2, "11000"},
        {"batch 2 refused", 8, 4, "11110"},
        {"first batch refused", 0, 0, "00000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const int id = prepare(send, "模板");
        ASSERT_GT(id, 0);
        ASSERT_TRUE(dm->SaveSmsRecordDetails(id, c.SendCount, c.SentRecipients));
        EXPECT_EQ(counts(id), QString("9/%1").arg(c.SendCount));
        EXPECT_EQ(successFlags(id), c.Flags);
        // Part counts and texts are copied for every recipient, whether it was flagged accepted or
        // not.
        EXPECT_EQ(rows(d(),
                       "select cast(SmsCount as text)||SmsNote from SmsRecordDetails "
                       "where RecordId=? order by ID",
                       id)
                      .join(','),
                  "2a,1b,3c,2d,1e");
    }
}

TEST_F(Records, HistoryFollowsPositionsWhateverTheWriteOrder) {
    dm->CreateTmpSmsRecordDetails();
    {
        db::Transaction tx(d());
        TSmsDetailWriter writer(d());
        // Rows are written out of position order, yet details come back ordered by position. Only
        // position 1 is flagged, because exactly one recipient was accepted.
        for (int position : {3, 1, 2})
            ASSERT_TRUE(writer.Add(position, 1, QString("1380000000%1").arg(position), ""));
        ASSERT_TRUE(tx.commit());
    }
    const int id = dm->SaveSmsRecord("1", "x", "", "", 3);
    ASSERT_TRUE(dm->SaveSmsRecordDetails(id, 1, 1));
    EXPECT_EQ(details(id),
              QStringList({"1|1|13800000001|", "0|1|13800000002|", "0|1|13800000003|"}));
}

TEST_F(Records, ApostrophesAreStoredUnchanged) {
    const QString number = "138'0013800";
    // Quotes and SQL-like text must come back byte for byte in both the detail and the history
    // row.
    const QString text = "It's 'quoted'); delete from SmsRecords; --";
    dm->CreateTmpSmsRecordDetails();
    {
        db::Transaction tx(d());
        TSmsDetailWriter writer(d());
        ASSERT_TRUE(writer.Add(1, 1, number, text));
        ASSERT_TRUE(tx.commit());
    }
    // A timed send (type "3") whose timer time and reply list contain a quote and a comma.
    const int id = dm->SaveSmsRecord("3", text, "2026-06-01 08:00:00", "a'b,c", 1);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(dm->SaveSmsRecordDetails(id, 1, 1));
    EXPECT_EQ(rows(d(), "select SendType,TimerTime,SmsNote,InvestReplys from SmsRecords"),
              QStringList("3|2026-06-01 08:00:00|" + text + "|a'b,c"));
    EXPECT_EQ(details(id), QStringList("1|1|" + number + "|" + text));
}

TEST_F(Records, SendTimeIsThePreparationTimeUntilABatchRestampsItsRange) {
    dm->CreateTmpSmsRecordDetails();
    {
        db::Transaction tx(d());
        TSmsDetailWriter writer(d());
        for (int i = 1; i <= 5; ++i) {
            // Rows of one send share its time even when the clock moves on.
            Clock::SetFixed(at("2026-05-31 10:00:00").addSecs(i));
            ASSERT_TRUE(writer.Add(i, 1, QString("1380000000%1").arg(i), ""));
        }
        ASSERT_TRUE(tx.commit());
    }
    // Every row holds 10:00:00, the time before the loop started, not the 10:00:01 to 10:00:05
    // that the clock showed at each Add.
    EXPECT_EQ(rows(d(), "select distinct SendTime||'|'||RecordId||'|'||Success from "
                        "tmpSmsRecordDetails"),
              QStringList("2026-05-31 10:00:00|0|0"));

    Clock::SetFixed(at("2026-05-31 10:05:00"));
    // Restamps rows 3 through 5 with 10:05. The next call restamps only row 5 with 10:06, so rows
    // 1 and 2 keep the preparation time.
    dm->SetSmsRecordDetailSendTime(3, 5);
    Clock::SetFixed(at("2026-05-31 10:06:00"));
    dm->SetSmsRecordDetailSendTime(5, 5);
    const QStringList expected = {"2026-05-31 10:00:00", "2026-05-31 10:00:00",
                                  "2026-05-31 10:05:00", "2026-05-31 10:05:00",
                                  "2026-05-31 10:06:00"};
    EXPECT_EQ(rows(d(), "select SendTime from tmpSmsRecordDetails order by ID"), expected);

    const int id = dm->SaveSmsRecord("1", "x", "", "", 5);
    ASSERT_TRUE(dm->SaveSmsRecordDetails(id, 2, 2));
    // Copying into the history keeps each row's restamped time.
    EXPECT_EQ(rows(d(), "select SendTime from SmsRecordDetails where RecordId=? order by ID", id),
              expected);
}

TEST_F(Records, FailedSaveOfDetailsChangesNothing) {
    const int id = prepare({{"13800000001", 1, ""}}, "x");
    ASSERT_GT(id, 0);
    // The record's count is written before the temporary table is read: the
    // missing table must undo it.
    ASSERT_TRUE(d().exec("drop table tmpSmsRecordDetails"));
    // The failure must roll back the count already written, so it stays at 1/0 and no transaction
    // is left open.
    EXPECT_FALSE(dm->SaveSmsRecordDetails(id, 1, 1));
    EXPECT_EQ(counts(id), "1/0");
    EXPECT_EQ(d().transactionDepth(), 0);

    // Rows for a history row that does not exist are not copied.
    prepare({{"13800000002", 1, ""}}, "y");
    // The temporary table holds a row, but because no history row has this id, the call fails and
    // nothing is copied.
    EXPECT_FALSE(dm->SaveSmsRecordDetails(id + 100, 1, 1));
    EXPECT_EQ(rows(d(), "select count(*) from SmsRecordDetails"), QStringList("0"));
}

TEST_F(Records, WriterReportsFailureWithoutTheTemporaryTable) {
    TSmsDetailWriter writer(d());
    // CreateTmpSmsRecordDetails was never called, so the writer is not ok from the start and every
    // Add fails.
    EXPECT_FALSE(writer.ok());
    EXPECT_FALSE(writer.Add(1, 1, "13800000001", ""));
}

TEST_F(Records, FailedHistoryInsertReturnsZero) {
    ASSERT_TRUE(RefuseWrites(d(), "refuse_records", "insert", "SmsRecords", "refused"));
    // A refused insert into SmsRecords makes SaveSmsRecord return 0 as its failure id.
    EXPECT_EQ(dm->SaveSmsRecord("1", "x", "", "", 1), 0);
}

TEST_F(Records, TodaysCountIsTheAcceptedPartsOfTheLoggedInAccount) {
    EXPECT_EQ(dm->GetTodaySendSmsCount(), 0);
    struct Row {
        int User;
        const char* SendTime;
        int Total;
        int Sent;
    };
    // For user 7 on the fixed day, the SendCount values sum to 3+4+0 = 7. The row from the day
    // before and the row with an empty SendTime are left out. User 8's 100 counts only once user 8
    // is logged in, and user 9 has no rows.
    const Row history[] = {
        {7, "2026-05-31 00:00:00", 5, 3},   {7, "2026-05-31 23:59:59", 4, 4},
        {7, "2026-05-31 12:00:00", 2, 0},   {8, "2026-05-31 10:00:00", 100, 100},
        {7, "2026-05-30 23:59:59", 50, 50}, {7, "", 60, 60},
    };
    db::Statement ins(d(), "insert into SmsRecords (UserId,SendType,SendTime,TimerTime,TotalCount,"
                           "SendCount,SmsNote,InvestReplys) values(?,'1',?,'',?,?,'','')");
    for (const Row& r : history) {
        ins.reset();
        ASSERT_TRUE(
            ins.bind(1, r.User).bind(2, r.SendTime).bind(3, r.Total).bind(4, r.Sent).exec());
    }
    EXPECT_EQ(dm->GetTodaySendSmsCount(), 7);
    dm->UserId = 8;
    EXPECT_EQ(dm->GetTodaySendSmsCount(), 100);
    dm->UserId = 9;
    EXPECT_EQ(dm->GetTodaySendSmsCount(), 0);
}

// The cleanup at login never takes a send whose journal is still open (a
// send cut off by a kill), however old: the notice of it comes after the
// cleanup. Once told, it goes like any other.
TEST_F(Records, HistoryCleanupKeepsASendWhoseJournalIsOpen) {
    // With a 30-day limit, both January sends are old enough to go relative to the fixed date of
    // 31 May.
    dm->SetSystemParam("AutoDeleteRecords", "1");
    dm->SetSystemParam("RecordSaveDays", "30");
    // Record 1 has two open batches, one accepted and one in flight, and stands for a send that
    // was cut off. Record 2's only batch is closed.
    ASSERT_TRUE(d().exec(
        "insert into SmsRecords (ID,UserId,SendType,SendTime,TimerTime,TotalCount,SendCount,"
        "SmsNote) values(1,7,'1','2026-01-01 09:00:00','',2,1,'cut off'),"
        "(2,7,'1','2026-01-01 10:00:00','',2,2,'ended');"
        "insert into SmsRecordDetails (ID,RecordId,SendTime,Success,SmsCount,MobileNumber,SmsNote) "
        "values(1,1,'2026-01-01 09:00:00',1,1,'13800000001',''),"
        "(2,1,'2026-01-01 09:00:00',0,1,'13800000002',''),"
        "(3,2,'2026-01-01 10:00:00',1,1,'13800000001',''),"
        "(4,2,'2026-01-01 10:00:00',1,1,'13800000002','');"
        "insert into SmsSendBatches (RecordId,BatchNo,FirstDetailId,LastDetailId,SmsCount,State,"
        "SendTime,Closed) values(1,1,1,1,1,'accepted','2026-01-01 09:00:00','0'),"
        "(1,2,2,2,1,'inflight','2026-01-01 09:00:00','0'),"
        "(2,1,3,4,2,'accepted','2026-01-01 10:00:00','1')"));
    const auto left = [&] {
        return rows(d(), "select ID from SmsRecords order by ID").join(',') + '|' +
               rows(d(), "select ID from SmsRecordDetails order by ID").join(',') + '|' +
               rows(d(), "select count(*) from SmsSendBatches").join(',');
    };
    dm->ClearHistoryRecords();
    // The first cleanup removes record 2 with its details 3 and 4 and its batch, but keeps record
    // 1, its two details and its two batches.
    EXPECT_EQ(left(), "1|1,2|2");

    // Taking the interrupted sends reports record 1 with one recipient of unknown outcome, from
    // the in-flight batch. After that, the second cleanup removes the record and all its batches.
    const std::vector<TInterruptedSend> told = TakeInterruptedSends(*dm);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].RecordId, 1);
    EXPECT_EQ(told[0].Unknown, 1);
    dm->ClearHistoryRecords();
    EXPECT_EQ(rows(d(), "select count(*) from SmsRecords"), QStringList("0"));
    EXPECT_EQ(rows(d(), "select count(*) from SmsSendBatches"), QStringList("0"));
}

} // namespace
