// The conversion job against its peers run in parallel: N generated
// 12-megapixel JPEGs (4000 × 3000, 16 unless --files says) to WEBP against
// `xargs -P$(nproc) cwebp -q 85`, and, at 16 files or fewer, to PNG against
// `xargs -P$(nproc) vips copy` at our zlib level (1) and at vips' default.
// Ours is run_convert_job in a child process of its own, from the process
// start to its exit, the way the peers are timed.
//
// Then, at 16 files or fewer or at any size with --two-cpus, the same on
// CPUs 0 and 1 only (taskset, both sides): the job's pool against xargs -P2
// and against the job one file at a time (each file its own job, so one
// worker). --webp-only leaves out the PNG cases and the one-by-one runs.
//
// Last, the encoder's floor: cwebp alone, one after another, on decoded
// pictures (PPM) of the same size, per file times the files ÷ the CPUs; and
// the user and system CPU per file of every side, so that the time the
// kernel spends on each file's memory shows.
//
// With CORVALIND_BENCH_BASELINE set to another build of this bench, the
// WEBP, PNG and two-CPU cases also run that build's job on the same files:
// a change measured against the code before it, paired in one run.
//
// Run by hand:
//   build/bench/convert_job_bench [--rounds N] [--files N] [--webp-only] [--two-cpus]
// Prerequisites: apt-get install webp libvips-tools util-linux

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "convert/image_encoders.hpp"
#include "lib/jobs/convert_job.hpp"
#include "peer_runs.hpp"

namespace fs = std::filesystem;
using namespace corvalind;
using bench::Command;

namespace {

constexpr std::uint32_t k_width = 4000, k_height = 3000;
constexpr int k_floor_files = 6;  // decoded pictures the floor is timed on

// The batch size, passed to the children through the environment.
int file_count() {
    const char* files = std::getenv("CORVALIND_BENCH_FILES");
    return files ? std::max(1, std::atoi(files)) : 16;
}

// --webp-only: the WEBP cases and their cwebp peers alone, for shorter runs.
bool webp_only() { return std::getenv("CORVALIND_BENCH_WEBP_ONLY") != nullptr; }

// --two-cpus: the case on CPUs 0 and 1 at any batch size (it takes long over a large batch: by default only
// up to 16 files).
bool two_cpus_asked() { return std::getenv("CORVALIND_BENCH_TWO_CPUS") != nullptr; }

constexpr double k_mib = 1024.0 * 1024.0;

fs::path sources_of(const fs::path& dir) { return dir / "sources"; }

fs::path source_path(const fs::path& dir, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo-%03d.jpg", i + 1);
    return sources_of(dir) / name;
}

fs::path decoded_path(const fs::path& dir, int i) { return dir / "decoded" / ("photo-" + std::to_string(i) + ".ppm"); }

// Nothing but the result toast's text.
class ToastClock : public platform::Shell {
public:
    bool window_exists(std::string_view label) override { return label == "toast"; }
    Status show(std::string_view) override { return {}; }
    Status hide(std::string_view) override { return {}; }
    Status conceal(std::string_view) override { return {}; }
    Status reveal_when_painted(std::string_view) override { return {}; }
    void when_painted(std::string_view, std::function<void(bool)> then) override { then(true); }
    Status unminimize(std::string_view) override { return {}; }
    Status set_focus(std::string_view) override { return {}; }
    Status set_size(std::string_view, platform::Size) override { return {}; }
    Status set_position(std::string_view, platform::Point) override { return {}; }
    Result<platform::Point> outer_position(std::string_view) override { return platform::Point{}; }
    Result<double> scale_factor(std::string_view) override { return 1.0; }
    Status set_always_on_top(std::string_view, bool) override { return {}; }
    Status set_title(std::string_view, std::string_view) override { return {}; }
    Status center_in_work_area(std::string_view) override { return {}; }
    Result<bool> is_visible(std::string_view) override { return true; }
    Status set_window_shape(std::string_view, const platform::WindowShape&) override { return {}; }
    Status reload_page(std::string_view) override { return {}; }
    Result<platform::ScreenCapture> capture_screen(platform::Rect) override { return error("none"); }
    void nudge_pointer() override {}
    bool composited() override { return true; }
    std::optional<platform::Monitor> monitor_at(platform::Point) override { return std::nullopt; }
    std::optional<platform::Monitor> primary_monitor() override { return std::nullopt; }
    void add_window_event_handler(std::string_view, platform::WindowEventHandler) override {}
    Status emit_to_all(std::string_view event, std::string_view payload) override {
        if (event == "cv:toast" && payload.find("\"work\":false") != std::string_view::npos) result_text = payload;
        return {};
    }
    void run_on_main(std::function<void()> task) override { task(); }
    void run_after(std::chrono::milliseconds, std::function<void()>) override {}
    void request_exit(int) override {}

