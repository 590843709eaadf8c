/*
 * Tests the records tabs, detail queries, send outcomes, deletion, indexes, the lazy query model
 * and the workbook export against a data module opened in a temporary home. Each test gets a fresh
 * module in SetUp, which points recordsDm at it and calls fillHistory, so every expectation is
 * read against that history plus whatever the test inserts itself. Queries come from RecordsQuery
 * or DetailsQuery for a user ID and run through TLazyQueryModel. The rows helper flattens each
 * result row into a "|"-joined string, so a whole result set compares as one string list. Export
 * tests write a workbook into the temporary home and read it back with TWorkbookReader.
 */
#include "RecordsFixture.h"
#include "support/RefuseWrites.h"

#include "files/uTableWriter.h"
#include "files/uWorkbookReader.h"
#include "records/uRecordsModel.h"
#include "records/uSmsRecords.h"
#include "sending/uResend.h"
#include "sending/uSendJournal.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The given columns as stored, under titles.
TGridExport stored(const QList<int>& columns, const QStringList& titles) {
    // Only Columns and Titles are set. ExportWritesStoredValuesAndKeepsTheOldFileOnFailure shows
    // that a grid built this way writes stored values, such as the flags 1 and 0, rather than
    // state text.
    TGridExport grid;
    grid.Columns = columns;
    grid.Titles = titles;
    return grid;
}

// Owns the data module and hands the fixture base a raw pointer to it. Whenever owned is replaced,
// recordsDm must be reassigned, as LookupIndexesExistAlsoInOlderFiles does after reopening.
class RecordsTest : public ::testing::Test, public RecordsFixture {
protected:
    void SetUp() override {
        // ASSERT_TRUE returns from SetUp on failure, so recordsDm and fillHistory are only reached
        // with an open module.
        owned = OpenDataModule(home);
        ASSERT_TRUE(owned);
        recordsDm = owned.get();
        fillHistory();
    }
    // Every row of a query as its fields joined by "|".
    QStringList rows(const TLazyQuery& query, int fields = -1) {
        TLazyQueryModel model(db());
        EXPECT_TRUE(model.Run(query)) << model.Error().toStdString();
        QStringList out;
        // A non-negative fields keeps only the first n columns, which lets a test ignore trailing
        // columns; -1 takes every column the model reports.
        const int n = fields < 0 ? model.columnCount() : fields;
        for (int r = 0; r < model.rowCount(); ++r) {
            QStringList values;
            for (int c = 0; c < n; ++c)
                values << model.Value(r, c);
            out << values.join('|');
        }
        return out;
    }
    // Send 7 of user 1 (a normal send of the text "大") with n accepted
    // numbers 13000000000 + i.
    void addSendSeven(int n) {
        // All detail rows are inserted under one transaction and committed before the SmsRecords
        // row for send 7 is added.
        db::Transaction tx(db());
        db::Statement ins(db(), "insert into SmsRecordDetails (RecordId,Success,MobileNumber,"
                                "SmsNote) values(7,1,?,'')");
        for (int i = 0; i < n; ++i) {
            // The one prepared statement is reset before each bind, so it is reused for every row.
            ins.reset();
            // Row i gets number 13000000000 + i, for example 13000000017 for i = 17; later tests
            // check row i of the details against exactly this value.
            ins.bind(1, QString::number(13000000000LL + i));
            // An ASSERT inside a helper only leaves the helper, so callers wrap it in
            // ASSERT_NO_FATAL_FAILURE to stop the test.
            ASSERT_TRUE(ins.exec()) << ins.error().toStdString();
        }
        ASSERT_TRUE(tx.commit());
        exec("insert into SmsRecords (ID,UserId,SendType,SmsNote) values(7,1,'1','大')");
    }
    TempHome home;
    std::unique_ptr<TDataModule1> owned;
};

