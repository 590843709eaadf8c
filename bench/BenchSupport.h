#pragma once
// Runs Google Benchmark cases and prints one line per measured/floor pair:
// BENCH <name> measured=<s> floor=<s> ratio=<r> target=<g> peak_rss_mib=<m>

#include <string>
#include <vector>

struct BenchPair {
    std::string Name;
    std::string Measured; // registered benchmark names
    std::string Floor;
    double Target;
};

// Returns the process exit code: non-zero when a pair misses its target.
int RunBenchPairs(int argc, char** argv, const std::vector<BenchPair>& pairs);
