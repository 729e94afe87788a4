// The editor's picture commands against their peers, each run as its own
// process so wall time and peak memory (ru_maxrss) are measured the same way
// for everyone; the estimate repeated after a quality change is timed inside
// one process, as the editor meets it.
//
// Run by hand: build/bench/editor_commands_bench
// Prerequisites (installed by scripts/install-deps.sh): libvips-tools
// (vips, vipsthumbnail) and imagemagick (convert-im6.q16, called directly).
//
// Inputs, generated on each run into a temporary folder: a 24-megapixel
// photo-like JPEG (6000 × 4000) and a 12-megapixel RGBA PNG (4000 × 3000).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/heap_thresholds.hpp"
#include "bench_support.hpp"
#include "convert/image_encoders.hpp"
#include "imagefx/compress.hpp"
#include "imagefx/editor_pictures.hpp"
#include "peer_runs.hpp"

namespace fs = std::filesystem;
using namespace corvalind;
using bench::photo_like;
using bench::run_process;

namespace {

bench::PeerResults g_results;
std::string g_self;
fs::path g_dir;

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<bench::PeerCase> cases() {
    const std::string jpg = (g_dir / "photo.jpg").string(), png = (g_dir / "alpha.png").string();
    auto out = [](const std::string& name) {
        return (g_dir / "out" / name).string();
    };
    const std::string im = "convert-im6.q16";
    return {
        // editor_load: the 1600 px preview as PNG (ours also base64-encodes it, as the answer does).
        {"load_jpg",
         {g_self, "--load", jpg},
         {{"vipsthumbnail", {"vipsthumbnail", jpg, "--size", "1600", "-o", out("t1.png")}},
          {"imagemagick", {im, jpg, "-thumbnail", "1600x1600", out("m1.png")}}}},
        {"load_png",
         {g_self, "--load", png},
         {{"vipsthumbnail", {"vipsthumbnail", png, "--size", "1600", "-o", out("t2.png")}},
          {"imagemagick", {im, png, "-thumbnail", "1600x1600", out("m2.png")}}}},
        // A first compress_estimate at maxEdge 1920: the full decode, the cap, the encode.
        {"estimate_jpg_1920",
         {g_self, "--estimate", jpg, "75", "1920"},
         {{"vips", {"vips", "resize", jpg, out("v3.jpg") + "[Q=75]", "0.32", "--kernel", "lanczos3"}}}},
    };
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Child modes: one command's picture work in this process, then exit.
int run_child(int argc, char** argv) {
    const std::string mode = argv[1];
    if (mode == "--load" && argc == 3) {
        auto preview = load_editor_preview_png(argv[2]);
        if (!preview) return 1;
        return base64_encode(preview->png).empty() ? 1 : 0;
    }
    if (mode == "--estimate" && argc == 5) {
        auto compressed = compress_image_bytes(argv[2], std::uint8_t(std::stoi(argv[3])), std::stoul(argv[4]));
        return compressed ? 0 : 1;
    }
    if (mode == "--repeat" && argc == 3) {
        // The page's first estimate, then the quality slider moves: the repeat is what the user waits for.
        if (!compress_image_bytes(argv[2], 75, 1920)) return 1;
        double best = 1e9;
        for (std::uint8_t q : {60, 70, 80, 90}) {
            const auto start = std::chrono::steady_clock::now();
            if (!compress_image_bytes(argv[2], q, 1920)) return 1;
            best = std::min(best, seconds_since(start));
        }
        std::printf("%.4f\n", best);
        return 0;
    }
    return 2;
}

// In a child of its own: a child's peak memory starts from its parent's at
// the spawn, so the measuring process must stay small.
int write_inputs(const fs::path& dir) {
    write_file(dir / "photo.jpg", encode_jpeg_bytes(photo_like(6000, 4000, false), 92).value());
    write_file(dir / "alpha.png", encode_png_bytes(photo_like(4000, 3000, true)).value());
    return 0;
}

bool prepare_inputs() {
    g_dir = fs::temp_directory_path() / ("corvalind-editor-bench-" + std::to_string(getpid()));
    fs::create_directories(g_dir / "out");
    return run_process({g_self, "--prepare", g_dir.string()}).ok;
}

double repeat_estimate_seconds() {
    const std::string command = g_self + " --repeat " + (g_dir / "photo.jpg").string();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    double seconds = -1;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    ::pclose(pipe);
    return seconds;
}

void print_ratios() {
    bench::print_peer_ratios("command", cases(), g_results);
    std::printf("estimate repeated after a quality change (JPEG, maxEdge 1920): %.1f ms\n",
                repeat_estimate_seconds() * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    fix_heap_thresholds();  // the commands allocate as in the program
    if (argc > 1 && (std::strcmp(argv[1], "--load") == 0 || std::strcmp(argv[1], "--estimate") == 0 ||
                     std::strcmp(argv[1], "--repeat") == 0))
        return run_child(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--prepare") == 0) return write_inputs(argv[2]);
    g_self = fs::canonical("/proc/self/exe").string();
    if (!prepare_inputs()) {
        std::fprintf(stderr, "could not write the input pictures\n");
        return 1;
    }
    bench::register_peer_cases(cases(), g_results, 3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_ratios();
    std::error_code ec;
    fs::remove_all(g_dir, ec);
    return 0;
}
