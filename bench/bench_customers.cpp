// Opening a group of 100,000 customers in the grid model and reading every
// row once, against stepping the same SELECT with the bare sqlite3 API.

#include "BenchSupport.h"
#include "core/uDataModule.h"
#include "customers/uCustomerBook.h"
#include "customers/uCustomerTableModel.h"
#include "customers/uCustomerType.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

namespace {

// Builds a data module in a temporary folder holding one group of 100,000 customers. They are
// inserted with one prepared statement inside one transaction, so there is a single commit.
struct Fixture {
    Fixture() {
        dm = std::make_unique<TDataModule1>(
            TDataModuleOptions{dir.path() + "/", QByteArrayLiteral("Kw7#pXe2"), nullptr});
        QString error;
        dm->DataModuleCreate(&error);
        dm->UserId = 1;
        // Runs before the insert, whose column list includes CustomField1.
        dm->CreateCustomFields();
        group = TCustomerType::AddType(*dm, 0, "大组");
        db::Transaction tx(dm->UniConnection1);
        db::Statement ins(dm->UniConnection1,
                          "insert into CustomerInfo (TypeId,UserId,Name,Appellation,MobileNumber,"
                          "Sex,Birthday,Company,Address,Memo,CustomField1) "
                          "values(?,1,?,'先生',?,'1','1980-05-06','某某有限公司',"
                          "'某省某市某区某路100号','老客户',?)");
        for (int i = 0; i < 100000; ++i) {
            // The statement is reset before each rebind. Placeholders 1 to 4 are the type, name,
            // mobile number and CustomField1.
            ins.reset();
            ins.bind(1, group)
                .bind(2, QStringLiteral("客户%1").arg(i))
                .bind(3, QString::number(13800000000LL + i))
                .bind(4, QStringLiteral("备注%1").arg(i))
                .exec();
        }
        tx.commit();
    }
    QTemporaryDir dir;
    std::unique_ptr<TDataModule1> dm;
    int group = 0;
};

// Built once on first use and shared by both cases. Each case makes its first call before its
// timing loop, so the setup is not timed.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_GridModel100k(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // A fresh model each iteration, so opening the group is part of the measured time.
        TCustomerTableModel model(*f.dm);
        model.Run(customerbook::GroupQuery(f.group));
        // Each row is read once, as the view does when it scrolls past it.
        qint64 chars = 0;
        for (int r = 0; r < model.rowCount(); ++r)
            chars += model.data(model.index(r, 2), Qt::DisplayRole).toString().size();
        benchmark::DoNotOptimize(chars);
    }
}

void BM_BareSelect100k(benchmark::State& state) {
    Fixture& f = fixture();
    sqlite3* db = f.dm->UniConnection1.handle();
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        // Uses the data module's own connection, so both cases read the same database.
        sqlite3_prepare_v2(db, "select * from CustomerInfo where TypeId=?", -1, &stmt, nullptr);
        sqlite3_bind_int(stmt, 1, f.group);
        qint64 bytes = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const int n = sqlite3_column_count(stmt);
            for (int c = 0; c < n; ++c) {
                // Fetching each column as text first makes sqlite3_column_bytes report the text
                // length, which matches the model's conversion to strings.
                sqlite3_column_text(stmt, c);
                bytes += sqlite3_column_bytes(stmt, c);
            }
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(bytes);
    }
}

} // namespace

BENCHMARK(BM_BareSelect100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridModel100k)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The grid model may take at most twice the bare select's time.
    return RunBenchPairs(argc, argv,
                         {{"customer_grid_100k", "BM_GridModel100k", "BM_BareSelect100k", 2.0}});
}
