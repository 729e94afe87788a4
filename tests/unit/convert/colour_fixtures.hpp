#pragma once
// Pictures whose files describe other colours than sRGB's, made at test
// time: profiles written with Little CMS, attached by ImageMagick (or by
// hand where it cannot), and ImageMagick's `-profile sRGB` rendering of each
// source as the reference the program's outputs are held to.

#include <lcms2.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/colour_space.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "convert/picture.hpp"
#include "convert/picture_fixtures.hpp"

namespace corvalind::testing {

struct ProfileSpec {
    ColourPrimaries primaries;
    TransferCurve transfer;
    double gamma = 1.0;
};

inline constexpr ColourPrimaries k_p3_primaries = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290};
inline constexpr ColourPrimaries k_rec709_primaries = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
inline constexpr ColourPrimaries k_rec2020_primaries = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290};
inline constexpr ColourPrimaries k_acescg_primaries = {0.713, 0.293, 0.165, 0.830, 0.128, 0.044, 0.32168, 0.33767};
inline constexpr ColourPrimaries k_adobe_primaries = {0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.3290};

inline cmsToneCurve* spec_curve(const ProfileSpec& spec) {
    if (spec.transfer == TransferCurve::Srgb) {
        const cmsFloat64Number p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        return cmsBuildParametricToneCurve(nullptr, 4, p);
    }
    return cmsBuildGamma(nullptr, spec.transfer == TransferCurve::Linear ? 1.0 : spec.gamma);
}

inline void write_profile(const std::filesystem::path& file, const ProfileSpec& spec) {
    const ColourPrimaries& p = spec.primaries;
    const cmsCIExyY white = {p.white_x, p.white_y, 1.0};
    const cmsCIExyYTRIPLE primaries = {{p.red_x, p.red_y, 1.0}, {p.green_x, p.green_y, 1.0}, {p.blue_x, p.blue_y, 1.0}};
    cmsToneCurve* curve = spec_curve(spec);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsSaveProfileToFile(profile, file.c_str());
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
}

// A grey profile of the given gamma, as scanners write them.
inline void write_grey_profile(const std::filesystem::path& file, double gamma) {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsHPROFILE profile = cmsCreateGrayProfile(&white, curve);
    cmsSaveProfileToFile(profile, file.c_str());
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
}

inline std::filesystem::path srgb_profile_file(const std::filesystem::path& dir) {
    const auto file = dir / "srgb.icc";
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsSaveProfileToFile(profile, file.c_str());
    cmsCloseProfile(profile);
    return file;
}

// Smooth ramps through saturated colours, which a lossy encoder keeps well and a wrong profile visibly moves.
inline Picture smooth_picture(std::uint32_t w, std::uint32_t h, PixelLayout layout) {
    const Picture rgb16 = [&] {
        Picture p = make_picture(w, h, PixelLayout::Rgb16);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                auto* px = reinterpret_cast<std::uint16_t*>(p.row(y)) + x * 3;
                px[0] = std::uint16_t(65535.0 * (0.1 + 0.8 * x / (w - 1)));
                px[1] = std::uint16_t(65535.0 * (0.1 + 0.8 * y / (h - 1)));
                px[2] = std::uint16_t(65535.0 * (0.5 + 0.35 * std::sin(double(x + y) / 24.0)));
            }
        return p;
    }();
    return convert_picture(rgb16, layout);
}

// `convert` assigns a profile to a picture that has none, leaving its numbers as they are.
inline void attach_profile(const std::filesystem::path& source, const std::filesystem::path& profile,
                           const std::filesystem::path& out, const std::string& options = "") {
    ASSERT_EQ(
        shell_status("convert " + quoted(source) + " " + options + " -profile " + quoted(profile) + " " + quoted(out)),
        0);
}

// ImageMagick's rendering of `source` into sRGB, at 8 bits.
inline Picture reference_rendering(const std::filesystem::path& source, const std::filesystem::path& srgb_icc) {
    const std::filesystem::path out = source.string() + ".reference.ppm";
    EXPECT_EQ(shell_status("convert " + quoted(source) + " -profile " + quoted(srgb_icc) + " -depth 8 " + quoted(out)),
              0);
    auto picture = load_image_any(out);
    EXPECT_TRUE(picture) << out;
    return picture ? convert_picture(*picture, PixelLayout::Rgb8) : Picture{};
}

inline int max_channel_difference(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height || a.samples.size() != b.samples.size()) return 256;
    int most = 0;
    for (std::size_t i = 0; i < a.samples.size(); ++i) most = std::max(most, std::abs(a.samples[i] - b.samples[i]));
    return most;
}

inline double psnr(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height || a.samples.size() != b.samples.size()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        const double d = double(a.samples[i]) - double(b.samples[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.samples.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

inline Picture loaded_rgb8(const std::filesystem::path& file) {
    auto picture = load_image_any(file);
    EXPECT_TRUE(picture) << file;
    return picture ? convert_picture(*picture, PixelLayout::Rgb8) : Picture{};
}

inline void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

// A PNG chunk ready to insert: length, type, data and CRC.
inline std::vector<std::uint8_t> png_chunk(const char type[4], const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> body(type, type + 4);
    for (const auto w : words) put_be32(body, w);
    std::vector<std::uint8_t> chunk;
    put_be32(chunk, std::uint32_t(body.size() - 4));
    chunk.insert(chunk.end(), body.begin(), body.end());
    put_be32(chunk, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
    return chunk;
}

// A PNG of the picture that says its colours by gAMA and cHRM alone.
inline std::vector<std::uint8_t> png_with_gama_chrm(const Picture& picture, double gamma, const ColourPrimaries& p) {
    std::vector<std::uint8_t> png = encode_png_bytes(picture).value();
    auto fixed = [](double v) {
        return std::uint32_t(std::lround(v * 100000));
    };
    std::vector<std::uint8_t> chunks = png_chunk("gAMA", {fixed(1.0 / gamma)});
    const auto chrm = png_chunk("cHRM", {fixed(p.white_x), fixed(p.white_y), fixed(p.red_x), fixed(p.red_y),
                                         fixed(p.green_x), fixed(p.green_y), fixed(p.blue_x), fixed(p.blue_y)});
    chunks.insert(chunks.end(), chrm.begin(), chrm.end());
    png.insert(png.begin() + 33, chunks.begin(), chunks.end());  // after the signature and IHDR
    return png;
}

// An APP2 segment that claims to hold an ICC profile and holds noise.
inline std::vector<std::uint8_t> jpeg_with_unreadable_profile(std::vector<std::uint8_t> jpeg) {
    std::vector<std::uint8_t> segment = {0xff, 0xe2, 0, 2 + 14 + 64};
    const char name[] = "ICC_PROFILE";
    segment.insert(segment.end(), name, name + sizeof name);
    segment.push_back(1);
    segment.push_back(1);
    for (int i = 0; i < 64; ++i) segment.push_back(std::uint8_t(i * 37 + 11));
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

}  // namespace corvalind::testing
