#pragma once
// The data folder and settings.json: read afresh by every reader, written
// whole by save_setting through a flushed temporary sibling.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace corvalind {

// Keys in ascending byte order, so the file is written in that order. Keys
// the program does not know are kept and written back.
using SettingsMap = std::map<std::string, nlohmann::json>;

// CORVALIND_DATA_DIR as given, else default_data_dir(); created (with its
// parents) on every call, a failure to create ignored.
std::filesystem::path data_dir();
// APPDATA/Corvalind, else $XDG_CONFIG_HOME/Corvalind, else
// ~/.config/Corvalind; creates nothing.
std::filesystem::path default_data_dir();

// Empty when the file is missing, unreadable, no regular file, above 1 MiB,
// starts with a byte-order mark, is not valid UTF-8 JSON, has text after the
// value, nests deeper than 64, or is no object. Never throws.
SettingsMap load_settings();
// Parses settings.json content by the rules of load_settings.
SettingsMap parse_settings(std::string_view text);

// Exact, case-sensitive readers with their defaults.
bool setting_sounds();  // the stored boolean, else true
bool setting_suffix_out();  // the stored boolean, else true
std::string setting_theme();  // "classic" only for exactly "classic", else "deck"
std::string setting_appearance();  // "dark" or "light" exactly, else "device"
bool setting_onboarded();  // only the boolean true

// Stores one key; a failure is swallowed and the old file stays. A file that
// cannot be read as settings is first moved to settings.json.damaged, as it
// is (and kept rather than overwritten when it cannot be moved). Saves from
// any threads run one at a time.
void save_setting(const std::string& key, nlohmann::json value);

// Moves a settings.json that cannot be read as settings to
// settings.json.damaged, as save_setting does; answers the line for the log
// when there was one. Start-up calls it before anything is saved.
std::optional<std::string> keep_damaged_settings();

// Compact JSON, keys in ascending byte order.
std::string serialize_settings(const SettingsMap& map);

// Replaces the file through its flushed ".partial" sibling.
Status write_json_atomically(const std::filesystem::path& path, const std::string& text);

}  // namespace corvalind
