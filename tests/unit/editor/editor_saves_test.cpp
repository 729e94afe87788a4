/*
 * Runs the editor's crop, resize and operation saves on small generated pictures and checks the
 * files they write, down to names, formats, layouts and pixels. The save_* helpers go through the
 * commands with an app, which also report the result to statistics, events, toast and window;
 * direct calls to the *_and_save_image functions and apply_operation_and_save check the file work
 * alone. The EditorSave struct holds the app, the picture folder and the language. Its
 * expect_finished and expect_refused read totals gathered since it was built, so a refusal can
 * follow refusals, but a check after a finished save needs a new EditorSave.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>

#include <nlohmann/json.hpp>

#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "convert/picture_fixtures.hpp"
#include "imagefx/editor_background.hpp"
#include "imagefx/editor_redact.hpp"
#include "lib/editor/editor_commands.hpp"
#include "lib/editor/editor_saves.hpp"
#include "lib/settings/language.hpp"
#include "lib/stats/stats.hpp"
#include "lib/toast/toast.hpp"
#include "support/test_app.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::gradient_picture;

// The save commands over a path, as the dispatcher calls them once the id is looked up.
Status save_crop(const AppHandle& app, const fs::path& source, const CropRect& r, std::uint32_t radius) {
    return cmd_save_crop(app, ItemPath{0, source.string()}, r.x, r.y, r.w, r.h, radius);
}
Status save_resize(const AppHandle& app, const fs::path& source, std::uint32_t w, std::uint32_t h) {
    return cmd_save_resize(app, ItemPath{0, source.string()}, w, h);
}
Status save_ops(const AppHandle& app, const fs::path& source, const std::string& tool, const json& params) {
    return cmd_save_ops(app, ItemPath{0, source.string()}, tool, params);
}

// The first entry of the first quantisation table of a JPEG file.
int first_luma_quantiser(const std::vector<std::uint8_t>& jpeg) {
    // Starts after the two-byte start marker. A table segment is FF DB, two length bytes, one byte
    // for precision and table number, then the entries, so the first entry lies five bytes past
    // the marker's start. The bound keeps that read inside the file, and -1 means no table was
    // found.
    for (std::size_t i = 2; i + 5 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDB) return jpeg[i + 5];
    return -1;
}

Picture with_alpha(std::uint32_t w, std::uint32_t h) {
    Picture p = gradient_picture(w, h, PixelLayout::Rgba8);
    // Byte 3 of each four is alpha. At 200 the picture is translucent throughout, so an encoder
    // can't drop the alpha channel without changing it.
    for (std::size_t i = 3; i < p.samples.size(); i += 4) p.samples[i] = 200;
    return p;
}

// One save run against a fresh data folder and a recording shell.
struct EditorSave {
    testing::TestApp t;
    testing::TempDir files;

    // The texts are checked in English, whatever an earlier test chose.
    EditorSave() { remember_language("en"); }
    ~EditorSave() { forget_language_for_tests(); }

    // Puts an encoded picture into the folder under any name, so a test can give a file an
    // extension that does not match its bytes.
    fs::path write(const std::string& name, const Result<EncodedBytes>& bytes) {
        EXPECT_TRUE(bytes) << bytes.error();
        testing::write_bytes(files / name, *bytes);
        return files / name;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(files.path())) out.push_back(e.path().filename().string());
        // Directory iteration has no set order, so the names are sorted to make them comparable
        // with a fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }
    Picture load(const std::string& name) const {
        auto p = load_image_any(files / name);
        EXPECT_TRUE(p) << p.error();
        // A failed load is recorded as a test failure and gives a default Picture, so the caller
        // still gets a value.
        return p ? std::move(p).value() : Picture{};
    }
    std::vector<json> toasts() {
        // Work queued for the main thread has to run before the events are read, or a toast still
        // waiting there would be missed. The list covers the whole life of the struct, not just
        // the last save.
        t.shell.drain_main();
        std::vector<json> out;
        for (const auto& e : t.shell.events)
            if (e.name == "cv:toast") out.push_back(json::parse(e.payload));
        return out;
    }
    std::size_t stats_events() {
        // Adds 1 for a matching name and 0 otherwise. Nothing is drained here, so the count covers
        // the events recorded up to this call.
        std::size_t n = 0;
        for (const auto& e : t.shell.events) n += e.name == "cv:stats";
        return n;
    }
    bool editor_hidden() {
        t.shell.drain_main();
        const auto calls = t.shell.calls_snapshot();
        return std::find(calls.begin(), calls.end(), "hide:editor") != calls.end();
    }

    // A success shows in the statistics, `cv:stats`, the saved toast and the hidden editor.
    void expect_finished(const std::string& item, const std::string& output) {
        // The totals are exact, so this fits one finished save per EditorSave: a second one would
        // make the total 2 and add another toast. The item is the name the save is counted under,
        // which can differ from the tool's id, as "Redact" does from "redact".
        const Stats stats = load_stats(stats_file_path());
        EXPECT_EQ(stats.total, 1u);
        EXPECT_EQ(stats.by_format.count(item), 1u) << item;
        EXPECT_EQ(stats.by_family.count("tools"), 1u);
        EXPECT_EQ(stats_events(), 1u);
        const auto shown = toasts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0]["id"].is_number());
        // rfind with position 0 tests for a prefix, so the message may go on after the file name.
        EXPECT_EQ(shown[0]["msg"].get<std::string>().rfind("Saved " + output, 0), 0u) << shown[0].dump();
        EXPECT_TRUE(editor_hidden());
    }
    // A failure leaves none of these, and no new file.
    void expect_refused(const Status& status, const std::string& text, std::size_t files_before) {
        // The caller passes the file count taken before the save, since the folder already holds
        // the sources. A fatal check here ends this helper but not the test that called it.
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), text);
        EXPECT_FALSE(fs::exists(stats_file_path()));
        EXPECT_EQ(stats_events(), 0u);
        EXPECT_TRUE(toasts().empty());
        EXPECT_FALSE(editor_hidden());
        EXPECT_EQ(names().size(), files_before);
    }
};

TEST(SaveCrop, NamesFormatsAndFinish) {
    struct Case {
        const char* source;
        std::uint32_t radius;
        const char* output;
        // The 8 expected of a cropped JPEG is coarser than the 3 that the resize and redact tests
        // expect at quality 92, so a crop has its own quality.
        int jpeg_quantiser;  // -1: not a JPEG
        bool transparent_corner;
    } cases[] = {
        {"photo.jpg", 0, "photo Cropped.jpg", 8, false},   {"photo.jpg", 40, "photo Cropped.png", -1, true},
        {"Photo.JPEG", 0, "Photo Cropped.jpeg", 8, false}, {"pic.webp", 20, "pic Cropped.webp", -1, true},
        {"noext", 0, "noext Cropped.png", -1, false},
    };
    // Round corners need alpha, so photo.jpg with radius 40 becomes a PNG, while a WebP can hold
    // alpha and stays WebP. Without a radius the JPEG extension is kept in lower case, and a
    // source with no extension gives a PNG.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // A new EditorSave per row keeps the counts that expect_finished reads at one save.
        EditorSave s;
        const std::string ext = fs::path(c.source).extension().string();
        // Everything but the .webp row gets JPEG bytes, "noext" too. Its PNG output therefore
        // shows that the name, not the content, decides the output format.
        const auto source =
            s.write(c.source, ext == ".webp" ? encode_webp_lossless_bytes(gradient_picture(200, 100, PixelLayout::Rgb8))
                                             : encode_jpeg_bytes(gradient_picture(200, 100, PixelLayout::Rgb8), 90));
        ASSERT_TRUE(save_crop(s.t.app, source, {10, 10, 150, 80}, c.radius));
        std::vector<std::string> expected{c.output, c.source};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(s.names(), expected);
        const Picture out = s.load(c.output);
        // The area ends at 10 + 150 = 160 of 200 and 10 + 80 = 90 of 100, so it lies inside the
        // picture and its size comes out uncut.
        EXPECT_EQ(out.width, 150u);
        EXPECT_EQ(out.height, 80u);
        if (c.jpeg_quantiser >= 0) {
            EXPECT_EQ(first_luma_quantiser(testing::read_bytes(s.files / c.output)), c.jpeg_quantiser);
        }
        EXPECT_EQ(has_alpha(out.layout), c.transparent_corner);
        if (c.transparent_corner) {
            // Sample 3 is the alpha of the top left pixel, which a rounded corner leaves outside
            // the picture.
            EXPECT_EQ(out.samples[3], 0);
        }
        s.expect_finished("Crop", c.output);
    }
}

TEST(SaveCrop, SvgBecomesPngAndNamesAreNumbered) {
    EditorSave s;
    s.files.write(
        "logo.svg",
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30"><rect width="40" height="30" fill="#08f"/></svg>)");
    ASSERT_TRUE(crop_and_save_image(s.files / "logo.svg", {0, 0, 20, 20}, 0));
    // The radius plays no part in the name, so this second crop meets the first one's file and
    // gets the number 2.
    ASSERT_TRUE(crop_and_save_image(s.files / "logo.svg", {0, 0, 20, 20}, 5));
    const auto source = s.write("x.png", encode_png_bytes(with_alpha(30, 30)));
    ASSERT_TRUE(crop_and_save_image(source, {0, 0, 10, 10}, 0));
    ASSERT_TRUE(crop_and_save_image(source, {0, 0, 10, 10}, 0));
    // In the sorted list the numbered name comes first, because a space sorts before a dot.
    EXPECT_EQ(s.names(), (std::vector<std::string>{"logo Cropped (2).png", "logo Cropped.png", "logo.svg",
                                                   "x Cropped (2).png", "x Cropped.png", "x.png"}));
    EXPECT_EQ(s.load("x Cropped.png").layout, PixelLayout::Rgba8);  // the source's layout without corners
}

TEST(SaveCrop, RefusalsWriteNothing) {
    EditorSave s;
    const auto png = s.write("p.png", encode_png_bytes(gradient_picture(1000, 800, PixelLayout::Rgb8)));
    const auto ico = s.write("i.ico", encode_ico_256_bytes(gradient_picture(64, 64, PixelLayout::Rgb8)));
    // A PNG of 400 × 300 under an .ico name: it loads by its content, but its output would have to
    // be an ICO.
    const auto big = s.write("big.ico", encode_png_bytes(gradient_picture(400, 300, PixelLayout::Rgb8)));
    const std::size_t before = s.names().size();
    // Columns run from 0 to 999, so an area starting at 1000 has nothing left after clipping. The
    // same holds for row 800 of 800 below, and an area of zero width is empty from the start.
    s.expect_refused(save_crop(s.t.app, png, {1000, 0, 10, 10}, 0), "Select an area to crop.", before);
    s.expect_refused(save_crop(s.t.app, png, {0, 0, 0, 10}, 0), "Select an area to crop.", before);
    // The text is looked up when the save is refused, so a language change takes effect at once,
    // with the same app.
    remember_language("fr");
    s.expect_refused(save_crop(s.t.app, png, {0, 800, 10, 10}, 0), "Sélectionnez une zone à recadrer.", before);
    remember_language("en");
    s.expect_refused(save_crop(s.t.app, big, {0, 0, 300, 300}, 0), "ICO pictures can be at most 256 × 256 px.", before);
    // The area is valid here, so the refusal comes from loading. The expected text is taken from
    // the loader itself: the save passes its error on unchanged.
    s.expect_refused(save_crop(s.t.app, s.files / "gone.png", {0, 0, 1, 1}, 0),
                     load_image_any(s.files / "gone.png").error(), before);
    // Within 256 an ICO keeps its format and its own size.
    ASSERT_TRUE(crop_and_save_image(ico, {0, 0, 300, 100}, 10));
    const Picture out = s.load("i Cropped.ico");
    EXPECT_EQ(out.width, 256u);
    EXPECT_EQ(out.height, 100u);
    // The conversion fixes the layout to four bytes a pixel, so sample 3 is the corner's alpha
    // whatever layout the ICO loads in.
    EXPECT_EQ(convert_picture(out, PixelLayout::Rgba8).samples[3], 0);
}

TEST(SaveResize, SizesNamesAndFormats) {
    EditorSave s;
    // The file does not exist, yet the size is what gets refused: the range check comes before any
    // reading. 20001 is one past the upper end, and 0 in either side is one below the lower.
    EXPECT_EQ(resize_and_save_image(s.files / "missing.png", 20001, 5).error(), "Pick a size between 1 and 20000 px.");
    EXPECT_EQ(resize_and_save_image(s.files / "missing.png", 5, 0).error(), "Pick a size between 1 and 20000 px.");
    remember_language("zh");
    // It is enough that the text differs from the English one, which shows that the message is
    // translated.
    EXPECT_NE(resize_and_save_image(s.files / "missing.png", 0, 5).error(), "Pick a size between 1 and 20000 px.");
    remember_language("en");

    struct Case {
        const char* source;
        Result<EncodedBytes> bytes;
        const char* output;
        PixelLayout layout;
    } cases[] = {
        {"photo.JPG", encode_jpeg_bytes(gradient_picture(64, 48, PixelLayout::Rgb8), 80), "photo 800x600.jpg",
         PixelLayout::Rgb8},
        {"icon.ico", encode_ico_256_bytes(gradient_picture(64, 64, PixelLayout::Rgb8)), "icon 800x600.png",
         PixelLayout::Rgba8},
        {"anim.gif", encode_gif_bytes(gradient_picture(16, 16, PixelLayout::Rgb8)), "anim 800x600.png",
         PixelLayout::Rgba8},
        {"clear.png", encode_png_bytes(gradient_picture(30, 20, PixelLayout::GreyAlpha16)), "clear 800x600.png",
         PixelLayout::GreyAlpha16},
        {"clear.webp", encode_webp_lossless_bytes(with_alpha(30, 20)), "clear 800x600.webp", PixelLayout::Rgba8},
    };
    // ICO and GIF sources turn into PNG, while JPEG, PNG and WebP keep their format. The layout
    // survives where the format can hold it, as with the 16-bit grey and alpha of clear.png. Both
    // "clear" sources share a stem, and their outputs differ by extension, so neither is numbered.
    for (auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto source = s.write(c.source, c.bytes);
        auto out = resize_and_save_image(source, 800, 600);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(out->filename(), c.output);
        const Picture p = s.load(c.output);
        EXPECT_EQ(p.width, 800u);
        EXPECT_EQ(p.height, 600u);
        EXPECT_EQ(p.layout, c.layout);
    }
    // With the usual table, whose first entry is 16, quality 92 scales by 200 - 2 × 92 = 16 per
    // cent: 2.56, rounded to 3. The source's quality 80 would scale by 40 per cent and give 6, so
    // the source's quality is not carried over.
    EXPECT_EQ(first_luma_quantiser(testing::read_bytes(s.files / "photo 800x600.jpg")), 3);  // quality 92
    const auto webp = testing::read_bytes(s.files / "clear 800x600.webp");
    const std::string webp_text(webp.begin(), webp.end());
    // A lossy WebP keeps its transparency in an ALPH chunk, whereas a lossless one stores the
    // whole picture in VP8L. The source was written lossless, so this pair shows that the resized
    // file is lossy with its alpha kept.
    EXPECT_NE(webp_text.find("ALPH"), std::string::npos);
    EXPECT_EQ(webp_text.find("VP8L"), std::string::npos);

    // Both ends of the allowed range in one call: 20000 and 1 are accepted, and the aspect ratio
    // is not held.
    auto thin = resize_and_save_image(s.files / "photo.JPG", 20000, 1);
    ASSERT_TRUE(thin) << thin.error();
    EXPECT_EQ(thin->filename(), "photo 20000x1.jpg");
}

TEST(SaveResize, TooLargeIsRefusedBeforeAllocating) {
    EditorSave s;
    const auto deep = s.write("deep.png", encode_png_bytes(gradient_picture(4, 4, PixelLayout::Rgba16)));
    const auto wide = s.write("wide.webp", encode_webp_lossless_bytes(with_alpha(4, 4)));
    const std::size_t before = s.names().size();
    // Both sides pass the range check, but four 16-bit channels take 8 bytes a pixel: 20000 ×
    // 20000 × 8 is 3.2 billion bytes.
    s.expect_refused(save_resize(s.t.app, deep, 20000, 20000), "That image is too large to save.", before);
    // Just 2 million pixels, so the amount of memory is not the obstacle: a WebP side can be at
    // most 16383 px.
    s.expect_refused(save_resize(s.t.app, wide, 20000, 100), "That image is too large to save.", before);
    s.expect_refused(save_resize(s.t.app, deep, 0, 1), "Pick a size between 1 and 20000 px.", before);
}

TEST(SaveResize, FinishesLikeEverySave) {
    EditorSave s;
    const auto source = s.write("a.png", encode_png_bytes(gradient_picture(20, 20, PixelLayout::Rgb8)));
    // The square source is stretched to 7 × 9 as asked. Going through the command is what makes
    // the toast, the statistics and the hidden editor checkable.
    ASSERT_TRUE(save_resize(s.t.app, source, 7, 9));
    s.expect_finished("Resize", "a 7x9.png");
}

TEST(SaveOps, AdjustAndUnknownTools) {
    EditorSave s;
    // Three pixels for three cases: a translucent colour, opaque black, and grey with zero alpha,
    // whose colour must survive although it can't be seen.
    Picture source = make_picture(3, 1, PixelLayout::Rgba8);
    const std::uint8_t pixels[] = {200, 100, 50, 128, 0, 0, 0, 255, 128, 128, 128, 0};
    std::copy(std::begin(pixels), std::end(pixels), source.samples.begin());
    const auto png = s.write("shot.png", encode_png_bytes(source));

    // With no parameters adjust changes nothing, down to the colour under zero alpha, and still
    // writes a new file.
    ASSERT_TRUE(save_ops(s.t.app, png, "adjust", json::object()));
    EXPECT_EQ(s.load("shot Edit.png").samples, source.samples);
    s.expect_finished("adjust", "shot Edit.png");

    ASSERT_TRUE(apply_operation_and_save(png, "adjust", {{"contrast", 100}}));
    // Full contrast pushes values away from the middle: 200 stops at 255, 100 falls to 64, 50
    // stops at 0, and 0 and 128 stay. The alpha bytes 128, 255 and 0 are left alone.
    const std::uint8_t contrasted[] = {255, 64, 0, 128, 0, 0, 0, 255, 128, 128, 128, 0};
    EXPECT_EQ(s.load("shot Edit (2).png").samples, SampleBuffer(std::begin(contrasted), std::end(contrasted)));

    // The first EditorSave already has a finished save in its statistics, so the refusals need one
    // of their own.
    EditorSave other;
    const auto again = other.write("shot.png", encode_png_bytes(source));
    other.expect_refused(save_ops(other.t.app, again, "blur", json::object()), "unknown op blur", 1);
    // Tool names match by exact case.
    other.expect_refused(save_ops(other.t.app, again, "Adjust", json::object()), "unknown op Adjust", 1);
    // With both an unknown tool and a missing file the loader's error wins: the picture is read
    // before the tool is looked up.
    other.expect_refused(save_ops(other.t.app, other.files / "gone.png", "blur", json::object()),
                         load_image_any(other.files / "gone.png").error(), 1);
}

TEST(SaveOps, CappedPicturesGetScaledMarks) {
    EditorSave s;
    const auto jpeg = s.write("wide.jpg", encode_jpeg_bytes(make_picture(10000, 50, PixelLayout::Rgb8), 90));
    // Capped at 8192: the box 8192 × 40, so 8000 × 40 and a factor of 0.8 on both axes.
    const json rect = {{"kind", "rect"}, {"x", 5000},   {"y", 25},           {"w", 10},
                       {"h", 5},         {"stroke", 1}, {"color", "#ffffff"}};
    auto out = apply_operation_and_save(jpeg, "annotate", {{"items", {rect}}});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->filename(), "wide Edit.jpg");
    const Picture p = s.load("wide Edit.jpg");
    // At a width of 8192 the height would be 50 × 8192 / 10000 = 40.96, cut to 40. That height
    // then sets the scale, 40 / 50 = 0.8, and the width follows as 10000 × 0.8 = 8000.
    ASSERT_EQ(p.width, 8000u);
    ASSERT_EQ(p.height, 40u);
    // The mark's corner moves from (5000, 25) to (4000, 20). The next check reads the unscaled
    // position, which must have stayed dark. Bounds stand in for exact values because JPEG is
    // lossy, and the factor 3 is the bytes of an RGB pixel.
    EXPECT_GT(p.row(20)[4000 * 3], 128);  // the rectangle's corner, white on black
    EXPECT_LT(p.row(25)[5000 * 3], 60);
}

// The numbers are in pixels of the preview whose width the parameters give, not of the picture,
// and may be fractions or negative.
json redact_area(double x, double y, double w, double h, const char* style, double amt = 16,
                 const char* color = "#000000") {
    return {{"x", x}, {"y", y}, {"w", w}, {"h", h}, {"style", style}, {"color", color}, {"amt", amt}};
}

bool same_pixel(const Picture& a, const Picture& b, std::uint32_t x, std::uint32_t y) {
    // The pixel size comes from the first picture and is used for both, so the two must share a
    // layout.
    const std::size_t n = bytes_per_pixel(a.layout);
    return std::equal(a.row(y) + x * n, a.row(y) + (x + 1) * n, b.row(y) + x * n);
}

TEST(SaveOps, RedactionsHideTheirAreasAtThePicturesScale) {
    EditorSave s;
    const Picture source = gradient_picture(80, 60, PixelLayout::Rgba8);
    const auto png = s.write("p.png", encode_png_bytes(source));
    // Measured on a preview half the picture's width: every area doubles.
    const json params = {{"width", 40},
                         {"height", 30},
                         {"areas",
                          {redact_area(5, 5, 10, 10, "box", 16, "#ff0000"), redact_area(20, 5, 10, 10, "pixel", 4),
                           redact_area(5, 20, 10, 8, "blur", 4)}}};
    ASSERT_TRUE(save_ops(s.t.app, png, "redact", params));
    s.expect_finished("Redact", "p Redacted.png");
    // Brings the result to the source's layout, which same_pixel needs further down.
    const Picture out = convert_picture(s.load("p Redacted.png"), PixelLayout::Rgba8);
    ASSERT_EQ(out.width, 80u);
    ASSERT_EQ(out.height, 60u);

    for (std::uint32_t y = 10; y < 30; ++y)
        for (std::uint32_t x = 10; x < 30; ++x) {
            const std::uint8_t* px = out.row(y) + x * 4;
            // The box has to be opaque red exactly: a blend with the translucent picture would
            // show in the colour or the alpha.
            ASSERT_EQ((std::array<int, 4>{px[0], px[1], px[2], px[3]}), (std::array<int, 4>{255, 0, 0, 255}));
        }
    // Blocks of 8 px: a 20 px square in 3 × 3 cells, each one colour, the
    // translucent picture under them not showing through.
    std::set<std::array<std::uint8_t, 4>> cells;
    for (std::uint32_t y = 10; y < 30; ++y)
        for (std::uint32_t x = 40; x < 60; ++x) {
            const std::uint8_t* px = out.row(y) + x * 4;
            // The amount 4 doubles to blocks of 8, and 20 / 8 = 2.5 gives three cells a side, the
            // last one cut short. That allows at most 9 colours, and at least 2 shows that the
            // area was not filled with a single one.
            cells.insert({px[0], px[1], px[2], px[3]});
        }
    EXPECT_LE(cells.size(), 9u);
    EXPECT_GE(cells.size(), 2u);
    std::size_t blurred = 0;
    for (std::uint32_t y = 40; y < 56; ++y)
        for (std::uint32_t x = 10; x < 30; ++x) blurred += !same_pixel(out, source, x, y);
    // The blurred area is 20 × 16 = 320 pixels. The bound leaves room for pixels whose blurred
    // value equals the old one.
    EXPECT_GT(blurred, 100u);
    // Nothing outside the areas changes.
    for (std::uint32_t y = 0; y < 60; ++y)
        for (std::uint32_t x = 0; x < 80; ++x) {
            const bool inside = (y >= 10 && y < 30 && x >= 10 && x < 60) || (y >= 40 && y < 56 && x >= 10 && x < 30);
            if (!inside) ASSERT_TRUE(same_pixel(out, source, x, y)) << x << "," << y;
        }
}

// An opaque picture is redacted in its own RGB layout: the saved pixels are
// those of the same picture redacted as RGBA, areas over its edges included.
TEST(SaveOps, AnRgbPictureRedactsAsItsRgbaForm) {
    EditorSave s;
    const Picture rgb = gradient_picture(90, 70, PixelLayout::Rgb8);
    const auto rgb_png = s.write("rgb.png", encode_png_bytes(rgb));
    const auto rgba_png = s.write("rgba.png", encode_png_bytes(convert_picture(rgb, PixelLayout::Rgba8)));
    // The scale is 90 / 45 = 2, taken without a height. The first area becomes (-6, -4) to (18,
    // 16) and is cut at the top left; the second would reach x = 100 of 90, and the third y = 74
    // of 70 as well. The last two overlap, so the drawing order counts too.
    const json params = {{"width", 45},
                         {"areas",
                          {redact_area(-3, -2, 12, 10, "box", 16, "#10a0f0"), redact_area(20, 4, 30, 12, "pixel", 5),
                           redact_area(30, 25, 20, 12, "blur", 6), redact_area(5, 20, 20, 15, "blur", 4),
                           redact_area(8, 22, 6, 6, "pixel", 4)}}};
    auto from_rgb = apply_operation_and_save(rgb_png, "redact", params);
    auto from_rgba = apply_operation_and_save(rgba_png, "redact", params);
    ASSERT_TRUE(from_rgb) << from_rgb.error();
    ASSERT_TRUE(from_rgba) << from_rgba.error();
    const Picture a = s.load("rgb Redacted.png"), b = s.load("rgba Redacted.png");
    // Both files load as RGBA, which lets the samples be compared byte for byte.
    EXPECT_EQ(a.layout, PixelLayout::Rgba8);
    EXPECT_EQ(a.samples, b.samples);
    // Equal results would also come from two saves that drew nothing, so the picture must have
    // changed.
    EXPECT_NE(b.samples, convert_picture(rgb, PixelLayout::Rgba8).samples);
}

TEST(SaveOps, ARedactionWithoutAreasIsRefusedBeforeReading) {
    EditorSave s;
    const auto jpeg = s.write("photo.jpg", encode_jpeg_bytes(gradient_picture(40, 30, PixelLayout::Rgb8), 90));
    const json no_size = {{"width", 40}, {"areas", {redact_area(5, 5, 0, 10, "box")}}};
    // Four ways to have nothing to redact: no parameters, an empty list, an area of zero width,
    // and a preview width of 0, from which no scale can be worked out.
    for (const json& params : {json::object(), json{{"width", 40}, {"areas", json::array()}}, no_size,
                               json{{"width", 0}, {"areas", {redact_area(5, 5, 10, 10, "box")}}}}) {
        SCOPED_TRACE(params.dump());
        s.expect_refused(save_ops(s.t.app, jpeg, "redact", params), "no area to redact", 1);
    }
    // The missing file goes unnoticed because the areas are checked first, unlike an unknown tool,
    // which is found after loading.
    s.expect_refused(save_ops(s.t.app, s.files / "gone.jpg", "redact", json::object()), "no area to redact", 1);
    ASSERT_TRUE(apply_operation_and_save(jpeg, "redact", {{"width", 40}, {"areas", {redact_area(1, 1, 4, 4, "box")}}}));
    EXPECT_EQ(first_luma_quantiser(testing::read_bytes(s.files / "photo Redacted.jpg")), 3);  // quality 92
}

// A JPEG carrying an EXIF block that turns it by `orientation`.
std::vector<std::uint8_t> turned_jpeg(const Picture& p, int orientation) {
    return testing::with_exif_orientation(encode_jpeg_bytes(p, 90).value(), orientation);
}

// Redact and Add background save a JPEG while it is still decoded: their
// files are those of the whole picture drawn first, whichever rows the
// areas read and the frame reaches, for the sources decoded whole as well
// (turned, grey).
TEST(SaveOps, SavesMadeWhileTheJpegDecodesAreThoseOfTheWholePicture) {
    EditorSave s;
    Picture photo = gradient_picture(301, 203, PixelLayout::Rgb8);
    // Breaks up the smooth gradient so that a shifted or repeated row would show. A step of 7 is
    // no multiple of 3, so all three channels are reached, and the fixed formula gives the same
    // picture on each run.
    for (std::size_t i = 0; i < photo.samples.size(); i += 7) photo.samples[i] ^= std::uint8_t(i * 13);
    const fs::path sources[] = {
        s.write("upright.jpg", encode_jpeg_bytes(photo, 90)),
        s.write("turned.jpg", Result<EncodedBytes>(turned_jpeg(photo, 6))),
        s.write("grey.jpg", encode_jpeg_bytes(convert_picture(photo, PixelLayout::Grey8), 90)),
    };
    // On a preview a third of the picture's width.
    const json redactions[] = {
        {{"width", 100.3}, {"areas", {redact_area(0, 0, 30, 8, "box", 16, "#ff8000")}}},
        {{"width", 100.3},
         {"areas",
          {redact_area(20, 30, 40, 12, "pixel", 5), redact_area(30, 35, 30, 20, "blur", 6),
           redact_area(25, 33, 10, 10, "box")}}},
        {{"width", 100.3}, {"areas", {redact_area(60, 55, 50, 30, "blur", 9)}}},
    };
    // A fractional padding with round corners and a shadow, a frame that adds nothing, and a
    // canvas stretched to a tall ratio.
    const json backgrounds[] = {
        {{"padding", 7.3}, {"corners", 30}, {"shadow", 60}, {"fill", {{"cat", "solid"}, {"color", "#204060"}}}},
        {{"padding", 0}, {"corners", 0}, {"shadow", 0}, {"fill", {{"cat", "none"}}}},
        {{"padding", 12},
         {"ratio", "9:16"},
         {"fill",
          {{"cat", "mesh"},
           {"base", "#101020"},
           {"blobs", json::array({{{"fx", 0.2}, {"fy", 0.8}, {"r", 0.6}, {"color", "#ff4080"}}})}}}},
    };
    for (const fs::path& source : sources) {
        const Picture whole = load_image_any(source).value();
        for (const json& params : redactions) {
            SCOPED_TRACE(source.filename().string() + " redacted with " + params.dump());
            // The reference is drawn by hand on the fully decoded picture: an RGB source stays
            // RGB, and a grey one is widened first so that coloured boxes can be drawn on it.
            Picture drawn = whole.layout == PixelLayout::Rgb8 ? whole : convert_picture(whole, PixelLayout::Rgba8);
            draw_redact_areas(drawn, read_redact_plan(params));
            auto saved = apply_operation_and_save(source, "redact", params);
            ASSERT_TRUE(saved) << saved.error();
            // Comparing whole files covers the pixels and the encoder settings together, here
            // quality 92.
            EXPECT_EQ(testing::read_bytes(*saved), encode_jpeg_bytes(drawn, 92).value());
            // Frees the name, so the next save gets it without a number.
            fs::remove(*saved);
        }
        for (const json& params : backgrounds) {
            SCOPED_TRACE(source.filename().string() + " framed with " + params.dump());
            const Picture framed = compose_background(whole, read_background_plan(params), nullptr);
            auto saved = apply_operation_and_save(source, "bg", params);
            ASSERT_TRUE(saved) << saved.error();
            const Picture out = s.load(saved->filename().string());
            EXPECT_EQ(out.width, framed.width);
            EXPECT_EQ(out.height, framed.height);
            // Add background writes PNG, which is lossless, so the decoded samples can be compared
            // exactly.
            EXPECT_TRUE(out.samples == framed.samples);
            fs::remove(*saved);
        }
    }
    // A file the decoder refuses fails as the loader fails it, and leaves nothing.
    auto damaged = encode_jpeg_bytes(photo, 90).value();
    const std::uint8_t dht[] = {0xFF, 0xC4};
    auto at = std::search(damaged.begin(), damaged.end(), std::begin(dht), std::end(dht));
    ASSERT_NE(at, damaged.end());
    // After the marker come two length bytes and one table byte, then 16 counts of codes by
    // length. Setting each to 255 claims 4080 codes where a table can hold 256, so the decoder has
    // to give up while the start of the file is still valid.
    std::fill(at + 5, at + 21, std::uint8_t(0xFF));
    const fs::path bad = s.write("bad.jpg", Result<EncodedBytes>(damaged));
    const std::size_t before = s.names().size();
    for (const json& params : {redactions[0], backgrounds[0]}) {
        // One redaction and one background are tried, told apart by the "areas" key.
        auto saved = apply_operation_and_save(bad, params.contains("areas") ? "redact" : "bg", params);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), load_image_any(bad).error());
    }
    EXPECT_EQ(s.names().size(), before);
}

TEST(SaveOps, BackgroundsFrameThePictureOnItsFill) {
    EditorSave s;
    const Picture source = gradient_picture(100, 50, PixelLayout::Rgb8);
    const auto jpeg = s.write("x.jpg", encode_png_bytes(source));  // named .jpg: Add background is PNG all the same
    const json plain = {{"padding", 10},
                        {"corners", 0},
                        {"shadow", 0},
                        {"edge", false},
                        {"fill", {{"cat", "solid"}, {"color", "#336699"}}}};
    ASSERT_TRUE(save_ops(s.t.app, jpeg, "bg", plain));
    s.expect_finished("Add BG", "x With Background.png");
    const Picture out = s.load("x With Background.png");
    ASSERT_EQ(out.layout, PixelLayout::Rgba8);
    ASSERT_EQ(out.width, 110u);  // 10 % of the shorter side on each side
    ASSERT_EQ(out.height, 60u);
    const std::uint8_t* corner = out.row(0);
    EXPECT_EQ((std::array<int, 4>{corner[0], corner[1], corner[2], corner[3]}),
              (std::array<int, 4>{0x33, 0x66, 0x99, 255}));
    // Samples the picture on a coarse grid. The padding is 10 % of 50, so 5 px, and source pixel
    // (x, y) must appear unchanged and opaque at (x + 5, y + 5).
    for (std::uint32_t y = 0; y < 50; y += 7)
        for (std::uint32_t x = 0; x < 100; x += 9) {
            const std::uint8_t* in = source.row(y) + x * 3;
            const std::uint8_t* px = out.row(y + 5) + (x + 5) * 4;
            ASSERT_EQ((std::array<int, 4>{px[0], px[1], px[2], px[3]}), (std::array<int, 4>{in[0], in[1], in[2], 255}));
        }

    // Round corners on no fill leave the canvas clear around them; a shadow
    // darkens the fill below the picture more than above it.
    auto round = apply_operation_and_save(jpeg, "bg", {{"corners", 40}, {"shadow", 0}, {"fill", {{"cat", "none"}}}});
    ASSERT_TRUE(round) << round.error();
    const Picture clear = s.load(round->filename().string());
    EXPECT_EQ(clear.samples[3], 0);
    EXPECT_EQ(clear.row(5)[5 * 4 + 3], 0);
    EXPECT_EQ(clear.row(30)[55 * 4 + 3], 255);
    auto shaded = apply_operation_and_save(
        jpeg, "bg", {{"shadow", 100}, {"edge", false}, {"fill", {{"cat", "solid"}, {"color", "#ffffff"}}}});
    ASSERT_TRUE(shaded) << shaded.error();
    const Picture shadow = s.load(shaded->filename().string());
    // Both reads take the red byte at x = 55, near the bottom and the top edge. On a white fill
    // the lower number is the darker shadow.
    EXPECT_LT(shadow.row(57)[55 * 4], shadow.row(2)[55 * 4]);

    EditorSave refused;
    const auto again = refused.write("x.jpg", encode_png_bytes(source));
    // The canvas is at least as wide as the picture, so 100 px at 1:40000 would need 4,000,000
    // rows.
    refused.expect_refused(save_ops(refused.t.app, again, "bg", {{"padding", 0}, {"ratio", "1:40000"}}),
                           "That image is too large to save.", 1);
    refused.expect_refused(
        save_ops(refused.t.app, again, "bg", {{"fill", {{"cat", "abstract"}, {"name", "../secret"}}}}),
        "no background named ../secret", 1);
}

TEST(SaveOps, BackgroundRatiosPastACanvasSideAreRefused) {
    // Ratios the page never sends, at and past what a canvas side can hold.
    EditorSave s;
    const auto source = s.write("x.png", encode_png_bytes(gradient_picture(100, 50, PixelLayout::Rgb8)));
    // A one with 400 zeros is beyond the largest double, about 1.8e308, so it can't be held as a
    // finite number.
    const std::string past_double = "1" + std::string(400, '0');
    // The picture is 50 px high, so a ratio of N:1 needs N × 50 columns. 85899345 gives
    // 4294967250, just under 2^32 = 4294967296, and 85899346 gives 4294967300, just over it. A
    // width cut to 32 bits would come out as 4 and look acceptable.
    for (const std::string& ratio : {std::string("85899345:1"), std::string("85899346:1"), std::string("4294967296:1"),
                                     std::string("1:4294967296"), past_double + ":1", "1:" + past_double}) {
        SCOPED_TRACE(ratio);
        s.expect_refused(save_ops(s.t.app, source, "bg", {{"padding", 0}, {"ratio", ratio}}),
                         "That image is too large to save.", 1);
    }
    // Large terms of a small ratio are that ratio.
    auto square = apply_operation_and_save(source, "bg", {{"padding", 0}, {"ratio", "4294967296:4294967296"}});
    ASSERT_TRUE(square) << square.error();
    const Picture out = s.load(square->filename().string());
    EXPECT_EQ(out.width, 100u);
    EXPECT_EQ(out.height, 100u);
}

}  // namespace
}  // namespace corvalind
