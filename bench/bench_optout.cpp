// Leaving the opt-out list out of a send: 100,000 listed numbers (read from
// the database) out of a million, against the floor of a bare hash set of the
// same listed numbers probed with every number of the send.

#include "BenchSupport.h"
#include "core/uDataModule.h"
#include "sending/uOptOutList.h"

#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kListed = 100000;

// Every tenth number of the send is listed.
QStringList listedNumbers() {
    QStringList listed;
    listed.reserve(kListed);
    const QStringList& send = MillionNumbers();
    for (int i = 0; i < kListed; ++i)
        listed << send[i * 10];
    return listed;
}

struct Env {
    Env() {
        dm = std::make_unique<TDataModule1>(
            TDataModuleOptions{dir.path() + "/", QByteArrayLiteral("Kw7#pXe2"), nullptr});
        QString error;
        dm->DataModuleCreate(&error);
        dm->UserId = 1;
        db::Transaction tx(dm->UniConnection1);
        db::Statement ins(dm->UniConnection1,
                          "insert into OptOutList (UserId,Number,Source,Removed) "
                          "values(1,?,'import','0')");
        for (const QString& n : listedNumbers()) {
            ins.reset();
            ins.bind(1, n).exec();
        }
        tx.commit();
    }
    QTemporaryDir dir;
    std::unique_ptr<TDataModule1> dm;
};

Env& env() {
    static Env e;
    return e;
}

void BM_LeaveOutOptedOut(benchmark::State& state) {
    TDataModule1& dm = *env().dm;
    const QStringList& send = MillionNumbers();
    for (auto _ : state) {
        int skipped = 0;
        const QStringList kept = TOptOutList(dm).LeaveOut(send, skipped);
        if (skipped != kListed)
            state.SkipWithError("wrong count left out");
        benchmark::DoNotOptimize(kept.size());
    }
}

// The plainest filter: the listed numbers, already in memory, put in a hash
// set, and every number of the send looked up in it.
void BM_BareHashSetFilter(benchmark::State& state) {
    env();
    const QStringList listed = listedNumbers();
    const QStringList& send = MillionNumbers();
    for (auto _ : state) {
        QSet<QString> set(listed.cbegin(), listed.cend());
        QStringList kept;
        kept.reserve(send.size());
        int skipped = 0;
        for (const QString& n : send) {
            if (set.contains(n))
                ++skipped;
            else
                kept << n;
        }
        if (skipped != kListed)
            state.SkipWithError("wrong count left out");
        benchmark::DoNotOptimize(kept.size());
    }
}

} // namespace

BENCHMARK(BM_BareHashSetFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeaveOutOptedOut)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return RunBenchPairs(
        argc, argv, {{"optout_100k_of_1m", "BM_LeaveOutOptedOut", "BM_BareHashSetFilter", 1.3}});
}
