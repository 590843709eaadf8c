#pragma once
// Runs Google Benchmark cases and prints one line per measured/floor pair:
// BENCH <name> measured=<s> floor=<s> ratio=<r> target=<g> peak_rss_mib=<m>
// A pair with a memory target adds the peak memory of each side:
//   measured_peak_mib=<a> floor_peak_mib=<b> mem_ratio=<a/b> mem_target=<t>

#include <QStringList>

#include <map>
#include <string>
#include <vector>

struct BenchPair {
    std::string Name;
    std::string Measured; // registered benchmark names
    std::string Floor;
    double Target;
    // Peak memory of the measured case over the floor's; 0: not compared.
    // Both cases report it as the counter kPeakCounter.
    double MemoryTarget = 0;
};

inline constexpr const char* kPeakCounter = "peak_mib";

// The process's peak resident memory is counted anew from here (Linux).
void ResetPeakMemory();
// Peak resident memory since the last reset, in MiB.
double PeakMemoryMib();

// Returns the process exit code: non-zero when a pair misses its target.
// seconds, when given, receives the time per iteration of every case run.
int RunBenchPairs(int argc, char** argv, const std::vector<BenchPair>& pairs,
                  std::map<std::string, double>* seconds = nullptr);

// 13000000000 .. 13000999999 as text, made once.
const QStringList& MillionNumbers();
