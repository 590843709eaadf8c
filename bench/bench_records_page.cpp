// The records page over a send of 1,000,000 recipients: opening its details
// and reading every row through the page's model, against a bare prepared
// SELECT of the same rows; exporting those rows to xlsx, against bare
// libxlsxwriter writing the same cells.

#include "BenchSupport.h"
#include "core/uDataModule.h"
#include "records/uRecordsModel.h"
#include "records/uSmsRecords.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <memory>

namespace {

constexpr int kRows = 1000000;
constexpr int kCustomers = 20000;
const QByteArray kKey = QByteArrayLiteral("Kw7#pXe2");

// One history for every case: reading does not change it.
struct Env {
    Env() : dm({dir.path() + QLatin1Char('/'), kKey, nullptr}) {
        QString error;
        if (!dm.DataModuleCreate(&error))
            qFatal("cannot create the bench database");
        dm.UserId = 1;
        db::Database& d = dm.UniConnection1;
        db::Transaction tx(d);
        d.exec("insert into SmsRecords (ID,UserId,SendType,TimerTime,SendTime,TotalCount,"
               "SmsNote) values(1,1,'1','','2026-05-31 10:00:00',1000000,'周末八折，欢迎光临')");
        db::Statement ins(d, "insert into SmsRecordDetails (RecordId,SendTime,Success,SmsCount,"
                             "MobileNumber,SmsNote) values(1,'2026-05-31 10:00:00',1,1,?,'')");
        for (int i = 0; i < kRows; ++i) {
            ins.reset();
            ins.bind(1, QString::number(13800000000LL + i));
            ins.exec();
        }
        // Some recipients are customers, so that the name column is read.
        db::Statement cust(d, "insert into CustomerInfo (UserId,TypeId,Name,MobileNumber) "
                              "values(1,1,?,?)");
        for (int i = 0; i < kCustomers; ++i) {
            cust.reset();
            cust.bind(1, QStringLiteral("客户%1").arg(i));
            cust.bind(2, QString::number(13800000000LL + i * 50));
            cust.exec();
        }
        tx.commit();
        query = DetailsQuery(1, QString(), 1);
    }
    QTemporaryDir dir;
    TDataModule1 dm;
    TLazyQuery query;
};

Env& env() {
    static Env e;
    return e;
}

// The statement the model reads its chunks with, over all rows at once.
QByteArray bareSql() {
    const TLazyQuery& q = env().query;
    return (q.RowSql + QStringLiteral(" order by SmsRecordDetails.ID")).toUtf8();
}

// The row statement's own parameters (the user, the record, the user again).
void bindRowParams(sqlite3_stmt* s) {
    const QVariantList& params = env().query.RowParams;
    for (int i = 0; i < params.size(); ++i)
        sqlite3_bind_int64(s, i + 1, params[i].toLongLong());
}

void BM_ModelReadAll(benchmark::State& state) {
    env();
    ResetPeakMemory();
    for (auto _ : state) {
        TLazyQueryModel model(env().dm.UniConnection1);
        if (!model.Run(env().query) || model.rowCount() != kRows)
            state.SkipWithError("open failed");
        qint64 chars = 0;
        for (int r = 0; r < model.rowCount(); ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                chars += model.Value(r, c).size();
        benchmark::DoNotOptimize(chars);
    }
    state.counters[kPeakCounter] = PeakMemoryMib();
}

void BM_BareSelect(benchmark::State& state) {
    env();
    ResetPeakMemory();
    const QByteArray sql = bareSql();
    for (auto _ : state) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(env().dm.UniConnection1.handle(), sql.constData(), -1, &s, nullptr);
        bindRowParams(s);
        qint64 chars = 0;
        int rows = 0;
        const int columns = sqlite3_column_count(s);
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++rows;
            for (int c = 1; c < columns; ++c) {
                const unsigned char* text = sqlite3_column_text(s, c);
                chars += text ? sqlite3_column_bytes(s, c) : 0;
            }
        }
        sqlite3_finalize(s);
        if (rows != kRows)
            state.SkipWithError("select failed");
        benchmark::DoNotOptimize(chars);
    }
    state.counters[kPeakCounter] = PeakMemoryMib();
}

const QList<int> kExported = {0, 1, 3, 4, 5, 6};
// The details statement's field that says the state in words.
const int kStateText = 10;
const QStringList kTitles = {"发送状态", "发送时间", "拆分条数", "姓名", "手机号码", "短信内容"};

void BM_ModelExport(benchmark::State& state) {
    env();
    const QString path = env().dir.filePath(QStringLiteral("page.xlsx"));
    for (auto _ : state) {
        TLazyQueryModel model(env().dm.UniConnection1);
        model.Run(env().query);
        QString error;
        // As the page exports its details: the state as the grid shows it.
        TGridExport grid;
        grid.Columns = kExported;
        grid.Titles = kTitles;
        grid.SheetName = QStringLiteral("发送记录明细");
        grid.Shown.emplace_back(0, DetailStatusShown(false, DetailOutcomeRanges(env().dm, 1, 1)));
        if (!ExportModelToWorkbook(model, grid, path, &error))
            state.SkipWithError("export failed");
    }
}

// The same cells, read by the bare SELECT and written straight into one
// constant-memory sheet.
void BM_BareXlsx(benchmark::State& state) {
    env();
    const QByteArray sql = bareSql();
    const QByteArray path = env().dir.filePath(QStringLiteral("bare.xlsx")).toUtf8();
    const QByteArray tmp = env().dir.path().toUtf8();
    for (auto _ : state) {
        lxw_workbook_options options = {};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char*>(tmp.constData());
        lxw_workbook* book = workbook_new_opt(path.constData(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(book, "发送记录明细");
        for (int c = 0; c < kTitles.size(); ++c)
            worksheet_write_string(sheet, 0, c, kTitles[c].toUtf8().constData(), nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(env().dm.UniConnection1.handle(), sql.constData(), -1, &s, nullptr);
        bindRowParams(s);
        lxw_row_t row = 1;
        while (sqlite3_step(s) == SQLITE_ROW) {
            lxw_col_t col = 0;
            for (int c : kExported) {
                // The statement's own state text stands for the stored flag.
                const int field = c == 0 ? kStateText : c;
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, field + 1));
                worksheet_write_string(sheet, row, col++, text ? text : "", nullptr);
            }
            ++row;
        }
        sqlite3_finalize(s);
        if (workbook_close(book) != LXW_NO_ERROR || row != kRows + 1)
            state.SkipWithError("bare export failed");
    }
}

} // namespace

BENCHMARK(BM_BareSelect)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ModelReadAll)->Unit(benchmark::kMillisecond)->Iterations(3);
// Two rounds each: one round of a quarter minute swings with what else the
// machine runs.
BENCHMARK(BM_BareXlsx)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ModelExport)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    return RunBenchPairs(argc, argv,
                         {{"records_page_details_1m", "BM_ModelReadAll", "BM_BareSelect", 2.0},
                          {"records_page_export_1m", "BM_ModelExport", "BM_BareXlsx", 1.5}});
}
