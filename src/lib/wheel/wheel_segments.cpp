#include "lib/wheel/wheel_segments.hpp"

#include "lib/settings/settings.hpp"
#include "lib/wheel/wheel_geometry.hpp"

namespace corvalind {

void update_wheel_window_shape(const AppHandle& app, const AppState& s) {
    auto scale = app.shell().scale_factor("wheel");
    (void)app.shell().set_window_shape("wheel", wheel_window_shape(scale.value_or(1.0), s.legend_rect, s.deck,
                                                                   s.segs.size()));
}

void build_and_emit_wheel_segments(const AppHandle& app, AppState& s, const std::string&) {
    // The family tables fill the segments; until then only the look follows the settings.
    s.deck = setting_theme() == "deck";
    update_wheel_window_shape(app, s);
}

}  // namespace corvalind
