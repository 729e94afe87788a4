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

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "convert/image_encoders.hpp"
#include "imagefx/adjust.hpp"
#include "lib/editor/editor_saves.hpp"
#include "peer_runs.hpp"

namespace fs = std::filesystem;
using namespace corvalind;
using bench::photo_like;

namespace {

const nlohmann::json k_adjust = {{"brightness", 10}, {"contrast", 20}, {"saturation", 0}, {"temperature", 0}};

std::vector<bench::PeerCase> cases(const bench::BenchContext& context) {
    const fs::path& dir = context.dir;
    const std::string big = (dir / "photo24.jpg").string(), mid = (dir / "photo12.jpg").string();
    auto out = [&](const std::string& name) {
        return (dir / "out" / name).string();
    };
    const std::string im = "convert-im6.q16";
    return {
        {"resize_half_jpeg92",
         {context.self, "--resize", big},
         {{"vips", {"vips", "resize", big, out("v.jpg") + "[Q=92]", "0.5", "--kernel", "lanczos3"}},
          {"imagemagick", {im, big, "-filter", "Lanczos", "-resize", "50%", "-quality", "92", out("m.jpg")}}}},
        {"adjust_save_12mp",
         {context.self, "--adjust", mid},
         {{"imagemagick", {im, mid, "-brightness-contrast", "10x20", "-quality", "92", out("m2.jpg")}}}},
    };
}

// Child modes: one save as the editor makes it, then exit. The outputs land
// beside the input under free names.
int resize_child(const std::vector<std::string>& args) {
    return args.size() == 1 && resize_and_save_image(args[0], 3000, 2000) ? 0 : 1;
}

int adjust_child(const std::vector<std::string>& args) {
    return args.size() == 1 && apply_operation_and_save(args[0], "adjust", k_adjust) ? 0 : 1;
}

int write_inputs(const fs::path& dir) {
    fs::create_directories(dir / "out");
    bench::write_file(dir / "photo24.jpg", encode_jpeg_bytes(photo_like(6000, 4000, false), 92).value());
    bench::write_file(dir / "photo12.jpg", encode_jpeg_bytes(photo_like(4000, 3000, false), 92).value());
    return 0;
}

// Adjust's pass over 12 megapixels of RGBA in this thread, after the table:
// no peer, so it is timed here, the median of the rounds.
void adjust_pass(const bench::BenchContext& context, const std::vector<bench::PeerCase>&,
                 const std::vector<bench::CaseRuns>&) {
    Picture p = photo_like(4000, 3000, true);
    const AdjustValues values = read_adjust_values(k_adjust);
    std::vector<double> seconds;
    for (int r = 0; r < context.rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        apply_adjust_values(p.samples.data(), std::size_t(p.width) * p.height, values);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double median = bench::median_of(seconds);
    std::printf("\nadjust pass, 12 MP RGBA on one core, in process: median %.1f ms, %.0f MP/s\n", median * 1000,
                12.0 / median);
}

}  // namespace

int main(int argc, char** argv) {
    return bench::run_bench(argc, argv,
                            {.title = "Editor operation saves, ours against vips and ImageMagick",
                             .column = "operation",
                             .prefix = "corvalind-editor-bench",
                             .prepare = write_inputs,
                             .children = {{"--resize", resize_child}, {"--adjust", adjust_child}},
                             .settings =
                                 {
                                     "inputs: 6000x4000 and 4000x3000 photo-like JPEGs (q92)",
                                     "resize: Lanczos3 to half, JPG q92; adjust: brightness 10, contrast 20, "
                                     "JPG q92",
                                 },
                             .cases = cases,
                             .after = adjust_pass});
}