    std::string result_text;
};

int prepare(const fs::path& dir) {
    fs::create_directories(sources_of(dir));
    fs::create_directories(dir / "decoded");
    for (int i = 0; i < file_count(); ++i) {
        const Picture picture = bench::photo_like(k_width, k_height, false, 1000u + unsigned(i));
        auto jpeg = encode_jpeg_bytes(picture, 92);
        if (!jpeg) return 1;
        bench::write_file(source_path(dir, i), *jpeg);
        if (i >= k_floor_files) continue;
        std::ofstream ppm(decoded_path(dir, i), std::ios::binary);
        ppm << "P6\n" << k_width << ' ' << k_height << "\n255\n";
        ppm.write(reinterpret_cast<const char*>(picture.samples.data()), std::streamsize(picture.samples.size()));
    }
    return 0;
}

// Runs one job over `files` in this process; its result toast's text.
std::string run_job(const fs::path& dir, std::vector<fs::path> files, const std::string& target) {
    ::setenv("CORVALIND_DATA_DIR", (dir / "data").c_str(), 1);
    ToastClock shell;
    AppHandle app;
    app.platform.shell = &shell;
    app.state = make_shared_state(true);
    run_convert_job(ConvertJobRequest{app, std::move(files), target, "image", 0});
    return shell.result_text;
}

std::vector<fs::path> all_sources(const fs::path& dir) {
    std::vector<fs::path> files;
    for (int i = 0; i < file_count(); ++i) files.push_back(source_path(dir, i));
    return files;
}

// Child modes: `--job DIR TARGET` runs the one job over every file;
// `--one-by-one DIR TARGET` one job per file, one after another.
int job_child(const std::vector<std::string>& args) {
    if (args.size() != 2) return 2;
    const std::string text = run_job(args[0], all_sources(args[0]), args[1]);
    std::fflush(nullptr);
    std::_Exit(text.find("Saved " + std::to_string(file_count()) + " files") != std::string::npos ? 0 : 1);
}

int one_by_one_child(const std::vector<std::string>& args) {
    if (args.size() != 2) return 2;
    bool ok = true;
    for (const fs::path& file : all_sources(args[0]))
        ok = run_job(args[0], {file}, args[1]).find("Saved ") != std::string::npos && ok;
    std::fflush(nullptr);
    std::_Exit(ok ? 0 : 1);
}

// Every converted file gone, ours beside the sources and the peers' folder.
void remove_outputs(const fs::path& dir) {
    for (const auto& item : fs::directory_iterator(sources_of(dir)))
        if (item.path().extension() != ".jpg") fs::remove_all(item.path());
    bench::fresh_folder(dir / "peer");
}

// Each source through `command` ("{}" the source's name, "$1" the peer's
// folder), as many at a time as nproc says: the CPUs this process may use.
Command parallel_peer(const fs::path& dir, const std::string& command) {
    return {"sh", "-c", "cd \"$0\" && ls *.jpg | xargs -P\"$(nproc)\" -I{} " + command, sources_of(dir).string(),
            (dir / "peer").string()};
}

// The one-minute load average, so that ratios of a busy machine are read as such.
std::string load_average() {
    double load[1] = {0};
    if (::getloadavg(load, 1) != 1) return "unknown";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", load[0]);
    return text;
}

// The job's own budget: a quarter of the machine's memory.
double memory_budget_mib() { return double(::sysconf(_SC_PHYS_PAGES)) * double(::sysconf(_SC_PAGE_SIZE)) / 4 / k_mib; }

std::vector<bench::PeerCase> cases(const bench::BenchContext& context) {
    const fs::path& dir = context.dir;
    const std::string d = dir.string();
    const auto before = [dir] {
        remove_outputs(dir);
    };
    const Command cwebp = parallel_peer(dir, "cwebp -q 85 {} -o \"$1/{}.webp\"");
    auto two = [](Command c) {
        return bench::on_cpus("0,1", std::move(c));
    };
    const int files = file_count();
    const std::string n = std::to_string(files);
    std::vector<bench::PeerCase> all = {
        {n + "x12MP_to_webp", {context.self, "--job", d, "WEBP"}, {{"xargs cwebp", cwebp}}, before}};
    if (files <= 16 && !webp_only())
        all.push_back({n + "x12MP_to_png",
                       {context.self, "--job", d, "PNG"},
                       {{"xargs vips z1", parallel_peer(dir, "vips copy {} \"$1/{}.png[compression=1]\"")},
                        {"xargs vips", parallel_peer(dir, "vips copy {} \"$1/{}.png\"")}},
                       before});
    if (files <= 16 || two_cpus_asked()) {
        bench::PeerCase two_cpus{n + "x12MP_webp_2_cpus",
                                 two({context.self, "--job", d, "WEBP"}),
                                 {{"xargs -P2 cwebp", two(cwebp)}},
                                 before};
        if (!webp_only()) two_cpus.peers.push_back({"one by one", two({context.self, "--one-by-one", d, "WEBP"})});
        all.push_back(std::move(two_cpus));
    }
    if (const char* baseline = std::getenv("CORVALIND_BENCH_BASELINE"))
        for (bench::PeerCase& c : all) {
            bench::Command theirs = c.ours;
            theirs[theirs.size() - 4] = baseline;  // the program before "--job DIR TARGET"
            c.peers.insert(c.peers.begin(), {"baseline", std::move(theirs)});
        }
    return all;
}

std::uintmax_t bytes_of(const fs::path& folder, const std::string& extension) {
    std::uintmax_t bytes = 0;
    for (const auto& item : fs::directory_iterator(folder))
        if (item.path().extension() == extension) bytes += item.file_size();
    return bytes;
}

// Ours holds every worker's pictures in one process, the peers one picture
// per process: the job's peak is measured against its budget instead. Then
// one untimed run of each side of the first case, to show both wrote files
// of a like size.
// cwebp alone on one decoded picture after another: the seconds per file.
double encoder_seconds_per_file(const fs::path& dir) {
    double seconds = 0;
    const int files = std::min(k_floor_files, file_count());
    for (int i = 0; i < files; ++i)
        seconds += bench::run_process({"cwebp", "-q", "85", decoded_path(dir, i).string(), "-o",
                                       (dir / "peer" / "floor.webp").string()})
                       .seconds;
    return seconds / files;
}

// A case's peer program (a baseline build of ours comes first when given).
std::size_t peer_program(const bench::PeerCase& c) {
    return !c.peers.empty() && c.peers.front().first == "baseline" ? 1 : 0;
}

// The median user and system CPU of one file, of a side's rounds.
void print_cpu_of(const char* name, const char* side, const bench::SideRuns& runs) {
    if (runs.user_seconds.empty()) return;
    const double files = file_count();
    std::printf("  %-22s %-16s user %6.3f s  system %6.3f s\n", name, side, bench::median_of(runs.user_seconds) / files,
                bench::median_of(runs.system_seconds) / files);
}

void print_cpu_per_file(const std::vector<bench::PeerCase>& cases, const std::vector<bench::CaseRuns>& runs) {
    std::printf("\nCPU per file (median of the rounds; a peer's includes every process it ran):\n");
    for (std::size_t c = 0; c < cases.size(); ++c) {
        print_cpu_of(cases[c].name.c_str(), "ours", runs[c].ours);
        for (std::size_t p = 0; p < cases[c].peers.size(); ++p)
            print_cpu_of(cases[c].name.c_str(), cases[c].peers[p].first.c_str(), runs[c].peers[p]);
    }
}

void print_budget(const bench::BenchContext& context, const std::vector<bench::PeerCase>& cases,
                  const std::vector<bench::CaseRuns>& runs) {
    const bench::PeerCase& webp = cases.front();
    const auto& cwebp = webp.peers[peer_program(webp)];
    webp.before();
    const bool ours_ok = bench::run_process(webp.ours).ok, peer_ok = bench::run_process(cwebp.second).ok;
    if (ours_ok && peer_ok)
        std::printf("\nWEBP bytes written: ours %ju, %s %ju\n", bytes_of(sources_of(context.dir), ".webp"),
                    cwebp.first.c_str(), bytes_of(context.dir / "peer", ".webp"));
    std::printf("\nmemory budget of the job: %.0f MiB (a quarter of this machine's memory)\n", memory_budget_mib());
    const double cpus = double(::sysconf(_SC_NPROCESSORS_ONLN));
    const double at_once = std::min(cpus, double(file_count()));
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const double peers = cases[c].name.ends_with("_2_cpus") ? std::min(2.0, at_once) : at_once;
        std::printf("  %-22s peak %5.0f MiB, %.0f%% of the budget; %.0f peers at once ~%5.0f MiB\n",
                    cases[c].name.c_str(), runs[c].ours.peak_mib, 100 * runs[c].ours.peak_mib / memory_budget_mib(),
                    peers, peers * runs[c].peers[peer_program(cases[c])].peak_mib);
    }