TEST_F(RecordsTest, EachTabShowsOnlyTheUsersRows) {
    TRecordsFilter f;
    f.Start = QDate(2023, 12, 1);
    f.End = QDate(2024, 5, 31);
    f.Number = "13800000001";
    f.Year = "2024";
    f.Month = 5;
    // These replies feed the replies tab. The later one is expected first, so that tab lists
    // newest first.
    exec("insert into tmpQueryReply (FromNumber,ToNumber,ToTime,Note) values"
         "('1069','13900000001','2024-05-02 08:00:00','好,的'),"
         "('1069','13900000002','2024-05-03 08:00:00','退订')");
    struct Case {
        int tab;
        bool byMonth;
        QStringList expected;
    } cases[] = {
        // The zero-date timer is no timer: the variable send is on tab 0.
        {tabSends,
         true,
         {"普通短信|2024-05-13 08:00:00|0|0|空|6|1",
          "变量短信|2024-05-11 09:00:00|1|0|{姓名}好|2|2",
          "普通短信|2024-05-10 10:00:00|2|1|甲,通知|1|1", "|2023-12-31 23:59:59|0|1|调查|5|3"}},
        {tabTimed, true, {"定时短信|2024-05-12 12:00:00|2024-05-20 08:00:00|2|0|定时|3|1"}},
        {tabNumber,
         true,
         {"5|定时短信|2024-05-12|2024-05-12 12:00:00|13800000001|发送成功|定时",
          "4|变量短信|2024-05-11|2024-05-11 09:00:00|13800000001|发送成功|张三好",
          "1|普通短信|2024-05-10|2024-05-10 10:00:00|13800000001|发送成功|甲,通知",
          "8||2023-12-31|2023-12-31 23:59:59|13800000001|发送失败|调查"}},
        {tabReplies,
         true,
         {"0|13900000002|1069|2024-05-03 08:00:00|退订|",
          "0|13900000001|1069|2024-05-02 08:00:00|好,的|"}},
        {tabSums,
         true,
         {"2024-05-13|0|0|0|0", "2024-05-12|2|2|0|0", "2024-05-11|1|1|0|0", "2024-05-10|3|2|1|0"}},
        {tabSums, false, {"2024-05|6|5|1|0"}},
    };
    // SCOPED_TRACE tags a failure with the tab number; tabSums appears twice and differs only by
    // ByMonth.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        f.ByMonth = c.byMonth;
        // User 1 is passed to the query, so none of the other user's rows in the history may
        // appear.
        EXPECT_EQ(rows(RecordsQuery(c.tab, f, 1)), c.expected);
    }
    // The number search takes the number as typed.
    f.Number = " 13800000001";
    EXPECT_TRUE(rows(RecordsQuery(tabNumber, f, 1)).isEmpty());
    // The range is of send dates, inclusive.
    f.Start = f.End = QDate(2024, 5, 11);
    // With start and end both on 11 May, only that day's send stays. This shows both ends of the
    // range are included, and the 2-field limit compares just the type and the send time.
    EXPECT_EQ(rows(RecordsQuery(tabSends, f, 1), 2), QStringList({"变量短信|2024-05-11 09:00:00"}));
    // The same day gives no rows for user 2.
    EXPECT_EQ(rows(RecordsQuery(tabSends, f, 2), 2), QStringList());
}

TEST_F(RecordsTest, DetailsNameTheUsersFirstCustomerAndFilterByPart) {
    // Record 1 of user 1 has three recipients. The first two are named from user 1's customers by
    // number; the third has flag 0 and no name.
    EXPECT_EQ(rows(DetailsQuery(1, "", 1), 7),
              QStringList({"1|2024-05-10 10:00:00||1|张三|13800000001|甲,通知",
                           "1|2024-05-10 10:00:00||1|李四|13800000002|甲,通知",
                           "0|2024-05-10 10:00:00||1||13800000003|甲,通知"}));
    // A variable send's row keeps its own text; another user's customer is
    // never named.
    EXPECT_EQ(rows(DetailsQuery(2, "", 1), 7),
              QStringList({"1|2024-05-11 09:00:00|1899-12-30 00:00:00|1|张三|13800000001|张三好"}));
    // Record 4 belongs to user 2, so it is read as user 2 and named from user 2's customer on the
    // same number 13800000001.
    EXPECT_EQ(rows(DetailsQuery(4, "", 2), 7),
              QStringList({"1|2024-05-10 11:00:00||1|别人|13800000001|别人的"}));
    // A part from the middle of the number, "0002", finds just 13800000002.
    EXPECT_EQ(rows(DetailsQuery(1, "0002", 1), 7).size(), 1);
    // "%" finds nothing, so it is not taken as a wildcard that would match every number.
    EXPECT_EQ(rows(DetailsQuery(1, "%", 1), 7), QStringList());
}

