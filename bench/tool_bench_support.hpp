#pragma once
// Shared by the video and audio tool benchmarks: one tool run of ours timed
// against ffmpeg run directly with the identical argument vectors. The
// vectors are learnt by running the tool once through a small recorder in
// front of the real ffmpeg; the probe runs (an input and no output) are
// ours alone, so the difference per probe is reported as well. Ours runs in a
// forked child (no new program started), the peer's ffmpeg runs are started
// as ours starts them, so process start counts the same on both sides; the
// peaks are of the largest process on each side (ru_maxrss). Every case runs
// twice: on the whole machine, then with both sides on CPUs 0 and 1.

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.hpp"
#include "video_tools/tool_common.hpp"

namespace corvalind::bench {

namespace fs = std::filesystem;

inline fs::path real_ffmpeg() {
    if (const char* env = std::getenv("CORVALIND_BENCH_FFMPEG")) return env;
    return "/usr/bin/ffmpeg";
}

struct ToolCase {
    std::string name;
    // Runs our tool once into the folder; ffmpeg is found through CORVALIND_FFMPEG.
    std::function<ToolOutputs(const fs::path& folder)> run;
};

// "--only Join" keeps the cases whose name starts with "Join": a long case
// need not be waited for to time a short one.
inline std::vector<ToolCase> cases_chosen_by_args(std::vector<ToolCase> cases, int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) != "--only") continue;
        const std::string_view prefix = argv[i + 1];
        std::erase_if(cases, [&](const ToolCase& c) { return !c.name.starts_with(prefix); });
    }
    return cases;
}

// Per round, ours and the peer's seconds; the peaks are the rounds' largest.
struct ToolTiming {
    std::vector<double> ours;
    std::vector<double> peer;
    double ours_peak_mib = 0;
    double peer_peak_mib = 0;
    int probes = 0;
    bool ok = true;
};

// The argument vectors of every ffmpeg run of one call, in order.
inline std::vector<std::vector<std::string>> record_runs(const ToolCase& c, const fs::path& work) {
    const fs::path recorder = work / "record-ffmpeg";
    const fs::path log = work / "runs.log";
    {
        std::ofstream script(recorder);
        // One append per run: two runs at once (Join's description beside its copy) must not interleave.
        script << "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\000' \"$a\"; done; printf '\\001'; } > \"$0.$$\"\n"
               << "cat \"$0.$$\" >> '" << log.string() << "'\nrm -f \"$0.$$\"\nexec '" << real_ffmpeg().string()
               << "' \"$@\"\n";
    }
    fs::permissions(recorder, fs::perms::owner_all);
    fs::remove(log);
    ::setenv("CORVALIND_FFMPEG", recorder.c_str(), 1);
    const fs::path out = work / "recorded";
    fs::create_directories(out);
    ToolOutputs result = c.run(out);
    fs::remove_all(out);
    std::vector<std::vector<std::string>> runs;
    if (!result) {
        std::fprintf(stderr, "%s failed: %s\n", c.name.c_str(), result.error().c_str());
        return runs;
    }
    std::ifstream in(log, std::ios::binary);
    const std::string raw{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> current;
    std::string arg;
    for (char ch : raw) {
        if (ch == '\0') {
            current.push_back(arg);
            arg.clear();
        } else if (ch == '\1') {
            runs.push_back(current);
            current.clear();
        } else {
            arg += ch;
        }
    }
    return runs;
}

// A probe names an input and no output: "-i" and the file come last.
inline bool is_probe(const std::vector<std::string>& run) { return run.size() >= 2 && run[run.size() - 2] == "-i"; }

// One call of our tool in a forked child: its wall time and peak, with the
// ffmpeg runs it waits for.
inline Measure run_forked(const std::function<bool()>& work) {
    Measure m;
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(work() ? 0 : 1);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peak_mib = double(usage.ru_maxrss) / 1024.0;
    m.ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

// `rounds` paired rounds, ours and the peer alternating which goes first.
// `peer_args` may rewrite a recorded vector (its output path, a list file)
// before it runs.
inline ToolTiming time_tool(const ToolCase& c, const fs::path& work, int rounds,
                            const std::function<std::vector<std::string>(std::vector<std::string>)>& peer_args) {
    ToolTiming t;
    const auto runs = record_runs(c, work);
    if (runs.empty()) {
        t.ok = false;
        return t;
    }
    std::vector<std::vector<std::string>> peer;
    for (const auto& run : runs) {
        if (is_probe(run)) {
            ++t.probes;
            continue;
        }
        std::vector<std::string> argv{real_ffmpeg().string()};
        for (const auto& a : peer_args(run)) argv.push_back(a);
        peer.push_back(argv);
    }
    ::setenv("CORVALIND_FFMPEG", real_ffmpeg().c_str(), 1);
    const auto run_ours = [&] {
        const fs::path out = work / "ours";
        fs::create_directories(out);
        const Measure m = run_forked([&] {
            ToolOutputs result = c.run(out);
            if (!result) std::fprintf(stderr, "%s failed: %s\n", c.name.c_str(), result.error().c_str());
            return result.ok();
        });
        fs::remove_all(out);
        t.ok = m.ok && t.ok;
        t.ours.push_back(m.seconds);
        t.ours_peak_mib = std::max(t.ours_peak_mib, m.peak_mib);
    };
    const auto run_peer = [&] {
        // Failed tries (a refused copy) fail for the peer too; the last run decides.
        const auto start = std::chrono::steady_clock::now();
        bool last = false;
        for (const auto& argv : peer) {
            const Measure m = run_process(argv);
            last = m.ok;
            if (!m.ok && &argv == &peer.back()) {
                std::string line;
                for (const auto& a : argv) line += " " + a;
                std::fprintf(stderr, "%s: the peer's last ffmpeg run failed:%s\n", c.name.c_str(), line.c_str());
            }
            t.peer_peak_mib = std::max(t.peer_peak_mib, m.peak_mib);
        }
        t.peer.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        t.ok = last && t.ok;
    };
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0)
            run_ours(), run_peer();
        else
            run_peer(), run_ours();
    }
    return t;
}

