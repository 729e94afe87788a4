// Image conversions against their peers at comparable settings: cwebp with
// its threads (-mt, as ours turns on the encoder's threads), and PNG at our zlib
// level (1) beside each peer's default level.
//
// Run by hand: build/bench/image_convert_bench [--rounds N]
// Prerequisites (not needed by the tests): apt-get install webp libvips-tools imagemagick
// (cwebp, vips and ImageMagick's convert-im6.q16, called directly).
//
// Inputs, generated on each run into a temporary folder: photo-like JPEGs of
// 24 and 100 megapixels (6000 × 4000, 10000 × 10000), a 4000 × 3000 PNG
// with alpha, and a 12-megapixel JPEG with and without a Display P3
// profile (what converting its colours into sRGB costs).

#include <lcms2.h>

#include <string>
#include <vector>

#include "bench_support.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "convert/image_targets.hpp"
#include "convert/resample.hpp"
#include "peer_runs.hpp"

namespace fs = std::filesystem;
using namespace corvalind;
using bench::Command;
using bench::PeerCase;

namespace {

// Each ImageMagick row in cases() starts with this program name, so a system that installs it
// under another name needs the change here alone.
const std::string k_im = "convert-im6.q16";

// Child modes: one conversion in this process, then exit. The conversion is the
// job's own (strips, freed pictures), written beside the source and moved out.
int convert_child(const std::vector<std::string>& args) {
    // Expects the source, the target name such as "WEBP" and the final output path, in the order
    // the command builder in cases() puts them after the flag. Exit code 2 means a wrong argument
    // count, 1 a failed conversion or move.
    if (args.size() != 3) return 2;
    auto written = convert_image_file(args[0], args[1]);
    if (!written) return 1;
    std::error_code error;
    // The move gives the result a fixed name in the output folder, so a later round replaces the
    // earlier file and none pile up beside the source. A rename works only within one file system,
    // which holds here because source and output share the bench's folder.
    fs::rename(*written, args[2], error);
    return error ? 1 : 0;
}

// Takes the source and the output path. The picture is decoded whole, halved and encoded in
// memory, so the peak covers the full-size pixels too.
int resize_child(const std::vector<std::string>& args) {
    if (args.size() != 2) return 2;
    auto picture = load_image_any(args[0]);
    if (!picture) return 1;
    // Integer division rounds an odd side down; the inputs here are even, so 6000 × 4000 becomes
    // 3000 × 2000, the same size as the peers' 50% and 0.5.
    const Picture half = resample(*picture, picture->width / 2, picture->height / 2, ResampleFilter::Lanczos3);
    auto jpeg = encode_jpeg_bytes(half, 90);
    if (!jpeg) return 1;
    bench::write_file(args[1], *jpeg);
    return 0;
}

// The JPEG with a Display P3 profile in one APP2 segment after its start, as phones write it.
std::vector<std::uint8_t> with_p3_profile(std::vector<std::uint8_t> jpeg) {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // Parameters of lcms2's type 4 curve in the order g, a, b, c, d: (a·x + b)^g from d upwards,
    // and c·x below it. This is the sRGB curve, so the profile differs from sRGB in its primaries,
    // not in its tone.
    const cmsFloat64Number srgb_curve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb_curve);
    // All three channels share one curve object, which is why it is freed once below; freeing it
    // per channel would release the same memory three times.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    // With a null buffer the call only reports the size needed; the second call fills the buffer
    // allocated from it.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> icc(size);
    cmsSaveProfileToMem(profile, icc.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    // The segment's length counts its own 2 bytes, the 14 bytes of name and chunk numbers, and the
    // profile, but not the FF E2 marker. A 600-byte profile gives 616, stored high byte first as
    // 02 68. The field has 16 bits, so one segment can hold a profile of at most 65519 bytes.
    const std::size_t length = 2 + 14 + icc.size();
    std::vector<std::uint8_t> segment = {0xff, 0xe2, std::uint8_t(length >> 8), std::uint8_t(length)};
    const char name[] = "ICC_PROFILE";
    // sizeof takes in the terminating zero, which belongs to the identifier: 12 bytes in all.
    segment.insert(segment.end(), name, name + sizeof name);
    // Chunk number 1, then a chunk count of 1: the whole profile is in this segment.
    segment.push_back(1);
    segment.push_back(1);
    segment.insert(segment.end(), icc.begin(), icc.end());
    // The first two bytes are the start-of-image marker, which must stay in front. The compressed
    // picture data is left as it was.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

int write_inputs(const fs::path& dir) {
    bench::write_file(dir / "photo.jpg", encode_jpeg_bytes(bench::photo_like(6000, 4000, false), 92).value());
    bench::write_file(dir / "alpha.png", encode_png_bytes(bench::photo_like(4000, 3000, true)).value());
    bench::write_file(dir / "photo100.jpg", encode_jpeg_bytes(bench::photo_like(10000, 10000, false), 92).value());
    // Encoded once and written twice, so the two files differ only by the profile and their
    // timings can be compared directly.
    const auto photo12 = encode_jpeg_bytes(bench::photo_like(4000, 3000, false), 92).value();
    bench::write_file(dir / "photo12.jpg", photo12);
    bench::write_file(dir / "photo12-p3.jpg", with_p3_profile(photo12));
    return 0;
}

std::vector<PeerCase> cases(const bench::BenchContext& context) {
    const fs::path& dir = context.dir;
    const std::string jpg = (dir / "photo.jpg").string(), png = (dir / "alpha.png").string();
    const std::string big = (dir / "photo100.jpg").string();
    const std::string p3 = (dir / "photo12-p3.jpg").string(), stripped = (dir / "photo12.jpg").string();
    // Each command gets an output name of its own, so no side overwrites another's result.
    auto out = [&](const std::string& name) {
        return (dir / "out" / name).string();
    };
    // The three values after the flag are what convert_child checks for. The quality is not
    // passed: it comes from the converter, and the peers' options are set to match it.
    auto ours = [&](const std::string& input, const std::string& target, const std::string& name) {
        return Command{context.self, "--convert", input, target, out(name)};
    };
    // In each row our command comes first, then the peers. The bracketed suffix on a vips output
    // is part of the argument and carries save options. The P3 row lists our own run on the
    // stripped file as a peer, so its ratio shows the cost of the colour conversion. For PNG to
    // JPG the peers flatten onto white, as JPEG has no alpha.
    return {
        {"jpg_to_webp",
         ours(jpg, "WEBP", "o.webp"),
         {{"cwebp -mt", {"cwebp", "-q", "85", "-mt", jpg, "-o", out("c.webp")}},
          {"imagemagick", {k_im, jpg, "-quality", "85", out("m.webp")}},
          {"vips", {"vips", "copy", jpg, out("v.webp") + "[Q=85]"}}}},
        {"p3_jpg12_to_webp",
         ours(p3, "WEBP", "o6.webp"),
         {{"ours, profile stripped", ours(stripped, "WEBP", "o7.webp")},
          {"cwebp -mt, stripped", {"cwebp", "-q", "85", "-mt", stripped, "-o", out("c6.webp")}}}},
        {"jpg_to_jpg",
         ours(jpg, "JPG", "o.jpg"),
         {{"imagemagick", {k_im, jpg, "-quality", "90", "-sampling-factor", "1x1", out("m.jpg")}},
          {"vips", {"vips", "copy", jpg, out("v.jpg") + "[Q=90,subsample-mode=off]"}}}},
        {"jpg_to_png",
         ours(jpg, "PNG", "o.png"),
         {{"imagemagick z1", {k_im, jpg, "-define", "png:compression-level=1", out("m1.png")}},
          {"imagemagick", {k_im, jpg, out("m.png")}},
          {"vips z1", {"vips", "copy", jpg, out("v1.png") + "[compression=1]"}},
          {"vips", {"vips", "copy", jpg, out("v.png")}}}},
        {"png_to_webp",
         ours(png, "WEBP", "o2.webp"),
         {{"cwebp -mt", {"cwebp", "-q", "85", "-mt", png, "-o", out("c2.webp")}},
          {"imagemagick", {k_im, png, "-quality", "85", out("m2.webp")}},
          {"vips", {"vips", "copy", png, out("v2.webp") + "[Q=85]"}}}},
        {"png_to_jpg",
         ours(png, "JPG", "o2.jpg"),
         {{"imagemagick", {k_im, png, "-background", "white", "-flatten", "-quality", "90", out("m2.jpg")}},
          {"vips", {"vips", "jpegsave", png, out("v2.jpg"), "--Q", "90", "--background", "255"}}}},
        {"png_to_png",
         ours(png, "PNG", "o2.png"),
         {{"imagemagick z1", {k_im, png, "-define", "png:compression-level=1", out("m21.png")}},
          {"imagemagick", {k_im, png, out("m2.png")}},
          {"vips z1", {"vips", "copy", png, out("v21.png") + "[compression=1]"}},
          {"vips", {"vips", "copy", png, out("v2.png")}}}},
        {"jpg_resize_half_to_jpg",
         {context.self, "--resize", jpg, out("o3.jpg")},
         {{"imagemagick", {k_im, jpg, "-filter", "Lanczos", "-resize", "50%", "-quality", "90", out("m3.jpg")}},
          {"vips", {"vips", "resize", jpg, out("v3.jpg") + "[Q=90]", "0.5", "--kernel", "lanczos3"}}}},
        // Large pictures, where holding the picture whole shows in the peak.
        {"jpg100_to_jpg", ours(big, "JPG", "o4.jpg"), {{"vips", {"vips", "copy", big, out("v4.jpg") + "[Q=90]"}}}},
        {"jpg100_resize_half",
         {context.self, "--resize", big, out("o5.jpg")},
         {{"vips", {"vips", "resize", big, out("v5.jpg") + "[Q=90]", "0.5", "--kernel", "lanczos3"}}}},
    };
}

}  // namespace

// The same program serves as bench and as child: the flags listed under children must match those
// used in cases().
int main(int argc, char** argv) {
    return bench::run_bench(
        argc, argv,
        {.title = "Image conversions, ours against cwebp, ImageMagick and vips",
         .column = "conversion",
         .prefix = "corvalind-image-bench",
         .prepare =
             [](const fs::path& dir) {
                 // Made before any case runs, because the rename in convert_child does not create
                 // folders.
                 fs::create_directories(dir / "out");
                 return write_inputs(dir);
             },
         .children = {{"--convert", convert_child}, {"--resize", resize_child}},
         .settings =
             {
                 "inputs: 6000x4000 and 10000x10000 photo-like JPEGs (q92), 4000x3000 PNG with alpha",
                 "p3: a 4000x3000 JPEG with a Display P3 profile, against the same file without it",
                 "WEBP q85: ours with the encoder's threads on (thread_level 1), cwebp -mt",
                 "JPG q90: 4:4:4 on both sides (vips leaves chroma whole from Q=90); resize: Lanczos3 to half, JPG q90",
                 "PNG: ours zlib level 1, adaptive filters; 'z1' peers at level 1, the others at their default",
             },
         .cases = cases});
}