// A row the gateway did not accept reads as its batch ended: refused (and
// sends older than the journal) "发送失败", never requested "未发送", without
// an answer "结果未知"; in the number search as in the details.
TEST_F(RecordsTest, RowsNotAcceptedReadAsTheJournalTellsThem) {
    // Record 20 has ten details, IDs 101 to 110. Only the two in batch 1 get Success=1 below.
    exec("insert into SmsRecords (ID,UserId,SendType,TimerTime,SendTime,TotalCount,SendCount,"
         "SmsNote) values(20,1,'1','','2024-05-14 08:00:00',10,2,'分批')");
    // Batch b+1 takes states[b]: details 101-102 are accepted, 103-104 failed, 105-106 unknown,
    // 107-108 inflight and 109-110 planned.
    const char* states[] = {"accepted", "failed", "unknown", "inflight", "planned"};
    for (int b = 0; b < 5; ++b) {
        // For b = 2 this inserts details 105 and 106 with numbers 13700000005 and 13700000006.
        for (int i = 2 * b + 1; i <= 2 * b + 2; ++i)
            exec(QString("insert into SmsRecordDetails (ID,RecordId,SendTime,Success,SmsCount,"
                         "MobileNumber,SmsNote) values(%1,20,'2024-05-14 08:00:00',%2,1,'%3','')")
                     .arg(100 + i)
                     .arg(b == 0 ? 1 : 0)
                     .arg(13700000000LL + i));
        // Each closed batch bounds its two details by FirstDetailId and LastDetailId; for example,
        // batch 3 covers 105..106.
        exec(QString("insert into SmsSendBatches (RecordId,BatchNo,FirstDetailId,LastDetailId,"
                     "SmsCount,State,SendTime,Closed) values(20,%1,%2,%3,2,'%4','','1')")
                 .arg(b + 1)
                 .arg(101 + 2 * b)
                 .arg(102 + 2 * b)
                 .arg(states[b]));
    }
    // One detail from each batch, plus both details of the planned batch.
    struct Case {
        int detail;
        QString status;      // number search, details' SuccessA, the sends tab
        QString timedStatus; // the timed tab
    } cases[] = {
        {101, "发送成功", "发送成功"}, {103, "发送失败", "提交失败"}, {105, "结果未知", "结果未知"},
        {107, "结果未知", "结果未知"}, {109, "未发送", "未提交"},     {110, "未发送", "未提交"},
    };
    // The ranges are read once for record 20 as user 1, and each detail's outcome is looked up in
    // them.
    const std::vector<TDetailRange> ranges = DetailOutcomeRanges(*recordsDm, 20, 1);
    // The regex removes everything up to the last "|", so only each row's last field, SuccessA, is
    // left.
    const QStringList successA =
        rows(DetailsQuery(20, "", 1)).replaceInStrings(QRegularExpression("^.*\\|"), QString());
    // Ten rows in detail order, so detail d sits at index d - 101.
    ASSERT_EQ(successA.size(), 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        TRecordsFilter f;
        // The number is rebuilt from the detail ID: detail 105 gives 13700000000 + 5 =
        // 13700000005.
        f.Number = QString::number(13700000000LL + c.detail - 100);
        EXPECT_EQ(rows(RecordsQuery(tabNumber, f, 1), 6),
                  QStringList(QString("%1|普通短信|2024-05-14|2024-05-14 08:00:00|%2|%3")
                                  .arg(c.detail)
                                  .arg(f.Number, c.status)));
        EXPECT_EQ(successA[c.detail - 101], c.status);
        // Only batch 1's details, 101 and 102, carry Success=1.
        const bool success = c.detail <= 102;
        const TDetailOutcome outcome = DetailOutcomeOf(ranges, c.detail);
        // As an untimed send with no timer, the text matches the number search and SuccessA.
        EXPECT_EQ(DetailStatusText(false, success, "", outcome), c.status);
        // With a timer set, refused and never-requested rows take the timed wording, while
        // accepted and unknown rows keep theirs.
        EXPECT_EQ(DetailStatusText(true, success, "2024-05-13 00:00:00", outcome), c.timedStatus);
    }
    // Rows outside every range, and sends older than the journal, go by
    // their flag.
    EXPECT_EQ(DetailOutcomeOf(ranges, 100), TDetailOutcome::Recorded);
    EXPECT_EQ(DetailOutcomeOf(ranges, 111), TDetailOutcome::Recorded);
    // Record 1 has no batch rows, so its range list is empty.
    EXPECT_TRUE(DetailOutcomeRanges(*recordsDm, 1, 1).empty());
}

