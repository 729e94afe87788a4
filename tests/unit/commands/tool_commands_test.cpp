/*
 * Follows a tool window from its pending request to the job it starts. Apply takes the request out
 * of the shared state, adjusts the parameters, hides the window and passes everything to a job
 * starter, which is a recorder here, so no real work runs. Cancel drops the request, resize limits
 * the window's height and shapes it, and the thumbnail command serves only files named in the
 * pending request. Apply uses a request up, so each run needs a new one put in place first.
 */
#include "lib/commands/tool_commands.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "base/base64.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "convert/picture_fixtures.hpp"
#include "support/test_app.hpp"

namespace corvalind {
namespace {

using nlohmann::json;

// A copy of what the starter was given, with the paths as plain strings so they compare easily
// with the expected lists.
struct StartedJob {
    std::string tool, family;
    std::vector<std::string> paths;
    json params;
};

struct ToolWindow {
    testing::TestApp t;
    std::vector<StartedJob> jobs;
    // The recorder captures this, so a ToolWindow must not be copied or moved: the copy's recorder
    // would go on writing to the first object's list.
    ToolJobStarter recorder = [this](const AppHandle&, std::string tool, std::string family,
                                     std::vector<std::filesystem::path> paths, json params) {
        jobs.push_back({tool, family, std::vector<std::string>(paths.begin(), paths.end()), params});
    };

    // Puts the app in the state it has while a tool window is open. The window is made visible so
    // that hiding it later is a change the tests can see.
    void pending(std::vector<std::string> paths, std::string tool = "Join", std::string family = "image") {
        t.app.state->lock()->pending_tool = PendingToolRequest{std::move(tool), std::move(family), std::move(paths)};
        t.shell.windows["tool"].visible = true;
    }
    // Runs one apply on a new three-file request and returns the job it started. The old jobs are
    // cleared first, and an empty job is returned if none was started, so front() is never called
    // on an empty list.
    StartedJob apply(const json& params) {
        pending({"a", "b", "c"});
        jobs.clear();
        EXPECT_TRUE(cmd_tool_apply_with(t.app, params, recorder).ok());
        EXPECT_EQ(jobs.size(), 1u);
        return jobs.empty() ? StartedJob{} : jobs.front();
    }
};

TEST(ToolApply, JoinOrderReordersOnlyOnAPermutation) {
    using Paths = std::vector<std::string>;
    const Paths kept = {"a", "b", "c"};
    // Entries that are not whole numbers from 0 up are dropped first, then the rest must name each
    // file once. [2, "x", 0, 1.5, 1, -1] shrinks to 2, 0, 1 and gives c, a, b. [1.5, 0] shrinks to
    // 0 alone, too short for three files, so the order stays. Duplicates, surplus indexes and an
    // index of 5 also leave it alone.
    const struct {
        const char* order;
        Paths paths;
    } cases[] = {
        {"[2, 0, 1]", {"c", "a", "b"}},
        {R"([2, "x", 0, 1.5, 1, -1])", {"c", "a", "b"}},
        {"[0, 0, 1]", kept},
        {"[0, 1]", kept},
        {"[0, 1, 2, 3]", kept},
        {"[0, 1, 5]", kept},
        {"[1.5, 0]", kept},
        {"[2.0, 0, 1]", kept},  // 2.0 is no whole number as written
        {R"("2,0,1")", kept},
        {"null", kept},
    };
    ToolWindow w;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        const StartedJob job = w.apply({{"order", json::parse(c.order)}, {"layout", "Grid"}});
        EXPECT_EQ(job.paths, c.paths);
        EXPECT_EQ(job.params, json({{"layout", "Grid"}}));  // `order` never reaches the job
    }
}

TEST(ToolApply, FactorTextsBecomeNumbers) {
    // Trailing small x's are removed, then the whole rest must be a number: "4xx" gives 4, but
    // "2X" and "2 " can't be read and give 1. Infinity and NaN become null, and so does 1e400,
    // which is too large for a double. 1e-400 is too small for one and becomes 0.
    const struct {
        const char* text;
        json value;
    } cases[] = {
        {"1.5x", 1.5},    {"0.5", 0.5},       {"2", 2.0},
        {"4xx", 4.0},     {"x", 1.0},         {"fast", 1.0},
        {"2X", 1.0},      {"+2", 2.0},        {"-0.5", -0.5},
        {".5", 0.5},      {"5.", 5.0},        {"1e3", 1000.0},
        {"1E-1", 0.1},    {"1e400", nullptr}, {"-1e400", nullptr},
        {"1e-400", 0.0},  {"inf", nullptr},   {"-Infinity", nullptr},
        {"NaN", nullptr}, {"0x10", 1.0},      {"nan(1)", 1.0},
        {" 2", 1.0},      {"2 ", 1.0},        {"", 1.0},
        {"+", 1.0},       {"1e", 1.0},        {"--1", 1.0},
    };
    ToolWindow w;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(speed_factor_from_text(c.text), c.value);
    }
    // The same conversion seen through apply: only a text factor is converted, and one that is
    // already a number passes through as it is.
    EXPECT_EQ(w.apply({{"factor", "1.5x"}}).params, json({{"factor", 1.5}}));
    EXPECT_EQ(w.apply({{"factor", 2}}).params, json({{"factor", 2}}));
    EXPECT_EQ(w.apply({{"factor", "inf"}}).params, json({{"factor", nullptr}}));
}

