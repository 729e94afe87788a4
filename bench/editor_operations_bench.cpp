// The editor's operation saves against their peers, each run as its own
// process so wall time and peak memory (ru_maxrss) are measured the same way
// for everyone; and Adjust's pixel pass alone, in this process, on one core.
//
// Run by hand: build/bench/editor_operations_bench
// Prerequisites (not needed by the tests): apt-get install libvips-tools imagemagick
// (vips and ImageMagick's convert-im6.q16, called directly).
//
// Inputs, generated on each run into a temporary folder: a 24-megapixel
// photo-like JPEG (6000 × 4000) and a 12-megapixel one (4000 × 3000).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "peer_runs.hpp"
#include "convert/image_encoders.hpp"
#include "imagefx/adjust.hpp"
#include "lib/commands/editor_operation_commands.hpp"

namespace fs = std::filesystem;
using namespace corvalind;
using bench::Measure;
using bench::photo_like;
using bench::run_process;

namespace {

bench::PeerResults g_results;
std::string g_self;
fs::path g_dir;

const nlohmann::json k_adjust = {{"brightness", 10}, {"contrast", 20}, {"saturation", 0}, {"temperature", 0}};

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<bench::PeerCase> cases() {
    const std::string big = (g_dir / "photo24.jpg").string(), mid = (g_dir / "photo12.jpg").string();
    auto out = [](const std::string& name) { return (g_dir / "out" / name).string(); };
    const std::string im = "convert-im6.q16";
    return {
        {"resize_half_jpeg92",
         {g_self, "--resize", big},
         {{"vips", {"vips", "resize", big, out("v.jpg") + "[Q=92]", "0.5", "--kernel", "lanczos3"}},
          {"imagemagick", {im, big, "-filter", "Lanczos", "-resize", "50%", "-quality", "92", out("m.jpg")}}}},
        {"adjust_save_12mp",
         {g_self, "--adjust", mid},
         {{"imagemagick", {im, mid, "-brightness-contrast", "10x20", "-quality", "92", out("m2.jpg")}}}},
    };
}

// Child modes: one save as the editor makes it, then exit. The outputs land
// beside the input under free names.
int run_child(const std::string& mode, const std::string& input) {
    if (mode == "--resize") return resize_and_save_image(input, 3000, 2000) ? 0 : 1;
    if (mode == "--adjust") return apply_operation_and_save(input, "adjust", k_adjust) ? 0 : 1;
    return 2;
}

int write_inputs(const fs::path& dir) {
    write_file(dir / "photo24.jpg", encode_jpeg_bytes(photo_like(6000, 4000, false), 92).value());
    write_file(dir / "photo12.jpg", encode_jpeg_bytes(photo_like(4000, 3000, false), 92).value());
    return 0;
}

bool prepare_inputs() {
    g_dir = fs::temp_directory_path() / ("corvalind-editor-bench-" + std::to_string(getpid()));
    fs::create_directories(g_dir / "out");
    return run_process({g_self, "--prepare", g_dir.string()}).ok;
}

// Adjust's pass over 12 megapixels of RGBA in this thread.
void adjust_pass(benchmark::State& state) {
    Picture p = photo_like(4000, 3000, true);
    const AdjustValues values = read_adjust_values(k_adjust);
    for (auto _ : state) {
        apply_adjust_values(p.samples.data(), std::size_t(p.width) * p.height, values);
        benchmark::DoNotOptimize(p.samples.data());
    }
    state.counters["MP/s"] = benchmark::Counter(double(p.width) * p.height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && (std::strcmp(argv[1], "--resize") == 0 || std::strcmp(argv[1], "--adjust") == 0))
        return run_child(argv[1], argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--prepare") == 0) return write_inputs(argv[2]);
    g_self = fs::canonical("/proc/self/exe").string();
    if (!prepare_inputs()) {
        std::fprintf(stderr, "could not write the input pictures\n");
        return 1;
    }
    bench::register_peer_cases(cases(), g_results, 3);
    benchmark::RegisterBenchmark("adjust_pass_12mp_one_core", adjust_pass)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::print_peer_ratios("operation", cases(), g_results);
    std::error_code ec;
    fs::remove_all(g_dir, ec);
    return 0;
}
