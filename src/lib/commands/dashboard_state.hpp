#pragma once
// The dashboard's one query: settings, language, launch at login and the
// usage figures, assembled under the `S` lock.

#include <string>

#include <nlohmann/json.hpp>

#include "lib/app/app.hpp"
#include "lib/stats/dashboard_stats.hpp"

namespace corvalind {

inline constexpr const char* k_dashboard_version = "1.0.2";

struct DashboardState {
    std::string version = k_dashboard_version;
    bool sounds = true;
    bool suffix_out = true;
    std::string theme;
    std::string appearance;
    std::string language;
    bool autostart = false;
    DashboardStats stats;
};

DashboardState build_dashboard_state(const AppHandle& app);
// Members in the order the pages are given them.
nlohmann::ordered_json dashboard_state_json(const DashboardState& state);
// The same, compact, with invalid UTF-8 in names replaced.
std::string serialize_dashboard_state(const DashboardState& state);

}  // namespace corvalind