// Every reader that takes a record ID finds only a send of the given (or
// logged-in) user.
TEST_F(RecordsTest, ReadersOfARecordFindOnlyTheUsersOwn) {
    // A planned batch over detail 7 of user 2's record 4.
    exec("insert into SmsSendBatches (RecordId,BatchNo,FirstDetailId,LastDetailId,SmsCount,State,"
         "SendTime,Closed) values(4,1,7,7,1,'planned','','1')");
    // As user 1, record 4 yields nothing, with or without a number part.
    EXPECT_TRUE(rows(DetailsQuery(4, "", 1)).isEmpty());
    EXPECT_TRUE(rows(DetailsQuery(4, "0001", 1)).isEmpty());
    // As user 2 the row is there, and field 0 is still the stored Success 1 despite the planned
    // batch.
    EXPECT_EQ(rows(DetailsQuery(4, "", 2), 1), QStringList("1"));
    EXPECT_TRUE(DetailOutcomeRanges(*recordsDm, 4, 1).empty());
    // The range exists only when asked as the owning user 2.
    EXPECT_EQ(DetailOutcomeRanges(*recordsDm, 4, 2).size(), 1u);

    // LoadResendRecord and GetSmsRecordNumbers take the user from recordsDm->UserId, so it is set
    // before each group of calls.
    recordsDm->UserId = 1;
    EXPECT_FALSE(LoadResendRecord(*recordsDm, 4).has_value());
    EXPECT_TRUE(GetSmsRecordNumbers(*recordsDm, 4).All.isEmpty());
    const std::optional<TResendRecord> own = LoadResendRecord(*recordsDm, 1);
    ASSERT_TRUE(own.has_value());
    // All lists every number of record 1, including 13800000003, whose flag is 0.
    EXPECT_EQ(own->Numbers.All, QStringList({"13800000001", "13800000002", "13800000003"}));

    recordsDm->UserId = 2;
    const std::optional<TResendRecord> other = LoadResendRecord(*recordsDm, 4);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->Numbers.All, QStringList("13800000001"));
    EXPECT_FALSE(LoadResendRecord(*recordsDm, 1).has_value());
}

TEST_F(RecordsTest, YearsAreTheUsers) {
    // Years run down from the given 2026 to the user's earliest send, with each year between
    // listed even when it has no sends.
    EXPECT_EQ(RecordYears(*recordsDm, 1, 2026), QStringList({"2026", "2025", "2024", "2023"}));
    // Moving user 2's record 4 to 2021 leaves user 1's earliest year at 2023 and makes 2021 user
    // 2's earliest.
    exec("update SmsRecords set SendTime='2021-01-01 00:00:00' where ID=4");
    EXPECT_EQ(RecordYears(*recordsDm, 1, 2026).last(), "2023");
    EXPECT_EQ(RecordYears(*recordsDm, 2, 2026).last(), "2021");
    // A user with no sends still gets the given year alone.
    EXPECT_EQ(RecordYears(*recordsDm, 9, 2026), QStringList({"2026"}));
}

