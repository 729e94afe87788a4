// Image conversions against their peers, each run as its own process so wall
// time and peak memory (ru_maxrss) are measured the same way for everyone.
//
// Run by hand: build/bench/image_convert_bench
// Prerequisites (not needed by the tests): apt-get install webp libvips-tools imagemagick
// (cwebp, vips and ImageMagick's convert-im6.q16, called directly).
//
// Inputs, generated on each run into a temporary folder: a 24-megapixel
// photo-like JPEG (6000 × 4000) and a 4000 × 3000 PNG with alpha.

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

#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "convert/image_targets.hpp"
#include "convert/resample.hpp"
#include "bench_support.hpp"
#include "peer_runs.hpp"

namespace fs = std::filesystem;
using namespace corvalind;
using bench::Measure;
using bench::photo_like;
using bench::run_process;

namespace {

bench::PeerResults g_results;
std::string g_self;
fs::path g_dir;

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Case {
    std::string name;
    std::string input;  // file in g_dir
    std::string kind;   // "convert:<LABEL>" or "resize"
    std::vector<std::pair<std::string, std::vector<std::string>>> peers;
};

std::vector<Case> cases() {
    const std::string jpg = (g_dir / "photo.jpg").string(), png = (g_dir / "alpha.png").string();
    auto out = [](const std::string& name) { return (g_dir / "out" / name).string(); };
    const std::string im = "convert-im6.q16";
    return {
        {"jpg_to_webp", "photo.jpg", "convert:WEBP",
         {{"cwebp", {"cwebp", "-q", "85", jpg, "-o", out("c.webp")}},
          {"imagemagick", {im, jpg, "-quality", "85", out("m.webp")}},
          {"vips", {"vips", "copy", jpg, out("v.webp") + "[Q=85]"}}}},
        {"jpg_to_jpg", "photo.jpg", "convert:JPG",
         {{"imagemagick", {im, jpg, "-quality", "90", "-sampling-factor", "1x1", out("m.jpg")}},
          {"vips", {"vips", "copy", jpg, out("v.jpg") + "[Q=90,subsample-mode=off]"}}}},
        {"jpg_to_png", "photo.jpg", "convert:PNG",
         {{"imagemagick", {im, jpg, out("m.png")}}, {"vips", {"vips", "copy", jpg, out("v.png")}}}},
        {"png_to_webp", "alpha.png", "convert:WEBP",
         {{"cwebp", {"cwebp", "-q", "85", png, "-o", out("c2.webp")}},
          {"imagemagick", {im, png, "-quality", "85", out("m2.webp")}},
          {"vips", {"vips", "copy", png, out("v2.webp") + "[Q=85]"}}}},
        {"png_to_jpg", "alpha.png", "convert:JPG",
         {{"imagemagick", {im, png, "-background", "white", "-flatten", "-quality", "90", out("m2.jpg")}},
          {"vips", {"vips", "jpegsave", png, out("v2.jpg"), "--Q", "90", "--background", "255"}}}},
        {"png_to_png", "alpha.png", "convert:PNG",
         {{"imagemagick", {im, png, out("m2.png")}}, {"vips", {"vips", "copy", png, out("v2.png")}}}},
        {"jpg_resize_half_to_jpg", "photo.jpg", "resize",
         {{"imagemagick", {im, jpg, "-filter", "Lanczos", "-resize", "50%", "-quality", "90", out("m3.jpg")}},
          {"vips", {"vips", "resize", jpg, out("v3.jpg") + "[Q=90]", "0.5", "--kernel", "lanczos3"}}}},
    };
}

// Child modes: one conversion in this process, then exit.
int run_child(int argc, char** argv) {
    const std::string mode = argv[1];
    if (argc < 4) return 2;
    auto picture = load_image_any(argv[2]);
    if (!picture) return 1;
    if (mode == "--convert" && argc == 5) {
        auto encoded = encode_image_for_target(*picture, argv[3]);
        if (!encoded) return 1;
        write_file(argv[4], encoded->bytes);
        return 0;
    }
    if (mode == "--resize") {
        const Picture half = resample(*picture, picture->width / 2, picture->height / 2, ResampleFilter::Lanczos3);
        auto jpeg = encode_jpeg_bytes(half, 90);
        if (!jpeg) return 1;
        write_file(argv[3], *jpeg);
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
    g_dir = fs::temp_directory_path() / ("corvalind-image-bench-" + std::to_string(getpid()));
    fs::create_directories(g_dir / "out");
    return run_process({g_self, "--prepare", g_dir.string()}).ok;
}

// Our command line for each case beside the peers'.
std::vector<bench::PeerCase> peer_cases() {
    std::vector<bench::PeerCase> out;
    for (const auto& c : cases()) {
        const std::string input = (g_dir / c.input).string();
        std::vector<std::string> ours;
        if (c.kind == "resize")
            ours = {g_self, "--resize", input, (g_dir / "out" / "ours-resize.jpg").string()};
        else
            ours = {g_self, "--convert", input, c.kind.substr(8), (g_dir / "out" / ("ours-" + c.name)).string()};
        out.push_back({c.name, std::move(ours), c.peers});
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--convert") == 0 || std::strcmp(argv[1], "--resize") == 0))
        return run_child(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--prepare") == 0) return write_inputs(argv[2]);
    g_self = fs::canonical("/proc/self/exe").string();
    if (!prepare_inputs()) {
        std::fprintf(stderr, "could not write the input pictures\n");
        return 1;
    }
    bench::register_peer_cases(peer_cases(), g_results, 2);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::print_peer_ratios("conversion", peer_cases(), g_results);
    std::error_code ec;
    fs::remove_all(g_dir, ec);
    return 0;
}
