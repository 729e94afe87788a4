#include "lib/settings/settings.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace corvalind {

namespace fs = std::filesystem;

fs::path default_data_dir() {
    if (const char* appdata = std::getenv("APPDATA")) return fs::path(appdata) / "Corvalind";
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return fs::path(xdg) / "Corvalind";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config" / "Corvalind";
    return fs::path(".") / "Corvalind";
}

fs::path data_dir() {
    fs::path dir;
    if (const char* env = std::getenv("CORVALIND_DATA_DIR")) dir = env;
    else dir = default_data_dir();
    std::error_code ec;
    if (!dir.empty()) fs::create_directories(dir, ec);
    return dir;
}

SettingsMap load_settings() {
    std::ifstream in(data_dir() / "settings.json", std::ios::binary);
    if (!in) return {};
    std::stringstream buf;
    buf << in.rdbuf();
    auto parsed = nlohmann::json::parse(buf.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return {};
    SettingsMap map;
    for (auto& [key, value] : parsed.items()) map[key] = value;
    return map;
}

namespace {
nlohmann::json setting(const char* key) {
    SettingsMap map = load_settings();
    auto it = map.find(key);
    return it == map.end() ? nlohmann::json() : it->second;
}
}  // namespace

bool setting_sounds() {
    auto v = setting("sounds");
    return v.is_boolean() ? v.get<bool>() : true;
}

bool setting_suffix_out() {
    auto v = setting("suffix_out");
    return v.is_boolean() ? v.get<bool>() : true;
}

std::string setting_theme() { return setting("theme") == "classic" ? "classic" : "deck"; }

std::string setting_appearance() {
    auto v = setting("appearance");
    if (v == "dark" || v == "light") return v.get<std::string>();
    return "device";
}

bool setting_onboarded() { return setting("onboarded") == true; }

void save_setting(const std::string& key, nlohmann::json value) {
    SettingsMap map = load_settings();
    map[key] = std::move(value);
    nlohmann::json object = nlohmann::json::object();
    for (auto& [k, v] : map) object[k] = v;
    (void)write_json_atomically(data_dir() / "settings.json", object.dump());
}

Status write_json_atomically(const fs::path& path, const std::string& text) {
    fs::path temp = path.parent_path() / ("." + path.filename().string() + ".partial");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(text.data(), std::streamsize(text.size()))) {
            std::error_code ec;
            fs::remove(temp, ec);
            return error("cannot write " + temp.string());
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        return error(ec.message());
    }
    return {};
}

}  // namespace corvalind
