// The records page over a send of 1,000,000 recipients: opening its details
// and reading every row through the page's model, against a bare prepared
// SELECT of the same rows; exporting those rows to xlsx, against bare
// libxlsxwriter writing the same cells. The details once more on the server
// named by SMSCLIENT_BENCH_PG_URL, against a bare libpq SELECT, the two
// engines' figures printed side by side.

#include "BenchSupport.h"
#include "core/uDataModule.h"
#include "core/uDatabase.h"
#include "records/uRecordsModel.h"
#include "records/uSmsRecords.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#define SQLITE_HAS_CODEC 1
#include <libpq-fe.h>
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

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

// Seconds per round of the details cases, for the side-by-side lines.
std::map<std::string, double>& detailSeconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

// Times the rounds of a case as the runner does (wall clock).
class RoundClock {
public:
    explicit RoundClock(std::string name) : m_name(std::move(name)) {}
    ~RoundClock() {
        if (m_rounds > 0)
            detailSeconds()[m_name] = m_total / m_rounds;
    }
    void Start() { m_start = std::chrono::steady_clock::now(); }
    void Stop() {
        m_total +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        ++m_rounds;
    }

private:
    std::string m_name;
    std::chrono::steady_clock::time_point m_start;
    double m_total = 0;
    int m_rounds = 0;
};

