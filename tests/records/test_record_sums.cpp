#include "RecordsFixture.h"

#include "gateway/uSmsInterface.h"
#include "records/uReconcile.h"
#include "records/uRecordSums.h"
#include "records/uRecordsModel.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

namespace {

class RecordSumsTest : public ::testing::Test, public RecordsFixture {
protected:
    void SetUp() override {
        owned = OpenDataModule(home);
        ASSERT_TRUE(owned);
        recordsDm = owned.get();
        fillHistory();
        // One batch of send 1 (10 May) got no answer; send 3 was cut off in
        // flight; the accepted batch of send 2 does not count.
        exec("insert into SmsSendBatches (RecordId,BatchNo,FirstDetailId,LastDetailId,SmsCount,"
             "State,Closed) values (1,2,3,3,1,'unknown','1'),(2,1,4,4,1,'accepted','1'),"
             "(3,2,6,6,1,'inflight','0')");
        exec("update SmsRecords set SendCount=1 where ID=3");
    }
    TSumSeries series(const QString& year, int month, bool byMonth) {
        TRecordsFilter f;
        f.Year = year;
        f.Month = month;
        f.ByMonth = byMonth;
        TLazyQueryModel model(db());
        EXPECT_TRUE(model.Run(RecordsQuery(tabSums, f, 1))) << model.Error().toStdString();
        return SumSeriesOf(model, f);
    }

    TempHome home;
    std::unique_ptr<TDataModule1> owned;
};

struct Bar {
    int index;
    qint64 accepted, failed, unknown;
};

// Every day of the month (every month of the year) gets a bar in order; the
// journal's unknown batches are split off the failed parts; another user's
// sends never count.
TEST_F(RecordSumsTest, BarsSplitAcceptedFailedAndUnknownPerPeriod) {
    const TSumSeries may = series("2024", 5, true);
    ASSERT_EQ(may.Bars.size(), 31u);
    EXPECT_EQ(may.Title, "2024年5月");
    EXPECT_EQ(may.Bars.front().Period, "2024-05-01");
    EXPECT_EQ(may.Bars.back().Label, "31");
    const Bar mayBars[] = {{9, 2, 0, 1}, {10, 1, 0, 0}, {11, 1, 0, 1}, {12, 0, 0, 0}, {0, 0, 0, 0}};
    for (const Bar& b : mayBars) {
        SCOPED_TRACE(b.index);
        EXPECT_EQ(may.Bars[b.index].Accepted, b.accepted);
        EXPECT_EQ(may.Bars[b.index].Failed, b.failed);
        EXPECT_EQ(may.Bars[b.index].Unknown, b.unknown);
    }
    EXPECT_EQ(may.Max(), 3);
    EXPECT_FALSE(may.IsEmpty());

    const TSumSeries y2024 = series("2024", 5, false);
    ASSERT_EQ(y2024.Bars.size(), 12u);
    EXPECT_EQ(y2024.Bars[4].Period, "2024-05");
    EXPECT_EQ(y2024.Bars[4].Accepted, 4);
    EXPECT_EQ(y2024.Bars[4].Unknown, 2);
    EXPECT_EQ(y2024.Bars[4].Failed, 0);
    const TSumSeries y2023 = series("2023", 1, false);
    EXPECT_EQ(y2023.Bars[11].Failed, 1);
    EXPECT_EQ(y2023.Bars[11].Accepted, 0);

    // February of a leap year; a month without sends is empty.
    EXPECT_EQ(series("2024", 2, true).Bars.size(), 29u);
    EXPECT_TRUE(series("2024", 6, true).IsEmpty());
    EXPECT_TRUE(series("2024", 2, true).IsEmpty());
}

// The table keeps its figures; the parts of unknown outcome come as a field
// of the same rows.
TEST_F(RecordSumsTest, SumsRowsCarryTheUnknownParts) {
    TRecordsFilter f;
    f.Year = "2024";
    f.Month = 5;
    TLazyQueryModel model(db());
    ASSERT_TRUE(model.Run(RecordsQuery(tabSums, f, 1)));
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (const char* field :
             {"SendTime", "TotalCount", "SendCount", "FailCount", "UnknownCount"})
            cells << model.Value(r, QString::fromLatin1(field));
        rows << cells.join('|');
    }
    EXPECT_EQ(rows, QStringList({"2024-05-13|0|0|0|0", "2024-05-12|2|1|1|1", "2024-05-11|1|1|0|0",
                                 "2024-05-10|3|2|1|1"}));
}