TEST_F(RecordsTest, DeleteTakesDetailsAndJournalOfTheUsersRecordOnly) {
    // Journal rows for user 1's record 1 and user 2's record 4; only the first may go.
    exec("insert into SmsSendBatches (RecordId,BatchNo,State) values(1,1,'accepted'),"
         "(4,1,'accepted')");
    QString error;
    ASSERT_TRUE(DeleteSmsRecord(*recordsDm, 1, 1, &error)) << error.toStdString();
    EXPECT_EQ(column(db(), "select count(*) from SmsRecordDetails where RecordId=1"),
              QStringList("0"));
    EXPECT_EQ(column(db(), "select count(*) from SmsSendBatches where RecordId=1"),
              QStringList("0"));
    EXPECT_EQ(column(db(), "select count(*) from SmsRecords where ID=1"), QStringList("0"));
    // A record without details goes too; another user's stays.
    ASSERT_TRUE(DeleteSmsRecord(*recordsDm, 6, 1, &error));
    EXPECT_EQ(column(db(), "select count(*) from SmsRecords where ID=6"), QStringList("0"));
    // Deleting user 2's record 4 as user 1 still returns true, but its detail stays.
    ASSERT_TRUE(DeleteSmsRecord(*recordsDm, 4, 1, &error));
    EXPECT_EQ(column(db(), "select count(*) from SmsRecordDetails where RecordId=4"),
              QStringList("1"));
    // A failure rolls everything back and says why.
    ASSERT_TRUE(RefuseWrites(db(), "refuse_records", "delete", "SmsRecords", "locked"))
        << db().lastError().toStdString();
    // Deleting SmsRecords is refused with the message "locked", so the call fails after the
    // details may already have been touched.
    EXPECT_FALSE(DeleteSmsRecord(*recordsDm, 3, 1, &error));
    EXPECT_TRUE(error.contains("locked")) << error.toStdString();
    // Record 3's two details must still be there, showing the whole delete was undone.
    EXPECT_EQ(column(db(), "select count(*) from SmsRecordDetails where RecordId=3"),
              QStringList("2"));
}

TEST_F(RecordsTest, LookupIndexesExistAlsoInOlderFiles) {
    // The names are sorted so the comparison does not depend on the order schemaObjects lists them
    // in.
    const auto indexes = [&] {
        QStringList names;
        for (const QString& name : db().schemaObjects())
            if (name.startsWith("idx_"))
                names << name;
        names.sort();
        return names;
    };
    const QStringList expected = {"idx_customerinfo_mobileuser",   "idx_optoutlist_usernumber",
                                  "idx_smsrecorddetails_recordid", "idx_smssendbatches_open",
                                  "idx_smssendbatches_recordid",   "idx_title"};
    EXPECT_EQ(indexes(), expected);
    // Three indexes are dropped to mimic an older file; reopening the module must create them
    // again.
    exec("drop index Idx_CustomerInfo_MobileUser");
    exec("drop index Idx_SmsRecordDetails_RecordId");
    exec("drop index Idx_SmsSendBatches_RecordId");
    // recordsDm pointed into the old module, so it is reassigned after the reopen.
    owned.reset();
    owned = OpenDataModule(home);
    ASSERT_TRUE(owned);
    recordsDm = owned.get();
    EXPECT_EQ(indexes(), expected);
    // The server's planner reads tables this small whole, whatever the index.
    if (TestOnServer())
        return;
    // The details find their rows through the index, with the check of the
    // user in the statement; the number search reads each row's batch
    // through the journal's.
    const auto plan = [&](const QString& sql, const QVariantList& params) {
        // SQLite's EXPLAIN QUERY PLAN is run with the same bound parameters. The last column of
        // each plan row is the step's text, and the steps are joined with "; ".
        db::Statement q(db(), "explain query plan " + sql);
        for (int i = 0; i < params.size(); ++i)
            q.bind(i + 1, params[i]);
        QString detail;
        while (q.step())
            detail += q.text(q.columnCount() - 1) + "; ";
        return detail;
    };
    const TLazyQuery details = DetailsQuery(1, "", 1);
    // KeySql reads the detail keys, and its plan must go through the record ID index.
    QString detail = plan(details.KeySql, details.KeyParams);
    EXPECT_TRUE(detail.contains("Idx_SmsRecordDetails_RecordId")) << detail.toStdString();
    TRecordsFilter f;
    f.Number = "13800000001";
    const TLazyQuery search = RecordsQuery(tabNumber, f, 1);
    // RowSql reads full rows; two detail IDs are appended as the keys of one read.
    detail = plan(search.RowSql + " and SmsRecordDetails.ID in (1,5)", search.RowParams);
    EXPECT_TRUE(detail.contains("Idx_SmsSendBatches_RecordId")) << detail.toStdString();
}