TEST(ToolApply, ParamsThatAreNoObjectPassUnchanged) {
    ToolWindow w;
    // Two of these contain the words "order" and "factor" outside an object, where they are plain
    // values and not keys, so no rewriting may happen.
    for (const char* params : {R"([1, "order"])", R"("factor")", "null", "3"}) {
        const StartedJob job = w.apply(json::parse(params));
        EXPECT_EQ(job.params, json::parse(params));
        EXPECT_EQ(job.paths, (std::vector<std::string>{"a", "b", "c"}));
    }
}

TEST(ToolApply, TakesTheRequestOnceAndHidesTheWindow) {
    ToolWindow w;
    w.pending({"/v/a.mp4"}, "Trim", "video");
    ASSERT_TRUE(cmd_tool_apply_with(w.t.app, {{"start", 1}}, w.recorder).ok());
    ASSERT_EQ(w.jobs.size(), 1u);
    EXPECT_EQ(w.jobs[0].tool, "Trim");
    EXPECT_EQ(w.jobs[0].family, "video");
    EXPECT_FALSE(w.t.shell.windows["tool"].visible);
    EXPECT_FALSE(w.t.app.state->lock()->pending_tool.has_value());

    // A second submit, or one after a cancel, starts nothing but still hides.
    w.t.shell.windows["tool"].visible = true;
    ASSERT_TRUE(cmd_tool_apply_with(w.t.app, json::object(), w.recorder).ok());
    // A new request is placed and then cancelled, so the apply after it finds none. The job count
    // below is still 1, from the first apply.
    w.pending({"/v/a.mp4"});
    ASSERT_TRUE(cmd_tool_cancel(w.t.app).ok());
    EXPECT_FALSE(w.t.app.state->lock()->pending_tool.has_value());
    EXPECT_FALSE(w.t.shell.windows["tool"].visible);
    ASSERT_TRUE(cmd_tool_apply_with(w.t.app, json::object(), w.recorder).ok());
    EXPECT_EQ(w.jobs.size(), 1u);
}

