// The image tools against their peers, each run as its own process (two CPUs
// for everyone, through taskset) so wall time and peak memory (ru_maxrss) are
// measured the same way.
//
// Run by hand: build/bench/image_tools_bench [--rounds N]
// Prerequisites: apt-get install imagemagick libimage-exiftool-perl zbar-tools qrencode util-linux
//
// Inputs, generated on each run into a temporary folder:
// - join: two 12-megapixel photos (4000 × 3000 JPEG) and two small pictures
//   (640 × 480 PNG, 800 × 600 JPEG), side by side at 3000 px high, against
//   ImageMagick's "-resize x3000 +append" with PNG compression level 1;
// - clean: 20 12-megapixel JPEGs carrying EXIF, XMP and IPTC segments,
//   against "exiftool -all=", once for all of them and once per file;
// - qr: a 12-megapixel photo with a QR code in it, against zbarimg.

#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/streamed_output.hpp"
#include "bench_support.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "imagefx/join.hpp"
#include "imagefx/metadata_clean.hpp"
#include "imagefx/qr_read.hpp"
#include "peer_runs.hpp"

namespace fs = std::filesystem;
using namespace corvalind;
using bench::photo_like;
using bench::run_process;
using bench::write_file;

namespace {

constexpr int k_clean_files = 20;

bench::Command on_two_cpus(bench::Command args) { return bench::on_cpus("0,1", std::move(args)); }

std::vector<std::string> join_inputs(const fs::path& dir) {
    return {(dir / "photo1.jpg").string(), (dir / "photo2.jpg").string(), (dir / "small.png").string(),
            (dir / "small.jpg").string()};
}

std::vector<std::string> clean_inputs(const fs::path& dir) {
    std::vector<std::string> files;
    for (int i = 0; i < k_clean_files; ++i)
        files.push_back((dir / "clean" / ("shot" + std::to_string(i) + ".jpg")).string());
    return files;
}

// One JPEG segment: marker, big-endian length, payload.
std::vector<std::uint8_t> segment(std::uint8_t marker, const std::string& payload) {
    const std::size_t n = payload.size() + 2;
    std::vector<std::uint8_t> out{0xFF, marker, std::uint8_t(n >> 8), std::uint8_t(n)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

int write_inputs(const fs::path& dir) {
    fs::create_directories(dir / "out");
    write_file(dir / "photo1.jpg", encode_jpeg_bytes(photo_like(4000, 3000, false, 1), 92).value());
    write_file(dir / "photo2.jpg", encode_jpeg_bytes(photo_like(4000, 3000, false, 2), 92).value());
    write_file(dir / "small.png", encode_png_bytes(photo_like(640, 480, true, 3)).value());
    write_file(dir / "small.jpg", encode_jpeg_bytes(photo_like(800, 600, false, 4), 90).value());

    // A camera-like JPEG: EXIF, XMP and IPTC before the picture.
    const auto plain = encode_jpeg_bytes(photo_like(4000, 3000, false, 5), 92).value();
    std::vector<std::uint8_t> tagged{0xFF, 0xD8};
    const std::string exif(
        "Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x3B\0\x02\0\0\0\x04"
        "Ann\0\0\0\0\0",
        32);
    for (const auto& s : {segment(0xE1, exif), segment(0xE1, "http://ns.adobe.com/xap/1.0/\0" + std::string(4000, ' ')),
                          segment(0xED, "Photoshop 3.0\0" + std::string(2000, 'i'))})
        tagged.insert(tagged.end(), s.begin(), s.end());
    tagged.insert(tagged.end(), plain.begin() + 2, plain.end());
    fs::create_directories(dir / "clean");
    for (int i = 0; i < k_clean_files; ++i) write_file(dir / "clean" / ("shot" + std::to_string(i) + ".jpg"), tagged);

    // The code, 600 px wide, in the middle of a photo.
    if (!run_process({"qrencode", "-s", "16", "-m", "2", "-o", (dir / "code.png").string(),
                      "https://example.org/menu?table=12"})
             .ok)
        return 1;
    auto code = load_image_any(dir / "code.png");
    if (!code) return 1;
    const Picture grey = convert_picture(*code, PixelLayout::Rgb8);
    Picture photo = photo_like(4000, 3000, false, 6);
    for (std::uint32_t y = 0; y < grey.height && y + 1200 < photo.height; ++y)
        std::memcpy(photo.row(y + 1200) + 1700 * 3, grey.row(y), grey.row_bytes());
    write_file(dir / "qr.jpg", encode_jpeg_bytes(photo, 92).value());
    return 0;
}

// Child modes: one tool's work in this process, then exit. The first
// argument is the output folder (the QR reader's is its picture).
int join_child(const std::vector<std::string>& args) {
    if (args.size() < 2) return 2;
    const std::vector<fs::path> files(args.begin() + 1, args.end());
    return join_images_to_png(files, args[0], nlohmann::json{{"layout", "Side by side"}}) ? 0 : 1;
}

int clean_child(const std::vector<std::string>& args) {
    if (args.size() < 2) return 2;
    for (auto file = args.begin() + 1; file != args.end(); ++file) {
        auto cleaned = clean_picture_metadata(*file);
        if (!cleaned) return 1;
        if (!write_streamed_output(args[0], fs::path(*file).stem().string() + " Clean", cleaned->extension,
                                   [&](int fd) { return write_cleaned_picture(*cleaned, fd); }))
            return 1;
    }
    return 0;
}

int qr_child(const std::vector<std::string>& args) {
    return args.size() == 1 && decode_qr_from_image_file(args[0]) ? 0 : 1;
}

std::vector<bench::PeerCase> peer_cases(const bench::BenchContext& context) {
    const fs::path& dir = context.dir;
    const std::string out = (dir / "out").string(), qr = (dir / "qr.jpg").string();
    std::vector<std::string> join_ours = on_two_cpus({context.self, "--join", out});
    std::vector<std::string> join_peer = on_two_cpus({"convert-im6.q16"});
    for (const auto& f : join_inputs(dir)) join_ours.push_back(f), join_peer.push_back(f);
    for (const char* a : {"-resize", "x3000", "+append", "-define", "png:compression-level=1"}) join_peer.push_back(a);
    join_peer.push_back(out + "/magick-joined.png");

    std::vector<std::string> clean_ours = on_two_cpus({context.self, "--clean", out});
    // -o into a fresh folder each run: exiftool refuses to write over its earlier outputs.
    std::vector<std::string> clean_peer = on_two_cpus(
        {"sh", "-c", "rm -rf \"$0\" && mkdir \"$0\" && exec exiftool -q -all= -o \"$0/\" \"$@\"", out + "/exiftool"});
    // The same, one exiftool per file, as a user cleaning pictures one at a time runs it.
    std::vector<std::string> clean_each = on_two_cpus(
        {"sh", "-c", "rm -rf \"$0\" && mkdir \"$0\" && for f; do exiftool -q -all= -o \"$0/\" \"$f\" || exit 1; done",
         out + "/exiftool-each"});
    for (const auto& f : clean_inputs(dir)) clean_ours.push_back(f), clean_peer.push_back(f), clean_each.push_back(f);

    return {
        {"join_2x12MP_2_small", join_ours, {{"imagemagick", join_peer}}},
        {"clean_20x12MP_jpeg", clean_ours, {{"exiftool", clean_peer}, {"exiftool_each", clean_each}}},
        {"qr_12MP_photo",
         on_two_cpus({context.self, "--qr", qr}),
         {{"zbarimg", on_two_cpus({"zbarimg", "-q", "--raw", qr})}}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    return bench::run_bench(
        argc, argv,
        {.title = "Image tools, ours against ImageMagick, exiftool and zbarimg",
         .column = "tool",
         .prefix = "corvalind-image-tools-bench",
         .prepare = write_inputs,
         .children = {{"--join", join_child}, {"--clean", clean_child}, {"--qr", qr_child}},
         .settings =
             {
                 "every side on CPUs 0 and 1 (taskset)",
                 "join: 2 x 4000x3000 JPEG + 640x480 PNG + 800x600 JPEG side by side at 3000 px high, PNG "
                 "level 1 on both sides",
                 "clean: 20 x 12 MP JPEG with EXIF, XMP and IPTC; exiftool -all= once, and once per file",
                 "qr: a 600 px code in a 12 MP photo",
             },
         .cases = peer_cases});
}
