#include "lib/jobs/desktop_placement.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "lib/runtime/task_pool.hpp"
#include "platform/desktop.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

constexpr int k_placement_tries = 16;

// Never undefined when the work area is smaller than the cell (hi < lo).
int clamp_to_range(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

bool exists_without_following(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool paths_equal_ignoring_case(const fs::path& a, const fs::path& b) {
    return ascii_bytes_equal_ignoring_case(a.native(), b.native());
}

std::vector<fs::path> desktop_placement_candidates(const std::vector<fs::path>& outputs, const fs::path& desktop) {
    std::vector<fs::path> candidates;
    for (const fs::path& output : outputs) {
        const fs::path parent = output.parent_path();
        fs::path candidate;
        if (paths_equal_ignoring_case(parent, desktop))
            candidate = output;
        else if (paths_equal_ignoring_case(parent.parent_path(), desktop))
            candidate = parent;
        else
            continue;
        const bool seen = std::any_of(candidates.begin(), candidates.end(),
                                      [&](const fs::path& c) { return paths_equal_ignoring_case(c, candidate); });
        if (!seen) candidates.push_back(std::move(candidate));
    }
    return candidates;
}

platform::Point desktop_icon_anchor(ScreenPoint drop, const std::optional<platform::Monitor>& monitor,
                                    platform::IconCell cell) {
    platform::Point point{drop.x, drop.y};
    if (monitor) {
        const platform::Rect& m = monitor->bounds;
        const platform::Rect& w = monitor->work_area;
        point.x = clamp_to_range(drop.x - m.x, w.x - m.x, w.x + w.width - m.x - cell.width);
        point.y = clamp_to_range(drop.y - m.y, w.y - m.y, w.y + w.height - m.y - cell.height);
    }
    return {point.x - cell.width / 2, point.y - cell.height / 2};
}

platform::Point desktop_icon_position(platform::Point anchor, platform::IconCell cell, std::size_t j) {
    const int n = static_cast<int>(j);
    return {anchor.x + n * (cell.width / 4), anchor.y + n * cell.height};
}

void place_outputs_on_desktop(const AppHandle& app, std::vector<fs::path> outputs, ScreenPoint drop,
                              std::chrono::milliseconds pause) {
    platform::Desktop* desktop = app.platform.desktop;
    if (!desktop) return;
    const auto folder = desktop->desktop_folder();
    if (!folder) return;
    const std::vector<fs::path> candidates = desktop_placement_candidates(outputs, *folder);
    if (candidates.empty()) return;

    std::optional<platform::Monitor> monitor = app.shell().monitor_at({drop.x, drop.y});
    if (!monitor) monitor = app.shell().primary_monitor();
    const platform::IconCell cell = desktop->icon_cell();
    const platform::Point anchor = desktop_icon_anchor(drop, monitor, cell);

    // The outputs usually exist already; a folder of pages may still be on its way.
    std::vector<bool> placed(candidates.size(), false);
    for (int attempt = 0; attempt < k_placement_tries; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(pause);
        for (std::size_t j = 0; j < candidates.size(); ++j) {
            if (placed[j] || !exists_without_following(candidates[j])) continue;
            const platform::Point at = desktop_icon_position(anchor, cell, j);
            placed[j] = desktop->set_icon_position(candidates[j], at.x, at.y).ok();
        }
        if (std::all_of(placed.begin(), placed.end(), [](bool p) { return p; })) return;
    }
}

void start_desktop_icon_placement(const AppHandle& app, std::vector<fs::path> outputs) {
    if (outputs.empty()) return;
    const std::optional<ScreenPoint> drop = app.state->lock()->drop_point;
    if (!drop) return;
    // Off the job's thread: a folder of pages may take a few tries to appear.
    run_on_pool([app, outputs = std::move(outputs), drop = *drop]() mutable {
        place_outputs_on_desktop(app, std::move(outputs), drop);
    });
}

}  // namespace corvalind
