// The editor's Crop, Redact and Add background saves of one 12-megapixel
// photo-like JPEG (4000 × 3000) in this process, as the commands make them
// (decode, draw, encode, write and flush), in rounds that change the order
// each time: each save's seconds and its ratio to the Crop save of the same
// round, min and median. The real program's figures, with the page and the
// window around them, come from bench/editor_open_save.py; this one tells
// where a change in the saves themselves stands.
//
// Run by hand: build/bench/editor_saves_bench [--rounds N] [--photo FILE.jpg]
// [--only NAME] (the installed backgrounds are the build's resources/bg,
// linked beside the bench). --only runs that save alone, "Crop", "Redact"
// or "Add background", for a profiler to see nothing else.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/heap_thresholds.hpp"
#include "base/resources_dir.hpp"
#include "bench_support.hpp"
#include "convert/image_encoders.hpp"
#include "lib/editor/editor_backgrounds.hpp"
#include "lib/editor/editor_saves.hpp"

namespace fs = std::filesystem;
using namespace corvalind;

namespace {

struct Save {
    const char* name;
    Result<fs::path> (*run)(const fs::path& photo);
};

Result<fs::path> crop_save(const fs::path& photo) { return crop_and_save_image(photo, {0, 0, 4000, 3000}, 0); }

Result<fs::path> redact_save(const fs::path& photo) {
    // One box dragged on the 1600-px preview, as the page sends it.
    const nlohmann::json params = {
        {"width", 1600},
        {"height", 1200},
        {"areas", {{{"x", 700}, {"y", 550}, {"w", 160}, {"h", 100}, {"style", "box"}, {"color", "#000000"}}}}};
    return apply_operation_and_save(photo, "redact", params);
}

Result<fs::path> background_save(const fs::path& photo) {
    const nlohmann::json params = {{"padding", 10}, {"corners", 16},
                                   {"shadow", 30},  {"ratio", "auto"},
                                   {"edge", true},  {"fill", {{"cat", "abstract"}, {"name", "aurora"}}}};
    return apply_operation_and_save(photo, "bg", params);
}

// The value given after `option`, else empty.
std::string option_value(int argc, char** argv, const std::string& option) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == option) return argv[i + 1];
    return {};
}

// CPU seconds of every thread of this process so far.
double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ratio_min(const std::vector<double>& a, const std::vector<double>& b) {
    double best = 1e9;
    for (std::size_t i = 0; i < a.size(); ++i) best = std::min(best, a[i] / b[i]);
    return best;
}

double ratio_median(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size(); ++i) ratios.push_back(a[i] / b[i]);
    return bench::median_of(ratios);
}

}  // namespace

int main(int argc, char** argv) {
    fix_heap_thresholds();  // the saves allocate as in the program
    const int rounds = bench::rounds_from_args(argc, argv, 9);
    const fs::path dir = bench::make_work_dir("corvalind-saves-bench");
    const fs::path photo = dir / "photo.jpg";
    std::error_code ec;
    // The photo given with --photo, 4000 x 3000 like the one made here.
    const std::string given = option_value(argc, argv, "--photo");
    if (!given.empty())
        fs::copy_file(given, photo, ec);
    else
        bench::write_file(photo, *encode_jpeg_bytes(bench::photo_like(4000, 3000, false), 90));
    if (!fs::exists(editor_background_folder()))
        fs::create_directory_symlink(program_dir().parent_path() / "resources", resources_dir(), ec);

    const Save saves[] = {{"Crop", crop_save}, {"Redact", redact_save}, {"Add background", background_save}};
    const std::string only = option_value(argc, argv, "--only");
    std::vector<double> seconds[3], cpu[3];
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < 3; ++k) {
            const int i = (k + r) % 3;
            if (!only.empty() && only != saves[i].name) continue;
            const auto start = std::chrono::steady_clock::now();
            const double cpu_start = cpu_seconds();
            auto saved = saves[i].run(photo);
            seconds[i].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            cpu[i].push_back(cpu_seconds() - cpu_start);
            if (!saved) {
                std::fprintf(stderr, "%s: %s\n", saves[i].name, saved.error().c_str());
                return 1;
            }
            fs::remove(*saved);
        }
    std::printf("Editor saves of a 4000 x 3000 JPEG in process, %d rounds:\n", rounds);
    for (int i = 0; i < 3; ++i)
        if (only.empty())
            std::printf("  %-15s median %.3f s (CPU %.3f s), / Crop min %.2f median %.2f\n", saves[i].name,
                        bench::median_of(seconds[i]), bench::median_of(cpu[i]), ratio_min(seconds[i], seconds[0]),
                        ratio_median(seconds[i], seconds[0]));
        else if (only == saves[i].name)
            std::printf("  %-15s median %.3f s (CPU %.3f s)\n", saves[i].name, bench::median_of(seconds[i]),
                        bench::median_of(cpu[i]));
    fs::remove_all(dir);
    return 0;
}
