#pragma once
// Shared by the benchmarks that time our program against peer programs.
// Every run, ours and the peers', is a child process, so process start is
// counted on both sides and peak memory (ru_maxrss) is the child's. Ours and
// each peer alternate over the rounds (the order flips every round, so
// neither side always runs on a warm or a cold cache); each round gives a
// paired ratio ours / peer, and the table shows their minimum and median.
//
// A bench is a BenchSpec: its settings, a step that writes the inputs (in a
// child, so the measuring process stays small: a spawned child's peak starts
// from its parent's), the child modes that run our side, and its cases.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/heap_thresholds.hpp"
#include "bench_support.hpp"

namespace corvalind::bench {

namespace fs = std::filesystem;

using Command = std::vector<std::string>;

// One comparison: our command line and each peer's, and an untimed step run
// before every run of either side (fresh output folders, a flush).
struct PeerCase {
    std::string name;
    Command ours;
    std::vector<std::pair<std::string, Command>> peers;
    std::function<void()> before = {};
};

// All the rounds of one side of one case.
struct SideRuns {
    std::vector<double> seconds;
    std::vector<double> user_seconds, system_seconds;  // CPU of each round
    double peak_mib = 0;  // the largest of the rounds
    bool ok = true;
};

struct CaseRuns {
    SideRuns ours;
    std::vector<SideRuns> peers;  // in the case's order
};

inline void run_side(const PeerCase& c, const Command& command, SideRuns& side) {
    if (!side.ok) return;
    if (c.before) c.before();
    const Measure m = run_process(command);
    if (!m.ok) {
        std::fprintf(stderr, "%s: %s failed\n", c.name.c_str(), command.front().c_str());
        side.ok = false;
        return;
    }
    side.seconds.push_back(m.seconds);
    side.user_seconds.push_back(m.user_seconds);
    side.system_seconds.push_back(m.system_seconds);
    side.peak_mib = std::max(side.peak_mib, m.peak_mib);
}

inline CaseRuns run_case(const PeerCase& c, int rounds) {
    CaseRuns runs;
    runs.peers.resize(c.peers.size());
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) run_side(c, c.ours, runs.ours);
        for (std::size_t k = 0; k < c.peers.size(); ++k) {
            const std::size_t p = r % 2 == 0 ? k : c.peers.size() - 1 - k;
            run_side(c, c.peers[p].second, runs.peers[p]);
        }
        if (r % 2 == 1) run_side(c, c.ours, runs.ours);
    }
    return runs;
}

inline void print_table_head(const char* column) {
    std::printf("\n%-24s %-16s %8s %8s %9s %9s %9s %9s\n", column, "peer", "ours s", "peer s", "min ratio", "med ratio",
                "ours MiB", "peer MiB");
}

inline void print_case(const PeerCase& c, const CaseRuns& runs) {
    for (std::size_t p = 0; p < c.peers.size(); ++p) {
        const SideRuns& peer = runs.peers[p];
        const char* name = c.name.c_str();
        const char* peer_name = c.peers[p].first.c_str();
        if (!runs.ours.ok || !peer.ok || peer.seconds.size() != runs.ours.seconds.size()) {
            std::printf("%-24s %-16s failed\n", name, peer_name);
            continue;
        }
        std::vector<double> ratios;
        for (std::size_t r = 0; r < peer.seconds.size(); ++r) ratios.push_back(runs.ours.seconds[r] / peer.seconds[r]);
        std::printf("%-24s %-16s %8.3f %8.3f %8.2fx %8.2fx %9.0f %9.0f\n", name, peer_name,
                    median_of(runs.ours.seconds), median_of(peer.seconds),
                    *std::min_element(ratios.begin(), ratios.end()), median_of(ratios), runs.ours.peak_mib,
                    peer.peak_mib);
    }
    std::fflush(stdout);
}

inline void print_table_foot() {
    std::printf(
        "s = median wall time of a run, process start included on both sides; ratio = ours / peer of\n"
        "the same round (below 1 is faster); MiB = peak memory (ru_maxrss) of the run's child.\n");
}

