#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <cstring>

#include "base/diagnostic_log.hpp"
#include "convert/colour_fixtures.hpp"
#include "convert/image_decoders.hpp"
#include "convert/image_targets.hpp"
#include "convert/srgb_conversion.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using namespace testing;
namespace fs = std::filesystem;

constexpr std::uint32_t k_w = 64, k_h = 48;

// An AVIF of the picture through libheif, whose colr box the loader reads for HEIC and HEIF alike; its
// colours said by an ICC profile or by nclx codes.
void write_heif(const fs::path& file, const Picture& rgb, const std::vector<std::uint8_t>& icc, int primaries = 0,
                int transfer = 0) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(ctx, heif_compression_AV1, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossless(encoder, 1);
    heif_encoder_set_parameter_string(encoder, "chroma", "444");
    heif_image* image = nullptr;
    heif_image_create(int(rgb.width), int(rgb.height), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, int(rgb.width), int(rgb.height), 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (std::uint32_t y = 0; y < rgb.height; ++y) std::memcpy(plane + y * stride, rgb.row(y), rgb.row_bytes());
    // Identity coefficients keep the lossless encoding's RGB exact; the nclx box says no more than that when
    // the profile gives the colours.
    if (!icc.empty()) heif_image_set_raw_color_profile(image, "prof", icc.data(), icc.size());
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    nclx->color_primaries = heif_color_primaries(icc.empty() ? primaries : 2);
    nclx->transfer_characteristics = heif_transfer_characteristics(icc.empty() ? transfer : 2);
    nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(image, nclx);
    heif_nclx_color_profile_free(nclx);
    heif_image_handle* handle = nullptr;
    ASSERT_EQ(heif_context_encode_image(ctx, image, encoder, nullptr, &handle).code, heif_error_Ok);
    ASSERT_EQ(heif_context_write_to_file(ctx, file.c_str()).code, heif_error_Ok);
    heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
}

// The file decoded without any colour conversion, as a PNG that says nothing about its colours.
fs::path undescribed_png_of(const fs::path& file) {
    const auto bytes = read_bytes(file);
    DecodeResult decoded = decode_heif(bytes, ImageDecodeLimits{});
    EXPECT_TRUE(std::holds_alternative<Decoded>(decoded));
    const fs::path png = file.string() + ".plain.png";
    write_bytes(png, encode_png_bytes(std::get<Decoded>(decoded).picture).value());
    return png;
}

struct Source {
    std::string name;  // the file, its extension its format
    fs::path reference_source;  // what ImageMagick renders into sRGB: the file itself or its twin with an ICC
    fs::path plain;  // the same numbers with nothing said of their colours
};

// One picture of each kind of colour description the loader reads.
class ColourProfiles : public ::testing::Test {
protected:
    void SetUp() override {
        srgb = srgb_profile_file(dir.path());
        const ProfileSpec specs[] = {
            {k_p3_primaries, TransferCurve::Srgb},        {k_rec2020_primaries, TransferCurve::Gamma, 2.4},
            {k_rec709_primaries, TransferCurve::Linear},  {k_acescg_primaries, TransferCurve::Linear},
            {k_rec2020_primaries, TransferCurve::Linear}, {k_adobe_primaries, TransferCurve::Gamma, 1.8},
        };
        const char* names[] = {"p3.icc", "rec2020.icc", "linear709.icc", "acescg.icc", "linear2020.icc", "adobe18.icc"};
        for (int i = 0; i < 6; ++i) write_profile(dir / names[i], specs[i]);

        write_bytes(dir / "plain8.png", encode_png_bytes(smooth_picture(k_w, k_h, PixelLayout::Rgb8)).value());
        write_bytes(dir / "plain16.png", encode_png_bytes(smooth_picture(k_w, k_h, PixelLayout::Rgb16)).value());
        auto add = [&](const std::string& name, const fs::path& from, const char* icc,
                       const std::string& options = "") {
            attach_profile(from, dir / icc, dir / name, options);
            sources.push_back({name, dir / name, from});
        };
        add("p3.jpg", dir / "plain8.png", "p3.icc", "-quality 95");
        add("rec2020.png", dir / "plain8.png", "rec2020.icc");
        add("linear709.png", dir / "plain16.png", "linear709.icc", "-depth 16");
        add("acescg.png", dir / "plain16.png", "acescg.icc", "-depth 16");
        add("linear2020.png", dir / "plain16.png", "linear2020.icc", "-depth 16");
        add("p3.webp", dir / "plain8.png", "p3.icc", "-quality 95");
        add("p3.tiff", dir / "plain8.png", "p3.icc");
        write_grey_profile(dir / "grey18.icc", 1.8);
        write_bytes(dir / "plain-grey.png", encode_png_bytes(smooth_picture(k_w, k_h, PixelLayout::Grey8)).value());
        add("grey.jpg", dir / "plain-grey.png", "grey18.icc", "-quality 95");

        const Picture rgb = smooth_picture(k_w, k_h, PixelLayout::Rgb8);
        write_bytes(dir / "gama.png", png_with_gama_chrm(rgb, 1.8, k_adobe_primaries));
        attach_profile(dir / "plain8.png", dir / "adobe18.icc", dir / "gama-twin.png");
        sources.push_back({"gama.png", dir / "gama-twin.png", dir / "plain8.png"});

        write_heif(dir / "p3.avif", rgb, read_bytes(dir / "p3.icc"));
        const fs::path p3_plain = undescribed_png_of(dir / "p3.avif");
        attach_profile(p3_plain, dir / "p3.icc", dir / "p3-avif-twin.png");
        sources.push_back({"p3.avif", dir / "p3-avif-twin.png", p3_plain});
        write_heif(dir / "linear2020.avif", rgb, {}, 9, 8);
        const fs::path linear_plain = undescribed_png_of(dir / "linear2020.avif");
        attach_profile(linear_plain, dir / "linear2020.icc", dir / "avif-twin.png");
        sources.push_back({"linear2020.avif", dir / "avif-twin.png", linear_plain});
    }

    TempDir dir;
    fs::path srgb;
    std::vector<Source> sources;
};

// Every target's output is the picture in the colours it was made in, as a colour-managed viewer shows them.
TEST_F(ColourProfiles, EveryTargetWritesTheSourcesColoursInSrgb) {
    struct Target {
        const char* label;
        const char* extension;
        bool lossless;
    };
    const Target targets[] = {{"PNG", "png", true},  {"TIFF", "tiff", true},  {"BMP", "bmp", true},
                              {"JPG", "jpg", false}, {"WEBP", "webp", false}, {"AVIF", "avif", false}};
    for (const Source& source : sources) {
        const Picture reference = reference_rendering(source.reference_source, srgb);
        // The description is read: without it the picture is far off.
        EXPECT_LT(psnr(loaded_rgb8(source.plain), reference), 36.0) << source.name;
        for (const Target& target : targets) {
            const fs::path folder = dir / (source.name + "-" + target.extension);
            fs::create_directory(folder);
            fs::copy_file(dir / source.name, folder / source.name);
            auto written = convert_image_file(folder / source.name, target.label);
            ASSERT_TRUE(written) << source.name << " → " << target.label << ": " << written.error();
            const Picture out = loaded_rgb8(*written);
            if (target.lossless)
                EXPECT_LE(max_channel_difference(out, reference), 1) << source.name << " → " << target.label;
            else
                EXPECT_GE(psnr(out, reference), 38.0) << source.name << " → " << target.label;
        }
    }
}

// An sRGB profile, or one that cannot be parsed, leaves the bytes of every output as the bare picture's (and
// the WebP as cwebp writes it).
TEST_F(ColourProfiles, SrgbAndUnreadableProfilesChangeNoByte) {
    attach_profile(dir / "plain8.png", srgb, dir / "tagged.jpg", "-quality 92");
    // Another maker's sRGB, with its own rounding of the same colorants and curve.
    attach_profile(dir / "plain8.png", "/usr/share/color/icc/ghostscript/srgb.icc", dir / "tagged-gs.jpg",
                   "-quality 92");
    ASSERT_EQ(shell_status("convert " + quoted(dir / "plain8.png") + " -quality 92 " + quoted(dir / "bare.jpg")), 0);
    write_bytes(dir / "broken.jpg", jpeg_with_unreadable_profile(read_bytes(dir / "bare.jpg")));
    std::vector<std::string> logged;
    set_diagnostic_log([&](std::string_view line) { logged.emplace_back(line); });
    for (const char* label : {"JPG", "WEBP", "PNG"}) {
        std::vector<std::uint8_t> outputs[4];
        const char* names[] = {"bare.jpg", "tagged.jpg", "tagged-gs.jpg", "broken.jpg"};
        for (int i = 0; i < 4; ++i) {
            const fs::path folder = dir / (std::string(label) + std::to_string(i));
            fs::create_directory(folder);
            fs::copy_file(dir / names[i], folder / names[i]);
            auto written = convert_image_file(folder / names[i], label);
            ASSERT_TRUE(written) << label << " " << names[i];
            outputs[i] = read_bytes(*written);
        }
        for (int i = 1; i < 4; ++i) EXPECT_EQ(outputs[i], outputs[0]) << label << " " << names[i];
        if (std::string_view(label) == "WEBP") {
            ASSERT_EQ(
                shell_status("cwebp -quiet -q 85 " + quoted(dir / "tagged.jpg") + " -o " + quoted(dir / "c.webp")), 0);
            EXPECT_EQ(outputs[1], read_bytes(dir / "c.webp"));
        }
    }
    set_diagnostic_log({});
    // One line for each conversion of the broken file, naming it.
    ASSERT_EQ(logged.size(), 3u);
    for (const auto& line : logged) EXPECT_NE(line.find("broken.jpg"), std::string::npos) << line;
}

TEST(ColourDescriptions, NclxCodes) {
    EXPECT_TRUE(coded_colour_space(1, 13)->says_nothing());
    EXPECT_TRUE(coded_colour_space(2, 2)->says_nothing());
    const auto p3 = coded_colour_space(12, 13);
    ASSERT_TRUE(p3 && p3->primaries);
    EXPECT_DOUBLE_EQ(p3->primaries->red_x, 0.680);
    EXPECT_EQ(coded_colour_space(9, 8)->transfer, TransferCurve::Linear);
    EXPECT_FALSE(coded_colour_space(9, 16));  // PQ: not rendered, taken as sRGB
    EXPECT_FALSE(coded_colour_space(200, 13));
}

}  // namespace
}  // namespace corvalind
