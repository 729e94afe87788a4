#include "lib/settings/settings.hpp"

#include <cstdlib>
#include <optional>

#include "base/output_files.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view k_settings_file = "settings.json";
constexpr std::string_view k_byte_order_mark = "\xEF\xBB\xBF";

std::optional<std::string> utf8_environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

// A well-formed document can still be deep enough to overflow the stack of a recursive copy or dump; the
// program's own files are never nested beyond a few levels.
constexpr std::size_t k_max_nesting = 64;
// Far above any file the program writes; a larger one reads as damaged.
constexpr std::uint64_t k_max_settings_bytes = 1 << 20;

// Whether the JSON text nests arrays and objects deeper than k_max_nesting (strings skipped, escapes honoured).
bool nested_too_deep(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > k_max_nesting) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// The parsed document when it is an object; discarded otherwise.
nlohmann::json parse_settings_object(std::string_view text) {
    // The JSON reader would skip a byte-order mark; the file format has none.
    if (text.substr(0, k_byte_order_mark.size()) == k_byte_order_mark || nested_too_deep(text))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object()) return nlohmann::json(nlohmann::json::value_t::discarded);
    return parsed;
}

std::string read_settings_text() {
    std::string text;
    int err = 0;
    (void)read_whole_regular_file(data_dir() / k_settings_file, k_max_settings_bytes, text, err);  // empty unless read
    return text;
}

// One value read in place from the file; null when it is absent or the file is unusable.
nlohmann::json stored_setting(const char* key) {
    nlohmann::json document = parse_settings_object(read_settings_text());
    if (!document.is_object()) return nullptr;
    auto it = document.find(key);
    return it == document.end() ? nlohmann::json() : std::move(*it);
}

bool stored_boolean_or_true(const char* key) {
    const nlohmann::json value = stored_setting(key);
    return value.is_boolean() ? value.get<bool>() : true;
}

}  // namespace

fs::path default_data_dir() {
    if (auto appdata = utf8_environment("APPDATA")) return fs::path(*appdata) / "Corvalind";
    // Relative XDG values are to be ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg) / "Corvalind";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config" / "Corvalind";
    return fs::path(".") / "Corvalind";
}

fs::path data_dir() {
    auto chosen = utf8_environment("CORVALIND_DATA_DIR");
    fs::path dir = chosen ? fs::path(*chosen) : default_data_dir();
    if (!dir.empty()) {
        std::error_code ignored;
        fs::create_directories(dir, ignored);
    }
    return dir;
}

SettingsMap parse_settings(std::string_view text) {
    nlohmann::json parsed = parse_settings_object(text);
    if (!parsed.is_object()) return {};
    SettingsMap map;
    for (auto& [key, value] : parsed.items()) map.insert_or_assign(key, std::move(value));
    return map;
}

SettingsMap load_settings() {
    const std::string text = read_settings_text();
    return text.empty() ? SettingsMap{} : parse_settings(text);
}

bool setting_sounds() { return stored_boolean_or_true("sounds"); }

bool setting_suffix_out() { return stored_boolean_or_true("suffix_out"); }

std::string setting_theme() { return stored_setting("theme") == "classic" ? "classic" : "deck"; }

std::string setting_appearance() {
    const nlohmann::json value = stored_setting("appearance");
    if (value == "dark" || value == "light") return value.get<std::string>();
    return "device";
}

bool setting_onboarded() { return stored_setting("onboarded") == true; }

std::string serialize_settings(const SettingsMap& map) {
    // nlohmann::json keeps object keys in a std::map: ascending byte order.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : map) object[key] = value;
    return object.dump();
}

void save_setting(const std::string& key, nlohmann::json value) {
    SettingsMap map = load_settings();
    map.insert_or_assign(key, std::move(value));
    std::string text;
    try {
        text = serialize_settings(map);
    } catch (const nlohmann::json::exception&) {
        return;  // a value that is no valid UTF-8 text: nothing is stored
    }
    (void)write_json_atomically(data_dir() / k_settings_file, text);
}

Status write_json_atomically(const fs::path& path, const std::string& text) {
    return write_file_atomically(path, std::string_view(text));
}

}  // namespace corvalind
