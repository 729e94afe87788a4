#pragma once
// What the six setting commands do once their argument is read: store the
// value (mapped into its set), tell the pages, and for the look switch the
// wheel and the tray picture.

#include <string>
#include <string_view>

#include "lib/app/app.hpp"

namespace corvalind {

// Values outside each set fall back to the default: "deck", "device", "en".
std::string theme_value(std::string_view argument);
std::string appearance_value(std::string_view argument);
std::string language_value(std::string_view argument);

// Each saves, then sends its events in order; failures are not reported.
void change_sounds(const AppHandle& app, bool on);      // cv:state
void change_suffix_out(const AppHandle& app, bool on);  // cv:state
void change_theme(const AppHandle& app, std::string_view theme);            // cv:theme only
void change_appearance(const AppHandle& app, std::string_view appearance);  // cv:appearance, cv:state
void change_language(const AppHandle& app, std::string_view language);      // cv:lang, cv:state
// Switches launch at login and answers the state it really reached: what the
// switch reports afterwards, or the requested state when it cannot be asked.
bool change_autostart(const AppHandle& app, bool on);  // cv:state

}  // namespace corvalind