    const double per_file = encoder_seconds_per_file(context.dir);
    for (std::size_t c = 0; c < cases.size(); ++c) {
        if (!cases[c].name.ends_with("_webp") && !cases[c].name.ends_with("_2_cpus")) continue;
        const double on = cases[c].name.ends_with("_2_cpus") ? 2 : cpus;
        const double floor = per_file * file_count() / on;
        // The peer beside it: how near the floor this machine lets anyone come.
        const std::vector<double>& peer = runs[c].peers[peer_program(cases[c])].seconds;
        std::printf(
            "  %-22s encoder floor %.3f s (%.3f s a file ÷ %.0f CPUs): ours median %.2fx, min %.2fx; "
            "peer median %.2fx, min %.2fx\n",
            cases[c].name.c_str(), floor, per_file, on, bench::median_of(runs[c].ours.seconds) / floor,
            *std::min_element(runs[c].ours.seconds.begin(), runs[c].ours.seconds.end()) / floor,
            bench::median_of(peer) / floor, *std::min_element(peer.begin(), peer.end()) / floor);
    }
    print_cpu_per_file(cases, runs);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--webp-only") ::setenv("CORVALIND_BENCH_WEBP_ONLY", "1", 1);
        if (std::string_view(argv[i]) == "--two-cpus") ::setenv("CORVALIND_BENCH_TWO_CPUS", "1", 1);
        if (std::string_view(argv[i]) == "--files" && i + 1 < argc) ::setenv("CORVALIND_BENCH_FILES", argv[i + 1], 1);
    }
    const std::string files = std::to_string(file_count());
    return bench::run_bench(
        argc, argv,
        {.title = "The conversion job, ours against the peers run by xargs -P$(nproc)",
         .column = "batch",
         .prefix = "corvalind-job-bench",
         .prepare = prepare,
         .children = {{"--job", job_child}, {"--one-by-one", one_by_one_child}},
         .settings =
             {
                 "inputs: " + files + " photo-like 4000x3000 JPEGs (q92)",
                 "WEBP q85 on both sides; PNG: ours zlib level 1, 'z1' vips at level 1, the other at its default",
                 "CPUs: " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) +
                     " online; the last case on CPUs 0 and 1 for every side",
                 "peer peaks are of the largest single process; ours is the whole job",
                 "load average at the start: " + load_average(),
                 "on CPUs 0 and 1 the job starts two workers: its count follows the affinity mask",
             },
         .cases = cases,
         .after = print_budget});
}
