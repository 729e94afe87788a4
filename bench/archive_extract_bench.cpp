// Extraction against bsdtar -xf on the same archives in the same run:
// 10,000 small files, and four large ones of 64 MiB, as TAR, TAR.GZ and ZIP.
// Ours flushes every file before it is published; bsdtar does not flush, so
// "bsdtar+sync" adds one flush of the file system after it, the same work.
// Every side runs as a child process: the times include process start, the
// peaks are the child's. Re-packing (the conversion job's ZIP, TAR and GZ
// targets) is timed against bsdtar reading the source as "@archive" and
// writing the same kind, then flushing, since ours flushes its output.
//
// Run by hand: build/bench/archive_extract_bench [--rounds N]  (needs libarchive-tools)
// Both sides on two CPUs: taskset -c 0,1 build/bench/archive_extract_bench

#include <sched.h>
#include <stdlib.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/extraction.hpp"
#include "archive/packing.hpp"
#include "bench_support.hpp"
#include "peer_runs.hpp"

namespace fs = std::filesystem;
using namespace corvalind;

namespace {

constexpr const char* k_sets[] = {"small", "large"};
constexpr const char* k_kinds[] = {"tar", "tar.gz", "zip"};

std::vector<ArchiveEntry> many_small_files() {
    std::vector<ArchiveEntry> entries;
    std::mt19937 random(7);
    const std::string words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor ";
    for (int i = 0; i < 10000; ++i) {
        ArchiveEntry entry{"docs/" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".txt", {}};
        const std::size_t size = 500 + random() % 3500;
        for (std::size_t k = 0; k < size; ++k) entry.data.push_back(std::uint8_t(words[(k * 7 + i) % words.size()]));
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<ArchiveEntry> few_large_files() {
    std::vector<ArchiveEntry> entries;
    std::mt19937_64 random(11);
    for (int i = 0; i < 4; ++i) {
        ArchiveEntry entry{"media/clip" + std::to_string(i) + ".bin", std::vector<std::uint8_t>(64u << 20)};
        // Media-like: mostly incompressible, with some runs.
        for (std::size_t k = 0; k < entry.data.size(); k += 8) {
            const std::uint64_t v = (k / 8) % 16 == 0 ? 0 : random();
            std::memcpy(entry.data.data() + k, &v, 8);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

int prepare(const fs::path& dir) {
    for (const std::string set : k_sets) {
        const auto entries = set == "small" ? many_small_files() : few_large_files();
        for (const std::string kind : k_kinds) {
            const fs::path folder = dir / kind;
            fs::create_directories(folder);
            Result<fs::path> path = kind == "zip"   ? pack_entries_into_zip(folder, set, entries)
                                    : kind == "tar" ? pack_entries_into_tar(folder, set, entries)
                                                    : pack_entries_into_tar_gz(folder, set, entries);
            if (!path) {
                std::fprintf(stderr, "cannot build %s.%s: %s\n", set.c_str(), kind.c_str(), path.error().c_str());
                return 1;
            }
        }
    }
    return 0;
}

// `--extract ARCHIVE`: into a folder beside it, as the job does.
int extract_child(const std::vector<std::string>& args) {
    return args.size() == 1 && extract_archive_into_folder(args[0]) ? 0 : 1;
}

// `--repack ARCHIVE TARGET`: the conversion job's archive target, beside it.
int repack_child(const std::vector<std::string>& args) {
    return args.size() == 2 && convert_archive_to_target(args[0], args[1]) ? 0 : 1;
}

// Re-packings: source set and kind, our target, what bsdtar writes for it.
struct Repack {
    const char* set;
    const char* kind;
    const char* target;
    const char* peer_output;
    const char* peer_flags;
};
constexpr Repack k_repacks[] = {
    {"large", "tar", "ZIP", "large.zip", "--format zip"},
    {"large", "zip", "GZ", "large.tar.gz", "-z"},
    {"large", "tar.gz", "GZ", "large.tar", ""},
    {"small", "tar", "ZIP", "small.zip", "--format zip"},
};

std::vector<bench::PeerCase> cases(const bench::BenchContext& context) {
    std::vector<bench::PeerCase> out;
    const fs::path into = context.dir / "out";
    for (const std::string set : k_sets)
        for (const std::string kind : k_kinds) {
            const fs::path archive = context.dir / kind / (set + "." + kind);
            const fs::path copy = into / archive.filename();
            // A fresh copy each run, with nothing of the last run left unflushed.
            const auto before = [archive, into, copy] {
                bench::fresh_folder(into);
                fs::copy_file(archive, copy);
                ::sync();
            };
            const std::string a = copy.string(), d = into.string();
            out.push_back({set + "/" + kind,
                           {context.self, "--extract", a},
                           {{"bsdtar", {"bsdtar", "-xf", a, "-C", d}},
                            {"bsdtar+sync", {"sh", "-c", "bsdtar -xf \"$0\" -C \"$1\" && sync -f \"$1\"", a, d}}},
                           before});
        }
    for (const Repack& r : k_repacks) {
        const fs::path archive = context.dir / r.kind / (std::string(r.set) + "." + r.kind);
        const fs::path copy = into / archive.filename();
        const auto before = [archive, into, copy] {
            bench::fresh_folder(into);
            fs::copy_file(archive, copy);
            ::sync();
        };
        const std::string a = copy.string(), o = (into / r.peer_output).string();
        const std::string peer = std::string("bsdtar ") + r.peer_flags + " -cf \"$1\" \"@$0\" && sync -f \"$1\"";
        out.push_back({std::string(r.set) + "/" + r.kind + "->" + r.target,
                       {context.self, "--repack", a, r.target},
                       {{"bsdtar+sync", {"sh", "-c", peer, a, o}}},
                       before});
    }
    return out;
}

double load_average() {
    double load = 0;
    return ::getloadavg(&load, 1) == 1 ? load : 0;
}

// The peaks above what our child holds doing nothing, and the load.
void print_above_idle(const bench::BenchContext& context, const std::vector<bench::PeerCase>& cases,
                      const std::vector<bench::CaseRuns>& runs) {
    double idle = 0;
    for (int i = 0; i < 3; ++i) idle = std::max(idle, bench::run_process({context.self, "--start"}).peak_mib);
    std::printf("\nour child idle: %.1f MiB; ours above idle:\n", idle);
    for (std::size_t c = 0; c < cases.size(); ++c)
        std::printf("  %-24s %6.1f MiB\n", cases[c].name.c_str(), runs[c].ours.peak_mib - idle);
    std::printf("load average (1 min) at the end: %.2f\n", load_average());
}

std::string cpus_line() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int count = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    return "CPUs: " + std::to_string(count) + " of " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) +
           " in the affinity mask of both sides; load average (1 min) at the start: " +
           std::to_string(load_average()).substr(0, 4);
}

}  // namespace

int main(int argc, char** argv) {
    return bench::run_bench(argc, argv,
                            {.title = "Archive extraction, ours against bsdtar",
                             .column = "archive",
                             .prefix = "corvalind-archive-bench",
                             .prepare = prepare,
                             .children = {{"--extract", extract_child}, {"--repack", repack_child}},
                             .settings =
                                 {
                                     "small: 10,000 text files of 0.5-4 KB in 50 folders; large: 4 files of 64 "
                                     "MiB, mostly incompressible",
                                     "ours flushes every file; bsdtar+sync flushes the file system once after",
                                     cpus_line(),
                                 },
                             .cases = cases,
                             .after = print_above_idle});
}
