// The reminder page over 1,000,000 customers with eleven reminder lines (the
// birthday and ten custom date fields), against one bare count(*) scan of the
// user's customer rows; preparing today's greeting for the 100,000 customers
// born today, on both send tabs, against a bare select of their numbers.

#include "BenchPrompter.h"
#include "BenchSupport.h"
#include "core/uClock.h"
#include "core/uDataModule.h"
#include "core/ui/uMessageBoxes.h"
#include "records/ui/uFramePrompt.h"
#include "sending/ui/uFrameSendSms.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Must come before sqlite3.h, as in the writer bench.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <memory>

namespace {

constexpr int kCustomers = 1000000;
// Every tenth of the million customers is born today, which gives 100,000.
constexpr int kBornToday = 100000;
const QDate kToday(2026, 5, 10);

// Returns user 1's ID for the field, or 0 when no row matches.
int fieldId(TDataModule1& dm, const char* fieldName) {
    db::Statement q(dm.UniConnection1,
                    "select ID from FieldDefines where FieldName=? and UserId=1");
    q.bind(1, fieldName);
    return q.step() ? q.integer(0) : 0;
}

struct Env {
    Env() {
        // Fixed before anything is built, so the pages' "today" is kToday, the day the data is
        // arranged around.
        Clock::SetFixed(QDateTime(kToday, QTime(9, 0)));
        dm = std::make_unique<TDataModule1>(
            TDataModuleOptions{dir.path() + "/", QByteArrayLiteral("Kw7#pXe2"), nullptr});
        QString error;
        if (!dm->DataModuleCreate(&error))
            qFatal("cannot create the bench database");
        dm->UserId = 1;
        // The custom field rows must exist before the updates below enable them.
        dm->CreateCustomFields();
        db::Database& d = dm->UniConnection1;
        // Enables every date field: the birthday and ten custom fields. BM_LoadPage checks for
        // these eleven lines.
        d.exec("update FieldDefines set IsUsed='1',IsDisplay='1' where IsDate='1'");
        // The birthday greeting goes on the normal tab, the first custom
        // field's (the same dates) on the variable tab.
        d.exec("update FieldDefines set IsAutoRemind='1',AutoRemindSmsNote='生日快乐',"
               "AutoRemindInsertAppellation='0' where FieldName='Birthday'");
        d.exec("update FieldDefines set IsAutoRemind='1',AutoRemindSmsNote='{称呼}生日快乐',"
               "AutoRemindInsertAppellation='1' where FieldName='CustomField11'");
        // All million inserts run in one transaction.
        db::Transaction tx(d);
        QString sql = "insert into CustomerInfo (TypeId,UserId,Name,Appellation,MobileNumber,"
                      "Company,Birthday";
        for (int k = 11; k <= 20; ++k)
            sql += QStringLiteral(",CustomField%1").arg(k);
        // There are thirteen placeholders: name, number, birthday, CustomField11, and nine more
        // for CustomField12 to CustomField20.
        sql += ") values(1,1,?,'先生',?,'某某有限公司',?,?";
        for (int k = 12; k <= 20; ++k)
            sql += ",?";
        sql += ")";
        db::Statement ins(d, sql);
        const QDate base(1960, 1, 1);
        for (int i = 0; i < kCustomers; ++i) {
            // Every tenth customer is born today, the others spread over the year.
            QDate spread = base.addDays((i * 7919LL) % 20000);
            if (spread.month() == kToday.month() && spread.day() == kToday.day())
                spread = spread.addDays(1);
            const QString birthday =
                i % 10 == 0 ? QStringLiteral("1980-05-10") : spread.toString("yyyy-MM-dd");
            ins.reset();
            ins.bind(1, QStringLiteral("客户%1").arg(i))
                .bind(2, QString::number(13000000000LL + i))
                .bind(3, birthday)
                .bind(4, birthday);
            for (int k = 12; k <= 20; ++k)
                ins.bind(k - 7, base.addDays((i * 31LL + k * 997) % 20000).toString("yyyy-MM-dd"));
            ins.exec();
        }
        tx.commit();
        // These are read after the data is in and used by the two prepare cases. A field that is
        // not found gives 0.
        birthday = fieldId(*dm, "Birthday");
        custom = fieldId(*dm, "CustomField11");
    }
    QTemporaryDir dir;
    std::unique_ptr<TDataModule1> dm;
    TQuietPrompter prompter;
    int birthday = 0;
    int custom = 0;
};

Env& env() {
    // Built on the first call, which every case makes before its timed loop, so the million-row
    // setup is never timed.
    static Env e;
    return e;
}

void BM_LoadPage(benchmark::State& state) {
    Env& e = env();
    TMessageBoxes boxes(e.prompter);
    // The page is built once, and each round only reloads its data.
    TFrmPrompt page(*e.dm, boxes);
    for (auto _ : state) {
        page.InitDatas();
        if (page.Lines().size() != 11)
            state.SkipWithError("not eleven lines");
    }
}

// Prepares on every round, as the page must, and checks that the count is exactly kCustomers for
// user 1.
void bareCount(benchmark::State& state, const char* sql) {
    sqlite3* db = env().dm->UniConnection1.handle();
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        sqlite3_bind_int(stmt, 1, 1);
        sqlite3_step(stmt);
        if (sqlite3_column_int(stmt, 0) != kCustomers)
            state.SkipWithError("wrong count");
        sqlite3_finalize(stmt);
    }
}

