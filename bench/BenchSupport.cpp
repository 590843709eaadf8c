#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <sys/resource.h>

namespace {

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            const double perIteration = r.real_accumulated_time / static_cast<double>(r.iterations);
            seconds[r.run_name.function_name] = perIteration;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

double peakRssMib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

int RunBenchPairs(int argc, char** argv, const std::vector<BenchPair>& pairs) {
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    int rc = 0;
    for (const BenchPair& p : pairs) {
        auto m = collector.seconds.find(p.Measured);
        auto f = collector.seconds.find(p.Floor);
        if (m == collector.seconds.end() || f == collector.seconds.end()) {
            std::printf("BENCH %s missing\n", p.Name.c_str());
            rc = 1;
            continue;
        }
        const double ratio = m->second / f->second;
        std::printf("BENCH %s measured=%.6f floor=%.6f ratio=%.3f target=%.2f peak_rss_mib=%.1f\n",
                    p.Name.c_str(), m->second, f->second, ratio, p.Target, peakRssMib());
        if (ratio > p.Target)
            rc = 1;
    }
    std::fflush(stdout);
    return rc;
}