// Runs and prints the cases in the order given; the results, in the same order.
inline std::vector<CaseRuns> run_peer_cases(const char* column, const std::vector<PeerCase>& cases, int rounds) {
    std::vector<CaseRuns> all;
    print_table_head(column);
    for (const auto& c : cases) {
        all.push_back(run_case(c, rounds));
        print_case(c, all.back());
    }
    print_table_foot();
    return all;
}

// What a bench's cases are built from.
struct BenchContext {
    std::string self;  // this executable, for our side's child modes
    fs::path dir;  // the inputs, and room for every output
    int rounds = 3;
};

// A child mode: the arguments after the mode's own flag; the exit code.
using ChildMode = std::function<int(const std::vector<std::string>& args)>;

struct BenchSpec {
    const char* title;  // the first line printed
    const char* column;  // the table's first column
    const char* prefix;  // of the temporary folder
    int rounds = 3;  // unless the command line gives "--rounds N"
    std::function<int(const fs::path& dir)> prepare;  // writes the inputs into dir, in a child
    std::map<std::string, ChildMode> children;  // "--mode" → our side's work
    std::vector<std::string> settings;  // printed one a line before the table
    std::function<std::vector<PeerCase>(const BenchContext&)> cases;
    // Printed after the table: what a bench adds to it (memory budgets, in-process passes).
    std::function<void(const BenchContext&, const std::vector<PeerCase>&, const std::vector<CaseRuns>&)> after = {};
};

inline int run_bench(int argc, char** argv, const BenchSpec& spec) {
    fix_heap_thresholds();  // our children allocate as the program does
    if (argc >= 2) {
        const auto child = spec.children.find(argv[1]);
        if (child != spec.children.end()) return child->second(std::vector<std::string>(argv + 2, argv + argc));
        if (argc == 3 && std::strcmp(argv[1], "--prepare") == 0) return spec.prepare(argv[2]);
        if (argc == 2 && std::strcmp(argv[1], "--start") == 0) return 0;
    }
    BenchContext context;
    context.rounds = rounds_from_args(argc, argv, spec.rounds);
    context.self = fs::canonical("/proc/self/exe").string();
    context.dir = make_work_dir(spec.prefix);
    std::printf("%s\n", spec.title);
    for (const auto& line : spec.settings) std::printf("  %s\n", line.c_str());
    std::printf("  rounds: %d, ours and each peer alternating (--rounds N to change)\n", context.rounds);
    std::fflush(stdout);
    int code = 0;
    if (!run_process({context.self, "--prepare", context.dir.string()}).ok) {
        std::fprintf(stderr, "could not write the inputs\n");
        code = 1;
    } else {
        // What our side pays that the resident program does not: starting this executable.
        std::vector<double> starts;
        for (int i = 0; i < 5; ++i) starts.push_back(run_process({context.self, "--start"}).seconds);
        std::printf("  our child's own start: %.0f ms (median of 5), inside every time of ours\n",
                    median_of(starts) * 1000);
        const auto cases = spec.cases(context);
        const auto runs = run_peer_cases(spec.column, cases, context.rounds);
        if (spec.after) spec.after(context, cases, runs);
    }
    std::error_code ec;
    fs::remove_all(context.dir, ec);
    return code;
}

// The older entry, for a bench not yet on run_bench: register_peer_cases
// keeps the rounds, print_peer_ratios runs the paired rounds and prints the
// table (nothing is registered with the benchmark library).
struct PeerResults {
    int rounds = 3;
};

inline void register_peer_cases(const std::vector<PeerCase>&, PeerResults& results, int rounds) {
    results.rounds = std::max(1, rounds);
}

inline void print_peer_ratios(const char* column, const std::vector<PeerCase>& cases, const PeerResults& results) {
    std::printf("rounds: %d, ours and each peer alternating\n", results.rounds);
    run_peer_cases(column, cases, results.rounds);
}

// The command run on the CPUs given ("0,1"), through taskset.
inline Command on_cpus(const std::string& cpus, Command command) {
    command.insert(command.begin(), {"taskset", "-c", cpus});
    return command;
}

}  // namespace corvalind::bench
