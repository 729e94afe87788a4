#pragma once
// The notification-area icon, and the window size its menu placement needs.
// The Linux implementation lives in platform/linux/tray.cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/shell.hpp"

namespace corvalind::platform {

struct TrayPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4, top row first
};

enum class TrayEventKind { Click, DoubleClick, PointerEntered, PointerMoved, PointerLeft };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

struct TrayEvent {
    TrayEventKind kind = TrayEventKind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
    double x = 0;  // physical screen pixels
    double y = 0;
};

using TrayEventHandler = std::function<void(const TrayEvent&)>;

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual Status set_picture(const TrayPicture& picture) = 0;
};

class TrayHost {
public:
    virtual ~TrayHost() = default;

    // The built-in tray picture decoded; none when it cannot be decoded.
    virtual std::optional<TrayPicture> builtin_picture() = 0;
    // Fails only when the icon cannot be built at all; with no tray on the
    // desktop the icon exists but shows nowhere.
    virtual Result<std::shared_ptr<TrayIcon>> create_icon(const std::optional<TrayPicture>& picture,
                                                          std::string_view tooltip, TrayEventHandler handler) = 0;

    // A window's outer size in physical pixels.
    virtual Result<Size> outer_size(std::string_view label) = 0;
};

}  // namespace corvalind::platform