// The recorded output (the last argument) sent to a file of the peer's own.
inline std::vector<std::string> to_peer_output(std::vector<std::string> run, const fs::path& work) {
    if (!run.empty()) {
        const fs::path original = run.back().substr(run.back().rfind('/') + 1);
        run.back() = "file:" + (work / ("peer-" + original.string())).string();
    }
    return run;
}

inline void print_timing_head(int rounds) {
    std::printf("rounds: %d, ours and ffmpeg alternating (--rounds N to change)\n\n", rounds);
    std::printf("%-36s %8s %8s %9s %9s %8s %8s %6s %8s\n", "tool", "ours s", "ffmpeg s", "min ratio", "med ratio",
                "ours MiB", "peer MiB", "probes", "ms/probe");
}

inline void print_timing(const std::string& name, const ToolTiming& t) {
    if (!t.ok || t.ours.empty() || t.ours.size() != t.peer.size()) {
        std::printf("%-36s FAILED\n", name.c_str());
        return;
    }
    std::vector<double> ratios;
    for (std::size_t r = 0; r < t.ours.size(); ++r) ratios.push_back(t.ours[r] / t.peer[r]);
    const double ours = median_of(t.ours), peer = median_of(t.peer);
    const double extra_ms = (ours - peer) * 1000;
    std::printf("%-36s %8.3f %8.3f %8.3fx %8.3fx %8.0f %8.0f %6d %8.0f\n", name.c_str(), ours, peer,
                *std::min_element(ratios.begin(), ratios.end()), median_of(ratios), t.ours_peak_mib, t.peer_peak_mib,
                t.probes, t.probes ? extra_ms / t.probes : 0.0);
    std::fflush(stdout);
}

using PeerArgs = std::function<std::vector<std::string>(std::vector<std::string>)>;

// The CPU mask of this process: every forked run of ours and every ffmpeg
// of the peer's inherits it, as under taskset.
struct CpuMask {
    cpu_set_t set;
};
inline CpuMask current_cpus() {
    CpuMask mask{};
    CPU_ZERO(&mask.set);
    ::sched_getaffinity(0, sizeof mask.set, &mask.set);
    return mask;
}
inline bool use_cpus(const CpuMask& mask) { return ::sched_setaffinity(0, sizeof mask.set, &mask.set) == 0; }
inline CpuMask cpus_0_and_1() {
    CpuMask mask{};
    CPU_ZERO(&mask.set);
    CPU_SET(0, &mask.set);
    CPU_SET(1, &mask.set);
    return mask;
}

// The table of every case on the whole machine, then again with both sides
// on CPUs 0 and 1 (what "taskset -c 0,1" gives each of them).
inline void print_tool_tables(const std::vector<ToolCase>& cases, const fs::path& work, int rounds,
                              const PeerArgs& peer_args) {
    const CpuMask all = current_cpus();
    struct Setting {
        const char* title;
        CpuMask mask;
    };
    const Setting settings[] = {
        {"every CPU of the machine", all},
        {"both sides on CPUs 0 and 1 (taskset -c 0,1)", cpus_0_and_1()},
    };
    for (const Setting& setting : settings) {
        if (!use_cpus(setting.mask)) {
            std::printf("\n%s: cannot set the CPU mask\n", setting.title);
            continue;
        }
        std::printf("\n%s (%d CPUs)\n", setting.title, CPU_COUNT(&setting.mask.set));
        print_timing_head(rounds);
        for (const auto& c : cases) print_timing(c.name, time_tool(c, work, rounds, peer_args));
    }
    use_cpus(all);
}

inline bool make_input(const std::vector<std::string>& args) {
    std::vector<std::string> argv{real_ffmpeg().string(), "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv).ok;
}

}  // namespace corvalind::bench