TEST_F(RecordsTest, LazyModelReadsEveryRowAcrossDroppedChunks) {
    // More chunks than the model keeps on this engine, the last one short.
    const int n = TLazyQueryModel::ChunkRows(db()) * (TLazyQueryModel::ChunksKept(db()) + 2) + 17;
    ASSERT_NO_FATAL_FAILURE(addSendSeven(n));
    TLazyQueryModel model(db());
    ASSERT_TRUE(model.Run(DetailsQuery(7, "", 1)));
    ASSERT_EQ(model.rowCount(), n);
    const int number = model.FieldIndex("MobileNumber");
    // Forward, then back to the first chunk after it has been dropped.
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(model.Value(i, number), QString::number(13000000000LL + i)) << i;
    // Value also takes a field name; Note on row 0 is send 7's text, read again after its chunk
    // was dropped.
    EXPECT_EQ(model.Value(0, "Note"), "大");
    EXPECT_EQ(model.Value(n - 1, number), QString::number(13000000000LL + n - 1));
    // A row deleted after the keys were read reads as empty, the rest stay
    // in place.
    exec("delete from SmsRecordDetails where MobileNumber='13000000100'");
    // Refresh rereads the keys, so the row deleted at index 100 no longer counts.
    model.Refresh();
    EXPECT_EQ(model.rowCount(), n - 1);
    // stale reads its keys after the first delete, so its row i holds number 13000000000 + i + 1
    // from i = 100 on.
    TLazyQueryModel stale(db());
    ASSERT_TRUE(stale.Run(DetailsQuery(7, "", 1)));
    exec("delete from SmsRecordDetails where MobileNumber='13000000200'");
    // Row 199 held 13000000200, which is deleted after the keys were read, so it reads empty; row
    // 200 still holds 13000000201.
    EXPECT_EQ(stale.Value(199, number), "");
    EXPECT_EQ(stale.Value(200, number), "13000000201");
    // Keys in any order (the sends tab) are read by list.
    TRecordsFilter f;
    f.Start = QDate(2000, 1, 1);
    f.End = QDate(2030, 1, 1);
    TLazyQueryModel sends(db());
    ASSERT_TRUE(sends.Run(RecordsQuery(tabSends, f, 1)));
    // On the sends tab, rows are not in key order, yet row 3 must still map to record 5.
    EXPECT_EQ(sends.Value(3, "ID"), "5");
}

