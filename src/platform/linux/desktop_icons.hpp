#pragma once
// The XDG desktop folder, and icon positions as the GIO metadata that the
// desktop file managers read ("x,y" under their own keys). Writing metadata
// needs GIO's metadata service (gvfs) on the session bus.

#include "platform/desktop.hpp"

namespace corvalind::linux_platform {

class GioDesktop : public platform::Desktop {
public:
    std::optional<std::filesystem::path> desktop_folder() override;
    platform::IconCell icon_cell() override;
    Status set_icon_position(const std::filesystem::path& path, int x, int y) override;
};

}  // namespace corvalind::linux_platform
