/*
 * Runs every registered benchmark through a reporter that records each case's seconds per
 * iteration and its peak-memory counter, keyed by function name. It then checks each
 * measured/floor pair against its targets and turns any miss into a non-zero exit code. It also
 * reads and resets Linux peak memory and builds a shared list of a million numbers.
 */
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>

namespace {

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Aggregates and failed runs are skipped, so a failed case later shows as missing; a
            // function name seen twice keeps its last run.
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            // Three iterations totalling 0.9 s give 0.3.
            const double perIteration = r.real_accumulated_time / static_cast<double>(r.iterations);
            seconds[r.run_name.function_name] = perIteration;
            auto peak = r.counters.find(kPeakCounter);
            if (peak != r.counters.end())
                peakMib[r.run_name.function_name] = peak->second.value;
        }
        // The usual console output is still printed.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
    std::map<std::string, double> peakMib;
};

double peakRssMib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB, and this peak is never reset.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double PeakMemoryMib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return peakRssMib();
}

int RunBenchPairs(int argc, char** argv, const std::vector<BenchPair>& pairs,
                  std::map<std::string, double>* seconds) {
    // Removes the benchmark flags it recognises from argv.
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    if (seconds)
        *seconds = collector.seconds;
    int rc = 0;
    for (const BenchPair& p : pairs) {
        auto m = collector.seconds.find(p.Measured);
        auto f = collector.seconds.find(p.Floor);
        if (m == collector.seconds.end() || f == collector.seconds.end()) {
            std::printf("BENCH %s missing\n", p.Name.c_str());
            rc = 1;
            continue;
        }
        // A measured 0.3 s over a floor of 0.2 s gives 1.5, which passes a target of 1.5; only a
        // ratio strictly above the target fails. peak_rss_mib is the whole process's peak so far.
        const double ratio = m->second / f->second;
        std::printf("BENCH %s measured=%.6f floor=%.6f ratio=%.3f target=%.2f peak_rss_mib=%.1f",
                    p.Name.c_str(), m->second, f->second, ratio, p.Target, peakRssMib());
        if (ratio > p.Target)
            rc = 1;
        if (p.MemoryTarget > 0) {
            const auto mm = collector.peakMib.find(p.Measured);
            const auto fm = collector.peakMib.find(p.Floor);
            if (mm == collector.peakMib.end() || fm == collector.peakMib.end()) {
                std::printf(" memory missing");
                rc = 1;
            } else {
                const double memRatio = mm->second / fm->second;
                std::printf(" measured_peak_mib=%.1f floor_peak_mib=%.1f mem_ratio=%.3f "
                            "mem_target=%.2f",
                            mm->second, fm->second, memRatio, p.MemoryTarget);
                if (memRatio > p.MemoryTarget)
                    rc = 1;
            }
        }
        std::printf("\n");
    }
    std::fflush(stdout);
    return rc;
}

const QStringList& MillionNumbers() {
    // Built on the first call only; later calls share the same list.
    static const QStringList lines = [] {
        QStringList out;
        out.reserve(1000000);
        for (int i = 0; i < 1000000; ++i)
            out << QString::number(13000000000LL + i);
        return out;
    }();
    return lines;
}
