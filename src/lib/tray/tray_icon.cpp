/*
 * Connects the tray icon with the rest of the program. The icon's handle is kept in the shared
 * state, while its event handler refers back to that state only weakly and takes hold of it for
 * the length of one event. Clicks then go on to the dashboard or to the tray menu, which is sized
 * and placed before it is shown. The icon must have been built before its picture can be changed.
 */
#include "lib/tray/tray_icon.hpp"

#include <cmath>

#include "lib/app/windows.hpp"
#include "lib/tray/deck_picture.hpp"
#include "lib/tray/tray_placement.hpp"

namespace corvalind {

namespace {

// The work area of the monitor under the click, else of the primary monitor.
std::optional<platform::Rect> tray_work_area(platform::Shell& shell, double x, double y) {
    // Rounds down instead of towards zero, so that negative coordinates also land on the right
    // pixel: -0.5 belongs to pixel -1.
    const platform::Point at{int(std::floor(x)), int(std::floor(y))};
    if (auto monitor = shell.monitor_at(at)) return monitor->work_area;
    if (auto primary = shell.primary_monitor()) return primary->work_area;
    return std::nullopt;
}

void open_tray_menu(const AppHandle& app, double x, double y) {
    platform::Shell& shell = app.shell();
    if (!shell.window_exists(window_label::tray)) return;
    const std::optional<platform::Rect> area = tray_work_area(shell, x, y);
    platform::Size size{0, 0};
    // Without a tray host or a known size the window counts as 0 x 0, so its top left corner goes
    // where the middle of its bottom edge would be.
    if (platform::TrayHost* host = app.platform.tray)
        size = host->outer_size(window_label::tray).value_or(platform::Size{0, 0});
    const platform::Point at = place_tray_window(x, y, size, area);
    (void)shell.emit_to_all("cv:tray-menu", "null");
    (void)shell.set_position(window_label::tray, at);
    (void)shell.show(window_label::tray);
    (void)shell.set_focus(window_label::tray);
}

}  // namespace

std::optional<platform::TrayPicture> stored_tray_picture(const AppHandle& app) {
    // Without a tray service the window icon is the first choice. The result is empty when neither
    // source has a picture.
    if (app.platform.tray)
        if (auto builtin = app.platform.tray->builtin_picture()) return builtin;
    if (app.context && app.context->default_window_icon) {
        const RgbaImage& icon = *app.context->default_window_icon;
        return platform::TrayPicture{icon.width, icon.height, icon.bytes};
    }
    return std::nullopt;
}

Status build_tray_icon(const AppHandle& app) {
    platform::TrayHost* host = app.platform.tray;
    if (!host) return {};
    // The icon lives in `S`, so its handler must not own `S` in turn.
    AppHandle without_state = app;
    without_state.state.reset();
    std::weak_ptr<SharedState> weak_state = app.state;
    // The lock() here is the weak pointer's: it keeps the state alive while the event is handled,
    // and an event that arrives after the state is gone is dropped.
    auto on_event = [without_state, weak_state](const platform::TrayEvent& event) {
        AppHandle handle = without_state;
        handle.state = weak_state.lock();
        if (handle.state) handle_tray_icon_event(handle, event);
    };
    auto icon = CV_TRY(host->create_icon(stored_tray_picture(app), k_tray_tooltip, std::move(on_event)));
    // The state is locked only to store the handle, after create_icon has returned.
    app.state->lock()->tray_icon = std::move(icon);
    return {};
}

void handle_tray_icon_event(const AppHandle& app, const platform::TrayEvent& event) {
    // Acting on the release alone makes one click count once, not again for its press.
    if (event.kind != platform::TrayEventKind::Click || event.state != platform::ButtonState::Up) return;
    switch (event.button) {
        case platform::MouseButton::Left:
            show_dashboard(app);
            break;
        case platform::MouseButton::Right:
            open_tray_menu(app, event.x, event.y);
            break;
        case platform::MouseButton::Middle:
            break;
    }
}

void show_tray_picture_for_look(const AppHandle& app, AppState& locked, bool deck) {
    // Uses the caller's locked state instead of locking again. With no icon, or no stored picture
    // to go back to, the current picture stays.
    if (!locked.tray_icon) return;
    std::optional<platform::TrayPicture> picture = deck ? draw_deck_picture() : stored_tray_picture(app);
    if (!picture) return;
    (void)locked.tray_icon->set_picture(*picture);
}

}  // namespace corvalind
