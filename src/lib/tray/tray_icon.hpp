#pragma once
// The tray icon: built by setup, clicks turned into the dashboard or the
// tray menu, its picture following the wheel look.

#include <optional>

#include "lib/app/app.hpp"
#include "platform/tray.hpp"

namespace corvalind {

inline constexpr const char* k_tray_tooltip = "Corvalind";

// The built-in picture; the default window icon when it cannot be decoded.
std::optional<platform::TrayPicture> stored_tray_picture(const AppHandle& app);

// Builds the icon and stores its handle in `S`. Without a tray service
// (tests, no desktop) there is nothing to build.
Status build_tray_icon(const AppHandle& app);

// Left release: dashboard. Right release: `cv:tray-menu`, then the tray
// window placed above the click. Everything else is ignored.
void handle_tray_icon_event(const AppHandle& app, const platform::TrayEvent& event);

// The caller holds the `S` lock: the deck picture is drawn under it.
void show_tray_picture_for_look(const AppHandle& app, AppState& locked, bool deck);

}  // namespace corvalind
