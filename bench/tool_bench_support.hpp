#pragma once
// Shared by the video and audio tool benchmarks: one tool run of ours timed
// in-process against ffmpeg run directly with the identical argument
// vectors. The vectors are learnt by running the tool once through a small
// recorder in front of the real ffmpeg; the probe runs (only "-i" and a
// file) are ours alone, so the difference per probe is reported as well.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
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

struct ToolTiming {
    double ours = 1e9;
    double peer = 1e9;
    int probes = 0;
    bool ok = true;
};

// The argument vectors of every ffmpeg run of one call, in order.
inline std::vector<std::vector<std::string>> record_runs(const ToolCase& c, const fs::path& work) {
    const fs::path recorder = work / "record-ffmpeg";
    const fs::path log = work / "runs.log";
    {
        std::ofstream script(recorder);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\000' \"$a\" >> '" << log.string()
               << "'; done\nprintf '\\001' >> '" << log.string() << "'\nexec '" << real_ffmpeg().string()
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

inline bool is_probe(const std::vector<std::string>& run) { return run.size() == 3 && run[1] == "-i"; }

inline double seconds_of(const std::function<bool()>& work, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = work() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of `rounds`, ours and the peer alternating. `peer_args` may rewrite a
// recorded vector (its output path, a list file) before it runs.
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
    for (int r = 0; r < rounds; ++r) {
        const fs::path out = work / "ours";
        fs::create_directories(out);
        t.ours = std::min(t.ours, seconds_of([&] { return c.run(out).ok(); }, t.ok));
        fs::remove_all(out);
        t.peer = std::min(t.peer, seconds_of(
                                      [&] {
                                          // Failed tries (a refused copy) fail for the peer too; the last run decides.
                                          bool last = false;
                                          for (const auto& argv : peer) last = run_process(argv).ok;
                                          return last;
                                      },
                                      t.ok));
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

inline void print_timing(const std::string& name, const ToolTiming& t) {
    const double extra_ms = (t.ours - t.peer) * 1000;
    std::printf("%-34s ours %8.3f s  ffmpeg %8.3f s  ratio %.3f  probes %d  extra %.0f ms (%.0f ms per probe)%s\n",
                name.c_str(), t.ours, t.peer, t.ours / t.peer, t.probes, extra_ms,
                t.probes ? extra_ms / t.probes : 0.0, t.ok ? "" : "  FAILED");
}

inline bool make_input(const std::vector<std::string>& args) {
    std::vector<std::string> argv{real_ffmpeg().string(), "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv).ok;
}

}  // namespace corvalind::bench
