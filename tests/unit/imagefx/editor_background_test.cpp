/*
 * Holds the background composition to one shared table of cases in three ways: pinned hashes of
 * the whole canvas, rows asked for out of order from four threads, and a PNG saved from those rows
 * and loaded again. A case gives a picture, a plan and whether a fill picture goes with it.
 * compose_background makes the whole canvas, and the last two tests compare BackgroundRows with
 * that canvas, not with the pinned hashes. A change to both paths at once therefore shows in the
 * first test alone.
 */
#include "imagefx/editor_background.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "convert/image_load.hpp"
#include "imagefx/background_cases.hpp"
#include "lib/editor/editor_save_path.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using testing::background_cases;
using testing::background_fill_picture;
using testing::BackgroundCase;
using testing::picture_hash;
using testing::seeded_picture;

// The seed comes from the size, so a case gives the same picture each time it is asked for: 64 ×
// 48 seeds with 64 · 31 + 48 = 2032. The row tests rely on this, as they build the picture once
// for the canvas and again for the rows.
Picture case_picture(const BackgroundCase& c) {
    return seeded_picture(c.width, c.height, c.layout, c.width * 31 + c.height);
}

// What one case must compose to. Entries pair with background_cases() by position, so a case added
// or moved there needs the same change here.
struct Expected {
    const char* name;
    std::uint32_t width, height;
    std::uint64_t hash;
};

// Taken from the whole-canvas composition before it went row by row (the
// saved pixels were the page's composition within rounding, and are still
// exactly those). Regenerate only for a change meant to alter what is drawn.
constexpr Expected k_expected[] = {
    {"abstract, the panel's start", 185u, 145u, 0x0f58a1ad28c46f87ull},
    {"abstract on a translucent picture", 113u, 96u, 0x8a516c8228d87c0cull},
    {"abstract 4:5, square corners", 142u, 177u, 0xb3fe02808fe96c79ull},
    {"abstract named, none installed", 68u, 48u, 0xfbe89466bffff591ull},
    {"solid", 170u, 120u, 0x6b4f7018bb49bdfdull},
    {"solid, half-pixel place", 165u, 111u, 0xb151c0c0e8cf71afull},
    {"solid translucent, half-pixel", 100u, 56u, 0xb5d8437450537b63ull},
    {"gradient 16:9", 213u, 120u, 0x3bff9923430b6fe6ull},
    {"gradient 9:16, two stops", 111u, 197u, 0xdfa687119889fb7full},
    {"mesh 1:1", 158u, 158u, 0x6d929082038b647cull},
    {"mesh, half-pixel", 118u, 89u, 0x04a679df91c30335ull},
    {"glass frost", 184u, 144u, 0x4221fe9536608726ull},
    {"glass smoke 9:16", 105u, 187u, 0x46fa54ff28a67410ull},
    {"glass, half-pixel", 141u, 99u, 0xe29bb610f975d04aull},
    {"none, round corners", 100u, 80u, 0x1be52b86cde4eb6bull},
    {"none with shadow", 116u, 96u, 0xe421b5ff83e0bc92ull},
    {"nothing to frame", 64u, 48u, 0x28eeed78a8ff7b80ull},
    {"tall strips", 84u, 314u, 0x18825e4954c64d86ull},
    {"a shadow's corners wider than a band", 480u, 360u, 0x310642123d6a35e9ull},
};

