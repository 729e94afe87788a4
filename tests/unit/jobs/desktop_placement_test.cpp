/*
 * Checks how converted outputs get their icon places on the desktop, from pure arithmetic up to
 * the background start. The first two tests give drop points, monitors and output paths to free
 * functions and compare the results. The later ones share PlacementRun, whose fake desktop points
 * at a real temporary folder and records each placement. Data runs from output paths to
 * candidates, then from the drop point and the candidate's index to a position. Files must exist
 * before they are placed, so those tests write real ones.
 */
#include "lib/jobs/desktop_placement.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/test_app.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using Placed = testing::RecordingDesktop::Placed;
using Paths = std::vector<fs::path>;

constexpr platform::IconCell k_cell{75, 75};

platform::Monitor monitor(platform::Rect bounds, platform::Rect work) { return {bounds, work, 1.0}; }

// The drop point is first held so that a whole cell fits in the work area, then moved back by half
// a cell, 75 / 2 = 37, to centre the icon. For a drop at x 1910 the limit is 1920 - 75 = 1845,
// which gives 1808. Below the work area the limit is 1040 - 75 = 965, which gives 928.
TEST(DesktopPlacement, AnchorKeepsAWholeCellInsideTheWorkArea) {
    struct Case {
        const char* name;
        ScreenPoint drop;
        std::optional<platform::Monitor> monitor;
        platform::Point anchor;
    };
    const auto single = monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
    const Case cases[] = {
        {"drop in the open", {800, 500}, single, {763, 463}},
        {"10 px from the right edge", {1910, 500}, single, {1845 - 37, 463}},
        {"below the work area", {800, 1075}, single, {763, 965 - 37}},
        {"second monitor, relative to its corner",
         {2000, 300},
         monitor({1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}),
         {80 - 37, 263}},
        {"work area narrower than a cell", {30, 500}, monitor({0, 0, 1920, 1080}, {10, 0, 50, 1080}), {10 - 37, 463}},
        {"no monitor: the drop point", {800, 500}, std::nullopt, {763, 463}},
    };
    // Results are relative to the monitor's corner: x 2000 on a monitor that starts at 1920 is 80,
    // less 37. When the work area is narrower than a cell, its left edge wins, so x becomes 10 -
    // 37 = -27.
    for (const Case& c : cases) EXPECT_EQ(desktop_icon_anchor(c.drop, c.monitor, k_cell), c.anchor) << c.name;

    const platform::Point anchor{763, 463};
    // Each index goes one whole cell down and 18 px to the right: 463 + 75 = 538 and 763 + 18 =
    // 781, then twice that for index 2.
    EXPECT_EQ(desktop_icon_position(anchor, k_cell, 1), (platform::Point{781, 538}));
    EXPECT_EQ(desktop_icon_position(anchor, k_cell, 2), (platform::Point{799, 613}));
}

