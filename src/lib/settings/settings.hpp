#pragma once
// The data folder and settings.json.

#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/base/result.hpp"

namespace corvalind {

// Keys in ascending byte order, so the file is written in that order.
using SettingsMap = std::map<std::string, nlohmann::json>;

std::filesystem::path data_dir();
std::filesystem::path default_data_dir();

SettingsMap load_settings();
bool setting_sounds();
bool setting_suffix_out();
std::string setting_theme();
std::string setting_appearance();
bool setting_onboarded();

void save_setting(const std::string& key, nlohmann::json value);

Status write_json_atomically(const std::filesystem::path& path, const std::string& text);

}  // namespace corvalind
