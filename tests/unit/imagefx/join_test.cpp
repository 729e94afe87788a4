/*
 * Joining pictures into one PNG is pinned here in three steps: the plan worked out from sizes
 * alone, the reading of layout and gap from the form's JSON, and the whole path from files on disk
 * to a written file. The planning tests need no pixels, so their canvases and placements are plain
 * numbers. The drawing and failure tests go through a temporary folder that holds the sources and
 * receives the result, which lets them compare both the pixels and the names left in the folder.
 * The last test ties the two together, since a join that is too large has to be refused by the
 * plan before memory is spent.
 */
#include "imagefx/join.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../convert/picture_fixtures.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "convert/resample.hpp"
#include "support/folder_contents.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::names_in;

// One opaque colour per picture, so that each one's area can be told apart in the result.
Picture filled(std::uint32_t w, std::uint32_t h, std::uint8_t shade) {
    // Rgb8 has three samples per pixel, so the loop steps by 3 and the shade lands in red, the
    // channel that the tests read back with pixel(...)[0].
    Picture p = make_picture(w, h, PixelLayout::Rgb8);
    for (std::size_t i = 0; i < p.samples.size(); i += 3)
        p.samples[i] = shade, p.samples[i + 1] = 7, p.samples[i + 2] = 9;
    return p;
}

// The factor 4 holds for Rgba8 only, the layout that JoinRun::join expects of its result; index 3
// of the answer is the alpha.
const std::uint8_t* pixel(const Picture& p, std::uint32_t x, std::uint32_t y) { return p.row(y) + std::size_t(x) * 4; }

// The order of the add calls is the order of the join: the first path gives the result its name
// and the first place. Results go into the same folder as the sources.
struct JoinRun {
    testing::TempDir dir;
    std::vector<fs::path> paths;

    void add(const std::string& name, const Picture& picture) {
        testing::write_bytes(dir / name, encode_png_bytes(picture).value());
        paths.push_back(dir / name);
    }
    Picture join(const json& params) {
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed join is
        // recorded with EXPECT_TRUE and answered with an empty Picture, whose size then stops the
        // calling test.
        auto written = join_images_to_png(paths, dir.path(), params);
        EXPECT_TRUE(written) << written.error();
        if (!written) return {};
        auto picture = load_image_any(*written);
        EXPECT_EQ(picture->layout, PixelLayout::Rgba8);
        return std::move(*picture);
    }
};

