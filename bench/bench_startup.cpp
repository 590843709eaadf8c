// Start-up on an existing 100 MB database against the floor of a bare keyed
// open of the same file.

#include "BenchSupport.h"
#include "core/uDataModule.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Defining SQLITE_HAS_CODEC before the include makes sqlite3.h declare sqlite3_key, which the bare
// keyed open calls.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

namespace {

const QByteArray kKey = QByteArrayLiteral("Kw7#pXe2");

QString benchHome() {
    // The function-local static is created on the first call and shared by every later one, so
    // prepareDatabase and both benchmarks use the same database file for the whole run.
    static QTemporaryDir dir;
    return dir.path() + QLatin1Char('/');
}

// Fills a fresh application folder with a database of about 100 MB.
void prepareDatabase() {
    const QString home = benchHome();
    // The fill loop below stops only past 105 MB, so once any call has filled the file, every
    // later call finds it over 100 MB and returns at once. The second benchmark therefore reuses
    // the first one's file.
    if (QFileInfo(home + "corvane.db").size() > 100LL * 1024 * 1024)
        return;
    TDataModule1 dm({home, kKey, nullptr});
    QString error;
    if (!dm.DataModuleCreate(&error))
        qFatal("cannot create the bench database");
    db::Database& d = dm.UniConnection1;
    db::Statement ins(d, "insert into CustomerInfo (TypeId,Name,Appellation,MobileNumber,Sex,"
                         "Birthday,Company,Address,Memo,CreateTime,ModifyTime,UserId,CustomField1) "
                         "values(1,?,?,?,'1','1980-01-01',?,?,?,'2024-01-01 00:00:00',"
                         "'2024-01-01 00:00:00',1,?)");
    const QString filler = QString(60, QChar(0x5BA2)); // 180 bytes of UTF-8
    int i = 0;
    // Size is checked only between transactions, so the file ends somewhat past 105 MB. The 5 MB
    // margin over the test above keeps a finished file from being topped up again.
    while (QFileInfo(home + "corvane.db").size() < 105LL * 1024 * 1024) {
        db::Transaction tx(d);
        // i is not reset between passes, so names and mobile numbers stay distinct across
        // transactions: the second pass starts at 50000, and its first mobile number is
        // 13800050000.
        for (int end = i + 50000; i < end; ++i) {
            ins.reset();
            ins.bind(1, QStringLiteral("客户%1").arg(i))
                .bind(2, QStringLiteral("先生"))
                .bind(3, QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')))
                .bind(4, filler)
                .bind(5, filler)
                .bind(6, filler)
                .bind(7, filler)
                .exec();
        }
        tx.commit();
    }
}

void BM_StartupOpen(benchmark::State& state) {
    prepareDatabase();
    for (auto _ : state) {
        // Each iteration builds and opens the whole module, and destroys it at the end of the
        // scope. Closing is therefore part of the timed work.
        TDataModule1 dm({benchHome(), kKey, nullptr});
        QString error;
        if (!dm.DataModuleCreate(&error))
            state.SkipWithError("open failed");
    }
}

void BM_BareKeyedOpen(benchmark::State& state) {
    prepareDatabase();
    const QByteArray path = (benchHome() + "corvane.db").toUtf8();
    for (auto _ : state) {
        sqlite3* handle = nullptr;
        sqlite3_open_v2(path.constData(), &handle, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_key(handle, kKey.constData(), kKey.size());
        // The key and the page size are set before the first statement reads the file.
        sqlite3_exec(handle, "PRAGMA cipher_page_size = 4096", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(handle, "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr);
        if (sqlite3_step(stmt) != SQLITE_ROW)
            state.SkipWithError("bare open failed");
        sqlite3_finalize(stmt);
        sqlite3_close(handle);
    }
}

} // namespace

// MinTime(1.0) keeps each benchmark repeating for at least one second, so a single slow open does
// not stand for the whole figure.
BENCHMARK(BM_BareKeyedOpen)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StartupOpen)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
    // Each pair gives the case name, the application benchmark, its bare baseline, and a factor,
    // all handed to RunBenchPairs.
    return RunBenchPairs(argc, argv,
                         {{"startup_open_100mb", "BM_StartupOpen", "BM_BareKeyedOpen", 1.5}});
}