// The installed background both as Rgba8 and as the Rgb8 an opaque WebP
// decodes to, which is drawn where it lies: the same pixels.
TEST(EditorBackground, EveryFillComposesTheSamePixelsAsBefore) {
    const auto cases = background_cases();
    // Stops here on a mismatch, because the loop indexes k_expected by case number and would run
    // past its end.
    ASSERT_EQ(cases.size(), std::size(k_expected));
    const Picture fill = background_fill_picture();
    const Picture opaque_fill = convert_picture(fill, PixelLayout::Rgb8);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const BackgroundCase& c = cases[i];
        // Catches two tables of equal length but different order before hashes of different cases
        // are compared.
        ASSERT_EQ(c.name, k_expected[i].name);
        for (const Picture* form : {&fill, &opaque_fill}) {
            // A case without a fill picture passes null in both rounds, so its second round just
            // repeats the first.
            SCOPED_TRACE(c.name + (form == &fill ? "" : ", the fill as Rgb8"));
            const Picture out =
                compose_background(case_picture(c), read_background_plan(c.plan), c.fill_picture ? form : nullptr);
            EXPECT_EQ(out.layout, PixelLayout::Rgba8);
            EXPECT_EQ(out.width, k_expected[i].width);
            EXPECT_EQ(out.height, k_expected[i].height);
            EXPECT_EQ(picture_hash(out), k_expected[i].hash);
        }
    }
}

// Rows asked for backwards, twice and from several threads at once are the canvas's rows.
TEST(EditorBackground, RowsAreTheCanvasInAnyOrderAndFromAnyThread) {
    const Picture fill = background_fill_picture();
    for (const BackgroundCase& c : background_cases()) {
        SCOPED_TRACE(c.name);
        const BackgroundPlan plan = read_background_plan(c.plan);
        const Picture whole = compose_background(case_picture(c), plan, c.fill_picture ? &fill : nullptr);
        const BackgroundRows rows(case_picture(c), plan, c.fill_picture ? &fill : nullptr);
        // The sizes must agree before any row is composed: the buffers below are sized from the
        // whole canvas, and a wider row would write past them.
        ASSERT_EQ(rows.size().width, whole.width);
        ASSERT_EQ(rows.size().height, whole.height);
        Picture made = make_picture(whole.width, whole.height, PixelLayout::Rgba8);
        std::vector<std::thread> threads;
        // The thread number is captured by value because the loop goes on changing it; the rest is
        // captured by reference and outlives the threads, which are joined below.
        for (std::uint32_t t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                // One Rgba8 row at four bytes a pixel. Each thread has its own, so the repeated
                // rows never write to shared memory.
                std::vector<std::uint8_t> scratch(std::size_t(whole.width) * 4);
                // The test comes before the decrement, so an unsigned y runs from height - 1 down
                // to 0 without wrapping.
                for (std::uint32_t y = whole.height; y-- > 0;) {
                    if (y % 3 == 0) rows.row(y, scratch.data());  // every thread asks for these
                    // The remainder gives each row of the result to exactly one thread. Row 12 is
                    // composed five times: by all four threads into scratch, and once more by
                    // thread 0 into the result.
                    if (y % 4 == t) rows.row(y, made.row(y));
                }
            });
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(picture_hash(made), picture_hash(whole));
    }
}

// The Add background save: its PNG, written strip by strip as the rows are
// composed, decodes to the whole-canvas composition's pixels.
TEST(EditorBackground, TheStreamedSaveDecodesToTheComposedPixels) {
    testing::TempDir dir;
    const Picture fill = background_fill_picture();
    for (const BackgroundCase& c : background_cases()) {
        SCOPED_TRACE(c.name);
        const BackgroundPlan plan = read_background_plan(c.plan);
        const Picture whole = compose_background(case_picture(c), plan, c.fill_picture ? &fill : nullptr);
        const BackgroundRows rows(case_picture(c), plan, c.fill_picture ? &fill : nullptr);
        // The callback refers to rows, which must live until the save has asked for its last row.
        const EditorRows handed{rows.size().width, rows.size().height, [&rows](std::uint32_t y, std::uint8_t* out) {
                                    rows.row(y, out);
                                }};
        auto saved = save_editor_rows(dir / "photo.jpg", handed, "bg");
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(saved->filename(), "photo With Background.png");
        auto back = load_image_any(*saved);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->layout, PixelLayout::Rgba8);
        EXPECT_EQ(picture_hash(*back), picture_hash(whole));
        // Every case saves under the same name, so the file goes before the next one expects that
        // name again.
        std::filesystem::remove(*saved);
    }
}

}  // namespace
}  // namespace corvalind