TEST(ToolResize, HeightIsClampedAndWidthFixed) {
    ToolWindow w;
    using Heights = std::pair<double, double>;
    // Heights are held between 150 and 720. Inside that range a fraction survives: 333.5 is passed
    // on unrounded.
    for (auto [asked, given] : {Heights{100, 150}, Heights{2000, 720}, Heights{333.5, 333.5}, Heights{-1, 150}}) {
        ASSERT_TRUE(cmd_tool_resize(w.t.app, asked).ok());
        EXPECT_EQ(w.t.shell.windows["tool"].size.width, 380);
        EXPECT_EQ(w.t.shell.windows["tool"].size.height, given) << asked;
    }
    // Shaped to the card alone: without a compositor the margin round it
    // and its round corners showed black over the desktop.
    using Bottoms = std::pair<double, int>;
    // The card's lower edge is the asked height less a margin of 6, rounded: 100 gives 94, and
    // 333.5 gives 327.5, so 328. It follows the asked height and not the clamped one, with 12 as
    // the least and 720 as the most. Left and right keep the same margin: 6, and 380 - 6 = 374.
    for (auto [asked, bottom] : {Bottoms{100, 94}, Bottoms{2000, 720}, Bottoms{333.5, 328}, Bottoms{-1, 12}}) {
        ASSERT_TRUE(cmd_tool_resize(w.t.app, asked).ok());
        const auto& rects = w.t.shell.windows["tool"].shape.round_rects;
        // The same window is resized again and again, so a single rectangle shows that each shape
        // replaces the one before.
        ASSERT_EQ(rects.size(), 1u) << asked;
        EXPECT_EQ((std::array{rects[0].left, rects[0].top, rects[0].right, rects[0].bottom, rects[0].corner}),
                  (std::array{6, 6, 374, bottom, 32}))
            << asked;
    }
    w.t.shell.windows.erase("tool");
    EXPECT_TRUE(cmd_tool_resize(w.t.app, 300).ok());
}

TEST(ToolThumb, FitsTheBoxForPathsOfThePendingRequestOnly) {
    ToolWindow w;
    testing::TempDir dir;
    // The box is 160 by 160, and the longer side fills it. 4000x1000 shrinks to 160x40, and 40x30
    // is enlarged four times to 160x120. For 1x1000 the width would come to 0.16, so it is held at
    // 1 pixel.
    const struct {
        std::string name;
        std::uint32_t w, h;
        PixelLayout layout;
        std::uint32_t tw, th;
    } cases[] = {
        {"wide.png", 4000, 1000, PixelLayout::Rgb8, 160, 40},
        {"small.png", 40, 30, PixelLayout::Rgba8, 160, 120},
        {"tall.png", 1, 1000, PixelLayout::Grey16, 1, 160},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        testing::write_bytes(dir / c.name, *encode_png_bytes(testing::gradient_picture(c.w, c.h, c.layout)));
        paths.push_back((dir / c.name).string());
    }
    w.pending(paths);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto url = cmd_tool_thumb(w.t.app, paths[i]);
        ASSERT_TRUE(url.ok()) << url.error();
        const std::string prefix = "data:image/jpeg;base64,";
        ASSERT_EQ(url->rfind(prefix, 0), 0u);
        // Only the part after the prefix is base64, so the prefix is cut off before decoding.
        auto jpeg = base64_decode(std::string_view(*url).substr(prefix.size()));
        ASSERT_TRUE(jpeg.ok());
        auto picture = load_image_from_bytes(*jpeg, "thumb");
        ASSERT_TRUE(picture.ok());
        EXPECT_EQ(picture->width, cases[i].tw);
        EXPECT_EQ(picture->height, cases[i].th);
        // The sources have three different layouts, alpha and 16-bit grey among them, but a
        // thumbnail always comes back as 8-bit RGB.
        EXPECT_EQ(picture->layout, PixelLayout::Rgb8);
    }
    // A sound picture in the same directory, refused only because the pending request doesn't name
    // it.
    testing::write_bytes(dir / "other.png", *encode_png_bytes(testing::gradient_picture(4, 4, PixelLayout::Rgb8)));
    EXPECT_FALSE(cmd_tool_thumb(w.t.app, (dir / "other.png").string()).ok());
    dir.write("broken.png", "x");
    // This file is in the request, so it gets past the path check and fails when it is read. The
    // message gives the file's name without its directory.
    w.pending({(dir / "broken.png").string()});
    EXPECT_EQ(cmd_tool_thumb(w.t.app, (dir / "broken.png").string()).error(),
              "Couldn't read broken.png: file is damaged.");
}

}  // namespace
}  // namespace corvalind
