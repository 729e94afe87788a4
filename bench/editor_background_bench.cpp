// The Add background save in this process, phase by phase, on a
// 12-megapixel photo-like JPEG (4000 × 3000) with the panel's start values
// and an installed background: the JPEG decode, the composition written as
// a PNG strip by strip, the flush and the whole save. Medians of the rounds.
//
// Run by hand: build/bench/editor_background_bench [rounds]
// (the installed backgrounds are the build's resources/bg, linked beside the bench).

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/heap_thresholds.hpp"
#include "base/resources_dir.hpp"
#include "bench_support.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "imagefx/editor_background.hpp"
#include "lib/editor/editor_backgrounds.hpp"
#include "lib/editor/editor_saves.hpp"

namespace fs = std::filesystem;
using namespace corvalind;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    fix_heap_thresholds();  // the saves allocate as in the program
    const int rounds = bench::rounds_from_args(argc, argv, 7);
    const fs::path dir = bench::make_work_dir("corvalind-bg-bench");
    const fs::path photo = dir / "photo.jpg";
    bench::write_file(photo, *encode_jpeg_bytes(bench::photo_like(4000, 3000, false), 90));
    const nlohmann::json params = {{"padding", 10}, {"corners", 16},
                                   {"shadow", 30},  {"ratio", "auto"},
                                   {"edge", true},  {"fill", {{"cat", "abstract"}, {"name", "aurora"}}}};
    const BackgroundPlan plan = read_background_plan(params);
    // The bench sits a folder below the program, whose resources it borrows.
    std::error_code ec;
    if (!fs::exists(editor_background_folder()))
        fs::create_directory_symlink(program_dir().parent_path() / "resources", resources_dir(), ec);
    auto fill = load_background_picture(editor_background_folder(), "aurora");
    if (!fill) {
        std::fprintf(stderr, "no installed background: %s\n", fill.error().c_str());
        return 1;
    }
    std::vector<double> decode, prepare, compose_write, flush, whole;
    std::uintmax_t size = 0;
    for (int r = 0; r < rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        Picture picture = *load_image_any(photo);
        decode.push_back(seconds_since(start));

        start = std::chrono::steady_clock::now();
        const BackgroundRows rows(std::move(picture), plan, &*fill);
        prepare.push_back(seconds_since(start));
        start = std::chrono::steady_clock::now();
        const fs::path out = dir / "out.png";
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const Status written = write_png_file(
            rows.size().width, rows.size().height, PixelLayout::Rgba8,
            [&rows](std::uint32_t y, std::uint8_t* into) { rows.row(y, into); }, fd, PngDeflate::Runs);
        compose_write.push_back(seconds_since(start));
        start = std::chrono::steady_clock::now();
        ::fsync(fd);
        ::close(fd);
        flush.push_back(seconds_since(start));
        if (!written) {
            std::fprintf(stderr, "%s\n", written.error().c_str());
            return 1;
        }
        size = fs::file_size(out);
        fs::remove(out);

        start = std::chrono::steady_clock::now();
        auto saved = apply_operation_and_save(photo, "bg", params);
        whole.push_back(seconds_since(start));
        if (!saved) {
            std::fprintf(stderr, "%s\n", saved.error().c_str());
            return 1;
        }
        fs::remove(*saved);
    }
    std::printf(
        "Add background on 4000 x 3000, medians of %d: decode %.3f s, the composition prepared %.3f s, composed and "
        "written as PNG %.3f s, flush %.3f s "
        "(%.1f MB); the whole save %.3f s\n",
        rounds, bench::median_of(decode), bench::median_of(prepare), bench::median_of(compose_write),
        bench::median_of(flush), double(size) / 1e6, bench::median_of(whole));
    fs::remove_all(dir);
    return 0;
}
