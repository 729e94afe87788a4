/*
 * Gathers settings, language, the autostart flag and usage figures into one struct, then turns
 * that struct into ordered JSON or compact text.
 */
#include "lib/commands/dashboard_state.hpp"

#include "lib/settings/language.hpp"
#include "lib/settings/settings.hpp"

namespace corvalind {

DashboardState build_dashboard_state(const AppHandle& app) {
    // Held until return, so the whole struct is filled under one lock.
    auto locked = app.state->lock();
    DashboardState state;
    state.sounds = setting_sounds();
    state.suffix_out = setting_suffix_out();
    state.theme = setting_theme();
    state.appearance = setting_appearance();
    state.language = current_language();
    // With no login switch, or one that cannot answer, autostart stays false.
    if (platform::LoginSwitch* login = app.platform.login) state.autostart = login->is_enabled().value_or(false);
    state.stats = build_dashboard_stats();
    return state;
}

nlohmann::ordered_json dashboard_state_json(const DashboardState& s) {
    nlohmann::ordered_json j;
    j["version"] = s.version;
    j["sounds"] = s.sounds;
    j["suffix_out"] = s.suffix_out;
    j["theme"] = s.theme;
    j["appearance"] = s.appearance;
    j["language"] = s.language;
    j["autostart"] = s.autostart;
    j["stats"] = dashboard_stats_json(s.stats);
    return j;
}

std::string serialize_dashboard_state(const DashboardState& s) {
    // The default handler would throw on invalid UTF-8, and the page would get no state.
    return dashboard_state_json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corvalind
