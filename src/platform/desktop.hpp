#pragma once
// The desktop folder and where its icons sit. Callable from any thread.

#include <filesystem>
#include <optional>

#include "base/result.hpp"

namespace corvalind::platform {

// One icon's cell on the desktop, in pixels.
struct IconCell {
    int width = 0;
    int height = 0;
};

class Desktop {
public:
    virtual ~Desktop() = default;
    virtual std::optional<std::filesystem::path> desktop_folder() = 0;
    virtual IconCell icon_cell() = 0;
    // Asks the desktop's file managers to show the item's icon with its
    // top-left corner at (x, y) of the desktop.
    virtual Status set_icon_position(const std::filesystem::path& path, int x, int y) = 0;
};

}  // namespace corvalind::platform
