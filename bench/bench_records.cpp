// The detail rows of a send of 1,000,000 recipients: written into the
// temporary table through the writer, then copied into the history, against
// floors of the same rows written with bare prepared sqlite3 statements on
// the same keyed connection.

#include "BenchSupport.h"
#include "core/uDataModule.h"
#include "sending/uSmsDetailWriter.h"

#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Defined before sqlite3.h is included, because the header only looks at it at include time.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <memory>

namespace {

// The row count used by both write paths, and also bound as the record's SendCount and as the
// success limit in the copy.
constexpr int kRows = 1000000;
const QByteArray kKey = QByteArrayLiteral("Kw7#pXe2");

// Built once, on the first call, and kept for the whole run. It holds the numbers 13800000000 to
// 13800999999, and index i holds 13800000000 + i.
const QStringList& numbers() {
    static const QStringList list = [] {
        QStringList l;
        l.reserve(kRows);
        for (int i = 0; i < kRows; ++i)
            l << QString::number(13800000000LL + i);
        return l;
    }();
    return list;
}

// A fresh application folder per iteration, so every run writes into the same
// empty history.
struct Env {
    // dir is declared before dm, so it exists when its path is passed in here. If the two members
    // were swapped, dm would be built from an empty directory.
    Env() : dm({dir.path() + QLatin1Char('/'), kKey, nullptr}) {
        QString error;
        if (!dm.DataModuleCreate(&error))
            qFatal("cannot create the bench database");
        dm.UserId = 1;
        dm.CreateTmpSmsRecordDetails();
        // The saved record's id is kept so the copy step can point detail rows and SendCount at
        // it.
        recordId = dm.SaveSmsRecord("1", "bench", "", "", kRows);
    }
    // The raw handle of the writer's own connection. The bare paths must use this same connection,
    // since the temporary table only exists on the connection that created it.
    sqlite3* handle() { return dm.UniConnection1.handle(); }

    QTemporaryDir dir;
    TDataModule1 dm;
    int recordId = 0;
};

// All rows go in inside one transaction, with IDs 1 to kRows and numbers[i] as the number. It
// returns false at the first Add that fails, without committing.
bool writerInsert(Env& env) {
    db::Transaction tx(env.dm.UniConnection1);
    TSmsDetailWriter writer(env.dm.UniConnection1);
    const QStringList& list = numbers();
    const QString empty;
    for (int i = 0; i < kRows; ++i)
        if (!writer.Add(i + 1, 1, list[i], empty))
            return false;
    return tx.commit();
}

// Only SQLITE_OK counts as success, and no error text is kept.
bool exec(sqlite3* h, const char* sql) {
    return sqlite3_exec(h, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// One prepared insert is reused for every row, with RecordId and Success fixed in the SQL. For
// example, i = 0 writes ID 1 with the number 13800000000.
bool bareInsert(Env& env) {
    sqlite3* h = env.handle();
    sqlite3_stmt* s = nullptr;
    if (!exec(h, "BEGIN") ||
        sqlite3_prepare_v2(h,
                           "insert into tmpSmsRecordDetails (ID,RecordId,SendTime,Success,"
                           "SmsCount,MobileNumber,SmsNote) values(?,0,?,'0',?,?,?)",
                           -1, &s, nullptr) != SQLITE_OK)
        return false;
    // Bound once, outside the loop, because sqlite3_reset keeps bindings. The literal lives for
    // the whole program, so SQLITE_STATIC is enough.
    sqlite3_bind_text(s, 2, "2026-05-31 10:00:00", -1, SQLITE_STATIC);
    const QStringList& list = numbers();
    bool ok = true;
    for (int i = 0; ok && i < kRows; ++i) {
        // The bytes stay alive until sqlite3_step has read them in this iteration, which is why a
        // static binding is allowed.
        const QByteArray number = list[i].toUtf8();
        sqlite3_bind_int(s, 1, i + 1);
        sqlite3_bind_int(s, 3, 1);
        sqlite3_bind_text(s, 4, number.constData(), number.size(), SQLITE_STATIC);
        sqlite3_bind_text(s, 5, "", 0, SQLITE_STATIC);
        ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    // Commits after a full pass, otherwise rolls back. The result is false if any step or the
    // closing statement fails.
    return exec(h, ok ? "COMMIT" : "ROLLBACK") && ok;
}

// The least work that puts the same outcome into the history: one
// INSERT ... SELECT with the outcome computed on the way.
bool bareCopy(Env& env) {
    sqlite3* h = env.handle();
    sqlite3_stmt* rec = nullptr;
    sqlite3_stmt* copy = nullptr;
    // Both statements are prepared inside one transaction before anything runs, so a prepare
    // failure rolls back with nothing changed.
    bool ok = exec(h, "BEGIN") &&
              sqlite3_prepare_v2(h, "update SmsRecords set SendCount=? where ID=?", -1, &rec,
                                 nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(h,
                                 "insert into SmsRecordDetails (RecordId,SendTime,Success,"
                                 "SmsCount,MobileNumber,SmsNote) select ?,SendTime,"
                                 "case when ID<=? then 1 else Success end,SmsCount,"
                                 "MobileNumber,SmsNote from tmpSmsRecordDetails",
                                 -1, &copy, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_bind_int(rec, 1, kRows);
        sqlite3_bind_int(rec, 2, env.recordId);
        sqlite3_bind_int(copy, 1, env.recordId);
        // With IDs 1 to kRows, "ID<=?" bound to kRows marks every copied row as successful. For
        // example, ID 5 gives 1.
        sqlite3_bind_int(copy, 2, kRows);
        // The copy only runs if the SendCount update finished.
        ok = sqlite3_step(rec) == SQLITE_DONE && sqlite3_step(copy) == SQLITE_DONE;
    }
    sqlite3_finalize(rec);
    sqlite3_finalize(copy);
    return exec(h, ok ? "COMMIT" : "ROLLBACK") && ok;
}

// The numbers are built before the loop so no round pays for them. Each Env is built and destroyed
// while timing is paused, so every round times only its writes into an empty history.
template <typename Work> void run(benchmark::State& state, Work work) {
    numbers();
    for (auto _ : state) {
        state.PauseTiming();
        auto env = std::make_unique<Env>();
        state.ResumeTiming();
        if (!work(*env))
            state.SkipWithError("write failed");
        state.PauseTiming();
        env.reset();
        state.ResumeTiming();
    }
}

void BM_WriterInsert(benchmark::State& state) {
    run(state, writerInsert);
}

void BM_BareInsert(benchmark::State& state) {
    run(state, bareInsert);
}

void BM_WriterInsertAndSave(benchmark::State& state) {
    run(state, [](Env& env) {
        // The writer path, followed by the module's own save with kRows as both counts. It is
        // paired against bareInsertAndCopy.
        return writerInsert(env) && env.dm.SaveSmsRecordDetails(env.recordId, kRows, kRows);
    });
}

void BM_BareInsertAndCopy(benchmark::State& state) {
    run(state, [](Env& env) { return bareInsert(env) && bareCopy(env); });
}

} // namespace

// Fixed at three rounds, because each round writes a million rows.
BENCHMARK(BM_BareInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriterInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareInsertAndCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriterInsertAndSave)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    // Each entry names the case, the benchmark being measured, its bare floor, and a factor passed
    // to RunBenchPairs.
    return RunBenchPairs(
        argc, argv,
        {{"records_tmp_insert_1m", "BM_WriterInsert", "BM_BareInsert", 1.5},
         {"records_insert_and_save_1m", "BM_WriterInsertAndSave", "BM_BareInsertAndCopy", 1.5}});
}
