// The image tools against their peers, each run as its own process (two CPUs
// for everyone, through taskset) so wall time and peak memory (ru_maxrss) are
// measured the same way.
//
// Run by hand: build/bench/image_tools_bench
// Prerequisites: apt-get install imagemagick libimage-exiftool-perl zbar-tools qrencode util-linux
//
// Inputs, generated on each run into a temporary folder:
// - join: two 12-megapixel photos (4000 × 3000 JPEG) and two small pictures
//   (640 × 480 PNG, 800 × 600 JPEG), side by side at 3000 px high, against
//   ImageMagick's "-resize x3000 +append" with PNG compression level 1;
// - clean: 20 12-megapixel JPEGs carrying EXIF, XMP and IPTC segments,
//   against "exiftool -all=", once for all of them and once per file;
// - qr: a 12-megapixel photo with a QR code in it, against zbarimg.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/streamed_output.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "imagefx/join.hpp"
#include "imagefx/metadata_clean.hpp"
#include "imagefx/qr_read.hpp"
#include "bench_support.hpp"
#include "peer_runs.hpp"

namespace fs = std::filesystem;
using namespace corvalind;
using bench::photo_like;
using bench::run_process;

namespace {

constexpr int k_clean_files = 20;
const std::vector<std::string> k_two_cpus = {"taskset", "-c", "0,1"};

bench::PeerResults g_results;
std::string g_self;
fs::path g_dir;

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> on_two_cpus(std::vector<std::string> args) {
    args.insert(args.begin(), k_two_cpus.begin(), k_two_cpus.end());
    return args;
}

std::string in_dir(const std::string& name) { return (g_dir / name).string(); }

std::vector<std::string> join_inputs() {
    return {in_dir("photo1.jpg"), in_dir("photo2.jpg"), in_dir("small.png"), in_dir("small.jpg")};
}

std::vector<std::string> clean_inputs() {
    std::vector<std::string> files;
    for (int i = 0; i < k_clean_files; ++i) files.push_back(in_dir("clean/shot" + std::to_string(i) + ".jpg"));
    return files;
}

// One JPEG segment: marker, big-endian length, payload.
std::vector<std::uint8_t> segment(std::uint8_t marker, const std::string& payload) {
    const std::size_t n = payload.size() + 2;
    std::vector<std::uint8_t> out{0xFF, marker, std::uint8_t(n >> 8), std::uint8_t(n)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// In a child of its own: a child's peak memory starts from its parent's at the spawn.
int write_inputs(const fs::path& dir) {
    write_file(dir / "photo1.jpg", encode_jpeg_bytes(photo_like(4000, 3000, false, 1), 92).value());
    write_file(dir / "photo2.jpg", encode_jpeg_bytes(photo_like(4000, 3000, false, 2), 92).value());
    write_file(dir / "small.png", encode_png_bytes(photo_like(640, 480, true, 3)).value());
    write_file(dir / "small.jpg", encode_jpeg_bytes(photo_like(800, 600, false, 4), 90).value());

    // A camera-like JPEG: EXIF, XMP and IPTC before the picture.
    const auto plain = encode_jpeg_bytes(photo_like(4000, 3000, false, 5), 92).value();
    std::vector<std::uint8_t> tagged{0xFF, 0xD8};
    const std::string exif("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x3B\0\x02\0\0\0\x04" "Ann\0\0\0\0\0", 32);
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

bool prepare_inputs() {
    g_dir = fs::temp_directory_path() / ("corvalind-image-tools-bench-" + std::to_string(getpid()));
    fs::create_directories(g_dir / "out");
    return run_process({g_self, "--prepare", g_dir.string()}).ok;
}

// Child modes: one tool's work in this process, then exit.
int run_child(int argc, char** argv) {
    const std::string mode = argv[1];
    std::vector<fs::path> files(argv + 3, argv + argc);
    if (mode == "--join") {
        auto joined = join_images_to_png(files, argv[2], nlohmann::json{{"layout", "Side by side"}});
        return joined ? 0 : 1;
    }
    if (mode == "--clean") {
        for (const fs::path& file : files) {
            auto cleaned = clean_picture_metadata(file);
            if (!cleaned) return 1;
            if (!write_streamed_output(argv[2], file.stem().string() + " Clean", cleaned->extension,
                                       [&](int fd) { return write_cleaned_picture(*cleaned, fd); }))
                return 1;
        }
        return 0;
    }
    if (mode == "--qr") return decode_qr_from_image_file(argv[2]) ? 0 : 1;
    return 2;
}

std::vector<bench::PeerCase> peer_cases() {
    const std::string out = (g_dir / "out").string();
    std::vector<std::string> join_ours = on_two_cpus({g_self, "--join", out});
    std::vector<std::string> join_peer = on_two_cpus({"convert-im6.q16"});
    for (const auto& f : join_inputs()) join_ours.push_back(f), join_peer.push_back(f);
    for (const char* a : {"-resize", "x3000", "+append", "-define", "png:compression-level=1"}) join_peer.push_back(a);
    join_peer.push_back(out + "/magick-joined.png");

    std::vector<std::string> clean_ours = on_two_cpus({g_self, "--clean", out});
    // -o into a fresh folder each run: exiftool refuses to write over its earlier outputs.
    std::vector<std::string> clean_peer = on_two_cpus(
        {"sh", "-c", "rm -rf \"$0\" && mkdir \"$0\" && exec exiftool -q -all= -o \"$0/\" \"$@\"", out + "/exiftool"});
    // The same, one exiftool per file, as a user cleaning pictures one at a time runs it.
    std::vector<std::string> clean_each = on_two_cpus(
        {"sh", "-c", "rm -rf \"$0\" && mkdir \"$0\" && for f; do exiftool -q -all= -o \"$0/\" \"$f\" || exit 1; done",
         out + "/exiftool-each"});
    for (const auto& f : clean_inputs()) clean_ours.push_back(f), clean_peer.push_back(f), clean_each.push_back(f);

    return {
        {"join_2x12MP_2_small", join_ours, {{"imagemagick", join_peer}}},
        {"clean_20x12MP_jpeg", clean_ours, {{"exiftool", clean_peer}, {"exiftool_each", clean_each}}},
        {"qr_12MP_photo", on_two_cpus({g_self, "--qr", in_dir("qr.jpg")}),
         {{"zbarimg", on_two_cpus({"zbarimg", "-q", "--raw", in_dir("qr.jpg")})}}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && (std::strcmp(argv[1], "--join") == 0 || std::strcmp(argv[1], "--clean") == 0 ||
                      std::strcmp(argv[1], "--qr") == 0))
        return run_child(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--prepare") == 0) return write_inputs(argv[2]);
    g_self = fs::canonical("/proc/self/exe").string();
    if (!prepare_inputs()) {
        std::fprintf(stderr, "could not write the input pictures\n");
        return 1;
    }
    bench::register_peer_cases(peer_cases(), g_results, 3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::print_peer_ratios("tool", peer_cases(), g_results);
    std::error_code ec;
    fs::remove_all(g_dir, ec);
    return 0;
}