// An output directly on the desktop is its own candidate. One a single folder down stands for that
// folder, listed once, and anything deeper is left out. Duplicates are found without regard to
// ASCII letter case, and the first spelling is kept.
TEST(DesktopPlacement, CandidatesAreDesktopItemsOrTheNewDesktopFolder) {
    const fs::path desktop = "/home/u/Desktop";
    struct Case {
        const char* name;
        Paths outputs;
        Paths candidates;
    };
    const Case cases[] = {
        {"Documents: nothing", {"/home/u/Documents/a.webp"}, {}},
        {"on the desktop",
         {"/home/u/Desktop/a.webp", "/home/u/Desktop/b.webp"},
         {"/home/u/Desktop/a.webp", "/home/u/Desktop/b.webp"}},
        {"a new folder: that folder once",
         {"/home/u/Desktop/doc pages/1.png", "/home/u/Desktop/doc pages/2.png"},
         {"/home/u/Desktop/doc pages"}},
        {"deeper: nothing", {"/home/u/Desktop/a/b/c.png"}, {}},
        {"other letter case matches", {"/HOME/u/desktop/a.webp", "/home/u/Desktop/A.WEBP"}, {"/HOME/u/desktop/a.webp"}},
        {"non-ASCII letters are not folded", {"/home/u/DESKTOP\xc3\x89/a.webp"}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(desktop_placement_candidates(c.outputs, desktop), c.candidates) << c.name;
    // A desktop path with a trailing separator is another path.
    EXPECT_TRUE(desktop_placement_candidates({"/home/u/Desktop/a.webp"}, "/home/u/Desktop/").empty());
    EXPECT_TRUE(paths_equal_ignoring_case("/home/u/Desktop", "/HOME/U/DESKTOP"));
    EXPECT_FALSE(paths_equal_ignoring_case("/home/u/Desktop/", "/home/u/Desktop"));
    EXPECT_FALSE(paths_equal_ignoring_case("/home/u/\xc3\xa9", "/home/u/\xc3\x89"));
    // Long enough for whole sixteen-byte blocks and a remainder.
    EXPECT_TRUE(
        ascii_bytes_equal_ignoring_case("/a/rather/long/PATH/to/some/Folder!", "/A/RATHER/long/path/TO/some/folder!"));
    // Apart from letter case, these differ only in byte 35, past two whole blocks, so a comparison
    // that skipped the remainder would wrongly pass them as equal.
    EXPECT_FALSE(
        ascii_bytes_equal_ignoring_case("/a/rather/long/PATH/to/some/Folder!", "/a/rather/long/path/to/some/folder?"));
}

struct PlacementRun {
    testing::TestApp t;
    testing::TempDir home;
    PlacementRun() {
        fs::create_directories(home / "Desktop");
        t.desktop.folder = home / "Desktop";
    }
    // Writes a real file, because placement waits for paths that do not exist yet.
    fs::path on_desktop(const std::string& name) {
        home.write("Desktop/" + name, "x");
        return home / ("Desktop/" + name);
    }
};

TEST(DesktopPlacement, PlacesTheOutputsInACascadeAroundTheDrop) {
    PlacementRun r;
    const Paths outputs = {r.on_desktop("a.webp"), r.on_desktop("b.webp"), r.on_desktop("c.webp")};
    place_outputs_on_desktop(r.t.app, outputs, {800, 500}, std::chrono::milliseconds(1));
    EXPECT_EQ(r.t.desktop.placed_snapshot(),
              (std::vector<Placed>{{outputs[0], 763, 463}, {outputs[1], 781, 538}, {outputs[2], 799, 613}}));
}

TEST(DesktopPlacement, WaitsForCandidatesThatAppearLaterAndGivesUp) {
    PlacementRun r;
    const Paths outputs = {r.on_desktop("a.webp"), r.home / "Desktop/late.webp", r.home / "Desktop/never.webp"};
    // The placement call blocks while it waits, so the late file has to come from another thread,
    // about three 10 ms pauses in.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        r.on_desktop("late.webp");
    });
    const auto started = std::chrono::steady_clock::now();
    place_outputs_on_desktop(r.t.app, outputs, {800, 500}, std::chrono::milliseconds(10));
    writer.join();
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));  // 15 pauses
    // Each placed once, at its own place in the cascade.
    EXPECT_EQ(r.t.desktop.placed_snapshot(), (std::vector<Placed>{{outputs[0], 763, 463}, {outputs[1], 781, 538}}));
}

TEST(DesktopPlacement, StartsOnlyWithOutputsAndADropPoint) {
    PlacementRun r;
    const fs::path output = r.on_desktop("a.webp");
    start_desktop_icon_placement(r.t.app, {output});  // no drop yet
    // The lock is a temporary that ends with this statement, so the calls below can take the state
    // again.
    r.t.app.state->lock()->drop_point = ScreenPoint{800, 500};
    start_desktop_icon_placement(r.t.app, {});
    start_desktop_icon_placement(r.t.app, {r.home / "elsewhere.webp"});
    // The two calls before this one place nothing and leave the drop point in force, since this
    // one still lands at 763, 463.
    start_desktop_icon_placement(r.t.app, {output});
    for (int i = 0; i < 200 && r.t.desktop.placed_snapshot().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Leaves time for a second, unwanted placement to show up before the exact comparison.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(r.t.desktop.placed_snapshot(), (std::vector<Placed>{{output, 763, 463}}));
}

}  // namespace
}  // namespace corvalind