// The stored report against the history: a day that agrees, one that
// differs, one whose difference holds parts of unknown outcome, and one the
// history lacks; days outside the range and another user's sends are left out.
TEST_F(RecordSumsTest, ComparesHistoryWithTheGatewaysReportByDay) {
    exec("insert into tmpQueryReport (SumDate,TotalCount,SendCount,FailCount,UnknownCount) values"
         "('2024-05-09',9,9,0,0),('2024-05-10',3,3,0,0),('2024-05-11',1,1,0,0),"
         "('2024-05-20',1,1,0,0),('2024-05-14',2,2,0,0),('2024-05-15',4,4,0,0)");
    const auto days = CompareWithReport(*recordsDm, 1, QDate(2024, 5, 10), QDate(2024, 5, 14));
    struct Row {
        QDate date;
        qint64 history, gateway, unknown;
        bool differs;
        QString note;
    };
    const std::vector<Row> expected = {
        {QDate(2024, 5, 10), 2, 3, 1, true, "记录2条，网关3条，其中结果未知1条"},
        {QDate(2024, 5, 11), 1, 1, 0, false, ""},
        {QDate(2024, 5, 13), 0, 0, 0, false, ""},
        {QDate(2024, 5, 14), 0, 2, 0, true, "记录中没有（其他程序或坐席发送），网关2条"},
    };
    ASSERT_EQ(days.size(), expected.size());
    for (size_t i = 0; i < days.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(days[i].Date, expected[i].date);
        EXPECT_EQ(days[i].History, expected[i].history);
        EXPECT_EQ(days[i].Gateway, expected[i].gateway);
        EXPECT_EQ(days[i].Unknown, expected[i].unknown);
        EXPECT_EQ(days[i].Differs(), expected[i].differs);
        EXPECT_EQ(days[i].Note(), expected[i].note);
    }
    EXPECT_FALSE(AllAgree(days));
    // The timed send submitted on the 12th counts on its timer's day.
    const auto timed = CompareWithReport(*recordsDm, 1, QDate(2024, 5, 16), QDate(2024, 5, 20));
    ASSERT_EQ(timed.size(), 1u);
    EXPECT_EQ(timed[0].Date, QDate(2024, 5, 20));
    EXPECT_EQ(timed[0].History, 1);
    EXPECT_EQ(timed[0].Gateway, 1);
    EXPECT_EQ(timed[0].Unknown, 1);
    EXPECT_TRUE(AllAgree(CompareWithReport(*recordsDm, 1, QDate(2024, 5, 11), QDate(2024, 5, 13))));
}

// The whole way through the simulator: its report of sends made on given
// days against the history.
TEST_F(RecordSumsTest, ReconcilesAgainstTheSimulatorsReport) {
    SimProcess sim;
    ASSERT_TRUE(sim.Started());
    TSmsInterface::Attach(recordsDm);
    TSmsInterface::Reset();
    ASSERT_EQ(TSmsInterface::Login("demo", "demo123", sim.BaseUrl()), "");
    const struct {
        const char* numbers;
        const char* at;
    } sends[] = {
        {"13800000001,13800000002,13800000003", "20240510100000"}, // 3: history 2 + 1 unknown
        {"13800000001", "20240511090000"},                         // 1: agrees
        {"13800000001", "20240520080000"},                         // 1: the timed send
        {"13800000005,13800000006", "20240514080000"},             // 2: not in the history
    };
    for (const auto& s : sends)
        ASSERT_EQ(TSmsInterface::SendSmsNormal(0, s.numbers, "hi", s.at, false), "") << s.at;
    // A day that differs without any unknown part.
    exec("update SmsRecords set SendCount=0 where ID=2");

    std::vector<TReconcileDay> days;
    ASSERT_EQ(Reconcile(*recordsDm, 1, QDate(2024, 5, 10), QDate(2024, 5, 20), &days), "");
    QStringList shown;
    for (const TReconcileDay& d : days)
        shown << QString("%1|%2|%3|%4|%5")
                     .arg(d.Date.toString(Qt::ISODate))
                     .arg(d.History)
                     .arg(d.Gateway)
                     .arg(d.Unknown)
                     .arg(d.Differs());
    EXPECT_EQ(shown, QStringList({"2024-05-10|2|3|1|1", "2024-05-11|0|1|0|1", "2024-05-13|0|0|0|0",
                                  "2024-05-14|0|2|0|1", "2024-05-20|1|1|1|0"}));

    // A refused query is told, and nothing is compared.
    ASSERT_FALSE(
        sim.AdminPost("/admin/fault", R"({"op":"report","action":"status","status":"110"})")
            .isNull());
    days.clear();
    EXPECT_NE(Reconcile(*recordsDm, 1, QDate(2024, 5, 10), QDate(2024, 5, 20), &days), "");
    EXPECT_TRUE(days.empty());
    TSmsInterface::Reset();
    TSmsInterface::Attach(nullptr);
}

} // namespace