TEST(Join, PlansEveryLayout) {
    struct Case {
        std::string name;
        std::vector<JoinSize> sizes;
        JoinLayout layout;
        std::uint32_t gap;
        JoinSize canvas;
        std::vector<JoinPlacement> placements;
    };
    const std::vector<JoinSize> five(5, JoinSize{40, 30});
    // Side by side brings the pictures to the tallest height: 100 × 50 becomes 400 × 200, and 400
    // + 10 + 300 gives 710. Stacked does the same with the widest width, so 150 + 200 gives 350.
    // Five in a grid need 3 × 40 + 2 × 4 = 128 by 2 × 30 + 4 = 64. The 100 × 100 picture grows to
    // 300 × 300 and is centred in its 400 wide cell, at 400 + 50. At height 3 the 1 × 2 picture is
    // 1.5 wide, which rounds to 2.
    const Case cases[] = {
        {"side by side",
         {{100, 50}, {300, 200}},
         JoinLayout::SideBySide,
         10,
         {710, 200},
         {{0, 0, {400, 200}}, {410, 0, {300, 200}}}},
        {"stacked",
         {{100, 50}, {300, 200}},
         JoinLayout::Stacked,
         0,
         {300, 350},
         {{0, 0, {300, 150}}, {0, 150, {300, 200}}}},
        {"grid of five: 3 × 2, the last cell empty",
         five,
         JoinLayout::Grid,
         4,
         {128, 64},
         {{0, 0, {40, 30}}, {44, 0, {40, 30}}, {88, 0, {40, 30}}, {0, 34, {40, 30}}, {44, 34, {40, 30}}}},
        {"a small picture grows to touch its cell",
         {{400, 300}, {100, 100}, {400, 300}},
         JoinLayout::Grid,
         0,
         {800, 600},
         {{0, 0, {400, 300}}, {450, 0, {300, 300}}, {0, 300, {400, 300}}}},
        {"new sides round half away from zero",
         {{1, 2}, {4, 3}},
         JoinLayout::SideBySide,
         0,
         {6, 3},
         {{0, 0, {2, 3}}, {2, 0, {4, 3}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = plan_joined_picture(c.sizes, c.layout, c.gap);
        ASSERT_TRUE(plan) << plan.error();
        EXPECT_EQ(plan->canvas.width, c.canvas.width);
        EXPECT_EQ(plan->canvas.height, c.canvas.height);
        // Fatal, because the loop below indexes the plan's placements by the expected count.
        ASSERT_EQ(plan->placements.size(), c.placements.size());
        for (std::size_t i = 0; i < c.placements.size(); ++i) {
            const JoinPlacement &got = plan->placements[i], &want = c.placements[i];
            EXPECT_EQ(std::tie(got.x, got.y, got.size.width, got.size.height),
                      std::tie(want.x, want.y, want.size.width, want.size.height))
                << i;
        }
    }
}

TEST(Join, RefusesOverSizeCanvasesFromTheSizesAlone) {
    // The first row is only 800,000 pixels, so its width alone refuses it. The second is 30000
    // wide, well under the 65536 accepted below, so there the pixel count decides.
    const std::vector<JoinSize> too_large[] = {
        {{40000, 10}, {40000, 10}},  // 80000 wide
        {{15000, 15000}, {15000, 15000}},  // 450,000,000 px
        {{1, 32768}, {32768, 1}},  // the second would be 2^30 wide
    };
    for (const auto& sizes : too_large) {
        auto plan = plan_joined_picture(sizes, JoinLayout::SideBySide, 0);
        ASSERT_FALSE(plan);
        EXPECT_EQ(plan.error(), "Joined image is too large to save");
    }
    // 65536 × 4096 is exactly the most pixels; one gap more is one column too wide.
    EXPECT_TRUE(plan_joined_picture({{32768, 4096}, {32768, 4096}}, JoinLayout::SideBySide, 0));
    EXPECT_FALSE(plan_joined_picture({{32768, 4096}, {32768, 4096}}, JoinLayout::SideBySide, 1));
}

TEST(Join, ReadsLayoutAndGapAsTheFormSendsThem) {
    // The gap is held to 0 to 200 and rounded to a whole number, with 2.5 going up to 3. A number
    // sent as text is not parsed and counts as 0, just like a missing key.
    const std::pair<json, std::uint32_t> gaps[] = {
        {json{{"gap", 250}}, 200}, {json{{"gap", -5}}, 0}, {json{{"gap", 2.5}}, 3},
        {json{{"gap", "10"}}, 0},  {json::object(), 0},    {json{{"gap", 199.4}}, 199},
    };
    for (const auto& [params, gap] : gaps) EXPECT_EQ(join_gap_from_params(params), gap) << params.dump();
    // Names match with their exact case. An unknown name, a value that is not text, or parameters
    // that are not an object all fall back to side by side instead of failing.
    EXPECT_EQ(join_layout_from_params(json{{"layout", "Stacked"}}), JoinLayout::Stacked);
    EXPECT_EQ(join_layout_from_params(json{{"layout", "Grid"}}), JoinLayout::Grid);
    EXPECT_EQ(join_layout_from_params(json{{"layout", "grid"}}), JoinLayout::SideBySide);
    EXPECT_EQ(join_layout_from_params(json{{"layout", 2}}), JoinLayout::SideBySide);
    EXPECT_EQ(join_layout_from_params(json::array()), JoinLayout::SideBySide);
}

TEST(Join, DrawsEachPictureAtItsPlaceOnATransparentCanvas) {
    JoinRun run;
    const Picture small = testing::gradient_picture(100, 50, PixelLayout::Rgb8);
    const Picture large = filled(300, 200, 200);
    run.add("photo.png", small);
    run.add("b.png", large);
    const Picture joined = run.join(json{{"layout", "Side by side"}, {"gap", 10}});
    ASSERT_EQ(joined.width, 710u);
    ASSERT_EQ(joined.height, 200u);
    // The first is resampled with Lanczos3 to 400 × 200, the second drawn as it is at x 410.
    const Picture expected = convert_picture(resample(small, 400, 200, ResampleFilter::Lanczos3), PixelLayout::Rgba8);
    // A row of expected is 400 pixels long, so memcmp covers just the first picture's columns of
    // the 710 wide row. The two loops after it cover the gap, where alpha must be 0, and the
    // second picture. ASSERT stops at the first wrong pixel instead of reporting thousands.
    for (std::uint32_t y = 0; y < 200; ++y) {
        ASSERT_EQ(std::memcmp(joined.row(y), expected.row(y), expected.row_bytes()), 0) << y;
        for (std::uint32_t x = 400; x < 410; ++x) ASSERT_EQ(pixel(joined, x, y)[3], 0) << x;
        for (std::uint32_t x = 410; x < 710; ++x) ASSERT_EQ(pixel(joined, x, y)[0], 200) << x;
    }
    EXPECT_EQ(names_in(run.dir.path()), (std::vector<std::string>{"b.png", "photo Joined.png", "photo.png"}));

    // Grid of five with the small one growing to 300 × 300 in a 400 × 300 cell, 50 px in; the sixth cell stays empty.
    JoinRun grid;
    // The shade 100 + i identifies a picture by its index; the small one has 50.
    for (int i = 0; i < 5; ++i)
        grid.add("p" + std::to_string(i) + ".png",
                 i == 1 ? filled(100, 100, 50) : filled(400, 300, std::uint8_t(100 + i)));
    // No gap is sent, so it is 0 and the canvas is exactly 3 × 400 by 2 × 300.
    const Picture cells = grid.join(json{{"layout", "Grid"}});
    ASSERT_EQ(cells.width, 1200u);
    ASSERT_EQ(cells.height, 600u);
    // These four points straddle the left and right edges of the small picture, which covers
    // columns 450 to 749; the rest of its cell stays transparent.
    EXPECT_EQ(pixel(cells, 449, 150)[3], 0);
    EXPECT_EQ(pixel(cells, 450, 150)[0], 50);
    EXPECT_EQ(pixel(cells, 749, 150)[0], 50);
    EXPECT_EQ(pixel(cells, 750, 150)[3], 0);
    EXPECT_EQ(pixel(cells, 500, 450)[0], 104);  // the fifth: row 1, column 1
    // Column 2 of row 1 is the sixth cell, which has no picture.
    EXPECT_EQ(pixel(cells, 1000, 450)[3], 0);
}

TEST(Join, NamesFailuresAndLeavesNothingBehind) {
    JoinRun run;
    run.add("photo.jpg.png", filled(10, 10, 1));  // its stem keeps the inner dot
    auto one = join_images_to_png(run.paths, run.dir.path(), json::object());
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error(), "Join needs at least 2 images");

    // The first path is still readable, so the message has to name the picture that failed, not
    // the first one.
    run.dir.write("bad.png", "no picture");
    run.paths.push_back(run.dir / "bad.png");
    auto damaged = join_images_to_png(run.paths, run.dir.path(), json::object());
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error(), "Couldn't read bad.png: file is damaged.");

    // The same file stands in the list twice, which is allowed. The second run finds "photo.jpg
    // Joined.png" taken and numbers its own result instead of overwriting it.
    run.paths.back() = run.dir / "photo.jpg.png";
    ASSERT_TRUE(join_images_to_png(run.paths, run.dir.path(), json::object()));
    auto second = join_images_to_png(run.paths, run.dir.path(), json::object());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filename(), "photo.jpg Joined (2).png");

    // A folder that cannot be written: the system's text, and neither name nor ".partial" is left.
    auto nowhere = join_images_to_png(run.paths, run.dir / "missing", json::object());
    ASSERT_FALSE(nowhere);
    // Only the two successful joins added a file; the attempts with one picture, with the damaged
    // one and with the missing folder added none.
    EXPECT_EQ(names_in(run.dir.path()), (std::vector<std::string>{"bad.png", "photo.jpg Joined (2).png",
                                                                  "photo.jpg Joined.png", "photo.jpg.png"}));
}

// The too-large answer comes from the plan: nothing of the 2^30-wide resample is allocated.
TEST(Join, OverSizeJoinsAnswerAtOnceWithoutAllocating) {
    // The common height is 32768, so the 32768 × 1 picture would have to grow to 32768 × 32768 =
    // 2^30 columns.
    JoinRun run;
    run.add("tall.png", filled(1, 32768, 3));
    run.add("wide.png", filled(32768, 1, 4));
    // Success and failure are both turned into text, so an unexpected join shows up as the answer
    // "joined".
    const auto peak = testing::measure_peak_memory([&] {
        auto joined = join_images_to_png(run.paths, run.dir.path(), json::object());
        return joined ? std::string("joined") : joined.error();
    });
    ASSERT_TRUE(peak.ran);
    EXPECT_EQ(peak.answer, "Joined image is too large to save");
    // The bound leaves ample room to load two pictures of 32768 pixels each, while a single RGBA
    // row of the refused resample would already take 4 GiB.
    EXPECT_LT(peak.growth, 100u << 20);
    EXPECT_EQ(names_in(run.dir.path()), (std::vector<std::string>{"tall.png", "wide.png"}));
}

}  // namespace
}  // namespace corvalind
