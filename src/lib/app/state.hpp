#pragma once
// `S`: the one record of mutable state shared by the shell, the commands,
// the wheel and the jobs, behind one mutex.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mutexed.hpp"
#include "base/result.hpp"

namespace corvalind {

namespace platform {
class TrayIcon;
}

enum class WheelMode : std::uint8_t { Formats = 0, Tools = 1, Actions = 2, CloseRequest = 3 };

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct LegendRect {
    double x = 92, y = 14, w = 236, h = 46;
};

struct PendingToolRequest {
    std::string tool;
    std::string family;
    std::vector<std::string> paths;
};

struct AppState {
    std::shared_ptr<platform::TrayIcon> tray_icon;
    bool deck = true;
    WheelMode mode = WheelMode::Formats;
    std::uint64_t generation = 0;
    bool open = false;
    bool pending = false;
    // The drag entered the current wheel with paths: only then may a drop
    // dispatch. Cleared by each new wheel and by the drop that used it.
    bool entered_with_paths = false;
    bool ready = false;
    std::string family;
    std::vector<std::string> targets;
    std::vector<std::string> segs;
    std::string name;
    std::uint32_t count = 0;
    std::uint64_t size = 0;
    LegendRect legend_rect;
    std::int32_t lifted_segment = -1;  // the highlighted deck card, drawn lifted; -1 for none
    std::optional<ScreenPoint> wheel_pos;
    // The toast on screen is a progress card (true) or a message (false).
    std::optional<bool> toast_work_shown;
    std::optional<ScreenPoint> drop_point;
    std::optional<PendingToolRequest> pending_tool;
    std::map<std::uint32_t, std::string> item_paths;
    std::uint32_t last_item_id = 0;
};

using SharedState = Mutexed<AppState>;

// Only the 256 newest ids stay registered.
inline constexpr std::uint32_t k_registered_item_limit = 256;

// A looked-up item: its id and the path registered under it.
struct ItemPath {
    std::uint32_t id = 0;
    std::string path;
};

// The caller holds the lock.
std::uint32_t register_item_path(AppState& s, std::string path);
Result<std::string> lookup_item_path_by_id(const AppState& s, std::uint32_t id);

std::shared_ptr<SharedState> make_shared_state(bool deck);

}  // namespace corvalind
