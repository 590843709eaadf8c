// The sums tab of a month holding 1,000,000 detail rows (100,000 sends of
// ten recipients, one in fifty with a batch of unknown outcome): the tab's
// query read into its model, the chart's bars made from those rows and drawn,
// against a bare grouped SELECT of the same sums stepped through.

#include "BenchSupport.h"
#include "core/uDataModule.h"
#include "records/uRecordSums.h"
#include "records/uRecordsModel.h"
#include "records/ui/uFrameSmsRecords.h"
#include "widgets/BarChart.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <memory>

namespace {

constexpr int kSends = 100000;
constexpr int kPerSend = 10;
const QByteArray kKey = QByteArrayLiteral("Kw7#pXe2");

struct Env {
    // dir is declared before dm, so it is constructed first and dir.path() is valid here.
    Env() : dm({dir.path() + QLatin1Char('/'), kKey, nullptr}) {
        QString error;
        if (!dm.DataModuleCreate(&error))
            qFatal("cannot create the bench database");
        dm.UserId = 1;
        db::Database& d = dm.UniConnection1;
        db::Transaction tx(d);
        db::Statement rec(d, "insert into SmsRecords (ID,UserId,SendType,TimerTime,SendTime,"
                             "TotalCount,SendCount,SmsNote) values(?,1,'1','',?,?,?,'月末促销')");
        db::Statement det(d, "insert into SmsRecordDetails (RecordId,SendTime,Success,SmsCount,"
                             "MobileNumber,SmsNote) values(?,?,?,1,?,'')");
        db::Statement batch(d, "insert into SmsSendBatches (RecordId,BatchNo,FirstDetailId,"
                               "LastDetailId,SmsCount,State,Closed) values(?,?,0,0,?,?,'1')");
        for (int s = 1; s <= kSends; ++s) {
            // Day 1 + s % 31 spreads the sends over all 31 days of May, which is why both cases
            // expect 31 rows; s = 31 gives day 01 at 15:00, and s = 1 gives day 02 at 09:00.
            const QString at = QStringLiteral("2024-05-%1 %2:00:00")
                                   .arg(1 + s % 31, 2, 10, QLatin1Char('0'))
                                   .arg(8 + s % 12, 2, 10, QLatin1Char('0'));
            // Every fiftieth send, 2,000 in all, has a batch of unknown outcome.
            const bool unknown = s % 50 == 0;
            // s = 50 is unknown and gets 5 accepted, s = 14 is a multiple of 7 and gets 9, and any
            // other send gets all 10; the unknown test comes first, so s = 350 gets 5.
            const int accepted = unknown ? kPerSend / 2 : kPerSend - (s % 7 == 0 ? 1 : 0);
            rec.reset();
            rec.bind(1, s).bind(2, at).bind(3, kPerSend).bind(4, accepted).exec();
            for (int i = 0; i < kPerSend; ++i) {
                det.reset();
                // The first accepted recipients of a send succeed, and the rest fail.
                det.bind(1, s).bind(2, at).bind(3, i < accepted ? 1 : 0);
                det.bind(4, QString::number(13800000000LL + (s * kPerSend + i) % 1000000));
                det.exec();
            }
            batch.reset();
            batch.bind(1, s)
                .bind(2, 1)
                .bind(3, accepted)
                .bind(4, QStringLiteral("accepted"))
                .exec();
            // A second batch carries the unaccepted remainder, 5 messages, in state unknown, which
            // the bare query's subquery sums.
            if (unknown) {
                batch.reset();
                batch.bind(1, s).bind(2, 2).bind(3, kPerSend - accepted);
                batch.bind(4, QStringLiteral("unknown")).exec();
            }
        }
        // All million detail rows go in under one transaction.
        tx.commit();
        filter.Year = QStringLiteral("2024");
        filter.Month = 5;
        filter.ByMonth = true;
    }
    QTemporaryDir dir;
    TDataModule1 dm;
    TRecordsFilter filter;
};

Env& env() {
    static Env e;
    return e;
}

void BM_SumsAndChart(benchmark::State& state) {
    Env& e = env();
    TBarChart chart;
    for (auto _ : state) {
        // A new model each iteration, so the query runs afresh every time.
        TLazyQueryModel model(e.dm.UniConnection1);
        if (!model.Run(RecordsQuery(tabSums, e.filter, 1)) || model.rowCount() != 31)
            state.SkipWithError("sums failed");
        chart.SetData(SumChartData(SumSeriesOf(model, e.filter)));
        // Drawn into an image at 640 by 320 rather than on screen; touching its bits keeps the
        // render from being optimised away.
        const QImage image = chart.Render(QSize(640, 320));
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The same figures, unknown parts included, with nothing around them.
void BM_BareGroupedSelect(benchmark::State& state) {
    Env& e = env();
    sqlite3* h = e.dm.UniConnection1.handle();
    sqlite3_stmt* s = nullptr;
    // Prepared once outside the loop; each iteration only binds, steps through every group and
    // resets.
    if (sqlite3_prepare_v2(
            h,
            "select strftime('%Y-%m-%d',SendTime),SUM(TotalCount),SUM(SendCount),"
            "SUM(TotalCount-SendCount),SUM((select coalesce(sum(SmsSendBatches.SmsCount),0) "
            "from SmsSendBatches where SmsSendBatches.RecordId=SmsRecords.ID and "
            "SmsSendBatches.State in ('unknown','inflight'))) from SmsRecords where "
            "strftime('%Y-%m',SendTime)=? and UserId=? group by strftime('%Y-%m-%d',SendTime)",
            -1, &s, nullptr) != SQLITE_OK) {
        state.SkipWithError("prepare failed");
        return;
    }
    for (auto _ : state) {
        sqlite3_bind_text(s, 1, "2024-05", -1, SQLITE_STATIC);
        sqlite3_bind_int(s, 2, 1);
        int rows = 0;
        qint64 sum = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++rows;
            // Only the total column is summed, which is enough to make every row's values used.
            sum += sqlite3_column_int64(s, 1);
        }
        sqlite3_reset(s);
        if (rows != 31)
            state.SkipWithError("wrong rows");
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(s);
}

} // namespace

BENCHMARK(BM_BareGroupedSelect)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SumsAndChart)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
    // Set before QApplication exists so the chart can render with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Builds the database before RunBenchPairs, so neither benchmark pays for the fill.
    env();
    return RunBenchPairs(
        argc, argv,
        {{"records_sums_chart_month_1m", "BM_SumsAndChart", "BM_BareGroupedSelect", 2.0}});
}
