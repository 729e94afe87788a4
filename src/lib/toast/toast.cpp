#include "lib/toast/toast.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace corvalind {

namespace {

constexpr double k_toast_width = 480, k_toast_height = 80, k_toast_margin = 64;

std::atomic<std::uint64_t> g_toast_generation{0};

// Logical to physical pixels, halves away from zero.
std::int64_t physical(double logical, double scale) { return std::llround(logical * scale); }

std::int64_t clamp_low_first(std::int64_t value, std::int64_t low, std::int64_t high) {
    return std::min(std::max(value, low), std::max(low, high));
}

std::optional<platform::Monitor> toast_monitor(platform::Shell& shell, std::optional<ScreenPoint> wheel_pos) {
    if (wheel_pos)
        if (auto monitor = shell.monitor_at({wheel_pos->x, wheel_pos->y})) return monitor;
    return shell.primary_monitor();
}

// Main thread. A progress card that turns into a result pill (or back) is
// concealed and the page gets the new toast at once; the window comes back
// once it has drawn it, so no frame shows one over the other. Nothing of the
// card outlives the pill's narrower shape: the cover makes the card's whole
// picture transparent as it comes, before the page can report the pill.
void show_on_main(const AppHandle& app, std::optional<ScreenPoint> wheel_pos, const std::string& payload, bool work) {
    platform::Shell& shell = app.shell();
    bool kind_changed = false;
    if (app.state) {
        auto s = app.state->lock();
        kind_changed = s->toast_work_shown && *s->toast_work_shown != work;
        s->toast_work_shown = work;
    }
    if (kind_changed) (void)shell.conceal(window_label::toast);
    if (auto monitor = toast_monitor(shell, wheel_pos))
        (void)shell.set_position(window_label::toast, toast_position(*monitor));
    (void)shell.emit_to_all("cv:toast", payload);
    (void)shell.show(window_label::toast);
}

}  // namespace

std::string serialize_toast_payload(const ToastPayload& payload) {
    nlohmann::ordered_json json;
    json["id"] = payload.id ? nlohmann::ordered_json(*payload.id) : nlohmann::ordered_json(nullptr);
    json["msg"] = payload.msg;
    json["pct"] = payload.pct ? nlohmann::ordered_json(*payload.pct) : nlohmann::ordered_json(nullptr);
    json["work"] = payload.work;
    // File names in messages may not be valid UTF-8.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

platform::Point toast_position(const platform::Monitor& monitor) {
    const double s = monitor.scale;
    const std::int64_t w = physical(k_toast_width, s), h = physical(k_toast_height, s),
                       margin = physical(k_toast_margin, s);
    const platform::Rect& area = monitor.work_area;
    const std::int64_t ax = area.x, ay = area.y, aw = area.width, ah = area.height;
    const std::int64_t x = clamp_low_first(ax + (aw - w) / 2, ax, ax + aw - w);
    const std::int64_t y = clamp_low_first(ay + ah - h - margin, ay, ay + ah - h);
    return {int(x), int(y)};
}

std::uint64_t current_toast_generation() { return g_toast_generation.load(); }

std::optional<platform::WindowShape> toast_window_shape(double scale, double x, double y, double w, double h,
                                                        double radius) {
    const bool inside = std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) &&
                        std::isfinite(radius) && x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= k_toast_width &&
                        y + h <= k_toast_height && radius >= 0 && std::isfinite(scale) && scale > 0 && scale <= 8;
    if (!inside) return std::nullopt;
    auto px = [scale](double v) {
        return int(physical(v, scale));
    };
    platform::WindowShape shape;
    shape.round_rects.push_back({px(x), px(y), px(x + w), px(y + h), px(2 * std::min(radius, h / 2))});
    return shape;
}

void apply_toast_card_rect(const AppHandle& app, double x, double y, double w, double h, double radius) {
    if (!app.platform.shell || !app.shell().window_exists(window_label::toast)) return;
    const double scale = app.shell().scale_factor(window_label::toast).value_or(1.0);
    if (auto shape = toast_window_shape(scale, x, y, w, h, radius))
        (void)app.shell().set_window_shape(window_label::toast, *shape);
}

void show_toast(const AppHandle& app, ToastPayload payload, ToastHide hide) {
    const std::uint64_t generation = ++g_toast_generation;
    if (!app.platform.shell || !app.shell().window_exists(window_label::toast)) return;

    std::optional<ScreenPoint> wheel_pos;
    if (app.state) wheel_pos = app.state->lock()->wheel_pos;

    std::string text = serialize_toast_payload(payload);
    // Monitor queries and window operations belong to the main thread.
    app.shell().run_on_main(
        [app, wheel_pos, text = std::move(text), work = payload.work] { show_on_main(app, wheel_pos, text, work); });

    if (hide == ToastHide::Stay) return;
    app.shell().run_after(k_toast_hide_delay, [app, generation] { hide_toast_if_current(app, generation); });
}

void hide_toast_if_current(const AppHandle& app, std::uint64_t generation) {
    // Checked again on the main thread: a toast shown meanwhile wins.
    if (current_toast_generation() != generation) return;
    if (app.state) app.state->lock()->toast_work_shown.reset();
    if (app.shell().window_exists(window_label::toast)) (void)app.shell().hide(window_label::toast);
}

std::uint32_t progress_percent(float fraction) {
    const float product = fraction * 100.0f;
    if (!(product > 0.0f)) return 0;
    if (product >= 4294967296.0f) return 4294967295u;
    return std::uint32_t(product);
}

ProgressCallback toast_progress_callback(const AppHandle& app, std::string message) {
    return [app, message = std::move(message)](float fraction) {
        show_toast(app, ToastPayload{std::nullopt, message, progress_percent(fraction), true}, ToastHide::Stay);
    };
}

}  // namespace corvalind
