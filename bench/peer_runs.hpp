#pragma once
// Shared by the benchmarks that time our program against peer programs: one
// child process per run, the best time and the peak memory kept per key, and
// the table of ratios printed at the end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.hpp"

namespace corvalind::bench {

using PeerResults = std::map<std::string, Measure>;

// One comparison: our command line and each peer's.
struct PeerCase {
    std::string name;
    std::vector<std::string> ours;
    std::vector<std::pair<std::string, std::vector<std::string>>> peers;
};

inline void run_and_record(benchmark::State& state, Measure& best, const std::vector<std::string>& args) {
    for (auto _ : state) {
        const Measure m = run_process(args);
        if (!m.ok) {
            state.SkipWithError("process failed");
            best.ok = false;
            return;
        }
        state.SetIterationTime(m.seconds);
        best.seconds = std::min(best.seconds, m.seconds);
        best.peak_mib = std::max(best.peak_mib, m.peak_mib);
    }
    state.counters["peak_MiB"] = best.peak_mib;
}

// Registers "{name}/corvalind" and "{name}/{peer}" for every case.
inline void register_peer_cases(const std::vector<PeerCase>& cases, PeerResults& results, int iterations) {
    auto add = [&](const std::string& key, const std::vector<std::string>& args) {
        Measure* best = &results[key];
        benchmark::RegisterBenchmark(key.c_str(), [best, args](benchmark::State& s) { run_and_record(s, *best, args); })
            ->UseManualTime()
            ->Iterations(iterations)
            ->Unit(benchmark::kMillisecond);
    };
    for (const auto& c : cases) {
        add(c.name + "/corvalind", c.ours);
        for (const auto& [peer, args] : c.peers) add(c.name + "/" + peer, args);
    }
}

inline void print_peer_ratios(const char* column, const std::vector<PeerCase>& cases, PeerResults& results) {
    std::printf("\n%-26s %-12s %9s %9s %10s %10s\n", column, "peer", "ours s", "peer s", "time ratio", "mem ratio");
    for (const auto& c : cases) {
        const Measure& ours = results[c.name + "/corvalind"];
        for (const auto& [peer, args] : c.peers) {
            const Measure& theirs = results[c.name + "/" + peer];
            if (!ours.ok || !theirs.ok) {
                std::printf("%-26s %-12s failed\n", c.name.c_str(), peer.c_str());
                continue;
            }
            std::printf("%-26s %-12s %9.3f %9.3f %9.2fx %9.2fx   (peak %.0f vs %.0f MiB)\n", c.name.c_str(),
                        peer.c_str(), ours.seconds, theirs.seconds, ours.seconds / theirs.seconds,
                        ours.peak_mib / theirs.peak_mib, ours.peak_mib, theirs.peak_mib);
        }
    }
    std::printf("time ratio = our wall time / the peer's (best of the runs); below 1 is faster.\n");
}

}  // namespace corvalind::bench
