#pragma once
// The setting commands: stored in settings.json and announced to every page.

#include <string>
#include <string_view>

#include "lib/app/app.hpp"

namespace corvalind {

// Values outside each set fall back to the default: "deck", "device", "en".
std::string theme_value(std::string_view argument);
std::string appearance_value(std::string_view argument);
std::string language_value(std::string_view argument);

// Each saves first, then sends its events: cv:state; cv:theme only;
// cv:appearance then cv:state; cv:lang then cv:state. A failed save is not reported.
Status cmd_set_sounds(const AppHandle& app, bool on);
Status cmd_set_suffix_out(const AppHandle& app, bool on);
// Every theme but exactly "classic" is stored as "deck".
Status cmd_set_theme(const AppHandle& app, const std::string& theme);
Status cmd_set_appearance(const AppHandle& app, const std::string& appearance);
Status cmd_set_language(const AppHandle& app, const std::string& language);
// Answers the launch-at-login state reached: what the switch reports
// afterwards, or the requested state when it cannot be asked.
Result<bool> cmd_set_autostart(const AppHandle& app, bool on);

}  // namespace corvalind