// The floor: count(*) over the rows of the user's customers. Without "not
// indexed" SQLite answers it from the number index, which holds no date and
// so cannot give the page's counts; that figure is printed for comparison.
void BM_BareCount(benchmark::State& state) {
    bareCount(state, "select count(*) from CustomerInfo not indexed where UserId=?");
}

void BM_IndexCount(benchmark::State& state) {
    bareCount(state, "select count(*) from CustomerInfo where UserId=?");
}

// The page is built once. Each round must return the tab the field's greeting belongs to: 0 for
// the normal tab and 1 for the variable tab.
void prepare(benchmark::State& state, int field, int tab) {
    Env& e = env();
    TMessageBoxes boxes(e.prompter);
    TFrmSendSms page(*e.dm, boxes);
    for (auto _ : state) {
        if (page.PrepareAutoRemindSms(field) != tab)
            state.SkipWithError("wrong tab");
    }
}

void BM_PrepareNormal(benchmark::State& state) {
    prepare(state, env().birthday, 0);
}

void BM_PrepareVar(benchmark::State& state) {
    prepare(state, env().custom, 1);
}

void BM_BareNumbers(benchmark::State& state) {
    sqlite3* db = env().dm->UniConnection1.handle();
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        // substr(Birthday,6,5) takes the month-day part of a yyyy-MM-dd value, and it is bound to
        // today's.
        sqlite3_prepare_v2(db,
                           "select MobileNumber from CustomerInfo where UserId=? and "
                           "substr(Birthday,6,5)=?",
                           -1, &stmt, nullptr);
        sqlite3_bind_int(stmt, 1, 1);
        sqlite3_bind_text(stmt, 2, "05-10", -1, SQLITE_STATIC);
        int rows = 0;
        qint64 bytes = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // The text is fetched first so that the byte count is that of the text form.
            sqlite3_column_text(stmt, 0);
            bytes += sqlite3_column_bytes(stmt, 0);
            ++rows;
        }
        sqlite3_finalize(stmt);
        // The count is exact only because the spread dates were moved off today.
        if (rows != kBornToday)
            state.SkipWithError("wrong number of rows");
        benchmark::DoNotOptimize(bytes);
    }
}

} // namespace

// No round count is set here, so the library chooses it for these faster cases.
BENCHMARK(BM_BareCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareNormal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareVar)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Set before QApplication is created, so the widget pages can be built without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // These are the three pairs. The same bare number select is the floor for both send tabs.
    return RunBenchPairs(argc, argv,
                         {{"reminder_page_11_lines_1m", "BM_LoadPage", "BM_BareCount", 3.0},
                          {"reminder_send_normal_100k", "BM_PrepareNormal", "BM_BareNumbers", 2.0},
                          {"reminder_send_var_100k", "BM_PrepareVar", "BM_BareNumbers", 2.0}});
}
