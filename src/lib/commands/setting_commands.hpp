#pragma once
// The setting commands: stored in settings.json and announced to every page.

#include <string>

#include "lib/app/app.hpp"

namespace corvalind {

Status cmd_set_sounds(const AppHandle& app, bool on);
Status cmd_set_suffix_out(const AppHandle& app, bool on);
// `theme` is "classic" or "deck": the dispatcher maps every other text to "deck".
Status cmd_set_theme(const AppHandle& app, const std::string& theme);
Status cmd_set_appearance(const AppHandle& app, const std::string& appearance);
Status cmd_set_language(const AppHandle& app, const std::string& language);
// Answers the launch-at-login state reached.
Result<bool> cmd_set_autostart(const AppHandle& app, bool on);

}  // namespace corvalind