void readAllThroughModel(benchmark::State& state, const char* name, db::Database& d,
                         const TLazyQuery& query) {
    ResetPeakMemory();
    RoundClock clock(name);
    for (auto _ : state) {
        clock.Start();
        TLazyQueryModel model(d);
        if (!model.Run(query) || model.rowCount() != kRows)
            state.SkipWithError("open failed");
        qint64 chars = 0;
        for (int r = 0; r < model.rowCount(); ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                chars += model.Value(r, c).size();
        benchmark::DoNotOptimize(chars);
        clock.Stop();
    }
    state.counters[kPeakCounter] = PeakMemoryMib();
}

void BM_ModelReadAll(benchmark::State& state) {
    env();
    readAllThroughModel(state, "BM_ModelReadAll", env().dm.UniConnection1, env().query);
}

void BM_BareSelect(benchmark::State& state) {
    env();
    ResetPeakMemory();
    const QByteArray sql = bareSql();
    RoundClock clock("BM_BareSelect");
    for (auto _ : state) {
        clock.Start();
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
        clock.Stop();
    }
    state.counters[kPeakCounter] = PeakMemoryMib();
}

// The server of the run, if any: a URI without the password (libpq's
// password file gives it).
QString serverUrl() {
    return qEnvironmentVariable("SMSCLIENT_BENCH_PG_URL");
}

QString withOption(const QString& url, const QString& option) {
    return url + (url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + option;
}

// The same history in a schema of its own on the server, filled through COPY
// and analysed, as a server that has had the rows a while would have it.
struct ServerEnv {
    ServerEnv()
        : schema(QStringLiteral("bench_records_%1").arg(QCoreApplication::applicationPid())),
          url(withOption(serverUrl(), QStringLiteral("options=-csearch_path%3D") + schema)),
          dm(options(dir.path(), url)) {
        if (!admin.openServer(serverUrl()) ||
            !admin.exec(
                QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1").arg(schema)))
            qFatal("cannot make the bench schema: %s", qPrintable(admin.lastError()));
        QString error;
        if (!dm.DataModuleCreate(&error))
            qFatal("cannot create the bench book on the server: %s", qPrintable(error));
        dm.UserId = 1;
        db::Database& d = dm.UniConnection1;
        d.exec("insert into SmsRecords (ID,UserId,SendType,TimerTime,SendTime,TotalCount,"
               "SmsNote) values(1,1,'1','','2026-05-31 10:00:00',1000000,'周末八折，欢迎光临')");
        {
            db::BulkInsert rows(
                d, QStringLiteral("SmsRecordDetails"),
                {"RecordId", "SendTime", "Success", "SmsCount", "MobileNumber", "SmsNote"});
            for (int i = 0; i < kRows; ++i) {
                rows.add(qint64(1))
                    .add(QByteArrayView("2026-05-31 10:00:00"))
                    .add(QByteArrayView("1"))
                    .add(qint64(1))
                    .add(QString::number(13800000000LL + i))
                    .add(QByteArrayView(""));
                rows.endRow();
            }
            if (!rows.finish())
                qFatal("cannot fill the bench details: %s", qPrintable(rows.error()));
        }
        {
            db::BulkInsert rows(d, QStringLiteral("CustomerInfo"),
                                {"UserId", "TypeId", "Name", "MobileNumber"});
            for (int i = 0; i < kCustomers; ++i) {
                rows.add(qint64(1)).add(qint64(1)).add(QStringLiteral("客户%1").arg(i));
                rows.add(QString::number(13800000000LL + i * 50));
                rows.endRow();
            }
            if (!rows.finish())
                qFatal("cannot fill the bench customers: %s", qPrintable(rows.error()));
        }
        d.exec("analyze");
        query = DetailsQuery(1, QString(), 1);
    }
    ~ServerEnv() {
        dm.DataModuleDestroy();
        admin.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema));
    }
    static TDataModuleOptions options(const QString& dir, const QString& url) {
        TDataModuleOptions o;
        o.AppDir = dir + QLatin1Char('/');
        o.DatabaseUrl = url;
        return o;
    }
    QTemporaryDir dir;
    db::Database admin;
    QString schema;
    QString url;
    TDataModule1 dm;
    TLazyQuery query;
};

ServerEnv& serverEnv() {
    static ServerEnv e;
    return e;
}

void BM_ServerModelReadAll(benchmark::State& state) {
    serverEnv();
    readAllThroughModel(state, "BM_ServerModelReadAll", serverEnv().dm.UniConnection1,
                        serverEnv().query);
}

// The model's row statement over all rows at once, every text read.
void BM_ServerBareSelect(benchmark::State& state) {
    const ServerEnv& e = serverEnv();
    ResetPeakMemory();
    const QByteArray sql = db::translateSql(
        e.query.RowSql + QStringLiteral(" order by SmsRecordDetails.ID"), nullptr, nullptr);
    std::vector<QByteArray> values;
    for (const QVariant& v : e.query.RowParams)
        values.push_back(v.toString().toUtf8());
    std::vector<const char*> params;
    for (const QByteArray& v : values)
        params.push_back(v.constData());
    // Without JIT: the whole million in one statement would otherwise pay
    // for compiling it, which the model's smaller reads never do.
    const QString url = withOption(serverUrl(), QStringLiteral("options=-csearch_path%3D") +
                                                    e.schema + QStringLiteral("%20-cjit%3Doff"));
    PGconn* conn = PQconnectdb(url.toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        state.SkipWithError(PQerrorMessage(conn));
        PQfinish(conn);
        return;
    }
    RoundClock clock("BM_ServerBareSelect");
    for (auto _ : state) {
        clock.Start();
        PGresult* r = PQexecParams(conn, sql.constData(), static_cast<int>(params.size()), nullptr,
                                   params.data(), nullptr, nullptr, 0);
        qint64 chars = 0;
        const int rows = PQresultStatus(r) == PGRES_TUPLES_OK ? PQntuples(r) : 0;
        const int columns = PQnfields(r);
        for (int row = 0; row < rows; ++row)
            for (int c = 1; c < columns; ++c)
                chars += PQgetisnull(r, row, c) ? 0 : PQgetlength(r, row, c);
        PQclear(r);
        if (rows != kRows)
            state.SkipWithError("select failed");
        benchmark::DoNotOptimize(chars);
        clock.Stop();
    }
    PQfinish(conn);
    state.counters[kPeakCounter] = PeakMemoryMib();
}

// One line per engine pair: the model's read, the bare read and their ratio.
void printEngines() {
    const auto& s = detailSeconds();
    const auto figures = [&](const char* model, const char* bare) {
        const auto m = s.find(model);
        const auto b = s.find(bare);
        if (m == s.end() || b == s.end())
            return std::string("not measured");
        char line[128];
        std::snprintf(line, sizeof line, "model=%.3fs bare=%.3fs ratio=%.2f", m->second, b->second,
                      m->second / b->second);
        return std::string(line);
    };
    const std::string file = figures("BM_ModelReadAll", "BM_BareSelect");
    const std::string server = serverUrl().isEmpty()
                                   ? std::string("skipped (SMSCLIENT_BENCH_PG_URL not set)")
                                   : figures("BM_ServerModelReadAll", "BM_ServerBareSelect");
    std::printf("ENGINES records_page_details_1m file: %s | server: %s\n", file.c_str(),
                server.c_str());
    std::fflush(stdout);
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
    std::vector<BenchPair> pairs = {
        {"records_page_details_1m", "BM_ModelReadAll", "BM_BareSelect", 2.0},
        {"records_page_export_1m", "BM_ModelExport", "BM_BareXlsx", 1.5}};
    if (!serverUrl().isEmpty()) {
        benchmark::RegisterBenchmark("BM_ServerBareSelect", BM_ServerBareSelect)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark("BM_ServerModelReadAll", BM_ServerModelReadAll)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        pairs.push_back({"records_page_details_1m_server", "BM_ServerModelReadAll",
                         "BM_ServerBareSelect", 2.0});
    }
    const int rc = RunBenchPairs(argc, argv, pairs);
    printEngines();
    return rc;
}