// The export reads past the grid's cache: rows in grid order over several
// reads, a row deleted since the keys were read left empty, ticks made in
// the grid, and results read whole.
TEST_F(RecordsTest, ExportHasTheRowsAsTheGridShowsThem) {
    // 20000 rows force the export to read the model several times.
    const int n = 20000;
    ASSERT_NO_FATAL_FAILURE(addSendSeven(n));
    exec("insert into tmpQueryReply (FromNumber,ToNumber,ToTime,Note) values"
         "('1069','13900000001','2024-05-02 08:00:00','好'),"
         "('1069','13900000002','2024-05-03 08:00:00','退订')");
    TRecordsFilter sums;
    sums.Year = "2024";
    sums.Month = 5;
    // Writes the chosen columns, each titled "t", then reads the file back as "|"-joined rows.
    const auto exported = [&](TLazyQueryModel& model, const QList<int>& columns) {
        const QString path = home.File("导出.xlsx");
        QString error;
        EXPECT_TRUE(ExportModelToWorkbook(model, stored(columns, QStringList(columns.size(), "t")),
                                          path, &error))
            << error.toStdString();
        TWorkbookReader reader;
        EXPECT_TRUE(reader.Open(path)) << reader.Error().toStdString();
        // An empty row has no cells in the file: the reader skips it.
        const QString empty = QStringList(columns.size(), QString()).join('|');
        QStringList out;
        reader.ReadRows(0, [&](const TWorkbookRow& row) {
            // The reader skips rows without cells, so each gap up to row.Index is filled with an
            // empty row.
            while (out.size() < row.Index)
                out << empty;
            QStringList cells;
            for (int c = 0; c < columns.size(); ++c)
                cells << row.Text(c);
            out << cells.join('|');
            return true;
        });
        // The title row is dropped, so index i is data row i.
        out.removeFirst();
        return out;
    };

    TLazyQueryModel details(db());
    ASSERT_TRUE(details.Run(DetailsQuery(7, "", 1)));
    // The row is deleted after the keys were read, so row 12345 exports two empty cells, joined as
    // a lone "|".
    exec("delete from SmsRecordDetails where MobileNumber='13000012345'");
    // Columns 5 and 6 of the details are the number and the text.
    const QStringList rows = exported(details, {5, 6});
    ASSERT_EQ(rows.size(), n);
    for (int i = 0; i < n; ++i) {
        const QString expected =
            i == 12345 ? "|" : QString::number(13000000000LL + i) + QStringLiteral("|大");
        ASSERT_EQ(rows[i], expected) << i;
    }

    TLazyQueryModel replies(db());
    ASSERT_TRUE(replies.Run(RecordsQuery(tabReplies, {}, 1)));
    // The check field must be set before a tick can be stored through setData.
    replies.SetCheckField("Checked");
    // Row 1 is 13900000001, since newest comes first, so its column 0 exports as 1 and the other
    // row's as 0.
    replies.setData(replies.index(1, 0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(exported(replies, {0, 1, 4}),
              QStringList({"0|13900000002|退订", "1|13900000001|好"}));

    TLazyQueryModel sum(db());
    // The daily sums for May 2024 come out in the same order the sums tab shows them.
    ASSERT_TRUE(sum.Run(RecordsQuery(tabSums, sums, 1)));
    EXPECT_EQ(exported(sum, {0, 1}),
              QStringList({"2024-05-13|0", "2024-05-12|2", "2024-05-11|1", "2024-05-10|3"}));
}

// The export tells how far it has come, from none to every row, and writes
// each recipient's state as the details show it, under the sheet name given.
TEST_F(RecordsTest, ExportReportsProgressAndWritesShownStates) {
    const int n = 5000;
    ASSERT_NO_FATAL_FAILURE(addSendSeven(n));
    // Detail IDs depend on the history, so the offsets below are taken from record 7's lowest ID;
    // row i is detail first + i.
    const QStringList ids = column(db(), "select min(ID) from SmsRecordDetails where RecordId=7");
    const qint64 first = ids.value(0).toLongLong();
    ASSERT_GT(first, 0);
    // Rows 100..199 of unknown outcome, 4000 on never requested, row 50 refused.
    exec(QString("update SmsRecordDetails set Success=0 where RecordId=7 and (ID-%1 in (50) or "
                 "ID-%1 between 100 and 199 or ID-%1>=4000)")
             .arg(first));
    // Batch 1 is unknown over rows 100..199 and batch 2 is planned over rows 4000..4999. Row 50
    // lies in no batch, so with Success=0 it reads as refused.
    exec(QString("insert into SmsSendBatches (RecordId,BatchNo,FirstDetailId,LastDetailId,State) "
                 "values(7,1,%1,%2,'unknown'),(7,2,%3,%4,'planned')")
             .arg(first + 100)
             .arg(first + 199)
             .arg(first + 4000)
             .arg(first + n - 1));
    TLazyQueryModel model(db());
    ASSERT_TRUE(model.Run(DetailsQuery(7, "", 1)));

    TGridExport grid;
    // Column 5 is the number and column 0 the Success flag, which Shown turns into state text.
    grid.Columns = {5, 0};
    grid.Titles = {"手机号码", "发送状态"};
    grid.SheetName = "发送记录明细";
    // Column 0's values are mapped through DetailStatusShown for an untimed send with record 7's
    // ranges.
    grid.Shown = {{0, DetailStatusShown(false, DetailOutcomeRanges(*recordsDm, 7, 1))}};
    std::vector<qint64> reported;
    grid.Progress = [&](qint64 rows) { reported.push_back(rows); };
    grid.PumpIntervalMs = 0;
    const QString path = home.File("明细.xlsx");
    QString error;
    ASSERT_TRUE(ExportModelToWorkbook(model, grid, path, &error)) << error.toStdString();

    // At least three reports are needed: a start, one in the middle and the end.
    ASSERT_GE(reported.size(), 3u);
    EXPECT_EQ(reported.front(), 0);
    EXPECT_EQ(reported.back(), n);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_TRUE(std::any_of(reported.begin(), reported.end(),
                            [&](qint64 rows) { return rows > 0 && rows < n; }));

    TWorkbookReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error().toStdString();
    EXPECT_EQ(reader.SheetNames(), QStringList("发送记录明细"));
    int read = 0;
    QStringList heads;
    ASSERT_TRUE(reader.ReadRows(0, [&](const TWorkbookRow& row) {
        if (row.Index == 0) {
            heads << row.Text(0) << row.Text(1);
            return true;
        }
        // Index 0 is the title row, so data row i is row.Index - 1.
        const int i = row.Index - 1;
        const QString expected = i == 50                ? "发送失败"
                                 : i >= 100 && i <= 199 ? "结果未知"
                                 : i >= 4000            ? "未发送"
                                                        : "发送成功";
        EXPECT_EQ(row.Text(1), expected) << i;
        EXPECT_EQ(row.Text(0), QString::number(13000000000LL + i)) << i;
        ++read;
        return true;
    }));
    EXPECT_EQ(heads, QStringList({"手机号码", "发送状态"}));
    EXPECT_EQ(read, n);
}

TEST_F(RecordsTest, ExportWritesStoredValuesAndKeepsTheOldFileOnFailure) {
    TLazyQueryModel model(db());
    ASSERT_TRUE(model.Run(DetailsQuery(1, "", 1)));
    const QString path = home.File("明细.xlsx");
    QString error;
    // Without Shown, column 0 exports the stored 1 and 0 rather than state text.
    ASSERT_TRUE(ExportModelToWorkbook(
        model, stored({0, 1, 5}, {"发送状态", "发送时间", "手机号码"}), path, &error))
        << error.toStdString();
    TWorkbookReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error().toStdString();
    QStringList read;
    ASSERT_TRUE(reader.ReadRows(0, [&](const TWorkbookRow& row) {
        read << row.Text(0) + "|" + row.Text(1) + "|" + row.Text(2);
        return true;
    }));
    EXPECT_EQ(read, QStringList({"发送状态|发送时间|手机号码", "1|2024-05-10 10:00:00|13800000001",
                                 "1|2024-05-10 10:00:00|13800000002",
                                 "0|2024-05-10 10:00:00|13800000003"}));
    // The reader is closed before the next export writes to the same path.
    reader.Close();
    // A text longer than a cell holds fails the export half way; the file
    // that was there survives.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    old.close();
    db::Statement longNote(db(), "update SmsRecords set SmsNote=? where ID=1");
    // 40000 characters exceed the 32767 a workbook cell holds, so writing the text column fails
    // partway through.
    ASSERT_TRUE(longNote.bind(1, QString(40000, QChar(u'长'))).exec());
    // Refresh makes the model read the new text.
    ASSERT_TRUE(model.Refresh());
    EXPECT_FALSE(
        ExportModelToWorkbook(model, stored({5, 6}, {"手机号码", "短信内容"}), path, &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The same bytes as before show the failed export replaced nothing.
    EXPECT_EQ(old.readAll(), before);
}

} // namespace
