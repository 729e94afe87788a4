#include "lib/commands/dashboard_state.hpp"

#include "lib/settings/language.hpp"
#include "lib/settings/settings.hpp"

namespace corvalind {

namespace {

const char* json_bool(bool value) { return value ? "true" : "false"; }

}  // namespace

DashboardState build_dashboard_state(const AppHandle& app) {
    auto locked = app.state->lock();
    DashboardState state;
    state.sounds = setting_sounds();
    state.suffix_out = setting_suffix_out();
    state.theme = setting_theme();
    state.appearance = setting_appearance();
    state.language = current_language();
    if (platform::LoginSwitch* login = app.platform.login) state.autostart = login->is_enabled().value_or(false);
    state.stats = build_dashboard_stats();
    return state;
}

std::string serialize_dashboard_state(const DashboardState& s) {
    std::string out = "{\"version\":" + json_string_literal(s.version);
    out += ",\"sounds\":" + std::string(json_bool(s.sounds));
    out += ",\"suffix_out\":" + std::string(json_bool(s.suffix_out));
    out += ",\"theme\":" + json_string_literal(s.theme);
    out += ",\"appearance\":" + json_string_literal(s.appearance);
    out += ",\"language\":" + json_string_literal(s.language);
    out += ",\"autostart\":" + std::string(json_bool(s.autostart));
    out += ",\"stats\":" + serialize_dashboard_stats(s.stats);
    return out + '}';
}

}  // namespace corvalind
